// Writing the options of a context as an options file.
#pragma once

#include <cstdio>

#include "core/context.h"

// Writes every documented option to an open stream in a form the
// options-file reader reads back to the same values. 0, or -516.
int ULM_save_param_filep(UM_context* ctx, FILE* fp);
