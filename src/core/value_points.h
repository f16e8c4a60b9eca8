// Which point the user's value arrays (obj, c or rsd) and derivative arrays
// (objGrad, jac or rsdJac) belong to. The evaluations note it, the best-point
// store carries it, and the solve driver reads it before it hands a point to
// the user, so that the values a caller reads are those of the point returned.
#pragma once

#include "core/context.h"

void ulm_note_values_at(UM_context* ctx, const double* x);
void ulm_note_derivs_at(UM_context* ctx, const double* x);
void ulm_forget_values(UM_context* ctx);
void ulm_forget_derivs(UM_context* ctx);

// true when the value (derivative) arrays are known to belong to x, up to a
// few units in the last place of each entry.
bool ulm_values_at(const UM_context* ctx, const double* x);
bool ulm_derivs_at(const UM_context* ctx, const double* x);
