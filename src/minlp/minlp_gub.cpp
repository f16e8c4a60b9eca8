/*
 * Finds the linear rows over binaries that act as GUBs and lets callers walk them. Construction
 * scans the Jacobian entries once to judge every row, checks the bounds of the surviving rows,
 * then scans the entries again to gather each GUB's variables into one shared array indexed by
 * start offsets. A separate order array ranks the GUBs by size, and the two GUB iterators follow
 * it, while the lookups and the dump use the storage number. The caller owns the record and
 * returns it through GUBdestruct.
 */
#include "minlp/minlp_gub.h"

#include <utility>

#include "core/alloc.h"
#include "core/owner.h"

namespace {

constexpr int32_t kRejected = -5;  // sign of a row that cannot be a GUB

// Kind of a row with all coefficients of one sign: 0 equality, 1
// inequality, -1 not a GUB. lo and up are the bounds less the constant.
int gubKind(int sign, double lo, bool loInf, double up, bool upInf) {
  // For +1 rows the upper bound must be 1. With bounds 3..3 and constant 2 the arguments are 1..1,
  // so the row is an equality; -inf..1 or 0..1 gives an inequality, since a sum of binaries is at
  // least 0 anyway.
  if (sign == 1) {
    if (upInf || up != 1.0) return -1;
    if (!loInf && lo == 1.0) return 0;
    return loInf || lo == 0.0 ? 1 : -1;
  }
  // The mirror case: -x - y >= -1 means x + y <= 1, so here the lower bound decides and an upper
  // bound of -1 makes it an equality.
  if (loInf || lo != -1.0) return -1;
  if (!upInf && up == -1.0) return 0;
  return upInf || up == 0.0 ? 1 : -1;
}

}  // namespace

MinlpGubType* GUBconstruct(UM_context* ctx) {
  UmOwner owner(static_cast<MinlpGubType*>(nullptr), &GUBdestruct);
  ulm_malloc_typed(ctx, owner.slot(), 1);
  MinlpGubType* gub = owner.get();
  const int m = ctx->m;
  const nnzint nnz = ctx->app_nnzJ;
  // Returns a record with zero GUBs, not null, as does the exit below when no row qualifies; the
  // arrays are then unset and only the count may be relied on.
  if (m <= 0 || nnz <= 0) return owner.release();
  {
    UmOwner signOwner(static_cast<int32_t*>(nullptr), &ulm_free_int);
    UmOwner countOwner(static_cast<int32_t*>(nullptr), &ulm_free_int);
    ulm_malloc_int(ctx, signOwner.slot(), static_cast<uint64_t>(m));
    ulm_malloc_int(ctx, countOwner.slot(), static_cast<uint64_t>(m));
    int32_t* sign = signOwner.get();
    int32_t* count = countOwner.get();
    // Both arrays must start at zero: sign 0 means no entry seen yet. One bad entry (a non-binary
    // variable, a coefficient other than +1 or -1, or mixed signs) rejects the row for good,
    // whatever entries follow.
    for (nnzint k = 0; k < nnz; ++k) {
      const int r = ctx->jacIndexCons[k];
      if (ctx->cTypes[r] != 1 || sign[r] == kRejected) continue;
      const double a = ctx->jac[k];
      const int s = a == 1.0 ? 1 : a == -1.0 ? -1 : 0;
      if (ctx->xTypes[ctx->jacIndexVars[k]] != 2 || s == 0 || (sign[r] != 0 && sign[r] != s)) {
        sign[r] = kRejected;
        continue;
      }
      sign[r] = s;
      ++count[r];
    }
    const double B = ctx->bndrange;
    int capacity = 0;
    for (int r = 0; r < m; ++r) {
      if ((sign[r] != 1 && sign[r] != -1) || count[r] < 2) continue;
      // Infinity is judged on the bounds as given, before the constant is taken off, because the
      // shift could move an infinite bound across the bndrange threshold.
      const double cst = ctx->cConstants != nullptr ? ctx->cConstants[r] : 0.0;
      const bool loInf = ctx->cLoBnds[r] <= -B, upInf = ctx->cUpBnds[r] >= B;
      const int kind = gubKind(sign[r], ctx->cLoBnds[r] - cst, loInf, ctx->cUpBnds[r] - cst, upInf);
      if (kind < 0) continue;
      // The three arrays grow together to 10, 60, 110 and so on; entries stored earlier have to
      // survive each call.
      if (gub->numGubs == capacity) {
        capacity += capacity == 0 ? 10 : 50;
        ulm_malloc_int(ctx, &gub->isInequality, static_cast<uint64_t>(capacity));
        ulm_malloc_int(ctx, &gub->conNumber, static_cast<uint64_t>(capacity));
        ulm_malloc_int(ctx, &gub->size, static_cast<uint64_t>(capacity));
      }
      gub->isInequality[gub->numGubs] = kind;
      gub->conNumber[gub->numGubs] = r;
      gub->size[gub->numGubs] = count[r];
      ++gub->numGubs;
    }
  }
  if (gub->numGubs == 0) return owner.release();
  {
    const int G = gub->numGubs;
    ulm_malloc_int(ctx, &gub->start, static_cast<uint64_t>(G) + 1);
    // Running sum with start[0] at zero: sizes 3 and 2 give starts 0, 3, 5, and start[G] is the
    // total length of vars.
    for (int g = 0; g < G; ++g) gub->start[g + 1] = gub->start[g] + gub->size[g];
    ulm_malloc_int(ctx, &gub->vars, static_cast<uint64_t>(gub->start[G]));
    // fill[r]: next free slot of the first GUB of constraint r, -1 for none.
    int32_t* fill = nullptr;
    ulm_malloc_int(ctx, &fill, static_cast<uint64_t>(m));
    for (int r = 0; r < m; ++r) fill[r] = -1;
    for (int g = G - 1; g >= 0; --g) fill[gub->conNumber[g]] = gub->start[g];
    // Every entry of an accepted row was counted in the first scan, so each GUB's slots are filled
    // exactly up to the start of the next.
    for (nnzint k = 0; k < nnz; ++k) {
      const int r = ctx->jacIndexCons[k];
      if (fill[r] >= 0) gub->vars[fill[r]++] = ctx->jacIndexVars[k];
    }
    ulm_free_int(&fill);
    ulm_malloc_int(ctx, &gub->order, static_cast<uint64_t>(G));
    for (int g = 0; g < G; ++g) gub->order[g] = g;
    // Exchange sort by decreasing size, quadratic in G. Sizes 2, 4, 3 turn order 0, 1, 2 into 1,
    // 2, 0.
    for (int k = 0; k < G; ++k)
      for (int l = k + 1; l < G; ++l)
        if (gub->size[gub->order[k]] < gub->size[gub->order[l]]) std::swap(gub->order[k], gub->order[l]);
  }
  return owner.release();
}

void GUBdestruct(MinlpGubType* gub) {
  if (gub == nullptr) return;
  ulm_free_int(&gub->vars);
  ulm_free_int(&gub->start);
  ulm_free_int(&gub->order);
  ulm_free_int(&gub->size);
  ulm_free_int(&gub->conNumber);
  ulm_free_int(&gub->isInequality);
  ulm_free_any(&gub);
}

int GUBgetNumberGubs(const MinlpGubType* gub) { return gub != nullptr ? gub->numGubs : 0; }
// No check on gub or g: g must lie in 0..numGubs-1, which also rules out a null record.
int GUBisEquality(const MinlpGubType* gub, int g) { return gub->isInequality[g] == 0 ? 1 : 0; }
int GUBgetConNumber(const MinlpGubType* gub, int g) { return gub->conNumber[g]; }

int GUBgetGubNumber(const MinlpGubType* gub, int con) {
  for (int g = 0; g < GUBgetNumberGubs(gub); ++g)
    if (gub->conNumber[g] == con) return g;
  return -1;
}

int GUBiterNextGub(const MinlpGubType* gub, int* pos) {
  // *pos is a place in the size ranking, while the result is a storage number that the other
  // accessors accept.
  ++*pos;
  return *pos < GUBgetNumberGubs(gub) ? gub->order[*pos] : -1;
}

int GUBiterNextGubWithVar(const MinlpGubType* gub, int j, int* pos) {
  const int G = GUBgetNumberGubs(gub);
  for (++*pos; *pos < G; ++*pos) {
    const int g = gub->order[*pos];
    for (int k = gub->start[g]; k < gub->start[g + 1]; ++k)
      if (gub->vars[k] == j) return g;
  }
  *pos = G;
  return -1;
}

int GUBiterNextVar(const MinlpGubType* gub, int g, int* pos) {
  *pos = *pos == -1 ? gub->start[g] : *pos + 1;
  return *pos < gub->start[g + 1] ? gub->vars[*pos] : -1;
}

void GUBdump(FILE* f, const MinlpGubType* gub, const char* title) {
  if (f == nullptr) return;
  std::fprintf(f, "--- BEGIN DUMP of MINLP GUB -------------------------\n");
  if (title != nullptr && title[0] != '\0') std::fprintf(f, "%s\n", title);
  const int G = GUBgetNumberGubs(gub);
  std::fprintf(f, "  Number of GUB constraints = %d\n", G);
  for (int g = 0; g < G; ++g) {
    const char* fmt = gub->isInequality[g] == 0   ? "  [%2d] (ordered as [%2d]) is constraint %d, EQ\n"
                      : gub->isInequality[g] == 1 ? "  [%2d] (ordered as [%2d]) is constraint %d, INEQ\n"
                                                  : "  [%2d] (ordered as [%2d]) is constraint %d, unknown type!\n";
    std::fprintf(f, fmt, g, gub->order[g], gub->conNumber[g]);
    std::fprintf(f, "    num vars = %d, stored internally from %d thru %d\n", gub->size[g], gub->start[g],
                 gub->start[g + 1] - 1);
    for (int k = gub->start[g]; k < gub->start[g + 1]; ++k) std::fprintf(f, "    [%2d] contains var %4d\n", k, gub->vars[k]);
  }
  std::fprintf(f, "---   END DUMP of MINLP GUB -------------------------\n");
  std::fflush(f);
}
