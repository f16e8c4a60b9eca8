// The one print function of a context, the log file and output files.
#pragma once

#include <cstdio>

#include "core/context.h"

int ulm_printf(UM_context* ctx, const char* format, ...) __attribute__((format(printf, 2, 3)));

void openPrintFile(UM_context* ctx);
void closePrintFile(UM_context* ctx);
void validateOutDir(UM_context* ctx);

// Opens name in the output directory. followOutappend 1: the mode follows
// outappend; otherwise append 1 appends and anything else truncates.
FILE* openOutputFile(UM_context* ctx, const char* name, int followOutappend, int append);
