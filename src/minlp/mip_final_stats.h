// The end of a mixed-integer solve: EXIT lines, final MIP statistics, the
// timing block of the MIP debug log and the CSV row.
#pragma once

#include "core/context.h"

// The "EXIT: " lines of a mixed-integer code; misqp selects the wording of
// the mixed-integer SQP method.
void minlpPrintExitMessage(UM_context* ctx, int code, bool misqp);

// Final report of the classic methods (mip_method 2, 3 and 4); reads the
// running MINLP record through ctx->minlpRecord.
void printFinalStats(UM_context* ctx, int code, const double* x, const double* lambda, const double* c, double obj);
