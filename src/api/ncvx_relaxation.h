// Start point of a nonconvex QP or QCQP from a convex relaxation of its
// linear and quadratic structure, solved on a child context.
#pragma once

#include <cstdint>

#include "core/context.h"

// Builds and solves the relaxation chosen by eff.ncvx_qcqp_init (1 linear,
// 2 hybrid, 3 penalty, 4 cvxquad, -1 auto). 1 when the child solve ended
// with status 0 and xOut's first n entries hold its primal solution, else 0
// (xOut untouched). Handed down to the solve driver as ncvxqpRelaxation.
int ncvxqp_solveRelaxation_model(UM_context* ctx, double* xOut);

// The relaxation of ctx's loaded model built on an empty child context of
// kind 7 (variables, constraints, bounds, terms and objective goal); the
// model calls' return codes are not examined.
void ncvxqp_buildRelaxation(UM_context* ctx, UM_context* child);

// The child's print routine: writes only to a file of the record, which the
// relaxation never opens, so the child's output is discarded.
int cvxRelaxPuts(const char* text, void* record);

// Largest dense eigen-decomposition work (bytes) a spectral block may take;
// a larger block is relaxed term by term instead.
constexpr double kSpectralWorkLimit = 256.0 * 1024.0 * 1024.0;
