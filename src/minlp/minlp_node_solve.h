// Solving a node subproblem on the node's instance, the user's MIP node
// callback after a node, and the figures of a node solve.
#pragma once

#include <cstdint>
#include <cstdio>

#include "core/context.h"
#include "core/eval_bundle.h"

struct MinlpNodeType;

// Solves the subproblem built on the node's instance with UM_solve and
// copies the first appN values of its point into x; for a subproblem on a
// model copy also the model's multipliers (when lambda is not null) and
// constraint values. The bundle's userParams goes to the node's evaluation
// wrapper; evalStatus and the derivative arrays are not read. Returns the status
// of the child solve; a child that reached a part of the library not built
// ends the mixed-integer solve (-600).
int NODEsolveRelaxation(MinlpNodeType* node, const UmEvalBundle& a, int32_t* lpIters, double* absFeas, double* relFeas,
                        double* absOpt, double* relOpt, float* evalTime);
int NODEsolveRelaxation(MinlpNodeType* node, double* x, double* lambda, int evalStatus, double* obj, double* c,
                        double* objGrad, double* jac, double* hess, double* hessVector, void* solveData,
                        int32_t* lpIters, double* absFeas, double* relFeas, double* absOpt, double* relOpt,
                        float* evalTime);
// Whether a finished subproblem solve proved its point optimal: code 0, a
// near-optimal stop (-100), or a stop without progress (-101 to -103) whose
// optimality error still passes the near-optimal test (100 times the
// tolerance). Any other stop proves nothing of the subproblem's optimum, so
// its objective is no bound.
bool NODEsolveIsOptimal(const UM_context* uc, int rc);
// Whether a finished subproblem solve, ended with rc at x (n entries), makes
// its value a bound that closes a node or proves an incumbent optimal. It
// must be NODEsolveIsOptimal. An end other than code 0 met no test in the
// user's units: with an entry of x at kFarOutEntry or beyond it proves
// nothing (its error looks small only against the objective factor of the
// scaled problem, taken from the start point), and nearer it must not leave
// the Lagrangian improving, beyond the near-optimal band in those units,
// along a variable without a bound that way. Code 0 far out must pass that
// test too: there |f| and |grad f| grow with x, and the method's tests,
// relative to them, pass a slope of 1 along a ray; a far-out entry that a
// finite bound holds is no ray. The classic, hybrid and tree searches all
// decide by it.
bool NODEsolveProvesBound(const UM_context* uc, int rc, int n, const double* x);
// Whether an entry of x (n entries) is at kFarOutEntry or beyond, or NaN.
bool NODEpointFarOut(int n, const double* x);
// Calls the user's MIP node callback with the node's instance, point and
// multipliers: 0 without a callback or on a non-negative result, -504 when
// the user stops, -500 on any other negative result.
int NODEcallback(UM_context* ctx, MinlpNodeType* node);
double NODEgetVarPrimalValue(const MinlpNodeType* node, int j);
void NODEprintUlmoraResults(const MinlpNodeType* node, FILE* f);

// A (variable, value) pair, ordered by decreasing value.
struct VariableIndexValue {
  int32_t index;
  double value;
};
// qsort comparison: 1 when the first value is smaller, -1 when larger or the
// two are unordered, 0 when equal.
int compareVariableIndexValue(const void* a, const void* b);
