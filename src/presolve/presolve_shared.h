// Routines every reduction shares: removing and fixing items, checking
// constraints left empty, bound updates deduced from a constraint, reading a
// stored column back, and post-solve.
#pragma once

#include <cstdint>

#include "core/context.h"
#include "core/numeric_constants.h"
#include "presolve/presolve_record.h"

// Removal codes of variables (xRemovedKind).
constexpr int32_t XREM_FIXED = 1;            // fixed variable, also fixed by a singleton constraint
constexpr int32_t XREM_DOUBLETON_FIXED = 2;  // other variable of a doubleton equality, fixed
constexpr int32_t XREM_FORCING = 3;          // fixed by a forcing constraint
constexpr int32_t XREM_SINGLETON = 5;        // eliminated singleton variable
constexpr int32_t XREM_COMP_SINGLETON = 7;   // complementarity singleton of a doubleton
constexpr int32_t XREM_SIMPLE_SUBST = 10;    // simple substitution
constexpr int32_t XREM_SUBST = 11;           // n-ary substitution

// Removal codes of constraints (cRemovedKind); 0 also marks a free constraint.
constexpr int32_t CREM_SINGLETON = 1;
constexpr int32_t CREM_FORCING_LO = 2;
constexpr int32_t CREM_FORCING_UP = 3;
constexpr int32_t CREM_IMPLIED_FREE = 4;
constexpr int32_t CREM_EMPTY = 5;
constexpr int32_t CREM_DEFINING = 6;
constexpr int32_t CREM_COMP_SINGLETON = 8;
constexpr int32_t CREM_REDUNDANT = 9;
constexpr int32_t CREM_IMPLIED_COMP = 10;
constexpr int32_t CREM_SIMPLE_SUBST = 11;
constexpr int32_t CREM_SUBST = 12;
constexpr int32_t CREM_IMPLIED_EQ = 13;
constexpr int32_t CREM_IMPLIED_EQ_KEPT = 14;

// 2^-51: the exact equality of bounds.
constexpr double PSV_EXACT_TOL = 2.0 * kMachineEpsilon;

// Equality tolerance of fixed variables and deduced bounds.
double presolveEqualityTol(const UM_context* ctx);

// Names in trace lines: the first 15 characters, or x%d / c%d.
struct PresolveName {
  char text[24];
};
PresolveName presolveVarName(const UM_context* ctx, int32_t j);
PresolveName presolveConName(const UM_context* ctx, int32_t i);
// The full name, or null when the user gave none.
const char* presolveFullVarName(const UM_context* ctx, int32_t j);
const char* presolveFullConName(const UM_context* ctx, int32_t i);

// Records the deduction that stops the analysis.
void presolveRecordDeduction(UMPresolve* rec, int32_t kind, int32_t index, int32_t code, double violation);
// Prints the three lines of an infeasible constraint and records it; -204.
int presolveReportInfeasibleCon(UM_context* ctx, UMPresolve* rec, int32_t i, double value, double lo, double up);

void presolveRemoveVariable(UM_context* ctx, int32_t j, int32_t kind);
void presolveRemoveConstraint(UM_context* ctx, int32_t i, int32_t kind);
int presolveFixVariable(UM_context* ctx, UMPresolve* rec, int32_t j, int32_t kind, double value);
int presolveRemoveEmptyConstraint(UM_context* ctx, UMPresolve* rec, int32_t i);
int presolveCheckForEmptyConstraint(UM_context* ctx, UMPresolve* rec, int32_t j);

// side 1: the variable's lower bound, else its upper bound; conSide 1: the
// deduction comes from the constraint's lower bound, else its upper bound.
int presolveUpdateTightVarBndFromCon(UM_context* ctx, UMPresolve* rec, int side, int32_t j, int32_t i, int conSide,
                                     double bound, double extra);
int presolveUpdatePreVarBndFromCon(UM_context* ctx, UMPresolve* rec, int side, int32_t j, int32_t i, int conSide,
                                   double bound, double extra);
int presolveDropRedundantVarBndFromCon(UM_context* ctx, UMPresolve* rec, int side, int32_t j, int32_t i,
                                       int conSide, const int32_t* bndUse);
int updateBndStatus(UM_context* ctx, const SparseStorage* rowStorage, int32_t i, int32_t jExcluded,
                    const int32_t* bndUse);
int canRemoveBound(const UM_context* ctx, int32_t i, int32_t jExcluded, const int32_t* rowVars,
                   const nnzint* rowStarts, const int32_t* bndUse);

void presolveCountCTerms(UM_context* ctx, UMPresolve* rec, int32_t* counts);

// Reading a stored column from item position *pos (advanced past it).
double postsolveGetStoredColGradLag(UM_context* ctx, UMPresolve* rec, int32_t j, int64_t* pos,
                                    const double* lambda);
int64_t postsolveFixedVariable(UM_context* ctx, UMPresolve* rec, int32_t j, int64_t pos, double* work,
                               double* lambda);

// Post-solve settings of one multiplier that keep dualResidual the residual
// of the user's problem (its own rows and columns), which later steps read.
void postsolveSetConMultiplier(UM_context* ctx, double* dualResidual, double* lambda, int32_t i, double value);
void postsolveSetBoundMultiplier(UM_context* ctx, double* dualResidual, double* lambda, int32_t j, double value);

// One user constraint in its current presolve state (trace output).
void printPresolvingConstraint(UM_context* ctx, int con, int types);

// Records a bound that a constraint implied on a variable (side -1 a raised
// lower bound, +1 a lowered upper bound).
void applyStrengthenVarBound(UM_context* ctx, UMPresolve* rec, int var, int con, int side, double value,
                             double coef);

// Post-solve of a variable s substituted out through constraint e: clears
// the bound multiplier of s, gives e the multiplier that makes the
// derivative for s vanish (colCopy: the other constraints of s with their
// coefficients, null for none) and keeps the dual residuals in step.
void postProcessSubstitutedVar(UM_context* ctx, double* dualResidual, double* lambda, int32_t e, int32_t s,
                               const SparseVector* colCopy, double objCoef, double pivot);
