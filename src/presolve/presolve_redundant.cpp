// Redundant linear constraints by hashing, coefficient ratios and LPs.
#include "presolve/presolve_redundant.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "core/alloc.h"
#include "core/array_utils.h"
#include "core/fatal.h"
#include "core/numeric_constants.h"
#include "core/owner.h"
#include "core/print.h"
#include "presolve/presolve_shared.h"

namespace {

// Finds linear constraints that another linear constraint makes needless and takes them out of the
// presolved problem. The driver groups rows with like variable sets into small buckets and passes
// each bucket to the parallel-row test, the ratio test and, for some settings, the two-row LP
// test. The tests change no constraint: they append records to the presolve record and set entries
// in a shared flags array, which keeps a flagged row out of later comparisons. Removal comes last,
// in one pass over the records.
constexpr double kEps = kMachineEpsilon;
constexpr int32_t kNoRatio = 2147483647;
constexpr uint64_t kHashA = 0x1a033e9c510cd87eULL;
constexpr uint64_t kHashB = 0x2c8165e31deb7bfdULL;
constexpr int kNumHashes = 10;

struct Row {
  nnzint begin, end;
};

Row rowOf(const UM_context* ctx, int i) { return {ctx->appJacRowStarts[i], ctx->appJacRowStarts[i + 1]}; }
int rowNnz(const UM_context* ctx, int i) {
  return static_cast<int>(ctx->appJacRowStarts[i + 1] - ctx->appJacRowStarts[i]);
}

bool isRanged(const UM_context* ctx, int i) { return ctx->cBndTypes[i] == 3; }
bool loFinite(double lo) { return lo > -DBL_MAX; }
bool upFinite(double up) { return up < DBL_MAX; }

void addRecord(UM_context* ctx, UMPresolve* rec, int con, int side) {
  // A constraint can get a record for each side, so the list may outgrow
  // its first room of m records.
  if (rec->nRedundantCons >= rec->redundantCapacity) {
    const int32_t grown = rec->redundantCapacity > 0 ? 2 * rec->redundantCapacity : 8;
    void* p = rec->redundantCons;
    ulm_malloc_sized(ctx, &p, static_cast<uint64_t>(grown), sizeof(PSVRedundantConstraint));
    rec->redundantCons = static_cast<PSVRedundantConstraint*>(p);
    rec->redundantCapacity = grown;
  }
  rec->redundantCons[rec->nRedundantCons++] = PSVRedundantConstraint{con, side};
}

// Sign pattern of a row: nonnegative (no coefficient below -eps),
// nonpositive (none above eps), and whether every variable has a user lower
// bound of at least 0.
struct RowSigns {
  bool nonneg, nonpos, lowerAtLeastZero;
};
RowSigns rowSigns(const UM_context* ctx, int i) {
  RowSigns s{true, true, true};
  const Row r = rowOf(ctx, i);
  for (nnzint k = r.begin; k < r.end; ++k) {
    const double a = ctx->appJacRowVals[k];
    if (a < -kEps) s.nonneg = false;
    if (a > kEps) s.nonpos = false;
    if (ctx->xLoBnds[ctx->appJacRowVars[k]] < 0.0) s.lowerAtLeastZero = false;
  }
  return s;
}

}  // namespace

PSVRedundantConstraint* PSVRedundantConstraintConstruct(UM_context* ctx, int32_t n) {
  void* p = nullptr;
  ulm_malloc_sized(ctx, &p, static_cast<uint64_t>(n > 0 ? n : 0), sizeof(PSVRedundantConstraint));
  return static_cast<PSVRedundantConstraint*>(p);
}

void PSVRedundantConstraintDestruct(UMPresolve* /*presolve*/, PSVRedundantConstraint** list) {
  if (list == nullptr) return;
  ulm_free_any(list);
}

// Hashes the live linear rows of the bucket into count slots, then compares the rows of a slot
// pair by pair. Sharing a slot proves nothing, since the key is reduced modulo count, so the
// coefficients are compared in full before a record is made.
int constraintsInHashTable(UM_context* ctx, UMPresolve* presolve, const int* list, int count, int* flags,
                           double /*inf*/) {
  if (count < 2) return 0;
  std::vector<std::vector<int>> slots(static_cast<size_t>(count));
  for (int t = 0; t < count; ++t) {
    const int i = list[t];
    if (ctx->cTypes[i] != 1 || ctx->cRemoved[i] != 0) continue;
    const Row r = rowOf(ctx, i);
    uint64_t key = 0;
    if (!computeConstrHashKeyVal(nullptr, rowNnz(ctx, i), ctx->appJacRowVars + r.begin, ctx->appJacRowVals + r.begin,
                                 &key))
      continue;
    slots[key % static_cast<uint64_t>(count)].push_back(i);
  }
  int records = 0;
  for (const std::vector<int>& chain : slots) {
    for (size_t a = 0; a + 1 < chain.size(); ++a) {
      for (size_t b = a + 1; b < chain.size(); ++b) {
        const int p = chain[a];
        const int q = chain[b];
        // Checked anew for each pair: a row flagged by an earlier pair may be taken out, so it
        // must not be the reason to drop another.
        if (ctx->cRemoved[p] || ctx->cRemoved[q] || flags[p] || flags[q]) continue;
        if (rowNnz(ctx, p) != rowNnz(ctx, q)) continue;
        const Row rp = rowOf(ctx, p);
        const Row rq = rowOf(ctx, q);
        const int nnz = rowNnz(ctx, p);
        // Each row is divided by the size of its largest signed coefficient. The factors are
        // positive, so bound directions survive and rows of opposite direction do not match. For
        // 2x + 4y and x + 2y they are V = 0.25 and W = 0.5, and both rows become 0.5x + y.
        double op = ctx->appJacRowVals[rp.begin];
        double oq = ctx->appJacRowVals[rq.begin];
        for (int k = 1; k < nnz; ++k) {
          op = std::fmax(op, ctx->appJacRowVals[rp.begin + k]);
          oq = std::fmax(oq, ctx->appJacRowVals[rq.begin + k]);
        }
        const double V = std::fabs(1.0 / op);
        const double W = std::fabs(1.0 / oq);
        bool parallel = true;
        for (int k = 0; k < nnz && parallel; ++k) {
          parallel = ctx->appJacRowVars[rp.begin + k] == ctx->appJacRowVars[rq.begin + k] &&
                     equalFloats(ctx->appJacRowVals[rp.begin + k] * V, ctx->appJacRowVals[rq.begin + k] * W, kEps);
        }
        if (!parallel) continue;
        const double loP = ctx->cLoBnds[p], upP = ctx->cUpBnds[p];
        const double loQ = ctx->cLoBnds[q], upQ = ctx->cUpBnds[q];
        const bool rangedP = isRanged(ctx, p);
        const bool rangedQ = isRanged(ctx, q);
        if (rangedP && rangedQ) {
          // The row with the narrower scaled interval stays. With p: 4 <= 2x + 4y <= 8 and q: 1 <=
          // x + 2y <= 5 the scaled intervals are [1, 2] and [0.5, 2.5], so q gets the record.
          // Intervals that merely overlap give none.
          if (loP * V >= loQ * W && upQ * W >= upP * V) {
            addRecord(ctx, presolve, q, 0);
            flags[q] = 1;
            ++records;
          } else if (loQ * W >= loP * V && upP * V >= upQ * W) {
            addRecord(ctx, presolve, p, 0);
            flags[p] = 1;
            ++records;
          }
        } else if (!rangedP && !rangedQ) {
          // Each side is judged on its own, so one pair can give two records, even for different
          // rows. On a tie q gets the record and p stays.
          if (loFinite(loP) && loFinite(loQ)) {
            const int who = loP * V >= loQ * W ? q : p;
            addRecord(ctx, presolve, who, -1);
            flags[who] = 1;
            ++records;
          }
          if (upFinite(upP) && upFinite(upQ)) {
            const int who = upQ * W >= upP * V ? q : p;
            addRecord(ctx, presolve, who, 1);
            flags[who] = 1;
            ++records;
          }
        }
      }
    }
  }
  return records;
}

// Compares p with later rows q through the quotients of right-hand side and coefficient. For
// nonnegative coefficients and a positive upper bound, such a quotient is the largest value one
// variable can take while the others are zero, which is why the variables must have lower bounds
// of at least 0.
int rhsByCoefficients(UM_context* ctx, UMPresolve* presolve, const int* list, int count, int* flags,
                      double /*inf*/) {
  int pairs = 0;
  std::vector<double> ratio(static_cast<size_t>(ctx->n), static_cast<double>(kNoRatio));
  for (int a = 0; a < count; ++a) {
    const int p = list[a];
    const double upP = ctx->cUpBnds[p];
    if (isRanged(ctx, p) || flags[p] || !upFinite(upP) || upP == 0.0) continue;
    const RowSigns sp = rowSigns(ctx, p);
    if (!sp.lowerAtLeastZero || (!sp.nonneg && !sp.nonpos)) continue;
    const Row rp = rowOf(ctx, p);
    // A variable absent from p keeps the huge start value, so a q that uses it fails the
    // comparison unless its own quotient is as large.
    for (nnzint k = rp.begin; k < rp.end; ++k)
      if (ctx->appJacRowVals[k] != 0.0) ratio[ctx->appJacRowVars[k]] = upP / ctx->appJacRowVals[k];

    for (int b = a + 1; b < count && !flags[p]; ++b) {
      const int q = list[b];
      const double upQ = ctx->cUpBnds[q];
      if (isRanged(ctx, q) || flags[q] || !upFinite(upQ) || upQ == 0.0) continue;
      if ((upP < 0.0) != (upQ < 0.0)) continue;
      const RowSigns sq = rowSigns(ctx, q);
      if (!sq.lowerAtLeastZero || (!sq.nonneg && !sq.nonpos)) continue;
      const Row rq = rowOf(ctx, q);
      // For upper sides with nonnegative coefficients: p: 2x + 4y <= 8 has quotients 4 and 2, q: x
      // + y <= 5 has 5 and 5. No quotient of p exceeds that of q, so q's upper side is implied;
      // under p, x + y is at most 4.
      auto dominated = [&](double xp, double xq) {
        for (nnzint k = rq.begin; k < rq.end; ++k) {
          const double c = ctx->appJacRowVals[k];
          if (c == 0.0) return false;
          if (!(xp / c + kEps < 1e20)) return false;
          if (!(ratio[ctx->appJacRowVars[k]] <= xq / c + kEps)) return false;
        }
        return true;
      };
      const double loP = ctx->cLoBnds[p], loQ = ctx->cLoBnds[q];
      const bool lowersFinite = loFinite(loP) && loFinite(loQ);
      bool any = false;
      auto record = [&](int side) {
        addRecord(ctx, presolve, q, side);
        flags[q] = 1;
        any = true;
      };
      if (sp.nonneg && sq.nonneg) {
        if (dominated(upP, upQ)) record(1);
        if (lowersFinite && dominated(loP, loQ)) record(-1);
      }
      if (sp.nonpos && sq.nonpos && upP < 0.0 && upQ < 0.0) {
        if (dominated(upP, upQ)) record(1);
        if (lowersFinite && dominated(loP, loQ)) record(-1);
      }
      if (any) ++pairs;
    }
    // Resetting just the entries of p restores the array at the cost of one row instead of n.
    for (nnzint k = rp.begin; k < rp.end; ++k) ratio[ctx->appJacRowVars[k]] = static_cast<double>(kNoRatio);
  }
  return pairs;
}

// Loads rows p and q into the shared model, solves it and deletes them again, so the next call
// finds columns but no rows. Variables are numbered in order of first appearance, and their user
// bounds replace those left in the columns by the previous pair.
int checkLP(UM_context* ctx, ulmClp_Simplex* model, int p, int q, double* elements, int* columns, double loP,
            double upP, double loQ, double upQ, int* rowStarts, int* rowsToDelete, int CL) {
  const UmLpEngineCalls* lp = ctx->layerCalls.lpEngine;
  std::vector<int> varOfCol;
  auto columnOf = [&](int v) {
    for (size_t c = 0; c < varOfCol.size(); ++c)
      if (varOfCol[c] == v) return static_cast<int>(c);
    varOfCol.push_back(v);
    return static_cast<int>(varOfCol.size()) - 1;
  };
  int e = 0;
  for (const int i : {p, q}) {
    const Row r = rowOf(ctx, i);
    for (nnzint k = r.begin; k < r.end; ++k) {
      const int col = columnOf(ctx->appJacRowVars[k]);
      // Two rows can use more than CL variables together though neither does alone. The test then
      // gives up before touching the model.
      if (col >= CL) return 0;
      columns[e] = col;
      elements[e] = ctx->appJacRowVals[k];
      ++e;
    }
  }
  std::vector<double> lower(static_cast<size_t>(CL), 0.0), upper(static_cast<size_t>(CL), 0.0);
  for (size_t c = 0; c < varOfCol.size(); ++c) {
    lower[c] = ctx->xLoBnds[varOfCol[c]];
    upper[c] = ctx->xUpBnds[varOfCol[c]];
  }
  lp->chgColumnLower(model, lower.data());
  lp->chgColumnUpper(model, upper.data());
  rowStarts[0] = 0;
  rowStarts[1] = rowNnz(ctx, p);
  rowStarts[2] = rowNnz(ctx, p) + rowNnz(ctx, q);
  const double rowLower[2] = {loP, loQ};
  const double rowUpper[2] = {upP, upQ};
  lp->addRows(model, 2, rowLower, rowUpper, rowStarts, columns, elements);
  lp->primal(model, 0);
  // Status 1 is primal infeasible. Any other outcome counts as not proven and leads to no record.
  const int status = lp->status(model);
  rowsToDelete[0] = 0;
  rowsToDelete[1] = 1;
  lp->deleteRows(model, 2, rowsToDelete);
  return status == 1 ? 1 : 0;
}

// Asks for each pair whether one row can go beyond one of its bounds while the other row and the
// variable bounds hold; if not, that side is implied. The first success ends the pair, so a pair
// gives at most one record.
int redundancyDetectionByLPs(UM_context* ctx, UMPresolve* presolve, ulmClp_Simplex* model, const int* list,
                             int count, int* flags, double eps, double /*inf*/, int CL) {
  int records = 0;
  std::vector<double> elements(2 * static_cast<size_t>(CL) + 1);
  std::vector<int> columns(2 * static_cast<size_t>(CL) + 1);
  int rowStarts[3];
  int rowsToDelete[2];
  for (int a = 0; a < count; ++a) {
    const int p = list[a];
    if (isRanged(ctx, p) || rowNnz(ctx, p) > CL) continue;
    for (int b = a + 1; b < count && !flags[p]; ++b) {
      const int q = list[b];
      if (isRanged(ctx, q) || rowNnz(ctx, q) > CL || flags[q]) continue;
      const double loP = ctx->cLoBnds[p], upP = ctx->cUpBnds[p];
      const double loQ = ctx->cLoBnds[q], upQ = ctx->cUpBnds[q];
      auto test = [&](double lp, double up, double lq, double uq) {
        return checkLP(ctx, model, p, q, elements.data(), columns.data(), lp, up, lq, uq, rowStarts, rowsToDelete,
                       CL) == 1;
      };
      int who = -1;
      int side = 0;
      // With p: x <= 5 and q: x + y <= 4 over x, y >= 0, the first test demands x >= 5 + eps
      // together with x + y <= 4. That is infeasible, so q implies p's upper side, and flagging p
      // ends the inner loop.
      if (upFinite(upP) && test(upP + eps, DBL_MAX, loQ, upQ)) {
        who = p, side = 1;
      } else if (upFinite(upQ) && test(loP, upP, upQ + eps, DBL_MAX)) {
        who = q, side = 1;
      } else if (loFinite(loP) && test(-DBL_MAX, loP - eps, loQ, upQ)) {
        who = p, side = -1;
      } else if (loFinite(loQ) && test(loP, upP, -DBL_MAX, loQ - eps)) {
        who = q, side = -1;
      }
      if (who >= 0) {
        addRecord(ctx, presolve, who, side);
        flags[who] = 1;
        ++records;
      }
    }
  }
  return records;
}

// Settings 2 and 3 add the LP test; 3 and 5 allow more buckets and larger LPs. The result counts
// what the tests reported, not the constraints removed, so it can be positive when nothing was
// taken out.
int presolveRemoveRedundantConstraints(UM_context* ctx, UMPresolve* presolve) {
  const int s = ctx->presolveop_redundant;
  const int m = ctx->m;
  const int n = ctx->n;
  if (s <= 0 || m == 0) return 0;
  if (presolve->redundantCons == nullptr) {
    presolve->redundantCons = PSVRedundantConstraintConstruct(ctx, m);
    presolve->redundantCapacity = m;
  }
  // Starting from cRemoved keeps constraints removed earlier out of the comparisons, though they
  // can still sit in a bucket.
  std::vector<int> flags(ctx->cRemoved, ctx->cRemoved + m);

  // The same ten hash functions serve both parameter sets.
  const int K = kNumHashes;
  const bool wide = s == 3 || s == 5;
  const double d = wide ? 0.01 : 0.001;
  const int minimum = wide ? 40 : 20;
  const double similar = wide ? 0.9 : 0.95;
  // In the narrow setting 1000 rows give 1, raised to 20 buckets, and 30500 rows give ceil(30.5) =
  // 31.
  const int NB = std::max(static_cast<int>(std::ceil(d * m)), minimum);
  // Limits both the row length and the number of LP columns. It must not exceed n, because
  // addColumns below reads CL bounds from arrays of n. In the narrow setting 12 variables give 12
  // and 1000 give 20.
  const int CL = static_cast<int>(std::min<double>(n, std::max(d * n, static_cast<double>(minimum))));

  // Seeds from a generator of this call alone with the fixed seed 0, so the
  // buckets repeat and the host's own random sequence is left alone.
  struct random_data rng {};
  char rngState[128] = {0};
  initstate_r(0, rngState, sizeof rngState, &rng);
  srandom_r(0, &rng);
  int64_t seeds[kNumHashes];
  for (int k = 0; k < K; ++k) {
    int32_t r = 0;
    random_r(&rng, &r);
    seeds[k] = static_cast<int64_t>(K) * r + 32;
  }

  // MinHash: slot k keeps the smallest k-th hash over the variables of a row, so equal variable
  // sets get equal signatures, and the share of equal slots estimates how far two sets overlap.
  // Coefficients play no part.
  std::vector<int32_t> sig(static_cast<size_t>(m) * K, 2147483647);
  for (int j = 0; j < m; ++j) {
    if (ctx->cTypes[j] != 1) continue;
    const Row r = rowOf(ctx, j);
    for (nnzint t = r.begin; t < r.end; ++t) {
      const uint64_t v = static_cast<uint64_t>(static_cast<int64_t>(ctx->appJacRowVars[t]));
      for (int k = 0; k < K; ++k) {
        const uint64_t h = (v - kHashA) * (static_cast<uint64_t>(seeds[k]) - kHashB);
        const int32_t hk = static_cast<int32_t>(static_cast<uint32_t>(h >> 32));
        if (hk < sig[static_cast<size_t>(j) * K + k]) sig[static_cast<size_t>(j) * K + k] = hk;
      }
    }
  }

  std::vector<std::vector<int>> buckets(static_cast<size_t>(NB));
  for (int j = 0; j < m; ++j) {
    if (ctx->cTypes[j] != 1) continue;
    // Buckets fill from the front, so reaching an empty one means that no earlier bucket took the
    // row, and it starts a group there. Once none is empty, a row that fits nowhere is left out of
    // the tests.
    for (std::vector<int>& bucket : buckets) {
      if (bucket.empty()) {
        bucket.push_back(j);
        break;
      }
      // At most 9 rows share a bucket, which limits each test to 36 pairs per bucket.
      if (static_cast<int>(bucket.size()) >= K - 1) continue;
      const int f = bucket.front();
      const bool sharesSide = (loFinite(ctx->cLoBnds[f]) && loFinite(ctx->cLoBnds[j])) ||
                              (upFinite(ctx->cUpBnds[f]) && upFinite(ctx->cUpBnds[j]));
      if (!sharesSide) continue;
      int agree = 0;
      for (int k = 0; k < K; ++k)
        if (sig[static_cast<size_t>(f) * K + k] == sig[static_cast<size_t>(j) * K + k]) ++agree;
      // With ten slots, 0.95 asks for more than 9.5 and 0.9 for more than 9, so in both settings
      // all ten must agree.
      if (agree > similar * K) {
        bucket.push_back(j);
        break;
      }
    }
  }

  int total = 0;
  for (const std::vector<int>& b : buckets)
    total += constraintsInHashTable(ctx, presolve, b.data(), static_cast<int>(b.size()), flags.data(), DBL_MAX);
  for (const std::vector<int>& b : buckets)
    total += rhsByCoefficients(ctx, presolve, b.data(), static_cast<int>(b.size()), flags.data(), DBL_MAX);
  if (s == 2 || s == 3) {
    const UmLpEngineCalls* lp = ctx->layerCalls.lpEngine;
    if (lp == nullptr) ulm_internal_error(ctx, "the context has no simplex engine");
    ulmClp_Simplex* model = lp->newModel();
    if (model == nullptr) {
      if (ctx->outlev > 0) ulm_printf(ctx, "Not enough memory (LP solver).\n");
      ulm_raise_fatal(ctx, UM_RC_OUT_OF_MEMORY);
    }
    lp->setMaximumSeconds(model, 0.1);
    lp->setObjSense(model, 0.0);
    lp->setLogLevel(model, 0);
    // These bounds only fill the CL columns; checkLP sets the real ones before each solve.
    lp->addColumns(model, CL, ctx->xLoBnds, ctx->xUpBnds, nullptr, nullptr, nullptr, nullptr);
    const UmOwner owner(model, [lp](ulmClp_Simplex* mdl) { lp->deleteModel(mdl); });
    for (const std::vector<int>& b : buckets)
      total += redundancyDetectionByLPs(ctx, presolve, model, b.data(), static_cast<int>(b.size()), flags.data(), kEps,
                                        DBL_MAX, CL);
  }

  for (int r = 0; r < presolve->nRedundantCons; ++r) {
    const PSVRedundantConstraint& rc = presolve->redundantCons[r];
    const int i = rc.con;
    // A second record for a constraint already taken out removes nothing.
    if (ctx->cRemoved[i] != 0) continue;
    const int kind = ctx->cBndTypes[i];
    // A one-sided record does not free a constraint of kind 3 or 4, since its other side may still
    // bind; it takes a record with side 0.
    if ((kind == 3 || kind == 4) && rc.side != 0) continue;
    presolveRemoveConstraint(ctx, i, CREM_REDUNDANT);
    ulm_printf(ctx, "Ulmora presolve detected redundant constraint ");
    if (ctx->cNames != nullptr && ctx->cNames[i] != nullptr)
      ulm_printf(ctx, "%s.\n", ctx->cNames[i]);
    else
      ulm_printf(ctx, "c[%d].\n", i);
  }
  return total;
}
