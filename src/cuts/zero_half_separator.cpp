/*
 * Finds cuts by adding integer rows and bounds so that every coefficient becomes even and the
 * right-hand side odd; halving and rounding down then cuts off the fractional point. sep_012_cut
 * first has get_parity_ilp reduce the data to parities and losses. basic_separation turns rows
 * into graph edges and searches for light odd cycles, and tabu_012 runs only if that finds no cut.
 * A cycle merely proposes a set of rows: its cut is rebuilt from the original integers by zhAddRow
 * and zhWeakenAndHalve, then checked against the predicted violation.
 */
#include "cuts/zero_half_separator.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "core/alloc.h"
#include "cuts/zero_half_internal.h"

namespace {

constexpr double kNearOne = 0.9999;       // slack or weight below which a cut may be violated
constexpr int64_t kArcScale = 10000;      // weights become integer arc lengths
constexpr int64_t kUnreached = 1073741823;
constexpr size_t kMaxCuts = 100;

// Euclid's algorithm on absolute values. gcdInt(x, 0) gives the absolute value of x, and the
// result is 0 only when both arguments are 0, a case callers must handle before dividing.
int32_t gcdInt(int64_t a, int64_t b) {
  a = std::llabs(a);
  b = std::llabs(b);
  while (b != 0) {
    const int64_t r = a % b;
    a = b;
    b = r;
  }
  return static_cast<int32_t>(a);
}

// Comparing with 0 rather than 1 matters because -3 % 2 is -1.
bool isOdd(int64_t v) { return (v % 2) != 0; }

// ---- separation graph --------------------------------------------------------

struct ZhEdge {
  int a, b;          // node numbers, a < b
  double weight;
  int16_t parity;    // 0 even, 1 odd
  int32_t constr;    // row, -1 for a bound
  ZhInfoWeak weak;   // weakening that turns the row into this edge
};

struct ZhSepGraph {
  int nnodes = 0;
  std::vector<int32_t> nodes;         // node -> column (special node -> mc)
  std::vector<int32_t> ind;           // column -> node, -1 for a deleted column; entry mc the special node
  std::vector<ZhEdge> edges;
  std::vector<int32_t> evenAdj, oddAdj;  // pair index -> edge, -1 for none

  // Numbers the pairs a < b row by row without gaps. With 4 nodes, (0,1) gives 0, (0,3) gives 2,
  // (1,2) gives 3 and (2,3) gives 5, the last of 6. The nodes must differ: (1,1) would give 2, the
  // slot of (0,3).
  int64_t pairIndex(int64_t a, int64_t b) const {
    if (a > b) std::swap(a, b);
    return static_cast<int64_t>(nnodes) * a + b - a * (a + 1) / 2 - a - 1;
  }
  int32_t edgeOf(int a, int b, int parity) const {
    const int64_t k = pairIndex(a, b);
    return parity == 0 ? evenAdj[static_cast<size_t>(k)] : oddAdj[static_cast<size_t>(k)];
  }
};

// Keeps the lighter of two edges offered for one pair and parity; the
// first one on equal weights.
void update_weight_sep_graph(ZhSepGraph* g, int a, int b, int parity, int constr, ZhInfoWeak&& weak, double weight) {
  if (a > b) std::swap(a, b);
  const int64_t k = g->pairIndex(a, b);
  // slot refers into the adjacency array, not into edges, so the push_back below cannot invalidate
  // it.
  int32_t& slot = parity == 0 ? g->evenAdj[static_cast<size_t>(k)] : g->oddAdj[static_cast<size_t>(k)];
  if (slot < 0) {
    slot = static_cast<int32_t>(g->edges.size());
    g->edges.push_back(ZhEdge{a, b, weight, static_cast<int16_t>(parity), constr, std::move(weak)});
    return;
  }
  ZhEdge& e = g->edges[static_cast<size_t>(slot)];
  // The lighter edge replaces the old one in place, which keeps edge numbers, and so the adjacency
  // arrays, valid.
  if (weight < e.weight) {
    e.weight = weight;
    e.constr = constr;
    e.weak = std::move(weak);
  }
}

bool buildSepGraph(const ZhParityIlp& p, const ZhIlp& ilp, ZhSepGraph* g) {
  const int mc = p.mc;
  g->ind.assign(static_cast<size_t>(mc) + 1, -1);
  for (int j = 0; j < mc; ++j)
    if (p.col_to_delete[j] == 0) {
      // Nodes follow column order, and the special node comes last. It stands for the constant
      // part, so one-column rows and bounds can be edges too.
      g->ind[j] = static_cast<int32_t>(g->nodes.size());
      g->nodes.push_back(j);
    }
  g->ind[mc] = static_cast<int32_t>(g->nodes.size());
  g->nodes.push_back(mc);
  g->nnodes = static_cast<int>(g->nodes.size());
  const int64_t pairs = static_cast<int64_t>(g->nnodes) * (g->nnodes - 1) / 2;
  // The check precedes the allocation of the two pair arrays, whose size grows with the square of
  // the node count.
  if (pairs > ULM_ZH_MAX_NODE_PAIRS) return false;
  g->evenAdj.assign(static_cast<size_t>(pairs), -1);
  g->oddAdj.assign(static_cast<size_t>(pairs), -1);
  const int special = g->ind[mc];

  std::vector<int32_t> others;
  for (int i = 0; i < p.mr; ++i) {
    if (p.row_to_delete[i] != 0) continue;
    const int k = p.mtcnt[i];
    const int32_t* cols = p.mtind.data() + p.mtbeg[i];
    if (k == 1) {
      // With one odd column left, the row links that column to the special node; its parity is
      // that of the right-hand side and its weight is the slack.
      if (p.slack[i] < kNearOne) update_weight_sep_graph(g, g->ind[cols[0]], special, p.mrhs[i], i, {}, p.slack[i]);
    } else if (k == 2) {
      if (p.slack[i] < kNearOne)
        update_weight_sep_graph(g, g->ind[cols[0]], g->ind[cols[1]], p.mrhs[i], i, {}, p.slack[i]);
    } else if (k > 2) {
      // A longer row serves each pair of its columns, provided the other columns can be weakened
      // away. Take an odd right side, slack 0.2 and one other column: an even bound at loss 0.3
      // gives an odd edge of weight 0.5, and an odd bound at that loss gives an even edge of
      // weight 0.5.
      for (int u = 0; u < k; ++u)
        for (int v = u + 1; v < k; ++v) {
          others.clear();
          for (int q = 0; q < k; ++q)
            if (q != u && q != v) others.push_back(cols[q]);
          double es = 0.0, os = 0.0;
          ZhInfoWeak ew, ow;
          const int r = best_weakening(static_cast<int>(others.size()), others.data(), p.mrhs[i], &es, &os, p.slack[i],
                                       &ew, &ow, 0, 1, p);
          if ((r == 0 || r == 2) && es < kNearOne)
            update_weight_sep_graph(g, g->ind[cols[u]], g->ind[cols[v]], 0, i, std::move(ew), es);
          if ((r == 1 || r == 2) && os < kNearOne)
            update_weight_sep_graph(g, g->ind[cols[u]], g->ind[cols[v]], 1, i, std::move(ow), os);
        }
    }
  }
  for (int j = 0; j < mc; ++j) {
    if (p.col_to_delete[j] != 0) continue;
    const double dl = ilp.xstar[j] - ilp.vlb[j], du = ilp.vub[j] - ilp.xstar[j];
    // A bound acts as a one-column row whose slack is the distance from x to it. Rows were entered
    // first, so a bound takes over an occupied slot only if it is strictly lighter.
    if (dl < kNearOne) update_weight_sep_graph(g, g->ind[j], special, isOdd(ilp.vlb[j]) ? 1 : 0, -1, {}, dl);
    if (du < kNearOne) update_weight_sep_graph(g, g->ind[j], special, isOdd(ilp.vub[j]) ? 1 : 0, -1, {}, du);
  }
  return true;
}

// ---- bipartite double cover and shortest paths --------------------------------

struct ZhAuxGraph {
  // Separation node k appears twice, as nodes 2k and 2k+1. An even edge stays within one copy and
  // an odd edge crosses over, so a path from 2k to 2k+1 uses an odd number of odd edges.
  std::vector<int64_t> firstArc;  // 2 nnodes + 1: arcs of node v are firstArc[v] .. firstArc[v+1]-1
  std::vector<int64_t> length;    // arc lengths
  std::vector<int32_t> head;      // arc heads
};

void define_aux_graph(const ZhSepGraph& g, ZhAuxGraph* aux) {
  const int nn = g.nnodes;
  // Neighbours of each separation node with their even and odd edges.
  std::vector<std::vector<int32_t>> nbr(static_cast<size_t>(nn));
  for (const ZhEdge& e : g.edges) {
    nbr[static_cast<size_t>(e.a)].push_back(e.b);
    nbr[static_cast<size_t>(e.b)].push_back(e.a);
  }
  aux->firstArc.assign(2 * static_cast<size_t>(nn) + 1, 0);
  aux->length.clear();
  aux->head.clear();
  aux->length.reserve(4 * g.edges.size());
  aux->head.reserve(4 * g.edges.size());
  for (int k = 0; k < nn; ++k) {
    auto& list = nbr[static_cast<size_t>(k)];
    // A pair joined by both an even and an odd edge was listed twice and must count once, as the
    // loop below looks up both parities itself. The sorted order also fixes the arc order, and
    // with it how ties between equal paths fall.
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
    for (int copy = 0; copy < 2; ++copy) {
      aux->firstArc[2 * static_cast<size_t>(k) + copy] = static_cast<int64_t>(aux->head.size());
      for (int32_t l : list)
        for (int parity = 0; parity < 2; ++parity) {
          const int32_t e = g.edgeOf(k, l, parity);
          if (e < 0) continue;
          // Truncation toward zero turns a weight of 0.5 into 5000. It also lifts a slack as low
          // as -1e-6 to length 0, so the shortest path search meets no negative arc.
          aux->length.push_back(static_cast<int64_t>(g.edges[static_cast<size_t>(e)].weight * kArcScale));
          // From copy 0, an odd edge to node 3 leads to 7 and an even edge leads to 6.
          aux->head.push_back(2 * l + (copy ^ parity));
        }
    }
  }
  aux->firstArc[2 * static_cast<size_t>(nn)] = static_cast<int64_t>(aux->head.size());
}

// Arcs leaving both copies of node s get the length of an unusable step.
void cancel_node_aux_graph(ZhAuxGraph* aux, int s) {
  // The arcs of both copies are contiguous, so one range covers them. The new length equals a
  // weight of 1 and must not exceed kArcScale, the largest length the bucket search is told to
  // expect.
  for (int64_t a = aux->firstArc[2 * static_cast<size_t>(s)]; a < aux->firstArc[2 * static_cast<size_t>(s) + 2]; ++a)
    aux->length[static_cast<size_t>(a)] = kArcScale;
}

void dikbd(const ZhAuxGraph& aux, int source, int64_t maxLen, std::vector<int64_t>* dist, std::vector<int32_t>* parent) {
  zhBucketDijkstra(aux.firstArc, aux.head, aux.length, source, maxLen, dist, parent);
}

struct ZhCycle {
  double weight;
  std::vector<int32_t> edges;  // edge numbers of the separation graph
};

bool simple_cycle(const ZhSepGraph& g, const ZhCycle& c) {
  std::vector<int> seen;
  for (int32_t e : c.edges) {
    seen.push_back(g.edges[static_cast<size_t>(e)].a);
    seen.push_back(g.edges[static_cast<size_t>(e)].b);
  }
  // A simple cycle names each node exactly twice. After sorting, a node named three or more times
  // shows up as equal entries two places apart.
  std::sort(seen.begin(), seen.end());
  for (size_t i = 0; i + 2 < seen.size(); ++i)
    if (seen[i] == seen[i + 2]) return false;
  return true;
}

bool same_cycle(const ZhCycle& a, const ZhCycle& b) {
  // Only equal lists, read forwards or backwards, count as the same cycle. One cycle reached
  // through different nodes can be listed in another order and pass; addCutToList then discards
  // the repeated cut.
  if (a.edges.size() != b.edges.size()) return false;
  return std::equal(a.edges.begin(), a.edges.end(), b.edges.begin()) ||
         std::equal(a.edges.begin(), a.edges.end(), b.edges.rbegin());
}

std::vector<ZhCycle> get_shortest_odd_cycle_list(int s, const ZhSepGraph& g, const ZhAuxGraph& aux) {
  std::vector<int64_t> d0;
  std::vector<int32_t> p0;
  // One search from copy 0 of s is enough; the distances from copy 1 follow by symmetry below.
  dikbd(aux, 2 * s, kArcScale, &d0, &p0);
  const size_t nv = d0.size();
  for (size_t v = 0; v < nv; ++v)
    if (d0[v] >= kUnreached) {
      // The replacement stays large enough that a sum containing it fails the weight test below.
      d0[v] = 1000000000;
      p0[v] = -1;
    }
  std::vector<int64_t> d1(nv);
  std::vector<int32_t> p1(nv);
  for (size_t v = 0; v < nv; ++v) {
    // Swapping the two copies maps the graph onto itself with equal lengths, so distances and
    // parents from 2s+1 are those from 2s with the last bit flipped. If p0[6] is 2, then p1[7] is
    // 3.
    d1[v] = d0[v ^ 1];
    p1[v] = p0[v ^ 1] < 0 ? -1 : (p0[v ^ 1] ^ 1);
  }
  std::vector<ZhCycle> list;
  auto walk = [&](int32_t v, int32_t root, const std::vector<int32_t>& par, ZhCycle* c) {
    // The root is its own parent, so the walk has to stop on reaching it. Equal last bits of a
    // node and its parent mean that an even edge was used, different bits an odd one.
    while (v != root && v >= 0) {
      const int32_t q = par[static_cast<size_t>(v)];
      if (q < 0) return false;
      c->edges.push_back(g.edgeOf(v / 2, q / 2, (v % 2 == q % 2) ? 0 : 1));
      v = q;
    }
    return v == root;
  };
  for (int i = 0; i < g.nnodes; ++i) {
    if (i == s) continue;
    for (int32_t v = 2 * i; v <= 2 * i + 1; ++v) {
      // The two distances add up to a route from 2s through v to 2s+1, which is a closed walk
      // through s with odd total parity.
      const double w = static_cast<double>(d0[v] + d1[v]) / static_cast<double>(kArcScale);
      // The limit is a little above 1 and only a first sieve; slack, predicted violation and real
      // violation are tested later on the rebuilt cut.
      if (!(w < 1.0001)) continue;
      ZhCycle c{w, {}};
      if (!walk(v, 2 * s, p0, &c) || !walk(v, 2 * s + 1, p1, &c)) continue;
      if (std::find(c.edges.begin(), c.edges.end(), -1) != c.edges.end()) continue;
      // Two shortest paths may share nodes, and their union is then no simple cycle.
      if (!simple_cycle(g, c)) continue;
      bool dup = false;
      for (const ZhCycle& o : list)
        if (same_cycle(o, c)) {
          dup = true;
          break;
        }
      if (!dup) list.push_back(std::move(c));
    }
  }
  return list;
}

bool addCutToList(std::vector<ZhCut>* list, ZhCut&& cut) {
  for (const ZhCut& o : *list)
    if (same_cut(o, cut)) return false;
  // The cut is moved from only when it is kept; after a false return the caller's object is
  // unchanged.
  list->push_back(std::move(cut));
  return true;
}

}  // namespace

// Dijkstra with two levels of first-in first-out buckets: 2^e buckets of
// width 1 hold the labels of the current block of 2^e distances, coarse
// buckets of width 2^e hold the labels beyond it; a coarse bucket is spread
// into the fine ones when its block is reached. Pending labels never lie
// more than maxLen beyond the one being scanned, so maxLen / 2^e + 3 coarse
// buckets used cyclically suffice.
void zhBucketDijkstra(const std::vector<int64_t>& firstArc, const std::vector<int32_t>& head,
                      const std::vector<int64_t>& length, int source, int64_t maxLen, std::vector<int64_t>* dist,
                      std::vector<int32_t>* parent) {
  const size_t nv = firstArc.size() - 1;
  dist->assign(nv, kUnreached);
  parent->assign(nv, -1);
  int d = 1;
  while ((int64_t{1} << d) < maxLen) ++d;
  // For maxLen = 10000, d becomes 14 and e becomes 6, which gives 64 fine buckets of width 1 and
  // 159 coarse buckets of width 64.
  const int e = std::max(4, d / 2 - 1);
  const int64_t width = int64_t{1} << e;
  const size_t nFine = static_cast<size_t>(width), nCoarse = static_cast<size_t>(maxLen / width + 3);
  std::vector<int32_t> first(nFine + nCoarse, -1), last(nFine + nCoarse, -1), next(nv, -1), prev(nv, -1);
  std::vector<int64_t> where(nv, -1);  // bucket of a queued node, -1 when not queued
  int64_t base = 0;                    // distance of fine bucket 0
  size_t queued = 0;
  auto bucketOf = [&](int64_t label) {
    // With base 64, label 70 goes to fine bucket 6, and label 200 to coarse bucket 3, stored at
    // index 67 behind the fine ones.
    return label < base + width ? static_cast<size_t>(label - base)
                                : nFine + static_cast<size_t>((label / width) % static_cast<int64_t>(nCoarse));
  };
  // Double links let a node leave the middle of its bucket in constant time when its label drops.
  // where tells which bucket it is in, even if base has moved since.
  auto unlink = [&](int32_t v) {
    const size_t b = static_cast<size_t>(where[v]);
    if (prev[v] >= 0) next[prev[v]] = next[v]; else first[b] = next[v];
    if (next[v] >= 0) prev[next[v]] = prev[v]; else last[b] = prev[v];
    where[v] = -1;
    --queued;
  };
  auto append = [&](int32_t v, size_t b) {
    // The old tail must be read before last[b] is overwritten two lines further down.
    prev[v] = last[b];
    next[v] = -1;
    if (last[b] >= 0) next[last[b]] = v; else first[b] = v;
    last[b] = v;
    where[v] = static_cast<int64_t>(b);
    ++queued;
  };
  (*dist)[source] = 0;
  (*parent)[source] = source;
  append(source, bucketOf(0));
  while (queued > 0) {
    for (size_t b = 0; b < nFine; ++b) {
      // A zero-length arc can put a node back into the bucket being emptied, so the bucket is
      // drained before b moves on. Arc lengths are not negative, so no earlier fine bucket fills
      // up again.
      while (first[b] >= 0) {
        const int32_t v = first[b];
        unlink(v);
        for (int64_t a = firstArc[v]; a < firstArc[v + 1]; ++a) {
          const int32_t w = head[static_cast<size_t>(a)];
          const int64_t nd = (*dist)[v] + length[static_cast<size_t>(a)];
          if (nd >= (*dist)[w]) continue;
          // The node must leave its old bucket before it is appended to the new one, or its links
          // would belong to two lists.
          if (where[w] >= 0) unlink(w);
          (*dist)[w] = nd;
          (*parent)[w] = v;
          append(w, bucketOf(nd));
        }
      }
    }
    // Without this test the search for the next block below would loop forever on empty buckets.
    if (queued == 0) break;
    // The next block with pending labels; its coarse bucket goes into the
    // fine ones in arrival order.
    int64_t block = base / width + 1;
    while (first[nFine + static_cast<size_t>(block % static_cast<int64_t>(nCoarse))] < 0) ++block;
    const size_t cb = nFine + static_cast<size_t>(block % static_cast<int64_t>(nCoarse));
    // base has to move before the nodes are appended, because bucketOf measures from it. All
    // labels in this coarse bucket belong to the new block, so they land in fine buckets and the
    // loop ends.
    base = block * width;
    while (first[cb] >= 0) {
      const int32_t v = first[cb];
      unlink(v);
      append(v, bucketOf((*dist)[v]));
    }
  }
}

// ---- shared with the tabu search -----------------------------------------------

bool same_cut(const ZhCut& a, const ZhCut& b) {
  // The violation is left out of the comparison. Columns are compared in stored order, which
  // zhMakeCut makes ascending.
  return a.cind.size() == b.cind.size() && a.crhs == b.crhs && a.csense == b.csense && a.cind == b.cind &&
         a.cval == b.cval;
}

bool zhMakeCut(const std::vector<int64_t>& coef, int64_t rhs, const double* xstar, ZhCut* cut) {
  if (rhs > INT32_MAX || rhs < INT32_MIN) return false;
  cut->cind.clear();
  cut->cval.clear();
  double act = 0.0;
  for (size_t j = 0; j < coef.size(); ++j) {
    if (coef[j] == 0) continue;
    // A false return can leave the cut partly filled, so the caller must discard it.
    if (coef[j] > INT32_MAX || coef[j] < INT32_MIN) return false;
    cut->cind.push_back(static_cast<int32_t>(j));
    cut->cval.push_back(static_cast<int32_t>(coef[j]));
    act += static_cast<double>(coef[j]) * xstar[j];
  }
  cut->crhs = static_cast<int32_t>(rhs);
  cut->csense = 'L';
  // A positive value means that xstar breaks the cut by that amount.
  cut->violation = act - static_cast<double>(rhs);
  return true;
}

int zhWeakenAndHalve(const ZhParityIlp& p, const ZhIlp& ilp, std::vector<int64_t>* coef, int64_t* rhs,
                     int onlyViolated, double* violation) {
  std::vector<int32_t> odd;
  double slack = static_cast<double>(*rhs);
  for (int j = 0; j < p.mc; ++j) {
    slack -= static_cast<double>((*coef)[static_cast<size_t>(j)]) * p.xstar[static_cast<size_t>(j)];
    // Odd columns resting on a bound are gathered too, although the parity rows dropped them: the
    // real combination still needs that bound added, at no loss.
    if (isOdd((*coef)[static_cast<size_t>(j)])) odd.push_back(j);
  }
  // Weakening can only add slack, so a combination that starts above the limit is refused before
  // the bounds are tried.
  if (slack > kNearOne) return 0;
  double es = 0.0, os = 0.0;
  ZhInfoWeak ew, ow;
  const int r = best_weakening(static_cast<int>(odd.size()), odd.data(), isOdd(*rhs) ? 1 : 0, &es, &os, slack, &ew,
                               &ow, 1, onlyViolated, p);
  if (r != 1 && r != 2) return 0;
  *violation = (1.0 - os) / 2.0;
  for (size_t q = 0; q < ow.var.size(); ++q) {
    const int j = ow.var[q];
    // Type 1 adds x <= ub, raising the coefficient by 1; type 0 adds -x <= -lb, lowering it by 1.
    // Either way the odd coefficient becomes even and the bound value enters the right-hand side.
    if (ow.type[q] == 1) {
      (*coef)[static_cast<size_t>(j)] += 1;
      *rhs += ilp.vub[j];
    } else {
      (*coef)[static_cast<size_t>(j)] -= 1;
      *rhs -= ilp.vlb[j];
    }
  }
  for (auto& v : *coef) {
    if (isOdd(v)) return -1;
    v /= 2;
  }
  // The right side must be odd here. Subtracting 1 before halving gives the floor for negative
  // values as well: -3 becomes -2, whereas -3 / 2 would truncate to -1 and make the cut too
  // strong.
  if (!isOdd(*rhs)) return -1;
  *rhs = (*rhs - 1) / 2;
  return 1;
}

void zhAddRow(const ZhParityIlp& p, const ZhIlp& ilp, int i, int sign, std::vector<int64_t>* coef, int64_t* rhs) {
  const int64_t g = p.gcd[static_cast<size_t>(i)];
  // A 'G' row is reversed into "at most" form. The divisions by g are exact because get_parity_ilp
  // computed it over the right-hand side as well as the coefficients.
  const int64_t s = (ilp.msense[i] == 'G') ? -sign : sign;
  for (int32_t e = ilp.mtbeg[i]; e < ilp.mtbeg[i] + ilp.mtcnt[i]; ++e)
    (*coef)[static_cast<size_t>(ilp.mtind[e])] += s * (ilp.mtval[e] / g);
  *rhs += s * (ilp.mrhs[i] / g);
}

// ---- parity problem ------------------------------------------------------------

int get_parity_ilp(const ZhIlp& ilp, ZhParityIlp* p) {
  const int mr = ilp.mr, mc = ilp.mc;
  p->mr = mr;
  p->mc = mc;
  p->xstar.assign(ilp.xstar, ilp.xstar + mc);
  p->col_to_delete.assign(static_cast<size_t>(mc), 0);
  p->possible_weak.assign(static_cast<size_t>(mc), -1);
  p->type_even_weak.assign(static_cast<size_t>(mc), 0);
  p->type_odd_weak.assign(static_cast<size_t>(mc), 0);
  p->loss_even_weak.assign(static_cast<size_t>(mc), 0.0);
  p->loss_odd_weak.assign(static_cast<size_t>(mc), 0.0);
  p->min_loss_by_weak.assign(static_cast<size_t>(mc), 0.0);
  for (int j = 0; j < mc; ++j) {
    const int32_t u = ilp.vub[j], l = ilp.vlb[j];
    const double x = ilp.xstar[j];
    // Weakening with bound value v at distance loss, type 0 lower 1 upper.
    auto setOne = [&](int32_t v, int16_t type, double loss) {
      // The bound's parity decides what the weakening does: an odd value flips the parity of the
      // right-hand side, an even one keeps it.
      if (isOdd(v)) {
        p->possible_weak[j] = 1;
        p->type_odd_weak[j] = type;
        p->loss_odd_weak[j] = loss;
      } else {
        p->possible_weak[j] = 0;
        p->type_even_weak[j] = type;
        p->loss_even_weak[j] = loss;
      }
    };
    // A column at a bound can be weakened for free, so it leaves the parity problem. A fixed
    // column takes this branch and not the next.
    if (x > u - 1e-6) {
      p->col_to_delete[j] = 1;
      setOne(u, 1, 0.0);
      continue;
    }
    if (x < l + 1e-6) {
      p->col_to_delete[j] = 1;
      setOne(l, 0, 0.0);
      continue;
    }
    const double du = u - x, dl = x - l;
    p->min_loss_by_weak[j] = std::min(du, dl);
    // Each weakening here would cost more than a full unit of slack, and then no violated cut can
    // result.
    if (du > 1.0 && dl > 1.0) {
      p->possible_weak[j] = -1;
    } else if (du > 1.0) {
      setOne(l, 0, dl);
    } else if (dl > 1.0) {
      setOne(u, 1, du);
    } else if (isOdd(u) != isOdd(l)) {
      // Both bounds are near and differ in parity, so either effect is on offer. With bounds 0 and
      // 1 and x = 0.3, the even choice is the lower bound at loss 0.3 and the odd one the upper at
      // loss 0.7.
      p->possible_weak[j] = 2;
      const bool upperEven = !isOdd(u);
      p->type_even_weak[j] = upperEven ? 1 : 0;
      p->loss_even_weak[j] = upperEven ? du : dl;
      p->type_odd_weak[j] = upperEven ? 0 : 1;
      p->loss_odd_weak[j] = upperEven ? dl : du;
    } else if (du < dl) {
      // With equal parities the bounds have the same effect, so only the nearer one is recorded.
      setOne(u, 1, du);
    } else {
      setOne(l, 0, dl);
    }
  }

  p->mtbeg.assign(static_cast<size_t>(mr), 0);
  p->mtcnt.assign(static_cast<size_t>(mr), 0);
  p->mrhs.assign(static_cast<size_t>(mr), 0);
  p->slack.assign(static_cast<size_t>(mr), 0.0);
  p->row_to_delete.assign(static_cast<size_t>(mr), 0);
  p->gcd.assign(static_cast<size_t>(mr), 1);
  p->mtind.clear();
  for (int i = 0; i < mr; ++i) {
    // Starting from the right-hand side makes g divide it too. Parities are taken after the
    // division: 6x + 2y <= 2 becomes 3x + y <= 1, where both columns count as odd.
    int32_t g = gcdInt(ilp.mrhs[i], 0);
    double act = 0.0;
    for (int32_t e = ilp.mtbeg[i]; e < ilp.mtbeg[i] + ilp.mtcnt[i]; ++e) {
      g = gcdInt(g, ilp.mtval[e]);
      act += static_cast<double>(ilp.mtval[e]) * ilp.xstar[ilp.mtind[e]];
    }
    if (g == 0) g = 1;  // an empty row with right-hand side 0
    p->gcd[i] = g;
    const double slack = (ilp.msense[i] == 'G') ? act - ilp.mrhs[i] : ilp.mrhs[i] - act;
    // One violated row ends the whole problem, since the slacks would no longer be valid edge
    // weights.
    if (slack < -1e-6 || (ilp.msense[i] == 'E' && slack > 1e-6)) return 1;
    p->slack[i] = slack;
    p->row_to_delete[i] = slack > kNearOne ? 1 : 0;
    int16_t parity = isOdd(ilp.mrhs[i] / g) ? 1 : 0;
    p->mtbeg[i] = static_cast<int32_t>(p->mtind.size());
    for (int32_t e = ilp.mtbeg[i]; e < ilp.mtbeg[i] + ilp.mtcnt[i]; ++e) {
      // Even coefficients vanish modulo 2 and leave no trace in the parity row.
      if (!isOdd(ilp.mtval[e] / g)) continue;
      const int j = ilp.mtind[e];
      if (p->col_to_delete[j] == 0)
        p->mtind.push_back(j);
      else if (p->possible_weak[j] == 1)
        parity ^= 1;  // the column sits at a bound of odd value
    }
    p->mrhs[i] = parity;
    p->mtcnt[i] = static_cast<int32_t>(p->mtind.size()) - p->mtbeg[i];
    if (p->mtcnt[i] == 0) p->row_to_delete[i] = 1;
  }
  p->mnz = static_cast<int>(p->mtind.size());

  // Equal parity rows: the smaller slack stays, the later one on ties.
  std::vector<int> survivor;  // candidate survivors, matched by content
  std::vector<std::vector<int>> buckets(static_cast<size_t>(std::max(1, mr)));
  for (int i = 0; i < mr; ++i) {
    if (p->row_to_delete[i] != 0) continue;
    // The hash only chooses a bucket, and the full comparison below decides. Columns are compared
    // in stored order, so equal sets listed differently are not merged.
    uint64_t h = static_cast<uint64_t>(p->mrhs[i]) * 1000003u + static_cast<uint64_t>(p->mtcnt[i]);
    for (int32_t e = p->mtbeg[i]; e < p->mtbeg[i] + p->mtcnt[i]; ++e) h = h * 31u + static_cast<uint64_t>(p->mtind[e]);
    auto& bucket = buckets[h % buckets.size()];
    bool merged = false;
    for (int& k : bucket) {
      if (p->mrhs[k] != p->mrhs[i] || p->mtcnt[k] != p->mtcnt[i] ||
          !std::equal(p->mtind.begin() + p->mtbeg[k], p->mtind.begin() + p->mtbeg[k] + p->mtcnt[k],
                      p->mtind.begin() + p->mtbeg[i]))
        continue;
      if (p->slack[k] >= p->slack[i]) {
        p->row_to_delete[k] = 1;
        // k refers to the bucket entry, so later rows are compared with the new survivor.
        k = i;
      } else {
        p->row_to_delete[i] = 1;
      }
      merged = true;
      break;
    }
    if (!merged) bucket.push_back(i);
  }
  return 0;
}

// ---- weakening -------------------------------------------------------------------

int best_weakening(int n, const int32_t* cols, int oddRhs, double* evenSlack, double* oddSlack, double slack,
                   ZhInfoWeak* evenWeak, ZhInfoWeak* oddWeak, int oddTargetOnly, int onlyViolated,
                   const ZhParityIlp& p) {
  // E and O are the least slack so far with an even and an odd right-hand side; 1e9 marks the
  // parity that cannot be reached yet. With an odd right side, slack 0.1, an even bound at loss
  // 0.3 and then an odd bound at loss 0.2, O becomes 0.4 and then E becomes 0.6.
  double E = oddRhs ? 1e9 : slack, O = oddRhs ? slack : 1e9;
  // Per column and state: bound type used and the state it came from.
  std::vector<int16_t> typeE(static_cast<size_t>(n)), typeO(static_cast<size_t>(n));
  std::vector<char> fromE(static_cast<size_t>(n)), fromO(static_cast<size_t>(n));  // 0 from E, 1 from O
  for (int q = 0; q < n; ++q) {
    const int c = cols[q];
    const double le = p.loss_even_weak[c], lo = p.loss_odd_weak[c];
    const int16_t te = p.type_even_weak[c], to = p.type_odd_weak[c];
    double nE, nO;
    switch (p.possible_weak[c]) {
      case 0:
        nE = E + le, typeE[q] = te, fromE[q] = 0;
        nO = O + le, typeO[q] = te, fromO[q] = 1;
        break;
      case 1:
        nE = O + lo, typeE[q] = to, fromE[q] = 1;
        nO = E + lo, typeO[q] = to, fromO[q] = 0;
        break;
      case 2:
        if (E + le <= O + lo)
          nE = E + le, typeE[q] = te, fromE[q] = 0;
        else
          nE = O + lo, typeE[q] = to, fromE[q] = 1;
        if (O + le <= E + lo)
          nO = O + le, typeO[q] = te, fromO[q] = 1;
        else
          nO = E + lo, typeO[q] = to, fromO[q] = 0;
        break;
      default:
        return -1;
    }
    // Both new values are computed from the old pair, so neither state may be overwritten earlier.
    E = nE;
    O = nO;
    // Losses are not negative, so once both states exceed the limit no further column can bring
    // them back.
    if (onlyViolated && E > kNearOne && O > kNearOne) return -1;
  }
  // The looser limit lies just under 1e9, so an unreachable parity is still refused.
  const double limit = onlyViolated ? kNearOne : 999999999.9999;
  auto build = [&](int state, ZhInfoWeak* out) {
    out->var.assign(cols, cols + n);
    out->type.assign(static_cast<size_t>(n), 0);
    // The choices are recovered from the last column to the first. The type must be read before
    // the state steps back to the one it came from.
    for (int q = n - 1; q >= 0; --q) {
      out->type[static_cast<size_t>(q)] = state == 0 ? typeE[static_cast<size_t>(q)] : typeO[static_cast<size_t>(q)];
      state = state == 0 ? fromE[static_cast<size_t>(q)] : fromO[static_cast<size_t>(q)];
    }
  };
  const bool even = !oddTargetOnly && E <= limit, odd = O <= limit;
  *evenSlack = E;
  *oddSlack = O;
  if (even) build(0, evenWeak);
  if (odd) build(1, oddWeak);
  // 2 means that both parities are reachable, 1 only the odd one, 0 only the even one and -1
  // neither. An oddSlack or evenSlack above the limit goes with no weakening in its output.
  return even && odd ? 2 : (odd ? 1 : (even ? 0 : -1));
}

// ---- basic separation ------------------------------------------------------------

std::vector<ZhCut> basic_separation(const ZhParityIlp& p, const ZhIlp& ilp, bool* tooLarge) {
  std::vector<ZhCut> cuts;
  ZhSepGraph g;
  *tooLarge = !buildSepGraph(p, ilp, &g);
  if (*tooLarge) return cuts;
  ZhAuxGraph aux;
  define_aux_graph(g, &aux);
  std::vector<int64_t> coef(static_cast<size_t>(p.mc));
  std::vector<int32_t> rows;
  for (int s = 0; s < g.nnodes && cuts.size() < kMaxCuts; ++s) {
    const auto cycles = get_shortest_odd_cycle_list(s, g, aux);
    for (const ZhCycle& cyc : cycles) {
      rows.clear();
      for (int32_t e : cyc.edges) {
        const int32_t r = g.edges[static_cast<size_t>(e)].constr;
        // Bound edges carry -1 and are skipped because zhWeakenAndHalve chooses the bounds afresh.
        // A row behind two edges is added once, since adding it twice would cancel it modulo 2.
        if (r >= 0 && std::find(rows.begin(), rows.end(), r) == rows.end()) rows.push_back(r);
      }
      // get_ori_cut_coef: the combination must be able to give a violated cut.
      double slackSum = 0.0;
      // Each slack is divided by the row's gcd because zhAddRow adds the divided row.
      for (int32_t r : rows) slackSum += p.slack[static_cast<size_t>(r)] / p.gcd[static_cast<size_t>(r)];
      if (slackSum > kNearOne) continue;
      std::fill(coef.begin(), coef.end(), 0);
      int64_t rhs = 0;
      for (int32_t r : rows) zhAddRow(p, ilp, r, 1, &coef, &rhs);
      double predicted = 0.0;
      if (zhWeakenAndHalve(p, ilp, &coef, &rhs, 1, &predicted) != 1) continue;
      ZhCut cut;
      if (!zhMakeCut(coef, rhs, ilp.xstar, &cut)) continue;
      // A gap between predicted and recomputed violation means that the cut is not the one the
      // weakening promised, so it is dropped.
      if (std::fabs(cut.violation - predicted) > 1e-4) continue;
      if (cut.violation > 0.0011 && addCutToList(&cuts, std::move(cut)) && cuts.size() >= kMaxCuts) break;
    }
    // Cycles through s have now been searched, so later sources are steered away from it.
    cancel_node_aux_graph(&aux, s);
  }
  return cuts;
}

// ---- driver ----------------------------------------------------------------------

int sep_012_cut(UM_context* ctx, int mr, int mc, int mnz, const int32_t* mtbeg, const int32_t* mtcnt,
                const int32_t* mtind, const int32_t* mtval, const int32_t* vlb, const int32_t* vub,
                const int32_t* mrhs, const char* msense, const double* xstar, int /*aggressive*/, int* cnum, int* cnz,
                int32_t** cbeg, int32_t** ccnt, int32_t** cind, int32_t** cval, int32_t** crhs, char** csense) {
  *cnum = 0;
  *cnz = 0;
  const ZhIlp ilp{mr, mc, mnz, mtbeg, mtcnt, mtind, mtval, vlb, vub, mrhs, msense, xstar};
  ZhParityIlp p;
  // The result is -1 when xstar violates a row, 0 when no cut is found and 1 when the output
  // arrays are filled.
  if (get_parity_ilp(ilp, &p) != 0) return -1;
  if (p.mnz == 0) return 0;
  bool tooLarge = false;
  std::vector<ZhCut> cuts = basic_separation(p, ilp, &tooLarge);
  // A graph over the size limit ends the separation, without going on to the tabu search.
  if (tooLarge) return 0;
  if (cuts.empty()) cuts = tabu_012(p, ilp, nullptr);
  if (cuts.empty()) return 0;
  int total = 0;
  for (const ZhCut& c : cuts) total += static_cast<int>(c.cind.size());
  const int k = static_cast<int>(cuts.size());
  // The arrays are allocated only once cuts exist, and the caller has to free them. The two entry
  // arrays get at least one element, so no allocation has size 0.
  ulm_malloc_int(ctx, cbeg, static_cast<uint64_t>(k));
  ulm_malloc_int(ctx, ccnt, static_cast<uint64_t>(k));
  ulm_malloc_int(ctx, crhs, static_cast<uint64_t>(k));
  ulm_malloc_char(ctx, csense, static_cast<uint64_t>(k));
  ulm_malloc_int(ctx, cind, static_cast<uint64_t>(std::max(1, total)));
  ulm_malloc_int(ctx, cval, static_cast<uint64_t>(std::max(1, total)));
  // e runs on across all cuts, so each cbeg is the total length of the cuts before it.
  int e = 0;
  for (int q = 0; q < k; ++q) {
    const ZhCut& c = cuts[static_cast<size_t>(q)];
    (*cbeg)[q] = e;
    (*ccnt)[q] = static_cast<int32_t>(c.cind.size());
    (*crhs)[q] = c.crhs;
    (*csense)[q] = c.csense;
    for (size_t t = 0; t < c.cind.size(); ++t, ++e) {
      (*cind)[e] = c.cind[t];
      (*cval)[e] = c.cval[t];
    }
  }
  *cnum = k;
  *cnz = total;
  return 1;
}

std::vector<double> zhOddCycleWeights(const ZhParityIlp& p, const ZhIlp& ilp, int source) {
  std::vector<double> out;
  ZhSepGraph g;
  // An empty result can therefore also mean that the graph was too large, not only that no cycle
  // exists.
  if (!buildSepGraph(p, ilp, &g)) return out;
  ZhAuxGraph aux;
  define_aux_graph(g, &aux);
  // No node has been cancelled in this fresh graph, so the weights match what basic_separation
  // sees only for its first source.
  for (const ZhCycle& c : get_shortest_odd_cycle_list(source, g, aux)) out.push_back(c.weight);
  return out;
}
