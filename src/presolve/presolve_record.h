// The presolve record, its operation stack and the post-solve storage.
//
// Every reduction is recorded so that it can be replayed while the solvers
// evaluate the user's problem and undone at the end of the solve: the record
// hangs off UM_context.presolveRec, each reduction keeps its own records in a
// store of the record and pushes one PSVOperation per reduction onto the
// stack, and the rows and columns post-solve needs are copied into the
// post-solve storage.
#pragma once

#include <cstdint>

#include "core/context.h"
#include "core/types.h"
#include "linalg/sparse_storage.h"
#include "linalg/vectors.h"

// Operation types; 4, 6, 8, 10 and 11 are never pushed.
constexpr int32_t PSV_OP_FIXED_VAR = 1;
constexpr int32_t PSV_OP_SING_CON = 2;
constexpr int32_t PSV_OP_FORCING = 3;
constexpr int32_t PSV_OP_SING_VAR = 5;
constexpr int32_t PSV_OP_DOUBLETON = 7;
constexpr int32_t PSV_OP_VAR_BND = 9;
constexpr int32_t PSV_OP_IMPLIED_COMP = 12;
constexpr int32_t PSV_OP_SIMPLE_SUBST = 13;
constexpr int32_t PSV_OP_SUBST = 14;
constexpr int32_t PSV_OP_IMPLIED_EQS = 15;

// Stack capacity step and its upper start value.
constexpr int32_t PSV_STACK_STEP = 1000;

// Room of the presolve copies of the Jacobian.
constexpr double PSV_STORAGE_SLACK = 2.0;
constexpr int32_t PSV_STORAGE_MIN_SLACK = 4;

// Records of the reductions; each reduction defines its own.
struct PSVFixed;
struct PSVSingCon;
struct PSVForcing;
struct PSVDoubleton;
struct PSVSingVar;
struct PSVStrengthenVarBnd;
struct PSVStrengthenVarCoeff;
struct PSVRedundantConstraint;
struct PSVImpliedComp;
struct PSVSimpleSubstitution;
struct PSVSubstitution;
struct PSVImpliedEq;
struct PSVRowActivity;

struct PSVOperation {
  int32_t id;         // slot number, equal to the position when pushed
  int32_t type;       // operation type (PSV_OP_*)
  int32_t typeIndex;  // as a rule the index of the record in its kind's store
  void* record;       // the kind's record; not owned
};

struct PSVStack {
  UM_context* ctx;         // owning context; not owned
  PSVOperation** entries;  // capacity preallocated operations; owned, each owned
  int32_t capacity;        // number of slots
  int32_t top;             // index of the last pushed entry, -1 when empty
};

struct PostSolveStorage {
  IntVector* ints;       // one integer per item; owned
  UValueVector* values;  // one double or 64-bit integer per item, in lockstep; owned
  IntVector* opStarts;   // k + 1 item positions after k finished operations; owned
};

struct UMPresolve {
  PSVFixed* fixedVars;                          // fixed-variable records, room for n; owned
  PSVSingCon* singCons;                         // singleton-constraint records, room for m; owned
  PSVForcing* forcingCons;                      // forcing-constraint records, room for m; owned or null
  PSVDoubleton* doubletons;                     // doubleton-equality records, room for m; owned or null
  PSVSingVar* singVars;                         // singleton-variable records, room for n; owned or null
  PSVStrengthenVarBnd* varBndStrengthenings;    // variable-bound records, room for 2n; owned or null
  PSVStrengthenVarCoeff* coefStrengthenings;    // coefficient-strengthening records; owned or null
  PSVRedundantConstraint* redundantCons;        // redundant-constraint records, room for m; owned or null
  PSVImpliedComp* impliedComps;                 // implied-complementarity records, room for m; owned or null
  PSVSimpleSubstitution* simpleSubsts;          // simple-substitution records, room for m; owned or null
  PSVSubstitution* substs;                      // n-ary substitution records, room for m; owned or null
  PSVStack* stack;                              // the operation stack; owned
  PSVImpliedEq* impliedEqs;                     // implied-equality record; owned or null
  PostSolveStorage* postsolve;                  // stored rows and columns; owned
  int32_t passIndex;                            // current presolve pass, from 0
  int32_t nFixedVars;                           // fixed-variable records in use
  int32_t nSingCons;                            // singleton-constraint records in use
  int32_t nForcingCons;                         // forcing-constraint records in use
  int32_t nDoubletons;                          // doubleton records in use
  int32_t nSingVars;                            // singleton-variable records in use
  int32_t varBndCapacity;                       // 2n when varBndStrengthenings exists, else 0
  int32_t nVarBndStrengthenings;                // variable-bound records in use
  int32_t nCoefStrengthenings;                  // coefficient-strengthening records in use
  int32_t nRedundantCons;                       // redundant-constraint records in use
  int32_t redundantCapacity;                    // room of redundantCons (grows past m when needed)
  int32_t nImpliedComps;                        // implied complementarities found
  int32_t nSimpleSubsts;                        // simple substitutions in use
  int32_t nSubsts;                              // n-ary substitutions in use
  int32_t nDuplicateCons;                       // duplicate constraints removed
  int32_t nImpliedEqs;                          // implied equalities found
  int32_t nTotalOps;                            // sum of the ten operation counts at the end
  int32_t deducedKind;                          // 0 none, 1 a variable, 3 a constraint stopped presolve
  int32_t deducedIndex;                         // user index of that item, -1 none
  int32_t deducedCode;                          // -204, -205, -300 or -301
  double deducedViolation;                      // amount of the violation (0 for unboundedness)
  int32_t nSubstNoImpliedFree;                  // per pass: substitutions refused, not implied free
  int32_t nSubstTooLargeFillin;                 // per pass: substitutions refused for fill-in
  int32_t nVarBndRedundant;                     // per pass: variable bounds dropped as redundant
  int32_t nVarBndTightened;                     // per pass: tightest-known bounds improved
  double* objCoefs;                             // n linear objective coefficients; owned
  double* objCoefsStart;                        // n: objCoefs before any reduction moved them; owned
  SparseStorage* rowStorage;                    // the user's Jacobian by rows; owned, analysis only
  SparseStorage* colStorage;                    // its transpose; owned, analysis only
  int32_t* missingColBuffer;                    // n extra room requested per column; owned or null
  int32_t* missingRowBuffer;                    // m extra room requested per row; owned or null
  int32_t* conModified;                         // m flags: a reduction changed the constraint; owned
  int64_t* rowLiveEntry;                        // m positions in rowStorage from which the search for a
                                                // live entry of the row starts; owned
  PSVRowActivity* activities;                   // m activity bounds; owned or null
};

// Record and stack.
UMPresolve* PresolveConstruct(UM_context* ctx);
void PresolveDestructRecord(UM_context* ctx, UMPresolve** rec);
// Destroys the context's presolve record given as an untyped slot.
void PresolveDestruct(UM_context* ctx, void** presolveRec);
PSVStack* PSVStackConstruct(UM_context* ctx, int32_t capacity);
void PSVStackDestruct(PSVStack** stack);
int PSVStackAddOperation(PSVStack* stack, int32_t type, int32_t typeIndex, void* record);

// Post-solve storage.
PostSolveStorage* PostSolveStorageConstruct(UM_context* ctx);
void PostSolveStorageDestruct(PostSolveStorage** storage);
void postSolveStoreLinearRow(UM_context* ctx, UMPresolve* rec, int32_t i);
void postSolveStoreCol(UM_context* ctx, UMPresolve* rec, int32_t j);
int postSolveFinalizeOp(UM_context* ctx, PostSolveStorage* storage);

// Requests for more room in the presolve copies of the Jacobian.
void setMissingColRowBuffer(UM_context* ctx, int32_t index, int32_t k, int32_t** requests, int32_t length);
void setMissingColBuffer(UM_context* ctx, UMPresolve* rec, int32_t j, int32_t k);
void setMissingRowBuffer(UM_context* ctx, UMPresolve* rec, int32_t i, int32_t k);
int checkMissingBuffers(UM_context* ctx, UMPresolve* rec);

// The record of the context, or null.
inline UMPresolve* presolveRecord(UM_context* ctx) { return static_cast<UMPresolve*>(ctx->presolveRec); }
