// Range and dependency checks of the options before a solve.
#pragma once

#include <cstdint>

#include "core/context.h"

// One-value checks: a value strictly below (min) or above (max) the bound is
// reported with the two warning lines and replaced by putBack.
void testMinIntValue(UM_context* ctx, const char* name, int32_t* field, int32_t bound, int32_t putBack);
void testMaxIntValue(UM_context* ctx, const char* name, int32_t* field, int32_t bound, int32_t putBack);
void testMinDblValue(UM_context* ctx, const char* name, double* field, double bound, double putBack);
void testMaxDblValue(UM_context* ctx, const char* name, double* field, double bound, double putBack);

// Range check of every option.
void chkspecs(UM_context* ctx);
// Dependency rules of the continuous solve; reads and changes the effective
// copies, which the caller has filled.
void chkspecdependencies(UM_context* ctx);
// Dependency rules of multistart.
void chkMSspecdependencies(UM_context* ctx);
// Dependency rule of the mixed-integer solve; a nonzero flag skips it.
void chkMIPspecdependencies(UM_context* ctx, int flag);
// 0: the option cannot be tuned; 1: it can, with listed values; 2: it can,
// over *low..*high. Both are set to -1 first.
int isValidTunerOption(UM_context* ctx, const char* name, int32_t* low, int32_t* high);
