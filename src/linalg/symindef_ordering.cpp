// Nested-dissection ordering through METIS 5.
#include "linalg/symindef_ordering.h"

#include <metis.h>

#include <climits>
#include <mutex>

#include "linalg/solver_library_lock.h"
#include "linalg/sparse_work.h"

int symindefMetisOrder(UM_context* ctx, int n, int64_t nnz, const int32_t* irn, const int32_t* jcn, int32_t* perm) {
  static_assert(sizeof(idx_t) == sizeof(int32_t), "METIS built with 32-bit indices expected");
  if (n <= 0) return 0;
  // Adjacency of A + A^T without the diagonal and without repeated edges:
  // first the degree bound, then the distinct neighbours per vertex.
  SparseWork<int64_t> start(ctx, static_cast<uint64_t>(n) + 1);
  for (int64_t k = 0; k < nnz; ++k) {
    if (irn[k] == jcn[k]) continue;
    // The 1-based index puts vertex v's count in start[v + 1], so the running sum below makes
    // start[v] its first slot. With n = 3 and entries (1,2), (1,2), (2,3), start becomes 0, 2, 5,
    // 6.
    ++start[irn[k]];
    ++start[jcn[k]];
  }
  for (int i = 0; i < n; ++i) start[i + 1] += start[i];
  // Positions in adj are 32-bit idx_t; this bound still counts repeated edges, so a pattern with
  // many duplicates can be refused.
  if (start[n] > INT_MAX) return -1;
  SparseWork<idx_t> nbr(ctx, start[n]);
  {
    SparseWork<int64_t> fill(ctx, n);
    for (int64_t k = 0; k < nnz; ++k) {
      const int a = irn[k] - 1, b = jcn[k] - 1;
      if (a == b) continue;
      nbr[start[a] + fill[a]++] = b;
      nbr[start[b] + fill[b]++] = a;
    }
  }
  SparseWork<idx_t> xadj(ctx, static_cast<uint64_t>(n) + 1);
  SparseWork<idx_t> adj(ctx, start[n] > 0 ? start[n] : 1);
  SparseWork<int32_t> mark(ctx, n);
  idx_t pos = 0;
  for (int i = 0; i < n; ++i) {
    xadj[i] = pos;
    for (int64_t p = start[i]; p < start[i + 1]; ++p) {
      const idx_t j = nbr[p];
      // The stamp is i + 1 because 0 means not seen yet; a new stamp per vertex saves clearing
      // mark. The example shrinks to xadj 0, 1, 3, 4.
      if (mark[j] == i + 1) continue;
      mark[j] = i + 1;
      adj[pos++] = j;
    }
  }
  xadj[n] = pos;
  idx_t nv = n;
  SparseWork<idx_t> order(ctx, n);
  SparseWork<idx_t> inverse(ctx, n);
  // Taken only once the graph is built, and held until return.
  std::lock_guard<std::mutex> lock(solverLibraryLock());
  idx_t options[METIS_NOPTIONS];
  METIS_SetDefaultOptions(options);
  options[METIS_OPTION_NUMBERING] = 0;
  if (METIS_NodeND(&nv, xadj.get(), adj.get(), nullptr, options, order.get(), inverse.get()) != METIS_OK) return -1;
  // inverse[i] is the place of variable i in the elimination order.
  for (int i = 0; i < n; ++i) perm[i] = inverse[i] + 1;
  return 0;
}
