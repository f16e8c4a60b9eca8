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
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "core/alloc.h"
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

void findZeroCostRays(UM_context* ctx, BarrierState* bar) {
  const int32_t n = ctx->pre_n;
  const int32_t nB = bar->barNumBndSlacks;
  std::vector<int32_t> boundRow(static_cast<size_t>(n), -1);
  std::vector<int32_t> boundRows(static_cast<size_t>(n), 0);
  for (int32_t b = 0; b < nB; ++b) {
    const int32_t v = bar->barBoundVar[b];
    if (v < 0 || v >= n) continue;
    boundRow[static_cast<size_t>(v)] = b;
    ++boundRows[static_cast<size_t>(v)];
  }
  std::vector<std::vector<ColumnEntry>> cols(static_cast<size_t>(n));
  for (nnzint e = 0; e < bar->barNnzJ; ++e) {
    const int32_t v = bar->barJacVarIdx[e];
    const int32_t r = bar->barJacRowIdx[e];
    if (v < 0 || v >= n || r >= bar->barNumRows + bar->barNumFixed || bar->barJacVals[e] == 0.0) continue;
    cols[static_cast<size_t>(v)].push_back({r, bar->barJacVals[e]});
  }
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
  std::sort(cand.begin(), cand.end(), [&](int32_t a, int32_t b) {
    return hash[static_cast<size_t>(a)] < hash[static_cast<size_t>(b)] ||
           (hash[static_cast<size_t>(a)] == hash[static_cast<size_t>(b)] && a < b);
  });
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

}  // namespace

bool barrierShortenZeroCostRays(UM_context* ctx, double* point, double* duals) {
  BarrierState* bar = ctx->bar;
  if (!ctx->pclass.isLP || bar->barPenaltyOn || bar->inFeasibilityPhase) return false;
  if (bar->barZeroCostRays == nullptr) findZeroCostRays(ctx, bar);
  const int32_t slack0 = bar->barNumX + bar->barNumIneq + bar->socTotalDim;
  const int32_t dual0 = bar->barNumSlacks - bar->barNumBndSlacks;
  // The bound's multiplier grows as its slack shrinks: with the product
  // left as it was the next step has no cause to lengthen the ray again,
  // where a product cut by the shortening has the slack grow back to mu/z
  // at once.
  auto shrink = [&](int32_t slack, int32_t dual, double by) {
    if (duals != nullptr) duals[dual] *= point[slack] / (point[slack] - by);
    point[slack] -= by;
  };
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
