// Clique (family 5) and mixed-integer-rounding (family 6) entry points: they
// keep the skip bookkeeping and the counters the logs read, and derive no
// cut; cuts of both kinds come from the node rounds of the parallel search.
#include <vector>

#include "core/timers.h"
#include "cuts/separators.h"

namespace {

constexpr int kMaxRootRows = 10000;

bool rootTimeUp(UM_context* ctx) {
  return cpuTimeReached(ctx->timers, ULM_CT_MIP, ctx->mip_maxtimecpu) ||
         getElapsedTime(ctx->timers, ULM_WT_MIP) >= ctx->mip_maxtimereal;
}

// One round for a node: while the counter is below skipFactor it only counts the skip, otherwise
// it resets the counter. With skipFactor 2, two unforced calls are skipped and the third goes
// through; a nonzero force goes through at once.
int emptyTreeRound(UM_context* ctx, UM_context* nodeCtx, int record, const MinlpConstraintsMatrixType* rows,
                   int force) {
  separationUpdate(ctx, nodeCtx, [&](MinlpSeparationDataType* rec) {
    MinlpSeparationDataType& r = rec[record];
    if (force == 0 && r.skipCounter < r.skipFactor) {
      ++r.skipCounter;
      return;
    }
    r.skipCounter = 0;
    if (rows != nullptr && rows->rows > 0) ++r.calls;
    // From the first round that goes through, the next 32 unforced calls are skipped.
    if (ctx->mip_skipfactor == -1) r.skipFactor = 32;
  });
  return 0;
}

}  // namespace

int UM_cuts_callback_clique(UM_context* ctx, UM_context* nodeCtx, const double*, const double*, FILE*, MinlpCutPoolType*,
                            MinlpConstraintsMatrixType* rows, int force) {
  return emptyTreeRound(ctx, nodeCtx, ULM_SEP_CLIQUE, rows, force);
}

int UM_cuts_callback_mir(UM_context* ctx, UM_context* nodeCtx, const double*, const double*, FILE*, MinlpCutPoolType*,
                         MinlpConstraintsMatrixType* rows, int force) {
  return emptyTreeRound(ctx, nodeCtx, ULM_SEP_MIR, rows, force);
}

// Returns -1 when there are no rows or the time is up, else 0. A stop in the second pass leaves
// examined at the candidate count but does not touch rootCuts.
int CUTSaddClique(UM_context* ctx, const double* jacValues, int, FILE*, MinlpLinConsType* list, int* examined,
                  int* derived) {
  *examined = 0;
  *derived = 0;
  const int m = ctx->m;
  if (m <= 0) return -1;
  std::vector<int> count(static_cast<size_t>(m), 0);
  const nnzint nnz = ctx->app_nnzJ;
  for (nnzint j = 0; j < nnz; ++j) {
    if (rootTimeUp(ctx)) return -1;
    const int r = ctx->jacIndexCons[j];
    if (ctx->cTypes[r] != 1 || count[static_cast<size_t>(r)] < 0) continue;
    const int t = ctx->xTypes[ctx->jacIndexVars[j]];
    // A row stays a candidate only while its variables have type 1 or 2. Any other type sets -1,
    // which the test above never lets rise again: types 1, 2, 0 give counts 1, 2, -1.
    count[static_cast<size_t>(r)] = (t == 1 || t == 2) ? count[static_cast<size_t>(r)] + 1 : -1;
  }
  std::vector<int> pos(static_cast<size_t>(m), -1);
  int cand = 0;
  // Candidates are numbered in row order, and rows past the limit keep -1, so the second pass
  // skips their entries.
  for (int r = 0; r < m && cand < kMaxRootRows; ++r)
    if (count[static_cast<size_t>(r)] > 0) pos[static_cast<size_t>(r)] = cand++;
  if (cand == 0) return 0;
  *examined = cand;
  // The candidates' entries, row-wise (no row is derived from them yet).
  std::vector<int32_t> vars;
  std::vector<double> vals;
  for (nnzint j = 0; j < nnz; ++j) {
    if (rootTimeUp(ctx)) return -1;
    if (pos[static_cast<size_t>(ctx->jacIndexCons[j])] < 0) continue;
    vars.push_back(ctx->jacIndexVars[j]);
    vals.push_back(jacValues[j]);
  }
  const int before = MIPLCgetM(list);
  *derived = MIPLCgetM(list) - before;
  separationUpdate(ctx, [&](MinlpSeparationDataType* rec) { rec[ULM_SEP_CLIQUE].rootCuts = *derived; });
  return 0;
}
