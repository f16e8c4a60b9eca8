// The augmented system of the interior-point method:
//
//   [ I   A~^T ] [d]   [rp]
//   [ A~  -D   ] [y] = [rd]
//
// A~ is the Jacobian in the slack-scaled space and D a small regularisation
// of the rows. Four storage forms: 0 full; 1 slack components eliminated; 2
// bound rows also folded into the x diagonal; 3 the marked inequality and
// bound rows folded into the x block as A_g^T S_g^-2 A_g. One triangle is
// stored by rows, 1-based; the diagonal of a row comes first.
//
// The compact right-hand side and the recovery share their names with the
// KKT system's; they differ by their arguments.
#pragma once

#include <cstdint>

#include "core/context.h"
#include "core/types.h"

// ---- storage, pattern and values (aug_system.cpp) -----------------------------
// Order, entry count and storage of the current form; nothing when the
// effective linsolver is QR or the linear systems are kept in low memory.
void barrierAUGalloc(UM_context* ctx);
// Kit controls, the pattern of the current form, and phase 0 of the user's
// linear-solver routine.
void barrierAUGinit(UM_context* ctx);
// Releases what barrierAUGalloc allocated and the kit's factors.
void barrierAUGfree(UM_context* ctx);
// Rebuilds the storage and pattern for another form; the next factorisation
// analyses again.
void barrierAUGswitchForm(UM_context* ctx, int form);
// Values at the current iterate (flag has no effect).
void barrierAUGform(UM_context* ctx, int flag);
// True when AUG storage exists.
bool barrierAUGkept(UM_context* ctx);

// Compact right-hand side of forms 1-3 (out: barNumPrimal + barNumSlacks).
void formCompactRHS(UM_context* ctx, const double* rhsPrimal, const double* rhsDual, double* out);
// Full solution from the compact one; sol is overwritten in forms 2 and 3.
// rhsDual is not read.
void recoverFullSolution(UM_context* ctx, double* sol, const double* rhsPrimal, const double* rhsDual,
                         double* outPrimal, double* outDual);

// ---- factorisation and solve (aug_factor.cpp) -----------------------------------
// Analyses when needed and factors, retrying a singular matrix once with
// regularisation. Returns 0, or the kit's negative status of a failed
// analysis or factorisation (no valid factors exist then).
int barrierAUGfactor(UM_context* ctx);
// Releases the augmented system's factors and analysis while the direct
// steps do not need them (once per run); the next factorisation or solve
// rebuilds them as they were.
void barrierAUGrelease(UM_context* ctx);
// Entry of the main loop: leaves form 2 when asked, forms and factors.
// Returns what barrierAUGfactor returns (0 when there is nothing to factor).
int barrierAUGformAndFactor(UM_context* ctx);
// Solves K (d, y) = (rhsPrimal, rhsDual) with the current factors: d into
// outPrimal (barNumPrimal), y into outDual (barNumSlacks). work holds at least
// barNumPrimal + barNumSlacks entries, rhsSave, best and resid at least
// augDim. Returns 0; -1 when no valid factors exist (the outputs are then
// zero); -2 when the kit returned non-finite entries (set to 0).
int barrierAUGsolve(UM_context* ctx, double* outPrimal, double* outDual, const double* rhsPrimal,
                    const double* rhsDual, double* work, double* rhsSave, double* best, double* resid,
                    int maxRefine);
// barrierAUGsolve with its work arrays held for the call, the refinement
// ones at the order of the system solved.
int barrierAUGsolveWithOwnWork(UM_context* ctx, double* outPrimal, double* outDual, const double* rhsPrimal,
                               const double* rhsDual, int maxRefine);
