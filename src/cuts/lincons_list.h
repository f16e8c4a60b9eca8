// Linear rows appended after the model's rows in every node problem of the
// classic search (root cuts, master rows of the hybrid search), with one
// record per cut; the records not yet applied form a list, newest first.
#pragma once

#include <cstdint>
#include <cstdio>

#include "core/context.h"

struct MinlpCutType {
  int64_t rowId;       // row of the cut within the list
  int64_t conStart;    // first entry in the entry-row array
  int64_t varStart;    // first entry in the entry-variable array (equals conStart)
  int64_t coefStart;   // first entry in the entry-value array (equals conStart)
  int32_t length;      // entries of the cut
  int32_t family;      // cut family code
  int32_t applied;     // 1 once applied
  int32_t nextId;      // identifier of the next (older) unapplied record, -1 at the end
  int32_t id;          // own identifier: index in the record array
  int64_t hashKey;     // constraint hash key of the row, -1 until set
};

struct MinlpLinConsType {
  UM_context* context;       // allocations and bndrange; not owned
  int32_t numConsOrig;       // constraints of the model the list belongs to
  int32_t n;                 // number of variables
  int32_t m;                 // rows held
  int64_t nnz;               // entries held
  double* cLoBnds;           // m row lower bounds; owned
  double* cUpBnds;           // m row upper bounds; owned
  int32_t* jacRows;          // nnz row of each entry, 0-based within the list; owned
  int32_t* jacVars;          // nnz variable of each entry; owned
  double* jacValues;         // nnz coefficient of each entry; owned
  MinlpCutType* cuts;        // cutCapacity records indexed by identifier; owned
  MinlpCutType* unapplied;   // newest unapplied record, or null; points into cuts
  MinlpCutType* appliedHead; // always null
  int32_t cutCapacity;       // records the array holds (100 at creation)
  int32_t cutGrowth;         // growth step of the record array (100)
  int32_t numApplied;        // records marked applied
  int32_t numUnapplied;      // records not yet applied
  int32_t numRemoved;        // records taken off the unapplied list
};

MinlpLinConsType* MIPLCconstruct(int n, int numConsOrig, UM_context* ctx);
// Frees the list and clears *list; null: nothing.
void MIPLCdestruct(MinlpLinConsType** list, UM_context* ctx);
void MIPLCfreeCutPool(MinlpLinConsType* list);

// Appends k rows and L entries; rows[] are relative to the first new row.
void MIPLCaddConstraints(int k, const double* lbs, const double* ubs, int64_t L, const int32_t* rows,
                         const int32_t* vars, const double* values, MinlpLinConsType* list);
// Replaces the rows and entries with the given ones, rows[] reduced by shift.
void MIPLCupdateConstraints(int k, int shift, const double* lbs, const double* ubs, int64_t L, const int32_t* rows,
                            const int32_t* vars, const double* values, MinlpLinConsType* list);

// Records the cut whose row the caller appends next; returns its identifier.
int MIPupdateCutsManager(MinlpLinConsType* list, int family, int length);
int MIPaddCutImpl(MinlpLinConsType* list);
void MIPreallocCutsManager(MinlpLinConsType* list);
void MIPsetHashKeyVal(MinlpLinConsType* list, int id, int L, const int* vars, const double* coefs);
void buildMinlpCut(MinlpCutType* cut, int64_t conStart, int64_t varStart, int64_t coefStart, int64_t rowId, int length,
                   int family);
void addNewCutToLlist(MinlpLinConsType* list, MinlpCutType** head, MinlpCutType* cut);
void removeCutFromCID(MinlpLinConsType* list, int64_t rowId);
// Unlinks a record from the unapplied list; 1 when it was found.
int swapCutLlist(MinlpLinConsType* list, MinlpCutType* cut);
int computeNumUnappliedCuts(const MinlpLinConsType* list, const MinlpCutType* head);

// Node problem copies: rows after r0, entries after e0.
void MIPLCappendConstraints(const MinlpLinConsType* list, int r0, int64_t e0, int32_t* rowTypes, double* lbs,
                            double* ubs, int32_t* jacRows, int32_t* jacVars);
void MIPLCappendJacValues(const MinlpLinConsType* list, int64_t e0, double* values);
void MIPLCappendOneCut(MinlpLinConsType* list, int id, int r, int64_t e0, int32_t* rowTypes, double* lbs,
                       double* ubs, int32_t* jacRows, int32_t* jacVars);
void MIPLCappendCutJacValues(const MinlpLinConsType* list, int id, int64_t e0, double* values);

// Erasing cut id from a context's loaded problem, where it sits at row r with
// its entries at e0 .. e0+length-1: each array is rotated so the cut's block
// moves to its end, the rest keeping its order. Call them in the order
// below: values and entries use the counts the next call shortens.
void MIPLCeraseCutJacValues(UM_context* ctx, const MinlpLinConsType* list, int id, int64_t e0);
// Entry constraints and variables; later rows are renumbered one down and
// the row starts and counts follow; app_nnzJ drops by the cut's length.
void MIPLCeraseOneCut(UM_context* ctx, const MinlpLinConsType* list, int id, int r, int64_t e0);
// Row types and bounds; one constraint fewer.
void MIPLCeraseBounds(UM_context* ctx, const MinlpLinConsType* list, int id, int r);

void MIPLCevalC(const MinlpLinConsType* list, const double* x, double* c);
double MIPLCevalCutActivity(const MinlpLinConsType* list, const MinlpCutType* cut, const double* x,
                            double infBound);
void MIPLCdump(FILE* file, const MinlpLinConsType* list, const char* message);

// Getters.
int MIPLCgetM(const MinlpLinConsType* list);
int64_t MIPLCgetNNZ(const MinlpLinConsType* list);
int MINLPLCgetNumConsOrig(const MinlpLinConsType* list);
double* MINLPLCgetCLoBnds(MinlpLinConsType* list);
double* MINLPLCgetCUpBnds(MinlpLinConsType* list);
int32_t* MINLPLCgetJacRows(MinlpLinConsType* list);
int32_t* MINLPLCgetJacVars(MinlpLinConsType* list);
double* MINLPLCgetJacValues(MinlpLinConsType* list);
MinlpCutType* MINLPLCgetCutFromId(MinlpLinConsType* list, int id);
MinlpCutType* MINLPLCgetUnappliedCuts(MinlpLinConsType* list);
MinlpCutType* MINLPLCgetAppliedCuts(MinlpLinConsType* list);
int MINLPLCgetNumCuts(const MinlpLinConsType* list);
int MINLPLCgetNumAppliedCuts(const MinlpLinConsType* list);
int MINLPLCgetNumUnAppliedCuts(const MinlpLinConsType* list);
int MINLPLCgetNumRemovedCuts(const MinlpLinConsType* list);
int MINLPLCgetCutCapacity(const MinlpLinConsType* list);
void MINLPLCsetNumAppliedCuts(MinlpLinConsType* list, int value);
void MINLPLCincrNumUnAppliedCuts(MinlpLinConsType* list);

int64_t MINLPCutGetIdc(const MinlpCutType* cut);
int64_t MINLPCutGetStrConId(const MinlpCutType* cut);
int64_t MINLPCutGetStrVarId(const MinlpCutType* cut);
int64_t MINLPCutGetStrCoefId(const MinlpCutType* cut);
int MINLPCutGetNnz(const MinlpCutType* cut);
int MINLPCutGetFamily(const MinlpCutType* cut);
int64_t MINLPCutGetHashKey(const MinlpCutType* cut);
int MINLPCutToApply(const MinlpCutType* cut);
int MINLPCutIdNext(const MinlpCutType* cut);
int MINLPCutIdPool(const MinlpCutType* cut);
void MINLPCutSetConId(MinlpLinConsType* list, int id, int64_t rowId);
int64_t MINLPPoolGetIdc(const MinlpLinConsType* list, int id);
