// Zero-cost rays of a linear program: a column in no general row with no
// cost, or two columns that are each other's negatives in the rows and the
// objective, each bounded on one side only (a free variable written as the
// difference of two bounded ones). Moving along the ray changes neither the
// rows nor the objective, so the duals of its bounds sum to zero and have no
// interior: the barrier terms drive the variables to infinity. A pair then
// cancels in its rows at the rounding of its size (values of 1e12 leave
// residuals of 1e-4 that no step removes), and the compact system's
// right-hand side grows with them. Both columns of a pair are therefore
// brought back by the same amount, which moves no row and no objective.
//
// A quadratic program has flat rays of the same kind: a column bounded on
// one side and a partner whose rows, Hessian column and cost are the
// column's own over a ratio (the partner free, or bounded the way the ray
// moves it). Along such a ray neither the rows nor the objective change;
// but the objective's quadratic terms grow with the square of the columns
// and cancel at their rounding, so the objective reported far out is off
// by more than the optimality tolerance lets a value be.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "core/alloc.h"
#include "core/numeric_constants.h"
#include "barrier/barrier_state.h"

namespace {

// A slack is brought back once it exceeds what the ray holds (the pair's
// difference, at least 1) by kRayGrowth, or kRayLimit whatever the pair
// holds, and then to kRayKept times the held size (at most a hundredth of
// kRayLimit, at least twice the held size). Past kRayLimit the columns
// cancel in their rows at more than a hundredth of the feasibility
// tolerance (1e8 x 2.2e-16).
constexpr double kRayGrowth = 1e8;
constexpr double kRayKept = 1e4;
constexpr double kRayLimit = 1e8;

// Columns of one hash a column is compared with.
constexpr size_t kGroupWalk = 64;

struct ColumnEntry {
  int32_t row;
  double val;
};

// Each variable's bound slack (its last one) and how many bounds it has.
struct VariableBounds {
  std::vector<int32_t> row, count;
};
VariableBounds variableBounds(const UM_context* ctx, const BarrierState* bar) {
  const int32_t n = ctx->pre_n;
  VariableBounds vb{std::vector<int32_t>(static_cast<size_t>(n), -1), std::vector<int32_t>(static_cast<size_t>(n), 0)};
  for (int32_t b = 0; b < bar->barNumBndSlacks; ++b) {
    const int32_t v = bar->barBoundVar[b];
    if (v < 0 || v >= n) continue;
    vb.row[static_cast<size_t>(v)] = b;
    ++vb.count[static_cast<size_t>(v)];
  }
  return vb;
}

// The Jacobian's columns over the rows and fixed-variable rows, unsorted.
std::vector<std::vector<ColumnEntry>> jacobianColumns(const UM_context* ctx, const BarrierState* bar) {
  const int32_t n = ctx->pre_n;
  std::vector<std::vector<ColumnEntry>> cols(static_cast<size_t>(n));
  for (nnzint e = 0; e < bar->barNnzJ; ++e) {
    const int32_t v = bar->barJacVarIdx[e];
    const int32_t r = bar->barJacRowIdx[e];
    if (v < 0 || v >= n || r >= bar->barNumRows + bar->barNumFixed || bar->barJacVals[e] == 0.0) continue;
    cols[static_cast<size_t>(v)].push_back({r, bar->barJacVals[e]});
  }
  return cols;
}

// Candidates by hash, ties by index, so that columns alike stand side by side.
void sortByHash(std::vector<int32_t>* cand, const std::vector<uint64_t>& hash) {
  std::sort(cand->begin(), cand->end(), [&](int32_t a, int32_t b) {
    return hash[static_cast<size_t>(a)] < hash[static_cast<size_t>(b)] ||
           (hash[static_cast<size_t>(a)] == hash[static_cast<size_t>(b)] && a < b);
  });
}

// A slack brought back by `by`, its bound's multiplier grown so that their
// product stays: with the product left as it was the next step has no
// cause to lengthen the ray again, where a product cut by the shortening
// has the slack grow back to mu/z at once.
void shrinkSlack(double* point, double* duals, int32_t slack, int32_t dual, double by) {
  if (duals != nullptr) duals[dual] *= point[slack] / (point[slack] - by);
  point[slack] -= by;
}

void findZeroCostRays(UM_context* ctx, BarrierState* bar) {
  const int32_t n = ctx->pre_n;
  const VariableBounds vb = variableBounds(ctx, bar);
  const std::vector<int32_t>& boundRow = vb.row;
  const std::vector<int32_t>& boundRows = vb.count;
  std::vector<std::vector<ColumnEntry>> cols = jacobianColumns(ctx, bar);
  // Candidates: bounded on exactly one side; a fixed-variable row counts as
  // a row that pins the column.
  std::vector<int32_t> cand;
  for (int32_t v = 0; v < n; ++v) {
    if (boundRows[static_cast<size_t>(v)] != 1) continue;
    auto& c = cols[static_cast<size_t>(v)];
    std::sort(c.begin(), c.end(), [](const ColumnEntry& a, const ColumnEntry& b) { return a.row < b.row; });
    bool fixedRow = false;
    for (const ColumnEntry& en : c) fixedRow = fixedRow || en.row >= bar->barNumRows;
    if (!fixedRow) cand.push_back(v);
  }
  const double* g = ctx->pre_objGrad;
  std::vector<int32_t> rays;
  // Pairs: each column and cost with the sign of its first entry taken out
  // is the same for both partners; a hash of that puts them side by side.
  auto sign = [&](int32_t v) { return cols[static_cast<size_t>(v)][0].val < 0.0 ? -1.0 : 1.0; };
  std::vector<uint64_t> hash(static_cast<size_t>(n), 0);
  for (int32_t v : cand) {
    const auto& c = cols[static_cast<size_t>(v)];
    if (c.empty()) continue;
    const double sv = sign(v);
    uint64_t h = std::hash<double>()(sv * g[v]);
    for (const ColumnEntry& en : c)
      h = (h ^ (std::hash<double>()(sv * en.val) + 0x9e3779b97f4a7c15ULL * static_cast<uint64_t>(en.row + 1))) *
          0x100000001b3ULL;
    hash[static_cast<size_t>(v)] = h;
  }
  sortByHash(&cand, hash);
  std::vector<char> used(static_cast<size_t>(n), 0);
  for (size_t i = 0; i < cand.size(); ++i) {
    const int32_t j = cand[i];
    const auto& cj = cols[static_cast<size_t>(j)];
    const int32_t bj = boundRow[static_cast<size_t>(j)];
    if (cj.empty()) {
      if (g[j] == 0.0) rays.insert(rays.end(), {j, -1, bj, -1});
      continue;
    }
    if (used[static_cast<size_t>(j)]) continue;
    // Columns alike with the same sign are not partners; a group is small
    // unless the model repeats a column many times, so its walk is capped.
    const size_t last = std::min(cand.size(), i + 1 + kGroupWalk);
    for (size_t k = i + 1; k < last && hash[static_cast<size_t>(cand[k])] == hash[static_cast<size_t>(j)]; ++k) {
      const int32_t q = cand[k];
      const auto& cq = cols[static_cast<size_t>(q)];
      const int32_t bq = boundRow[static_cast<size_t>(q)];
      if (used[static_cast<size_t>(q)] || cq.size() != cj.size() || g[q] != -g[j] ||
          bar->barBoundIsLower[bq] != bar->barBoundIsLower[bj])
        continue;
      bool opposite = true;
      for (size_t t = 0; t < cj.size() && opposite; ++t) opposite = cq[t].row == cj[t].row && cq[t].val == -cj[t].val;
      if (!opposite) continue;
      used[static_cast<size_t>(j)] = used[static_cast<size_t>(q)] = 1;
      rays.insert(rays.end(), {j, q, bj, bq});
      break;
    }
  }
  bar->barNumZeroCostRays = static_cast<int32_t>(rays.size() / 4);
  ulm_malloc_sized(ctx, reinterpret_cast<void**>(&bar->barZeroCostRays), std::max<uint64_t>(1, rays.size()),
                   sizeof(int32_t));
  std::copy(rays.begin(), rays.end(), bar->barZeroCostRays);
}

// Hessian columns of a quadratic program as entries keyed past the rows
// (key = first key + variable), so that one comparison covers both.
std::vector<std::vector<ColumnEntry>> jacobianAndHessianColumns(const UM_context* ctx, const BarrierState* bar,
                                                                int32_t firstKey) {
  const int32_t n = ctx->pre_n;
  std::vector<std::vector<ColumnEntry>> cols = jacobianColumns(ctx, bar);
  for (nnzint k = 0; k < ctx->pre_nnzH; ++k) {
    const int32_t a = ctx->pre_hessIndexVars1[k], b = ctx->pre_hessIndexVars2[k];
    const double h = ctx->pre_hess[k];
    if (a < 0 || b < 0 || a >= n || b >= n || h == 0.0) continue;
    cols[static_cast<size_t>(a)].push_back({firstKey + b, h});
    if (a != b) cols[static_cast<size_t>(b)].push_back({firstKey + a, h});
  }
  for (auto& c : cols) {
    std::sort(c.begin(), c.end(), [](const ColumnEntry& x, const ColumnEntry& y) { return x.row < y.row; });
    // Entries of one place (a repeated Hessian entry) are summed.
    size_t out = 0;
    for (size_t i = 0; i < c.size(); ++i) {
      if (out > 0 && c[out - 1].row == c[i].row)
        c[out - 1].val += c[i].val;
      else
        c[out++] = c[i];
    }
    c.resize(out);
    c.erase(std::remove_if(c.begin(), c.end(), [](const ColumnEntry& x) { return x.val == 0.0; }), c.end());
  }
  return cols;
}

// Entry of a sorted column at key, 0 without one.
double entryAt(const std::vector<ColumnEntry>& c, int32_t key) {
  auto it = std::lower_bound(c.begin(), c.end(), key, [](const ColumnEntry& x, int32_t k) { return x.row < k; });
  return it != c.end() && it->row == key ? it->val : 0.0;
}

// Ratios are compared to a few hundred roundings: the Hessian and the rows
// come scaled, each entry rounded once.
constexpr double kRatioRounding = 256.0 * kMachineEpsilon;

// Whether column a is column b times one ratio (into alpha), entry by entry.
bool alikeOverRatio(const std::vector<ColumnEntry>& a, const std::vector<ColumnEntry>& b, double* alpha) {
  if (a.empty() || a.size() != b.size()) return false;
  const double r = a[0].val / b[0].val;
  for (size_t t = 0; t < a.size(); ++t)
    if (b[t].row != a[t].row ||
        !(std::fabs(a[t].val - r * b[t].val) <= kRatioRounding * (std::fabs(a[t].val) + std::fabs(r * b[t].val))))
      return false;
  *alpha = r;
  return true;
}

// Columns that may take part (at most one bound, no fixed-variable row),
// sorted so that those of one pattern stand side by side (hash of the keys).
std::vector<int32_t> byPattern(const BarrierState* bar, const std::vector<std::vector<ColumnEntry>>& cols,
                               const std::vector<int32_t>& boundRows, int32_t firstKey, std::vector<uint64_t>* hash) {
  const size_t n = cols.size();
  std::vector<int32_t> cand;
  for (size_t v = 0; v < n; ++v) {
    if (boundRows[v] > 1) continue;
    bool fixedRow = false;
    for (const ColumnEntry& en : cols[v]) fixedRow = fixedRow || (en.row >= bar->barNumRows && en.row < firstKey);
    if (!fixedRow) cand.push_back(static_cast<int32_t>(v));
  }
  hash->assign(n, 0);
  for (int32_t v : cand) {
    uint64_t h = 0xcbf29ce484222325ULL;
    for (const ColumnEntry& en : cols[static_cast<size_t>(v)])
      h = (h ^ static_cast<uint64_t>(en.row + 1)) * 0x100000001b3ULL;
    (*hash)[static_cast<size_t>(v)] = h;
  }
  sortByHash(&cand, *hash);
  return cand;
}

void findFlatRays(UM_context* ctx, BarrierState* bar) {
  const int32_t n = ctx->pre_n;
  const int32_t firstKey = bar->barNumRows + bar->barNumFixed;
  const VariableBounds vb = variableBounds(ctx, bar);
  const std::vector<int32_t>& boundRow = vb.row;
  const std::vector<int32_t>& boundRows = vb.count;
  const std::vector<std::vector<ColumnEntry>> cols = jacobianAndHessianColumns(ctx, bar, firstKey);
  std::vector<uint64_t> hash;
  std::vector<int32_t> cand = byPattern(bar, cols, boundRows, firstKey, &hash);
  const double* g = ctx->pre_objGrad;
  const double* x = ctx->barX;
  // The gradient holds the Hessian's terms at x; their rounding bounds how
  // near the two costs can be read.
  auto termSize = [&](int32_t v) {
    double t = std::fabs(g[v]);
    for (const ColumnEntry& en : cols[static_cast<size_t>(v)])
      if (en.row >= firstKey) t += std::fabs(en.val * x[en.row - firstKey]);
    return t;
  };
  std::vector<int32_t> rays;
  std::vector<double> terms;
  std::vector<char> used(static_cast<size_t>(n), 0);
  for (size_t i = 0; i < cand.size(); ++i) {
    const int32_t j = cand[i];
    const int32_t bj = boundRow[static_cast<size_t>(j)];
    if (used[static_cast<size_t>(j)] || bj < 0) continue;
    const auto& cj = cols[static_cast<size_t>(j)];
    const double dj = bar->barBoundIsLower[bj] ? 1.0 : -1.0;  // away from its bound
    if (cj.empty()) {
      if (g[j] == 0.0) {
        used[static_cast<size_t>(j)] = 1;
        rays.insert(rays.end(), {j, -1, bj, -1});
        terms.insert(terms.end(), {0.0, 0.0, 0.0, 0.0});
      }
      continue;
    }
    size_t first = i;
    while (first > 0 && hash[static_cast<size_t>(cand[first - 1])] == hash[static_cast<size_t>(j)]) --first;
    const size_t last = std::min(cand.size(), first + kGroupWalk);
    for (size_t k = first; k < last && hash[static_cast<size_t>(cand[k])] == hash[static_cast<size_t>(j)]; ++k) {
      const int32_t q = cand[k];
      const auto& cq = cols[static_cast<size_t>(q)];
      if (q == j || used[static_cast<size_t>(q)] || cq.size() != cj.size()) continue;
      double alpha = 0.0;
      if (!alikeOverRatio(cj, cq, &alpha)) continue;
      // The partner moves by -alpha per step of the column; a bounded one
      // must move away from its bound.
      const int32_t bq = boundRow[static_cast<size_t>(q)];
      const double dq = -alpha * dj;
      if (bq >= 0 && (bar->barBoundIsLower[bq] ? dq < 0.0 : dq > 0.0)) continue;
      if (!(std::fabs(g[j] - alpha * g[q]) <= kRatioRounding * (termSize(j) + std::fabs(alpha) * termSize(q))))
        continue;
      used[static_cast<size_t>(j)] = used[static_cast<size_t>(q)] = 1;
      rays.insert(rays.end(), {j, q, bj, bq});
      terms.insert(terms.end(),
                   {alpha, entryAt(cj, firstKey + j), entryAt(cj, firstKey + q), entryAt(cq, firstKey + q)});
      break;
    }
  }
  bar->barNumZeroCostRays = 0;
  bar->barNumFlatRays = static_cast<int32_t>(rays.size() / 4);
  ulm_malloc_sized(ctx, reinterpret_cast<void**>(&bar->barZeroCostRays), std::max<uint64_t>(1, rays.size()),
                   sizeof(int32_t));
  std::copy(rays.begin(), rays.end(), bar->barZeroCostRays);
  ulm_malloc_sized(ctx, reinterpret_cast<void**>(&bar->barFlatRayTerms), std::max<uint64_t>(1, terms.size()),
                   sizeof(double));
  std::copy(terms.begin(), terms.end(), bar->barFlatRayTerms);
}

// A flat ray is brought back once its quadratic terms reach the size where
// their rounding is a hundredth of the optimality tolerance on the
// objective, to a tenth of its length (a hundredth of those terms), and
// never nearer than twice what the ray holds.
bool shortenFlatRays(UM_context* ctx, BarrierState* bar, double* point, double* duals) {
  if (bar->barZeroCostRays == nullptr) findFlatRays(ctx, bar);
  const int32_t slack0 = bar->barNumX + bar->barNumIneq + bar->socTotalDim;
  const int32_t dual0 = bar->barNumSlacks - bar->barNumBndSlacks;
  const double allowed = 1e-2 * ctx->opttol * std::fmax(1.0, std::fabs(ctx->pre_obj)) / kMachineEpsilon;
  auto shrink = [&](int32_t slack, int32_t dual, double by) { shrinkSlack(point, duals, slack, dual, by); };
  bool moved = false;
  for (int32_t r = 0; r < bar->barNumFlatRays; ++r) {
    const int32_t* ray = bar->barZeroCostRays + 4 * r;
    const double* t = bar->barFlatRayTerms + 4 * r;
    const int32_t j = ray[0], q = ray[1];
    const double alpha = std::fabs(t[0]);
    const double xj = point[j], xq = q >= 0 ? point[q] : 0.0;
    const double size = std::fabs(t[1] * xj * xj) + 2.0 * std::fabs(t[2] * xj * xq) + std::fabs(t[3] * xq * xq);
    // The ray's length in steps of the column, and what it holds: the
    // bounded partner's share, or the free partner's value less the ray's.
    const double sj = point[slack0 + ray[2]];
    double room = sj, held = 1.0;
    if (ray[3] >= 0) {
      const double sq = point[slack0 + ray[3]] / alpha;
      room = std::fmin(sj, sq);
      held = std::fmax(1.0, std::fabs(sj - sq));
    } else if (q >= 0) {
      held = std::fmax(1.0, std::fabs(xq + t[0] * xj) / std::fmax(1.0, alpha));
    }
    if (!(size > allowed || room > kRayLimit)) continue;
    const double target = std::fmax(2.0 * held, 0.1 * room);
    if (!(room > target)) continue;
    const double delta = room - target;
    const double dj = bar->barBoundIsLower[ray[2]] ? 1.0 : -1.0;
    point[j] -= dj * delta;
    shrink(slack0 + ray[2], dual0 + ray[2], delta);
    if (q >= 0) {
      point[q] += t[0] * dj * delta;
      if (ray[3] >= 0) shrink(slack0 + ray[3], dual0 + ray[3], alpha * delta);
    }
    moved = true;
  }
  return moved;
}

}  // namespace

bool barrierShortenZeroCostRays(UM_context* ctx, double* point, double* duals) {
  BarrierState* bar = ctx->bar;
  if (bar->barPenaltyOn || bar->inFeasibilityPhase) return false;
  // A quadratic program's rays need its Hessian as it is: exact and read.
  if (ctx->pclass.isQP && ctx->eff.hessopt == opt::hessopt::Exact && ctx->pre_hess != nullptr && !ctx->isQpSubproblem)
    return shortenFlatRays(ctx, bar, point, duals);
  if (!ctx->pclass.isLP) return false;
  if (bar->barZeroCostRays == nullptr) findZeroCostRays(ctx, bar);
  const int32_t slack0 = bar->barNumX + bar->barNumIneq + bar->socTotalDim;
  const int32_t dual0 = bar->barNumSlacks - bar->barNumBndSlacks;
  auto shrink = [&](int32_t slack, int32_t dual, double by) { shrinkSlack(point, duals, slack, dual, by); };
  bool moved = false;
  for (int32_t r = 0; r < bar->barNumZeroCostRays; ++r) {
    const int32_t* ray = bar->barZeroCostRays + 4 * r;
    const int32_t j = ray[0], q = ray[1];
    const double sj = point[slack0 + ray[2]];
    const double sq = q >= 0 ? point[slack0 + ray[3]] : sj;
    const double held = std::fmax(1.0, std::fabs(sj - sq));
    const double smaller = std::fmin(sj, sq);
    if (!(smaller > std::fmin(kRayGrowth * held, kRayLimit))) continue;
    const double target = std::fmax(2.0 * held, std::fmin(kRayKept * held, 1e-2 * kRayLimit));
    if (!(smaller > target)) continue;
    const double delta = smaller - target;
    // A lower bound's slack falls with x, an upper bound's rises.
    const double dx = bar->barBoundIsLower[ray[2]] ? -delta : delta;
    point[j] += dx;
    shrink(slack0 + ray[2], dual0 + ray[2], delta);
    if (q >= 0) {
      point[q] += dx;
      shrink(slack0 + ray[3], dual0 + ray[3], delta);
    }
    moved = true;
  }
  return moved;
}
