// N-ary substitution: an implied-free linear variable x_s of a linear
// equality with three or more remaining variables is substituted out of
// every other constraint (one sparse row operation each) and the objective;
// x_s and the equality leave the presolved problem. The deduced bounds that
// make x_s implied free are imposed first, so dropping its bounds keeps the
// feasible set.
#pragma once

#include <cstdint>

#include "core/context.h"
#include "core/types.h"
#include "linalg/sparse_storage.h"
#include "presolve/presolve_record.h"

struct PSVSubstitution {
  int32_t con;            // the equality, user numbering
  int32_t pivotPos;       // position of the substituted variable s in row
  double substObjCoef;    // c_s when s was substituted
  double rhs;             // right-hand side net of the constant and of variables removed at a value
  SparseVector row;       // the equality's live variables, ascending, s included; owned
  SparseVector substCol;  // s's other live constraints; owned
  int32_t nJacPos;        // entries of jacPos
  nnzint* jacPos;         // positions of s's nonzeros in the user's Jacobian; owned or null
};

PSVSubstitution* PSVSubstitutionConstruct(UM_context* ctx, int32_t count);
void PSVSubstitutionDestruct(UMPresolve* presolve, PSVSubstitution** store);

void presolveSubstitution(UM_context* ctx, UMPresolve* presolve);
int conSubstitutionApplies(UM_context* ctx, UMPresolve* presolve, int32_t con);
int presolveCountSubstitution(UM_context* ctx, UMPresolve* presolve);

int presolveSubstitutionUpdateApp(UM_context* ctx, const PSVSubstitution* record, int addBack);
void presolveSubstitutionResetConObjValues(UM_context* ctx, const PSVSubstitution* record, int remove);
void presolveSubstitutionUpdatePre(UM_context* ctx, const PSVSubstitution* record, double* gradient,
                                   double* conValues);
// x_s from the other variables in an arbitrary point of the user's problem.
void presolveSubstitutionRebuild(const PSVSubstitution* record, double* x);

void postProcessSubstitution(UM_context* ctx, const PSVSubstitution* record, double* dualResidual, double* lambda);
