// Analysis of the sparse LDL^T: ordering, elimination tree in postorder,
// column counts, supernodes with their row structure, and where every
// original entry is assembled.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "linalg/ldlt.h"

namespace {

// Supernodes grow past the fundamental ones while both are this small and
// merging adds few zeros: tiny fronts cost more in overhead than in flops.
constexpr int32_t kRelaxColumns = 16;
constexpr int64_t kRelaxZeros = 64;
// Below this many rows a column with several children starts a supernode:
// small fronts cost little apart.
constexpr int64_t kJoinBranchRows = 32;

// The pattern without diagonal and repeats: the neighbours of i are
// adj[start[i]..start[i+1]).
struct Pattern {
  std::vector<int64_t> start;
  std::vector<int32_t> adj;
};

Pattern patternOf(int n, int64_t nnz, const int32_t* irn, const int32_t* jcn) {
  Pattern g;
  std::vector<int64_t>& start = g.start;
  start.assign(static_cast<size_t>(n) + 1, 0);
  for (int64_t k = 0; k < nnz; ++k)
    if (irn[k] != jcn[k]) {
      ++start[irn[k]];
      ++start[jcn[k]];
    }
  for (int i = 0; i < n; ++i) start[i + 1] += start[i];
  std::vector<int32_t>& adj = g.adj;
  adj.resize(static_cast<size_t>(start[n]));
  {
    std::vector<int64_t> fill(start.begin(), start.end() - 1);
    for (int64_t k = 0; k < nnz; ++k) {
      const int32_t a = irn[k] - 1, b = jcn[k] - 1;
      if (a == b) continue;
      adj[fill[a]++] = b;
      adj[fill[b]++] = a;
    }
    std::vector<int32_t> mark(n, -1);
    int64_t pos = 0;
    for (int i = 0; i < n; ++i) {
      const int64_t s = start[i], e = start[i + 1];
      start[i] = pos;
      for (int64_t p = s; p < e; ++p)
        if (mark[adj[p]] != i) {
          mark[adj[p]] = i;
          adj[pos++] = adj[p];
        }
    }
    start[n] = pos;
    adj.resize(pos);
  }
  return g;
}

// Elimination tree of the pattern permuted by order (pos its inverse).
std::vector<int32_t> eliminationTree(int n, const Pattern& g, const std::vector<int32_t>& order,
                                     const std::vector<int32_t>& pos) {
  const std::vector<int64_t>& start = g.start;
  const std::vector<int32_t>& adj = g.adj;
  std::vector<int32_t> parent(n, -1), anc(n, -1);
  for (int k = 0; k < n; ++k) {
    const int32_t v = order[k];
    for (int64_t p = start[v]; p < start[v + 1]; ++p) {
      int32_t r = pos[adj[p]];
      if (r >= k) continue;
      while (anc[r] != -1 && anc[r] != k) {
        const int32_t t = anc[r];
        anc[r] = k;
        r = t;
      }
      if (anc[r] == -1) {
        anc[r] = k;
        parent[r] = k;
      }
    }
  }
  return parent;
}

// Postorder, so that every subtree is a contiguous range: f.order and
// f.position, and the parents in that order.
std::vector<int32_t> postorder(LdltFactor& f, int n, const std::vector<int32_t>& parent,
                               const std::vector<int32_t>& order) {
  std::vector<int32_t> head(n, -1), next(n, -1), post;
  post.reserve(n);
  for (int k = n - 1; k >= 0; --k)
    if (parent[k] >= 0) {
      next[k] = head[parent[k]];
      head[parent[k]] = k;
    }
  {
    std::vector<int32_t> stack;
    for (int root = 0; root < n; ++root) {
      if (parent[root] != -1) continue;
      stack.push_back(root);
      while (!stack.empty()) {
        const int32_t j = stack.back();
        if (head[j] >= 0) {
          const int32_t c = head[j];
          head[j] = next[c];
          stack.push_back(c);
        } else {
          stack.pop_back();
          post.push_back(j);
        }
      }
    }
  }
  std::vector<int32_t> postPos(n);
  for (int k = 0; k < n; ++k) postPos[post[k]] = k;
  f.order.resize(n);
  f.position.resize(n);
  std::vector<int32_t> par(n);
  for (int k = 0; k < n; ++k) {
    f.order[k] = order[post[k]];
    par[k] = parent[post[k]] >= 0 ? postPos[parent[post[k]]] : -1;
  }
  for (int k = 0; k < n; ++k) f.position[f.order[k]] = k;
  return par;
}

// Column counts from the row subtrees, and the number of children.
void columnCounts(const LdltFactor& f, int n, const Pattern& g, const std::vector<int32_t>& par,
                  std::vector<int64_t>& count, std::vector<int32_t>& nchild) {
  const std::vector<int64_t>& start = g.start;
  const std::vector<int32_t>& adj = g.adj;
  const std::vector<int32_t>& position = f.position;
  count.assign(n, 1);
  nchild.assign(n, 0);
  std::vector<int32_t> mark(n, -1);
  for (int k = 0; k < n; ++k)
    if (par[k] >= 0) ++nchild[par[k]];
  for (int k = 0; k < n; ++k) {
    mark[k] = k;
    const int32_t v = f.order[k];
    for (int64_t p = start[v]; p < start[v + 1]; ++p) {
      for (int32_t r = position[adj[p]]; r < k && mark[r] != k; r = par[r]) {
        mark[r] = k;
        ++count[r];
      }
    }
  }
}

// Supernodes: a column joins its last child's supernode when their
// structures nest (relaxed for small ones). A column with further children
// joins too once its front is large: those children assemble into the
// joined front all the same, and a separator of a nested dissection hung
// with small side subtrees stays one front instead of a chain of
// one-pivot fronts, each assembling and copying all its rows.
// Fills f.first, f.numSuper and f.parent; returns the supernode of each
// column.
std::vector<int32_t> supernodes(LdltFactor& f, int n, const std::vector<int32_t>& par,
                                const std::vector<int32_t>& nchild, const std::vector<int64_t>& count) {
  f.first.clear();
  std::vector<int32_t> snOf(n);
  int32_t ns = 0;
  for (int k = 0; k < n; ++k) {
    bool join = false;
    if (k > 0 && par[k - 1] == k && (nchild[k] == 1 || count[k] >= kJoinBranchRows)) {
      const int32_t cols = k - f.first.back();
      if (count[k - 1] == count[k] + 1) {
        join = true;
      } else if (cols < kRelaxColumns) {
        const int64_t zeros = (count[k] + 1 - count[k - 1]) * static_cast<int64_t>(cols);
        join = zeros <= kRelaxZeros;
      }
    }
    if (!join) {
      f.first.push_back(k);
      ++ns;
    }
    snOf[k] = ns - 1;
  }
  f.first.push_back(n);
  f.numSuper = ns;
  f.parent.assign(ns, -1);
  for (int s = 0; s < ns; ++s) {
    const int32_t last = f.first[s + 1] - 1;
    if (par[last] >= 0) f.parent[s] = snOf[par[last]];
  }
  return snOf;
}

// Row structure below each supernode's block: its own entries and its
// children's rows.
void rowStructure(LdltFactor& f, int n, const Pattern& g) {
  const std::vector<int64_t>& start = g.start;
  const std::vector<int32_t>& adj = g.adj;
  const std::vector<int32_t>& position = f.position;
  const int32_t ns = f.numSuper;
  std::vector<std::vector<int32_t>> kids(ns);
  for (int s = 0; s < ns; ++s)
    if (f.parent[s] >= 0) kids[f.parent[s]].push_back(s);
  f.rowStart.assign(static_cast<size_t>(ns) + 1, 0);
  f.rows.clear();
  std::vector<int32_t> mark(n, -1);
  f.flopsForecast = 0.0;
  f.nnzForecast = 0;
  f.snFlops.clear();
  f.maxFront = 0;
  f.lvalForecast = 0;
  f.idxForecast = 0;
  for (int s = 0; s < ns; ++s) {
    const int32_t lo = f.first[s], hi = f.first[s + 1] - 1;
    const int64_t begin = static_cast<int64_t>(f.rows.size());
    for (int32_t c = lo; c <= hi; ++c) {
      const int32_t v = f.order[c];
      for (int64_t p = start[v]; p < start[v + 1]; ++p) {
        const int32_t r = position[adj[p]];
        if (r > hi && mark[r] != s) {
          mark[r] = s;
          f.rows.push_back(r);
        }
      }
    }
    for (int32_t t : kids[s])
      for (int64_t p = f.rowStart[t]; p < f.rowStart[t + 1]; ++p) {
        const int32_t r = f.rows[p];
        if (r > hi && mark[r] != s) {
          mark[r] = s;
          f.rows.push_back(r);
        }
      }
    std::sort(f.rows.begin() + begin, f.rows.end());
    f.rowStart[s + 1] = static_cast<int64_t>(f.rows.size());
    const int64_t cols = hi - lo + 1, below = f.rowStart[s + 1] - begin, m = cols + below;
    f.maxFront = std::max<int32_t>(f.maxFront, static_cast<int32_t>(m));
    f.nnzForecast += cols * (cols + 1) / 2 + cols * below;
    f.lvalForecast += cols * m - cols * (cols + 1) / 2;
    f.idxForecast += m;
    double flops = 0.0;
    for (int64_t j = 0; j < cols; ++j) {
      const double len = static_cast<double>(m - j - 1);
      flops += len * len + len;
    }
    f.snFlops.push_back(flops);
    f.flopsForecast += flops;
  }
}

// The supernode each entry is assembled into, and the children of each
// supernode.
void assemblyMap(LdltFactor& f, int64_t nnz, const int32_t* irn, const int32_t* jcn, const std::vector<int32_t>& snOf) {
  const std::vector<int32_t>& position = f.position;
  const int32_t ns = f.numSuper;
  f.asmStart.assign(static_cast<size_t>(ns) + 1, 0);
  std::vector<int32_t> entrySn(nnz);
  for (int64_t q = 0; q < nnz; ++q) {
    const int32_t a = position[irn[q] - 1], b = position[jcn[q] - 1];
    entrySn[q] = snOf[std::min(a, b)];
    ++f.asmStart[entrySn[q] + 1];
  }
  for (int s = 0; s < ns; ++s) f.asmStart[s + 1] += f.asmStart[s];
  f.asmEntry.resize(nnz);
  {
    std::vector<int64_t> fill(f.asmStart.begin(), f.asmStart.end() - 1);
    for (int64_t q = 0; q < nnz; ++q) f.asmEntry[fill[entrySn[q]]++] = q;
  }
  f.asmRow.resize(nnz);
  f.asmCol.resize(nnz);
  for (int64_t t = 0; t < nnz; ++t) {
    const int64_t q = f.asmEntry[t];
    f.asmRow[t] = position[irn[q] - 1];
    f.asmCol[t] = position[jcn[q] - 1];
  }
  f.kidStart.assign(static_cast<size_t>(ns) + 1, 0);
  for (int s = 0; s < ns; ++s)
    if (f.parent[s] >= 0) ++f.kidStart[f.parent[s] + 1];
  for (int s = 0; s < ns; ++s) f.kidStart[s + 1] += f.kidStart[s];
  f.kids.resize(f.kidStart[ns]);
  {
    std::vector<int32_t> fill(f.kidStart.begin(), f.kidStart.end() - 1);
    for (int s = 0; s < ns; ++s)
      if (f.parent[s] >= 0) f.kids[fill[f.parent[s]]++] = s;
  }
}

}  // namespace

void ldltAnalyse(LdltFactor& f, int n, int64_t nnz, const int32_t* irn, const int32_t* jcn, const int32_t* perm) {
  f.n = n;
  const Pattern g = patternOf(n, nnz, irn, jcn);
  const std::vector<int64_t>& start = g.start;
  const std::vector<int32_t>& adj = g.adj;
  std::vector<int32_t> order;
  if (perm != nullptr) {
    order.assign(n, 0);
    for (int i = 0; i < n; ++i) order[perm[i] - 1] = i;
  } else {
    ldltAmdOrder(n, start, adj, order);
  }
  std::vector<int32_t> pos(n);
  for (int k = 0; k < n; ++k) pos[order[k]] = k;
  const std::vector<int32_t> parent = eliminationTree(n, g, order, pos);
  const std::vector<int32_t> par = postorder(f, n, parent, order);
  std::vector<int64_t> count;
  std::vector<int32_t> nchild;
  columnCounts(f, n, g, par, count, nchild);
  const std::vector<int32_t> snOf = supernodes(f, n, par, nchild, count);
  rowStructure(f, n, g);
  assemblyMap(f, nnz, irn, jcn, snOf);
  f.subThreads = 0;
  f.stores.clear();
}
