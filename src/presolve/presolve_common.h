// What the two substitution reductions share: copies of rows and columns of
// the presolve storages, counts of the entries a substitution would add, the
// room and fill-in checks, the stability test of a pivot, the implied-bound
// and implied-free tests, the choice of the substituted variable and the
// evaluation-time updates of a substituted variable.
//
// All of it works on the user's problem in the user's numbering.
#pragma once

#include <cstdint>

#include "core/context.h"
#include "linalg/sparse_storage.h"
#include "presolve/presolve_record.h"

// New nonzeros one substitution may add to the other rows.
constexpr int32_t PSV_SUBST_FILLIN_MAX = 10;
// Coefficient magnitudes and ratios beyond this make a pivot unstable.
constexpr double PSV_SUBST_COEF_LIMIT = 1e8;

// Owned copies of one row (variables not removed, not excluded) or one
// column (constraints not removed, not excluded); pass -1 to exclude none.
SparseVector presolveGetRow(UM_context* ctx, const SparseStorage* rows, int32_t row, int32_t excluded);
SparseVector presolveGetCol(UM_context* ctx, const SparseStorage* cols, int32_t var, int32_t excluded);
int32_t getConNbVariables(const UM_context* ctx, const SparseStorage* rows, int32_t con, int32_t excluded);
int32_t getVarNbConstraints(const UM_context* ctx, const SparseStorage* cols, int32_t var, int32_t excluded);
// Constraints of column s (other than e, not removed) that column t lacks.
int32_t getVariableNbOtherRows(const UM_context* ctx, int32_t e, int32_t s, int32_t t, const SparseStorage* cols);
// Listed variables (other than s, not removed) that row r lacks.
int32_t getRowNbOtherVariables(const UM_context* ctx, int32_t r, int32_t s, const SparseVector* list,
                               const SparseStorage* rows);

// Room checks; with record set a shortfall is requested from the storage.
int checkCWBufferConditions(UM_context* ctx, UMPresolve* rec, int32_t e, int32_t t, int32_t s,
                            const SparseStorage* cols, int record);
int checkRWBufferConditions(UM_context* ctx, UMPresolve* rec, int32_t r, int32_t s, const SparseVector* list,
                            const SparseStorage* rows, int record);
int checkRWBufferFillInConditions(UM_context* ctx, UMPresolve* rec, int32_t e, int32_t s, const SparseVector* list,
                                  int record);
// 1 when substituting s (coefficient pivot in the list of equality e) is stable.
int checkNumericalStabilityCondition(const UM_context* ctx, int32_t e, const SparseVector* list, int32_t s,
                                     double pivot, const SparseStorage* cols);

// Implied bounds of v from the linear rows holding it (activities must be
// current); loRow/loSense/upRow/upSense may be null.
void getLinVarImpliedBounds(UM_context* ctx, UMPresolve* rec, int32_t v, double* impliedLo, double* impliedUp,
                            int32_t* loRow, int32_t* loSense, int32_t* upRow, int32_t* upSense);
int isLinVarImpliedFree(UM_context* ctx, UMPresolve* rec, int32_t v);
// Imposes on the presolve bounds the deduced bounds an implied bound of v
// rests on (sense -1: from row r's upper bound, +1: from its lower bound).
void forceImpactingTightBoundOneRow(UM_context* ctx, UMPresolve* rec, int32_t v, int32_t r, int32_t sense);
void forceImpactingTightBounds(UM_context* ctx, UMPresolve* rec, int32_t v);

// Position in list of the variable to substitute out of equality e, or -1.
// impliedFreeTest / fillInTest switch the two tests; cache (n flags, may be
// null) marks variables found not implied free.
int chooseSubstitutedVar(UM_context* ctx, UMPresolve* rec, int32_t e, const SparseVector* list,
                         const SparseStorage* cols, int impliedFreeTest, int fillInTest, int32_t* cache);

// Value of linear constraint con at the user's point.
double evalAppLinearConstraint(const UM_context* ctx, const UMPresolve* rec, int32_t con);
// The equality's right-hand side net of its constant and of the variables
// removed at their presolve value (codes 1-3).
double presolveSubstitutionRhs(const UM_context* ctx, const UMPresolve* rec, int32_t con);
// Eligibility shared by both substitutions: the equality holds at the user's
// initial point when presolve must not shift it.
int presolveSubstitutionHoldsAtStart(UM_context* ctx, const UMPresolve* rec, int32_t con, const SparseVector* row);

// Evaluation-time updates of one substituted variable s = (rhs - sum a_k x_k)
// / pivot over the listed variables other than s.
// x_s into x; 1 when it changed.
int presolveLinSubstiUpdateApp(UM_context* ctx, double* x, int32_t s, int32_t count, const int32_t* vars,
                               const double* coefs, double pivot, double rhs);
// Removes (remove 1) or adds back (0) the contributions of x_s to the user's
// objective and constraint values.
void presolveResetLinSubstiConObjValues(UM_context* ctx, int32_t s, int32_t nJacPos, const nnzint* jacPos,
                                        int32_t count, const int32_t* vars, double pivot, const double* coefs,
                                        const SparseVector* substCol, int remove);
// The user's gradient and constraint values become the presolved ones.
int presolveLinSubstiUpdatePre(UM_context* ctx, int32_t s, int32_t count, const int32_t* vars, const double* coefs,
                               const SparseVector* substCol, double pivot, double objCoef, double rhs,
                               double* gradient, double* conValues);

// Positions in the user's Jacobian of every substituted variable, once the
// passes are over.
void presolveFinalizeSubstitutions(UM_context* ctx, UMPresolve* rec);
