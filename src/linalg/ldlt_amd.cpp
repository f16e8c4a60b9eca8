// Approximate minimum degree ordering on the quotient graph: eliminated
// variables become elements, degrees are bounded from above by the cheap
// approximation |A_i| + |L_p \ i| + sum |L_e \ L_p| instead of computed
// exactly, and variables with equal adjacency are merged into supervariables
// that are eliminated together.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "linalg/ldlt.h"

namespace {

// Every index starts as kVariable. A pivot turns into kElement. kDead covers dense rows, absorbed
// elements and merged variables, which later passes skip wherever old lists still name them.
enum : int8_t { kVariable = 0, kElement = 1, kDead = 2 };

// Doubly linked lists of variables, one per degree. minDeg is only a lower bound: insert lowers
// it, remove leaves it, and the main loop moves it up past empty lists.
struct Buckets {
  std::vector<int32_t> head, next, prev;
  int32_t minDeg = 0;
  explicit Buckets(int n) : head(n + 1, -1), next(n, -1), prev(n, -1) {}
  void insert(int32_t i, int32_t d) {
    next[i] = head[d];
    prev[i] = -1;
    if (head[d] >= 0) prev[head[d]] = i;
    head[d] = i;
    if (d < minDeg) minDeg = d;
  }
  // d must be the degree i was inserted with, because head[d] is rewritten when i leads its list.
  void remove(int32_t i, int32_t d) {
    if (prev[i] >= 0) next[prev[i]] = next[i]; else head[d] = next[i];
    if (next[i] >= 0) prev[next[i]] = prev[i];
    next[i] = prev[i] = -1;
  }
};

}  // namespace

// Fills order with a permutation of 0..n-1, first pivot first. Row i supplies only i's own list,
// so each edge must appear in both rows.
void ldltAmdOrder(int n, const std::vector<int64_t>& start, const std::vector<int32_t>& adj,
                  std::vector<int32_t>& order) {
  order.clear();
  order.reserve(n);
  if (n == 0) return;
  std::vector<std::vector<int32_t>> varAdj(n), elemAdj(n), elemVars(n);
  // nv is the number of original variables an index stands for. member chains them from the
  // representative, and lastMember is the chain's tail.
  std::vector<int32_t> nv(n, 1), deg(n), member(n, -1), lastMember(n);
  std::vector<int8_t> status(n, kVariable);
  std::vector<int64_t> mark(n, -1), wStamp(n, -1), w(n, 0);
  int64_t stamp = 0;
  Buckets buckets(n);
  // Dense rows would touch every element and make the ordering quadratic:
  // they leave the graph and are ordered last.
  const int64_t denseDegree = std::max<int64_t>(16, static_cast<int64_t>(10.0 * std::sqrt(static_cast<double>(n))));
  std::vector<int32_t> dense;
  // With n = 10000 the limit is 10 * 100 = 1000, so a row of 1001 entries is set aside. This pass
  // must finish before neighbours are filtered by status below.
  for (int i = 0; i < n; ++i)
    if (start[i + 1] - start[i] > denseDegree) {
      status[i] = kDead;
      dense.push_back(i);
    }
  for (int i = 0; i < n; ++i) {
    lastMember[i] = i;
    if (status[i] != kVariable) continue;
    for (int64_t p = start[i]; p < start[i + 1]; ++p)
      if (status[adj[p]] == kVariable) varAdj[i].push_back(adj[p]);
    deg[i] = static_cast<int32_t>(varAdj[i].size());
    buckets.insert(i, deg[i]);
  }
  buckets.minDeg = 0;
  const int32_t sparse = n - static_cast<int32_t>(dense.size());
  int32_t eliminated = 0;
  std::vector<int32_t> lp;
  std::vector<std::pair<uint64_t, int32_t>> hashes;

  // Each live variable is in a bucket here and eliminated counts weights, so while it is below
  // sparse the scan for a non-empty bucket ends.
  while (eliminated < sparse) {
    while (buckets.head[buckets.minDeg] < 0) ++buckets.minDeg;
    const int32_t p = buckets.head[buckets.minDeg];
    buckets.remove(p, deg[p]);
    status[p] = kElement;
    eliminated += nv[p];
    for (int32_t v = p; v >= 0; v = member[v]) order.push_back(v);

    // L_p: the variables of p's elements and its own neighbours.
    ++stamp;
    mark[p] = stamp;
    lp.clear();
    int64_t lpWeight = 0;
    for (int32_t e : elemAdj[p]) {
      if (status[e] != kElement) continue;
      for (int32_t i : elemVars[e]) {
        if (status[i] == kVariable && mark[i] != stamp) {
          mark[i] = stamp;
          lp.push_back(i);
          lpWeight += nv[i];
        }
      }
      // Its variables are now in L_p, so p represents it; lists still naming it drop it in the
      // degree pass.
      status[e] = kDead;  // absorbed into p
      std::vector<int32_t>().swap(elemVars[e]);
    }
    for (int32_t i : varAdj[p]) {
      if (status[i] == kVariable && mark[i] != stamp) {
        mark[i] = stamp;
        lp.push_back(i);
        lpWeight += nv[i];
      }
    }
    std::vector<int32_t>().swap(varAdj[p]);
    std::vector<int32_t>().swap(elemAdj[p]);
    // Must come before deg changes, since deg[i] names the bucket to unlink from.
    for (int32_t i : lp) buckets.remove(i, deg[i]);

    // |L_e \ L_p| for every element next to L_p, recounting L_e on the way.
    const int64_t wRound = stamp;
    for (int32_t i : lp) {
      for (int32_t e : elemAdj[i]) {
        if (status[e] != kElement) continue;
        // The first visit in a round sets w[e] to the live weight of L_e, and each i in L_p then
        // takes off its own. A weight of 5 sharing variables of weight 2 and 1 leaves 2.
        if (wStamp[e] != wRound) {
          wStamp[e] = wRound;
          std::vector<int32_t>& le = elemVars[e];
          int64_t weight = 0;
          size_t keep = 0;
          for (int32_t v : le)
            if (status[v] == kVariable) {
              le[keep++] = v;
              weight += nv[v];
            }
          le.resize(keep);
          w[e] = weight;
        }
        w[e] -= nv[i];
      }
    }

    // Degrees of L_p, and the lists cleaned: absorbed elements and
    // variables covered by p leave them.
    const int64_t remaining = sparse - eliminated;
    for (int32_t i : lp) {
      std::vector<int32_t>& ei = elemAdj[i];
      int64_t external = 0;
      size_t keep = 0;
      for (int32_t e : ei) {
        if (status[e] != kElement) continue;
        if (w[e] <= 0) {  // L_e inside L_p: absorbed
          status[e] = kDead;
          std::vector<int32_t>().swap(elemVars[e]);
          continue;
        }
        external += w[e];
        ei[keep++] = e;
      }
      ei.resize(keep);
      // Through p, i reaches the rest of L_p, so the loop below can drop those variables from its
      // own list. That test needs stamp unchanged since L_p was marked.
      ei.push_back(p);
      std::vector<int32_t>& ai = varAdj[i];
      keep = 0;
      int64_t aw = 0;
      for (int32_t v : ai)
        if (status[v] == kVariable && mark[v] != stamp) {
          ai[keep++] = v;
          aw += nv[v];
        }
      ai.resize(keep);
      const int64_t others = lpWeight - nv[i];
      // The smallest of three upper bounds wins. With remaining 20, nv[i] 2, old degree 6,
      // lpWeight 5, aw 1 and external 3, others is 3 and the bounds are 18, 9 and 7, giving 7.
      int64_t d = std::min<int64_t>(remaining - nv[i], static_cast<int64_t>(deg[i]) + others);
      d = std::min<int64_t>(d, aw + others + external);
      deg[i] = static_cast<int32_t>(std::max<int64_t>(d, 0));
    }

    // Supervariables: equal element and variable lists merge.
    hashes.clear();
    for (int32_t i : lp) {
      // A sum does not depend on list order, so equal sets get equal hashes; different sets may
      // collide, hence the full comparison later.
      uint64_t h = 0;
      for (int32_t e : elemAdj[i]) h += static_cast<uint64_t>(e) * 2654435761u + 1;
      for (int32_t v : varAdj[i]) h += static_cast<uint64_t>(v) * 40503u + 7;
      hashes.emplace_back(h, i);
    }
    std::sort(hashes.begin(), hashes.end());
    for (size_t a = 0; a < hashes.size(); ++a) {
      const int32_t i = hashes[a].second;
      if (status[i] != kVariable) continue;
      bool marked = false;
      for (size_t b = a + 1; b < hashes.size() && hashes[b].first == hashes[a].first; ++b) {
        const int32_t j = hashes[b].second;
        if (status[j] != kVariable) continue;
        if (elemAdj[i].size() != elemAdj[j].size() || varAdj[i].size() != varAdj[j].size()) continue;
        // i's lists are marked once, at the first candidate of matching sizes. One mark array
        // serves both lists because an index is never element and variable at once.
        if (!marked) {
          ++stamp;
          for (int32_t e : elemAdj[i]) mark[e] = stamp;
          for (int32_t v : varAdj[i]) mark[v] = stamp;
          marked = true;
        }
        bool same = true;
        for (int32_t e : elemAdj[j]) same = same && mark[e] == stamp;
        for (int32_t v : varAdj[j]) same = same && mark[v] == stamp;
        if (!same) continue;
        nv[i] += nv[j];
        // j was counted as a neighbour of i and is now part of it: degree 7 with nv[j] = 2 becomes
        // 5.
        deg[i] = std::max(0, deg[i] - nv[j]);
        nv[j] = 0;
        status[j] = kDead;
        // Appends j's whole chain in constant time: i, a and j, b become i, a, j, b with tail b.
        member[lastMember[i]] = j;
        lastMember[i] = lastMember[j];
        std::vector<int32_t>().swap(varAdj[j]);
        std::vector<int32_t>().swap(elemAdj[j]);
      }
    }

    size_t keep = 0;
    for (int32_t i : lp)
      if (status[i] == kVariable) {
        lp[keep++] = i;
        buckets.insert(i, deg[i]);
      }
    lp.resize(keep);
    // Only the surviving representatives are stored; their nv carries the weight of those merged
    // into them.
    elemVars[p] = lp;
  }
  // Shorter dense rows go first, and equal lengths keep index order, so the result is
  // reproducible.
  std::stable_sort(dense.begin(), dense.end(),
                   [&](int32_t a, int32_t b) { return start[a + 1] - start[a] < start[b + 1] - start[b]; });
  order.insert(order.end(), dense.begin(), dense.end());
}
