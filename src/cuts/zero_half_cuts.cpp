// Zero-half cuts (family 3): the tree separator runs the 0-1/2 separator on
// the integer rows the manager gathered; the root separator derives the
// single-row cut that parity allows from each linear row of the model.
#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <vector>

#include "core/alloc.h"
#include "core/array_utils.h"
#include "core/numeric_constants.h"
#include "core/owner.h"
#include "core/timers.h"
#include "cuts/lincons_list.h"
#include "cuts/separators.h"
#include "cuts/zero_half_separator.h"

namespace {

constexpr double kInf = 1e9;            // bounds at least this large count as infinite
constexpr double kEps = kMachineEpsilon;
constexpr double kIntTol = 1e-15;
// Eligible rows beyond this count are left out of the root pass, which bounds its work and memory.
constexpr int kMaxRootRows = 10000;
constexpr int kTailRows = 2000;         // cut rows kept after the model's rows

bool isIntegerVar(const UM_context* ctx, int j) { return ctx->xTypes[j] == 1 || ctx->xTypes[j] == 2; }

// The integer within 1e-15 of a, when it fits in 32 bits.
bool integralCoef(double a, int* out) {
  // Testing the negation of <= also rejects NaN, and the range check comes first so that only
  // values an int can hold go on to the integrality test.
  if (!(std::fabs(a) <= static_cast<double>(INT_MAX))) return false;
  return isNumberIntegral(out, kIntTol, a) != 0;
}

// A factor of 32 makes the next 32 unforced calls do no more than raise the counter; the 33rd
// separates again and resets it.
void setZeroHalfSkipFactor(UM_context* ctx, UM_context* nodeCtx, int factor) {
  separationUpdate(ctx, nodeCtx, [&](MinlpSeparationDataType* rec) { rec[ULM_SEP_ZEROHALF].skipFactor = factor; });
}

bool rootTimeUp(UM_context* ctx) {
  return cpuTimeReached(ctx->timers, ULM_CT_MIP, ctx->mip_maxtimecpu) ||
         getElapsedTime(ctx->timers, ULM_WT_MIP) >= ctx->mip_maxtimereal;
}

}  // namespace

int UM_cuts_callback_zero_half(UM_context* ctx, UM_context* nodeCtx, const double* x, const double*, void*,
                               MinlpCutPoolType* pool, int skipSeparation, MinlpConstraintsMatrixType* rows,
                               int force) {
  const int m = rows != nullptr ? rows->rows : 0;
  // The returns inside the lambda leave only the lambda, so this flag carries the decision to stop
  // out to the function.
  bool run = true;
  separationUpdate(ctx, nodeCtx, [&](MinlpSeparationDataType* rec) {
    MinlpSeparationDataType& r = rec[ULM_SEP_ZEROHALF];
    if (force == 0 && r.skipCounter < r.skipFactor) {
      ++r.skipCounter;
      run = false;
      return;
    }
    r.skipCounter = 0;
    // The counter is already back at 0 here, so a node without rows starts a new pause. The factor
    // is rewritten only when mip_skipfactor is -1; any other setting leaves it as it was.
    if (m == 0) {
      if (ctx->mip_skipfactor == -1) r.skipFactor = 32;
      run = false;
      return;
    }
    ++r.calls;
  });
  if (!run) return 0;

  const int n = ctx->n, appM = ctx->m;
  // First pass: integral rows over integer variables, two-sided only as equalities.
  std::vector<int> kept;
  std::vector<std::vector<int32_t>> rowInts(static_cast<size_t>(m));
  for (int k = 0; k < m; ++k) {
    const double lb = rows->lbs[k], ub = rows->ubs[k];
    const int len = rows->lengths[k];
    if (ub >= kInf && lb <= -kInf) continue;
    // A row with two finite sides passes only if both round to one integer: 3 and 3 pass, while 2
    // and 5 do not, and neither do 2.5 and 2.5, which round to 3 and 2.
    if (ub < kInf && lb > -kInf && static_cast<long long>(std::ceil(ub)) != static_cast<long long>(std::floor(lb)))
      continue;
    if (len == 0) continue;
    bool ok = true;
    std::vector<int32_t>& ints = rowInts[static_cast<size_t>(k)];
    ints.resize(static_cast<size_t>(len));
    // The loop stops at the first unsuitable entry. rowInts[k] then stays partly filled, which
    // does no harm because k is not put into kept and later steps read only kept rows.
    for (int e = 0; e < len && ok; ++e) {
      int v = 0;
      ok = integralCoef(rows->coefs[k][e], &v) && isIntegerVar(ctx, rows->indices[k][e]);
      ints[static_cast<size_t>(e)] = v;
    }
    if (ok) kept.push_back(k);
  }
  // Second pass: model rows and the newest cut rows, valid at x.
  std::vector<int> sel;
  for (int k : kept) {
    // With 100 model rows and m = 5000, rows 0 to 99 and 3000 to 4999 remain; the older cut rows
    // between them are passed over.
    if (m - appM > kTailRows && k >= appM && k < m - kTailRows) continue;
    if (filterConstraints(ctx, rows, x, k) == 0) continue;
    const int len = rows->lengths[k];
    bool ok = true;
    double act = 0.0;
    for (int e = 0; e < len && ok; ++e) {
      const int j = rows->indices[k][e];
      // A column without a finite bound offers nothing to weaken with, so the whole row is given
      // up.
      if (std::fabs(ctx->xLoBnds[j]) > kInf && std::fabs(ctx->xUpBnds[j]) > kInf) ok = false;
      act += rowInts[static_cast<size_t>(k)][static_cast<size_t>(e)] * x[j];
    }
    // This check protects the other rows: sep_012_cut gives up the entire problem when a single
    // row is violated at x by more than 1e-6.
    if (!ok || act < rows->lbs[k] - kEps || act > rows->ubs[k] + kEps) continue;
    sel.push_back(k);
  }
  if (sel.empty()) {
    if (ctx->mip_skipfactor == -1) setZeroHalfSkipFactor(ctx, nodeCtx, 32);
    return 0;
  }

  // Integer problem; rounding outward keeps every row and bound implied.
  const int mr = static_cast<int>(sel.size());
  std::vector<int32_t> mtbeg, mtcnt, mtind, mtval, mrhs, vlb(static_cast<size_t>(n)), vub(static_cast<size_t>(n));
  std::vector<char> msense;
  for (int k : sel) {
    // The start is taken before the entries are appended, so it is the index of the row's first
    // entry.
    mtbeg.push_back(static_cast<int32_t>(mtind.size()));
    mtcnt.push_back(rows->lengths[k]);
    for (int e = 0; e < rows->lengths[k]; ++e) {
      mtind.push_back(rows->indices[k][e]);
      mtval.push_back(rowInts[static_cast<size_t>(k)][static_cast<size_t>(e)]);
    }
    const double lb = rows->lbs[k], ub = rows->ubs[k];
    if (ub < kInf && lb <= -kInf) {
      msense.push_back('L');
      // An upper side of 4.3 becomes 5, a weaker but still valid row; a lower side of 4.3 becomes
      // 4 below for the same reason.
      mrhs.push_back(static_cast<int32_t>(std::ceil(ub)));
    } else if (lb > -kInf && ub >= kInf) {
      msense.push_back('G');
      mrhs.push_back(static_cast<int32_t>(std::floor(lb)));
    } else {
      msense.push_back('E');
      mrhs.push_back(static_cast<int32_t>(std::ceil(ub)));
    }
  }
  for (int j = 0; j < n; ++j) {
    const double lo = ctx->xLoBnds[j], up = ctx->xUpBnds[j];
    vlb[static_cast<size_t>(j)] = std::fabs(lo) > kInf ? -1000000000 : static_cast<int32_t>(std::floor(lo));
    vub[static_cast<size_t>(j)] = std::fabs(up) > kInf ? 1000000000 : static_cast<int32_t>(std::ceil(up));
  }
  int rc = 0, cnum = 0, cnz = 0;
  int32_t *cbeg = nullptr, *ccnt = nullptr, *cind = nullptr, *cval = nullptr, *crhs = nullptr;
  char* csense = nullptr;
  auto freeOut = [&] {
    ulm_free_int(&cbeg), ulm_free_int(&ccnt), ulm_free_int(&cind), ulm_free_int(&cval), ulm_free_int(&crhs);
    ulm_free_char(&csense);
  };
  MinlpConstraintsArrayType set;
  initConstraintsArrayPointers(&set);
  // The cut set, then the separator's output arrays, on every way out.
  const UmOwner release(&set, [&freeOut](MinlpConstraintsArrayType* s) {
    freeConstraintsArrayPointers(s);
    freeOut();
  });
  // When separation is skipped rc stays 0, and the code below treats the call as fruitless.
  if (skipSeparation == 0)
    rc = sep_012_cut(nodeCtx, mr, n, static_cast<int>(mtind.size()), mtbeg.data(), mtcnt.data(), mtind.data(),
                     mtval.data(), vlb.data(), vub.data(), mrhs.data(), msense.data(), x, 0, &cnum, &cnz, &cbeg, &ccnt,
                     &cind, &cval, &crhs, &csense);
  if (rc == 1 && cnum > 0) {
    allocConstraintsArrayPointers(nodeCtx, &set, cnum, cnz, n);
    for (int q = 0; q < cnum; ++q) {
      // The pool receives every cut in "at most" form, so a cut of any sense other than 'L' has
      // its coefficients and right-hand side negated.
      const double sign = csense[q] == 'L' ? 1.0 : -1.0;
      set.lengths[q] = ccnt[q];
      set.starts[q] = cbeg[q];
      set.rhs[q] = sign * crhs[q];
      for (int e = cbeg[q]; e < cbeg[q] + ccnt[q]; ++e) {
        set.indices[e] = cind[e];
        set.coefs[e] = sign * cval[e];
      }
    }
    addCuts(ctx, nodeCtx, pool, ULM_CUT_ZEROHALF, &set, x);
    // The factor is computed after addCuts because it is derived from the pool as this call leaves
    // it.
    if (ctx->mip_skipfactor == -1) setZeroHalfSkipFactor(ctx, nodeCtx, computeSkipFactor(ctx, pool, x));
  } else if (ctx->mip_skipfactor == -1) {
    setZeroHalfSkipFactor(ctx, nodeCtx, 32);
  }
  return 0;
}

// One side of one row: side 1 the lower bound, any other the upper bound.
void generateZhCUT(UM_context* ctx, MinlpLinConsType* list, int32_t* vars, double* coefs, const int* counts,
                   const int32_t* rowVars, const double* rowCoefs, const int64_t* starts, int side, int r, int pos) {
  // Two index spaces meet here: counts and the bounds go by model row r, while starts goes by pos,
  // the row's place in the compact list.
  const int L = counts[r];
  const int64_t s = starts[pos];
  // A lower side lo <= ax is rewritten as -ax <= -lo, so one derivation serves both sides.
  const double sign = side == 1 ? -1.0 : 1.0;
  for (int k = 0; k < L; ++k) {
    vars[k] = rowVars[s + k];
    coefs[k] = sign * rowCoefs[s + k];
  }
  double b = side == 1 ? std::ceil(-ctx->cLoBnds[r]) : std::ceil(ctx->cUpBnds[r]);
  // Dividing first exposes parity that a common factor hides. 4x + 8y <= 6 has an even right side
  // and would be dropped, but as 2x + 4y <= 3 it yields x + 2y <= 1.
  const double g = gcdPair(findGCD(coefs, L), std::fabs(b));
  if (g > 1.0) {
    for (int k = 0; k < L; ++k) coefs[k] /= g;
    b /= g;
  }
  // An even right side halves to an integer, so rounding would gain nothing. The absolute value is
  // needed because fmod gives -1 for negative odd numbers.
  if (std::fabs(std::fmod(b, 2.0)) <= kEps) return;
  double largest = 0.0;
  for (int k = 0; k < L; ++k) {
    // One odd coefficient ends the attempt. Entries halved before that are lost without effect,
    // since each call refills vars and coefs from the row arrays.
    if (!(std::fabs(std::fmod(coefs[k], 2.0)) < kEps)) return;
    coefs[k] /= 2.0;
    largest = std::max(largest, std::fabs(coefs[k]));
  }
  if (largest == 0.0) return;
  addCutToRootNode(ctx, list, ULM_CUT_ZEROHALF, L, 0, vars, std::floor(b / 2.0), coefs);
}

int CUTSaddZeroHalf(UM_context* ctx, const double* jacValues, int, void*, MinlpLinConsType* list, int* examined,
                    int* derived) {
  *examined = 0;
  *derived = 0;
  const int m = ctx->m;
  if (m <= 0) return 0;
  // elig is -1 once a row has shown an unsuitable entry, and that mark is final; otherwise it
  // equals the number of entries seen, so 0 means no usable entry.
  std::vector<int> elig(static_cast<size_t>(m), 0), counts(static_cast<size_t>(m), 0);
  const nnzint nnz = ctx->app_nnzJ;
  for (nnzint j = 0; j < nnz; ++j) {
    if (rootTimeUp(ctx)) return 0;
    const int r = ctx->jacIndexCons[j];
    if (ctx->cTypes[r] != 1 || elig[static_cast<size_t>(r)] < 0) continue;
    int v = 0;
    if (!isIntegerVar(ctx, ctx->jacIndexVars[j]) || !integralCoef(jacValues[j], &v)) {
      elig[static_cast<size_t>(r)] = -1;
      continue;
    }
    ++elig[static_cast<size_t>(r)];
    ++counts[static_cast<size_t>(r)];
  }
  std::vector<int> rowList, map(static_cast<size_t>(m), -1);
  for (int r = 0; r < m; ++r) {
    // This drops disqualified rows, rows without entries and rows whose cTypes is not 1, which the
    // loop above passed over without counting.
    if (elig[static_cast<size_t>(r)] <= 0) continue;
    if (static_cast<int>(rowList.size()) >= kMaxRootRows) {
      elig[static_cast<size_t>(r)] = 0;
      continue;
    }
    map[static_cast<size_t>(r)] = static_cast<int>(rowList.size());
    rowList.push_back(r);
  }
  *examined = static_cast<int>(rowList.size());
  if (rowList.empty()) return 0;
  // Prefix sums give each listed row its slice: counts of 2 and 3 produce starts 0, 2 and 5.
  std::vector<int64_t> starts(rowList.size() + 1, 0);
  for (size_t q = 0; q < rowList.size(); ++q) starts[q + 1] = starts[q] + counts[static_cast<size_t>(rowList[q])];
  std::vector<int32_t> rowVars(static_cast<size_t>(starts.back()));
  std::vector<double> rowCoefs(static_cast<size_t>(starts.back()));
  // Each row has a write cursor that begins at its slice start, so Jacobian entries may arrive in
  // any row order.
  std::vector<int64_t> fill(starts.begin(), starts.end() - 1);
  for (nnzint j = 0; j < nnz; ++j) {
    if (rootTimeUp(ctx)) return 0;
    const int pos = map[static_cast<size_t>(ctx->jacIndexCons[j])];
    if (pos < 0) continue;
    const int64_t at = fill[static_cast<size_t>(pos)]++;
    rowVars[static_cast<size_t>(at)] = ctx->jacIndexVars[j];
    rowCoefs[static_cast<size_t>(at)] = jacValues[j];
  }
  // Comparing the list length before and after counts only what addCutToRootNode really left in
  // the list.
  const int before = MIPLCgetM(list);
  std::vector<int32_t> vars;
  std::vector<double> coefs;
  for (size_t q = 0; q < rowList.size(); ++q) {
    if (rootTimeUp(ctx)) return 0;
    const int r = rowList[q];
    vars.resize(static_cast<size_t>(counts[static_cast<size_t>(r)]));
    coefs.resize(static_cast<size_t>(counts[static_cast<size_t>(r)]));
    // A row with both sides finite is tried twice, once per side, since each can give its own cut.
    if (ctx->cLoBnds[r] > -ctx->bndrange)
      generateZhCUT(ctx, list, vars.data(), coefs.data(), counts.data(), rowVars.data(), rowCoefs.data(),
                    starts.data(), 1, r, static_cast<int>(q));
    if (ctx->cUpBnds[r] < ctx->bndrange)
      generateZhCUT(ctx, list, vars.data(), coefs.data(), counts.data(), rowVars.data(), rowCoefs.data(),
                    starts.data(), 2, r, static_cast<int>(q));
  }
  *derived = MIPLCgetM(list) - before;
  // This is reached only when no time limit struck; after a time-out derived stays 0 and the
  // record is not updated.
  separationUpdate(ctx, [&](MinlpSeparationDataType* rec) { rec[ULM_SEP_ZEROHALF].rootCuts = *derived; });
  return 0;
}
