// Simple substitution: a linear equality a_t*x_t + a_o*x_o = rhs with two
// remaining variables substitutes x_o out of every other constraint and the
// objective, moves the bounds of x_o onto x_t and leaves the presolved
// problem together with x_o. The removed variable is rebuilt from the
// equality at every evaluation; post-solve gives the equality its multiplier.
#pragma once

#include <cstdint>

#include "core/context.h"
#include "core/types.h"
#include "linalg/sparse_storage.h"
#include "presolve/presolve_record.h"

struct PSVSimpleSubstitution {
  int32_t con;           // the equality, user numbering
  int32_t substVar;      // the substituted variable o
  int32_t stayVar;       // the kept variable t
  double stayLoBnd;      // presolve lower bound of t after the bound transfer
  double stayUpBnd;      // presolve upper bound of t after the bound transfer
  double substCoef;      // a_o, the pivot
  double substObjCoef;   // c_o when o was substituted
  double stayCoef;       // a_t
  double rhs;            // right-hand side net of the constant and of variables removed at a value
  int32_t nJacPos;       // entries of jacPos
  nnzint* jacPos;        // positions of o's nonzeros in the user's Jacobian; owned or null
  SparseVector substCol; // o's other live constraints when substituted; owned
};

PSVSimpleSubstitution* PSVSimpleSubstitutionConstruct(UM_context* ctx, int32_t count);
void PSVSimpleSubstitutionDestruct(UMPresolve* presolve, PSVSimpleSubstitution** store);

void presolveSimpleSubstitution(UM_context* ctx, UMPresolve* presolve);
int conSimpleSubstitutionApplies(UM_context* ctx, UMPresolve* presolve, int32_t con);
int presolveCountSimpleSubstitution(UM_context* ctx, UMPresolve* presolve);
int32_t chooseDoubletonSubstitutedVar(UM_context* ctx, UMPresolve* presolve, int32_t first, int32_t second,
                                      int32_t con, const SparseStorage* cols, double aFirst, double aSecond);
int checkDoubletonNumericalStabilityCondition(const UM_context* ctx, int32_t con, int32_t first, int32_t second,
                                              const SparseStorage* cols, double aFirst, double aSecond);
// The bounds the presolve bounds of o imply on t.
void computeLowerUpperImpliedBound(const UM_context* ctx, int32_t t, int32_t o, double aT, double aO, double rhs,
                                   double* lower, double* upper);

// Evaluation-time updates on the user's arrays.
int presolveSimpleSubstitutionUpdateApp(UM_context* ctx, const PSVSimpleSubstitution* record, int addBack);
void presolveSimpleSubstitutionResetConObjValues(UM_context* ctx, const PSVSimpleSubstitution* record, int remove);
void presolveSimpleSubstitutionUpdatePre(UM_context* ctx, const PSVSimpleSubstitution* record, double* gradient,
                                         double* conValues);
// x_o from x_t in an arbitrary point of the user's problem.
void presolveSimpleSubstitutionRebuild(const PSVSimpleSubstitution* record, double* x);

void postProcessSimpleSubstitution(UM_context* ctx, const PSVSimpleSubstitution* record, double* dualResidual,
                                   double* lambda);
