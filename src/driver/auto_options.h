// Automatic option resolution: every automatic effective option value of a
// solve is replaced by a concrete one from the problem class, its size, the
// Hessian option and the kind of context.
#pragma once

#include "core/context.h"

// Resolves the pointed-to effective values in place (and eff.blasoption,
// eff.bar_linsys, eff.restarts, eff.ncvx_qcqp_init in the context).
// unused is not read. xtolIters points at the option itself.
void determineAutoOptions(UM_context* ctx, int unused, int* algorithm, int* murule, int* initpt, int* penaltyrule,
                          int* penaltycons, int* maxit, int* linsolver, int* switchrule, int* actQpalg,
                          int* linesearch, int* xtolIters, double* initmu, int* maxcorrectors, int* directinterval,
                          double* slackboundpush);

// Reports the automatic choices at outlev 4 and above.
void printAutoOptions(UM_context* ctx, int algorithm, int murule, int initpt, int penaltyrule, int penaltycons,
                      int maxit, int linsolver, int switchrule, int actQpalg, int linesearch, int xtolIters);
