// Cone identification at the start of an interior-point run: second-order
// cones from L2-norm constraints and from quadratic rows of the cone
// pattern, the cone tables built from them and their release; and the
// rewrite of L2-norm constraints as quadratic rows when cones are not used.
#include "barrier/cone_gate.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <vector>

#include "model/conic_structure.h"
#include "model/linear_structure.h"
#include "model/model_store.h"
#include "model/quadratic_structure.h"
#include "barrier/barrier_init.h"
#include "barrier/barrier_state.h"
#include "core/alloc.h"
#include "core/fatal.h"
#include "core/print.h"
#include "presolve/presolve.h"
#include "ulmora.h"

namespace {

// Numbering of the presolved problem as presolve gives it: the presolved
// index of each variable and row of each constraint (-1 when removed; the
// upper-bound row for a split ranged constraint), and the constraint each
// presolved row comes from.
struct PresolveMaps {
  std::vector<int> var;
  std::vector<int> con;
  std::vector<int> inv;
};

// Repeats the numbering by walking variables and constraints in their original order. With three
// constraints, the second one split, and pre_firstSplitRow = 3, con becomes {0,3,2} and inv
// {0,1,2,1}.
PresolveMaps buildMaps(const UM_context* ctx) {
  PresolveMaps m;
  m.var.assign(static_cast<size_t>(ctx->n), -1);
  m.con.assign(static_cast<size_t>(ctx->m), -1);
  m.inv.assign(static_cast<size_t>(ctx->pre_m > 0 ? ctx->pre_m : 0), -1);
  int next = 0;
  for (int j = 0; j < ctx->n; ++j)
    if (ctx->xRemoved == nullptr || ctx->xRemoved[j] == 0) m.var[j] = next++;
  int mainRow = 0;
  int upperRow = ctx->pre_firstSplitRow;
  for (int c = 0; c < ctx->m; ++c) {
    if (ctx->cRemoved != nullptr && ctx->cRemoved[c] != 0) continue;
    const int r = mainRow++;
    if (r < ctx->pre_m) m.inv[r] = c;
    m.con[c] = r;
    const bool split = ctx->cBndTypes != nullptr && ctx->cBndTypes[c] == 3 && ctx->isRangedSplit != nullptr &&
                       ctx->isRangedSplit[c] == 1;
    if (split) {
      const int u = upperRow++;
      if (u < ctx->pre_m) m.inv[u] = c;
      // The upper-bound row replaces the main row in con, because the head of a norm cone is built
      // from the upper bound. Both rows still lead back to c through inv.
      m.con[c] = u;
    }
  }
  return m;
}

// Linear terms of each presolved row: mapped constraint, remaining
// variable, non-zero coefficient.
std::vector<int> linearTermsPerRow(const UM_context* ctx, const PresolveMaps& maps) {
  // Counts go to the row named by maps.con, so the terms of a split constraint are counted on its
  // upper-bound row. setConicAsQuadratic sizes its head entries from these counts and has to skip
  // the same terms.
  std::vector<int> count(maps.inv.size(), 0);
  const UMLIN* lin = ctx->model != nullptr ? ctx->model->lin : nullptr;
  if (lin == nullptr) return count;
  for (int64_t k = 0; k < lin->conNnz; ++k) {
    const int r = maps.con[lin->conIndexCons[k]];
    // Terms of removed variables are constants by now and are folded into the head constant
    // elsewhere.
    if (r < 0 || maps.var[lin->conIndexVars[k]] < 0 || lin->conCoefs[k] == 0.0) continue;
    ++count[r];
  }
  return count;
}

double constantOf(const UM_context* ctx, int c) { return ctx->cConstants != nullptr ? ctx->cConstants[c] : 0.0; }

// Prefers the tightened bound, so a variable shown to be nonnegative by tightening can serve as a
// cone head.
double tightLower(const UM_context* ctx, int j) {
  return ctx->xLoBndsTight != nullptr ? ctx->xLoBndsTight[j] : ctx->xLoBnds[j];
}

// Pass 1 of the recognition: one negative term (a square, or a bilinear
// product of two nonnegative variables) against at least one positive square.
bool quadraticRowIsCone(const UM_context* ctx, int c) {
  const UMQUAD* quad = ctx->model->quad;
  if (quad == nullptr || quad->conTermStarts == nullptr) return false;
  int negative = 0, positive = 0;
  for (nnzint t = quad->conTermStarts[c]; t < quad->conTermStarts[c + 1]; ++t) {
    const int i = quad->termIndexVars1[t], j = quad->termIndexVars2[t];
    const double v = quad->termCoefs[t];
    for (int var : {i, j})
      if (ctx->xRemoved != nullptr && ctx->xRemoved[var] != 0 && ctx->x[var] != 0.0) return false;
    if (i == j) {
      if (v > 0.0) {
        ++positive;
      } else if (v < 0.0) {
        // Without a nonnegative head, the square would also admit the mirrored cone with x0 < 0.
        if (!(tightLower(ctx, i) >= 0.0)) return false;
        ++negative;
      }
    } else {
      if (v > 0.0) return false;
      if (v < 0.0) {
        if (!(tightLower(ctx, i) >= 0.0) || !(tightLower(ctx, j) >= 0.0)) return false;
        ++negative;
      }
    }
    if (negative > 1) return false;
  }
  return negative == 1 && positive >= 1;
}

// Besides storing the code, this sets the latch that makes entry points such as ULM_addcompcons
// refuse further calls. refuseModel leaves the latch alone.
int failModel(UM_context* ctx, int code) {
  ctx->returnCode = code;
  ctx->requestCode = ULM_REQ_FINISHED;
  ctx->illegalCallLatch = 1;
  return code;
}

void printConName(UM_context* ctx, int c, const char* text) {
  if (ctx->cNames != nullptr && ctx->cNames[c] != nullptr)
    ulm_printf(ctx, "\nERROR: Constraint %s %s", ctx->cNames[c], text);
  else
    ulm_printf(ctx, "\nERROR: Constraint c[%d] %s", c, text);
}

// A modelling error the user can mend: said, and the context stays usable.
int refuseModel(UM_context* ctx, int c, bool twoNorms) {
  if (twoNorms)
    printConName(ctx, c, "carries more than one L2 norm term.\n");
  else
    printConName(ctx, c, "with an L2 norm term has a finite lower bound;\n"
                         "       L2 norm constraints take an upper bound only.\n");
  ctx->returnCode = UM_RC_BAD_CONSTRAINT;
  ctx->requestCode = 5;
  return UM_RC_BAD_CONSTRAINT;
}

// The checks every L2-norm constraint must pass, in list order: one
// structure per row, no finite lower bound, and a nonnegative induced upper
// bound when the row has no linear terms. 0, -507 or -204.
// A row with two structures fails at its first structure, or, with
// earlierOnly, at its second.
int checkL2Structures(UM_context* ctx, const PresolveMaps& maps, const std::vector<int>& linCount, bool earlierOnly) {
  const UMMOD* mod = ctx->model;
  std::vector<int> perRow(maps.inv.size(), 0);
  // With all structures counted beforehand, the first one of a doubled row already sees a count of
  // 2. With earlierOnly the count grows inside the main loop, so that first structure goes on to
  // its bound checks and the second one is refused.
  if (!earlierOnly) {
    for (int k = 0; k < mod->numCones; ++k) {
      const int r = maps.con[mod->cones[k]->indexCon];
      if (r >= 0) ++perRow[r];
    }
  }
  const bool scaled = ctx->scale != opt::scale::No && ctx->pre_cScaleFactors != nullptr;
  for (int k = 0; k < mod->numCones; ++k) {
    const int c = mod->cones[k]->indexCon;
    const int r = maps.con[c];
    // This test must come before the row is used as an index below.
    if (r < 0) {
      // A norm row that presolve removed cannot be rewritten.
      ulm_printf(ctx, "ERROR: An L2-norm constraint was removed by presolve.\n");
      ulm_raise_fatal(ctx, UM_RC_INTERNAL_ERROR);
    }
    if (earlierOnly) ++perRow[r];
    if (perRow[r] > 1) return refuseModel(ctx, c, true);
    if (ctx->pre_cLoBnds[r] > -ctx->bndrange) return refuseModel(ctx, c, false);
    // The bound is brought back to the user's units before the constant is taken off: a scaled
    // bound of 4, a factor of 2 and a constant of 5 give 2 - 5 = -3.
    double h = ctx->pre_cUpBnds[r];
    if (scaled) h /= ctx->pre_cScaleFactors[r];
    h -= constantOf(ctx, c);
    // Without linear terms the head is the constant h, and no norm can be below a negative number.
    // With linear terms the head depends on x, so its sign decides nothing here.
    if (linCount[r] == 0 && h < 0.0) {
      if (ctx->cNames != nullptr && ctx->cNames[c] != nullptr)
        ulm_printf(ctx, "\nERROR: Constraint %s contains an L2 norm term with\n", ctx->cNames[c]);
      else
        ulm_printf(ctx, "\nERROR: Constraint c[%d] contains an L2 norm term with\n", c);
      ulm_printf(ctx, "       a negative induced upper bound.\n");
      return failModel(ctx, UM_RC_INFEAS_CON_BOUNDS);
    }
  }
  return 0;
}


// Constant of the head coordinate of structure c on row r: its upper bound
// as the user wrote it minus the constraint's constant.
double inducedUpperBound(const UM_context* ctx, int c, int r) {
  double h = ctx->pre_cUpBnds[r];
  // The head constant is wanted unscaled because the table builders multiply whole cones,
  // constants included, by the row factor at the end.
  if (ctx->scale != opt::scale::No && ctx->pre_cScaleFactors != nullptr) h /= ctx->pre_cScaleFactors[r];
  return h - constantOf(ctx, c);
}

int presolvedVar(UM_context* ctx, const PresolveMaps& maps, int j) {
  const int v = maps.var[j];
  if (v < 0) {
    // Presolve keeps the variables of norm structures.
    ulm_printf(ctx, "ERROR: A variable of an L2-norm constraint was removed by presolve.\n");
    ulm_raise_fatal(ctx, UM_RC_INTERNAL_ERROR);
  }
  return v;
}

// One cone while cones are being identified. Tail coordinate r is
// tailConst[r] + sum of the entries on r; the head is headConst plus the head
// entries.
struct SOConeConsRecord {
  int32_t kind = 0;  // 0 unit quadratic, 1 other quadratic, 2 rotated, 3 L2 norm
  int32_t con = -1;  // presolved row
  int32_t dim = 0;   // 1 + tail coordinates
  // Entries name presolved variables. A removed variable of a quadratic cone may leave a slot with
  // variable 0 and coefficient 0, so the coefficient must be checked before the variable is used.
  std::vector<int32_t> headVar;
  std::vector<double> headCoef;
  double headConst = 0.0;
  std::vector<int32_t> tailVar, tailRow;
  std::vector<double> tailCoef;
  std::vector<double> tailConst;  // empty: all zero
};

// Sets up the tail and the constant part of the head. The head entries are still missing on
// return: identifySOConeCons appends them from the linear terms of the row, for which linTerms
// reserves room.
SOConeConsRecord registerSOConeCons(UM_context* ctx, const UMCONIC* cone, const PresolveMaps& maps, int linTerms) {
  SOConeConsRecord rec;
  const int c = cone->indexCon;
  rec.kind = 3;
  rec.con = maps.con[c];
  rec.dim = cone->nCoords + 1;
  rec.headConst = inducedUpperBound(ctx, c, rec.con);
  rec.headVar.reserve(static_cast<size_t>(linTerms));
  rec.headCoef.reserve(static_cast<size_t>(linTerms));
  for (int64_t k = 0; k < cone->nnz; ++k) {
    rec.tailVar.push_back(presolvedVar(ctx, maps, cone->indexVars[k]));
    rec.tailRow.push_back(cone->indexCoords[k]);
    rec.tailCoef.push_back(cone->coefs[k]);
  }
  if (cone->constants != nullptr) rec.tailConst.assign(cone->constants, cone->constants + cone->nCoords);
  return rec;
}

// The tolerance absorbs the rounding of the square roots, so a cone with unit coefficients keeps
// its kind.
bool differsFromOne(double v) { return std::fabs(v - 1.0) > std::ldexp(1.0, -51) * std::max(1.0, std::fabs(v)); }

// Pass 2 of the recognition, after quadraticRowIsCone accepted row c.
SOConeConsRecord translateQuadToSOConeConsNewAPI(const UM_context* ctx, int c, const PresolveMaps& maps) {
  const UMQUAD* quad = ctx->model->quad;
  const nnzint first = quad->conTermStarts[c], last = quad->conTermStarts[c + 1];
  auto removed = [&](int j) { return maps.var[j] < 0; };
  int positive = 0;
  nnzint neg = -1;
  // Exactly one negative term exists after the first pass, so neg ends on it. The positive squares
  // are counted now because the dimension is needed before the tail is filled.
  for (nnzint t = first; t < last; ++t) {
    const int i = quad->termIndexVars1[t], j = quad->termIndexVars2[t];
    if (quad->termCoefs[t] > 0.0 && i == j) ++positive;
    if (quad->termCoefs[t] < 0.0) neg = t;
  }
  SOConeConsRecord rec;
  rec.con = maps.con[c];
  const int a = quad->termIndexVars1[neg], b = quad->termIndexVars2[neg];
  const double vNeg = quad->termCoefs[neg];
  int firstSquareRow = 0;
  if (a == b) {
    rec.kind = 0;
    rec.dim = positive + 1;
    // A stored square coefficient v stands for v/2 times the square. Coefficients 2, 2 and -2 for
    // x1, x2 and x0 therefore give h = 1 and the unit cone ||(x1,x2)|| <= x0 of dimension 3.
    const double h = std::sqrt(-vNeg / 2.0);
    rec.headVar.push_back(removed(a) ? 0 : maps.var[a]);
    rec.headCoef.push_back(removed(a) ? 0.0 : h);
    if (differsFromOne(h)) rec.kind = 1;
  } else {
    rec.kind = 2;
    rec.dim = positive + 2;
    // The product is split as y z = ((y + z)/2)^2 - ((y - z)/2)^2. The sum becomes the head and
    // the difference the first tail coordinate, both times h, which is why the dimension is one
    // larger than for a plain square. For x^2 <= 2 y z, the coefficient -2 gives h = sqrt(2).
    const double h = std::sqrt(-vNeg);
    const int pa = maps.var[a], pb = maps.var[b];
    rec.headVar = {removed(a) ? 0 : pa, removed(b) ? 0 : pb};
    rec.headCoef = {removed(a) ? 0.0 : h / 2.0, removed(b) ? 0.0 : h / 2.0};
    // Ordering the two variables fixes only the sign of the difference coordinate, which the norm
    // does not see.
    const int lo = std::min(pa, pb), hi = std::max(pa, pb);
    rec.tailVar = {removed(a) || removed(b) ? 0 : lo, removed(a) || removed(b) ? 0 : hi};
    rec.tailRow = {0, 0};
    rec.tailCoef = {removed(a) || removed(b) ? 0.0 : h / 2.0, removed(a) || removed(b) ? 0.0 : -h / 2.0};
    firstSquareRow = 1;
  }
  int row = firstSquareRow;
  for (nnzint t = first; t < last; ++t) {
    const int i = quad->termIndexVars1[t];
    const double v = quad->termCoefs[t];
    if (!(v > 0.0) || i != quad->termIndexVars2[t]) continue;
    const double g = std::sqrt(v / 2.0);
    // A removed variable (fixed at 0) keeps its coordinate, empty.
    rec.tailVar.push_back(removed(i) ? 0 : maps.var[i]);
    rec.tailRow.push_back(row++);
    rec.tailCoef.push_back(removed(i) ? 0.0 : g);
    // One coefficient other than 1 is enough to make the cone a general quadratic one; rotated
    // cones keep kind 2.
    if (rec.kind == 0 && !removed(i) && differsFromOne(g)) rec.kind = 1;
  }
  return rec;
}

// The cone tables from the records: row codes, freed head bounds, the map M
// and its constants, and the form of the scaling blocks.
void setSOConeConsStuff(UM_context* ctx, const std::vector<SOConeConsRecord>& recs) {
  BarrierState* bar = barrierState(ctx);
  const int count = static_cast<int>(recs.size());
  const int n = ctx->pre_n;
  ulm_malloc_int(ctx, &bar->socHeadLoBndFreed, static_cast<uint64_t>(std::max(n, 1)));
  std::fill(bar->socHeadLoBndFreed, bar->socHeadLoBndFreed + n, 0);
  for (const SOConeConsRecord& r : recs) {
    ctx->pre_cTypes[r.con] = 3;
    ctx->pre_cBndTypes[r.con] = 5;
    // The head of a norm cone is an affine expression, so no bound of a single variable is implied
    // by it.
    if (r.kind > 2) continue;
    const size_t heads = r.kind == 2 ? 2 : 1;
    for (size_t h = 0; h < heads && h < r.headVar.size(); ++h) {
      const int v = r.headVar[h];
      if (r.headCoef[h] == 0.0) continue;  // empty slot of a removed variable
      // The cone already implies these bounds: x0 >= ||tail|| >= 0, and y + z >= |y - z| makes
      // both y and z nonnegative. Only a bound of exactly zero is freed, because the release
      // writes back 0. If two cones share a head, the second finds it freed and the flag stays
      // set.
      if (ctx->pre_xLoBnds[v] == 0.0) {
        ctx->pre_xLoBnds[v] = -DBL_MAX;
        bar->socHeadLoBndFreed[v] = 1;
      }
    }
  }
  // Bounds and bound codes have just changed, so the derived bound information is renewed before
  // anything reads it.
  presolveSetBndInfo(ctx);

  bar->numSOCones = count;
  ulm_malloc_int(ctx, &bar->socConeOfCon, static_cast<uint64_t>(std::max(ctx->pre_m, 1)));
  std::fill(bar->socConeOfCon, bar->socConeOfCon + ctx->pre_m, -1);
  ulm_malloc_int(ctx, &bar->socCon, static_cast<uint64_t>(count));
  ulm_malloc_int(ctx, &bar->socDim, static_cast<uint64_t>(count));
  ulm_malloc_int(ctx, &bar->socKind, static_cast<uint64_t>(count));
  ulm_malloc_int(ctx, &bar->socStart, static_cast<uint64_t>(count) + 1);
  nnzint nnz = 0;
  int total = 0;
  int64_t sumSq = 0;
  int dmin = INT32_MAX, dmax = 0;
  // Cones are laid end to end in record order: dimensions 3 and 4 give starts 0, 3 and 7, the last
  // being the total. Entries are only counted here, so that the arrays below can be allocated
  // once.
  for (int i = 0; i < count; ++i) {
    const SOConeConsRecord& r = recs[i];
    bar->socConeOfCon[r.con] = i;
    bar->socCon[i] = r.con;
    bar->socDim[i] = r.dim;
    bar->socKind[i] = r.kind;
    bar->socStart[i] = total;
    total += r.dim;
    nnz += static_cast<nnzint>(r.headVar.size() + r.tailVar.size());
    sumSq += static_cast<int64_t>(r.dim) * r.dim;
    dmin = std::min(dmin, r.dim);
    dmax = std::max(dmax, r.dim);
  }
  bar->socStart[count] = total;
  bar->socTotalDim = total;
  bar->socNnz = nnz;
  ulm_malloc_int(ctx, &bar->socEntryVar, static_cast<uint64_t>(nnz));
  ulm_malloc_int(ctx, &bar->socEntryRow, static_cast<uint64_t>(nnz));
  ulm_malloc_double(ctx, &bar->socEntryCoef, static_cast<uint64_t>(nnz));
  ulm_malloc_double(ctx, &bar->socConst, static_cast<uint64_t>(total));
  const bool scaled = ctx->scale != opt::scale::No && ctx->pre_cScaleFactors != nullptr;
  nnzint e = 0;
  for (int i = 0; i < count; ++i) {
    const SOConeConsRecord& r = recs[i];
    const int st = bar->socStart[i];
    // Entries of a cone are contiguous, head first and then tail; e0 marks where they begin so
    // that scaling touches this cone alone.
    const nnzint e0 = e;
    for (size_t k = 0; k < r.headVar.size(); ++k, ++e) {
      bar->socEntryVar[e] = r.headVar[k];
      bar->socEntryRow[e] = st;
      bar->socEntryCoef[e] = r.headCoef[k];
    }
    for (size_t k = 0; k < r.tailVar.size(); ++k, ++e) {
      bar->socEntryVar[e] = r.tailVar[k];
      bar->socEntryRow[e] = st + 1 + r.tailRow[k];
      bar->socEntryCoef[e] = r.tailCoef[k];
    }
    bar->socConst[st] = r.headConst;
    for (int k = 1; k < r.dim; ++k)
      bar->socConst[st + k] = r.tailConst.empty() ? 0.0 : r.tailConst[static_cast<size_t>(k - 1)];
    if (scaled) {
      // A quadratic row scales a squared form.
      const double f = ctx->pre_cScaleFactors[r.con];
      // A row factor of 4 multiplies the squares by 4 and therefore each coordinate of a quadratic
      // cone by 2. A norm row is linear in its coordinates and takes the full factor.
      const double w = r.kind == 3 ? f : std::sqrt(f);
      for (nnzint k = e0; k < e; ++k) bar->socEntryCoef[k] *= w;
      for (int k = 0; k < r.dim; ++k) bar->socConst[st + k] *= w;
    }
  }

  // Sparse blocks are chosen when all cones have dimension 4 or more, or when one cone is large
  // next to the cone count. Dimensions 3 and 10 give 12 / 10 + 3 = 4 in integer division, which is
  // below 10, so sparse. Otherwise the squared dimensions decide: 3, 3 and 3 give 27 <= 39, so
  // dense, while 3, 5 and 5 give 59 > 51, so sparse.
  if (dmin >= 4)
    bar->socSparseP2 = 1;
  else if (dmax >= 4 && (6 * count) / dmax + 3 < dmax)
    bar->socSparseP2 = 1;
  else
    bar->socSparseP2 = sumSq <= 3 * static_cast<int64_t>(total) + 4 * static_cast<int64_t>(count) ? 0 : 1;
}

void zeroConeCounts(BarrierState* bar) {
  bar->numSOCones = 0;
  bar->socTotalDim = 0;
  bar->socNnz = 0;
  bar->socP2Nnz = 0;
}

void zeroNormCounts(BarrierState* bar) {
  bar->socqNum = 0;
  bar->socqTotalDim = 0;
  bar->socqNnz = 0;
}

}  // namespace

void clearSOConeCnts(UM_context* ctx) {
  // Records live only inside the identification (their arrays go with
  // them): the counts are what is left to clear.
  zeroConeCounts(barrierState(ctx));
}

// Writes each norm row as coordinates y = M x + c with a quadratic row on y, and stores M and c in
// the socq tables. The counts are zeroed first and set last, so a return on a failed check leaves
// them at zero.
int setConicAsQuadratic(UM_context* ctx) {
  BarrierState* bar = barrierState(ctx);
  zeroNormCounts(bar);
  const UMMOD* mod = ctx->model;
  if (mod == nullptr || mod->numCones == 0) return 0;
  const PresolveMaps maps = buildMaps(ctx);
  const std::vector<int> linCount = linearTermsPerRow(ctx, maps);
  if (ctx->debug == opt::debug::Problem && ctx->outlev > opt::outlev::None)
    ulm_printf(ctx, "Reformulating conic constraints as quadratics.\n");
  const int rc = checkL2Structures(ctx, maps, linCount, true);
  if (rc != 0) return rc;

  const int num = mod->numCones;
  std::vector<nnzint> entryStart(static_cast<size_t>(num) + 1, 0);
  int total = 0;
  for (int j = 0; j < num; ++j) {
    const UMCONIC* cone = mod->cones[j];
    // Each structure reserves its head entries first, one per counted linear term, and its tail
    // entries after them.
    entryStart[j + 1] = entryStart[j] + static_cast<nnzint>(cone->nnz) + linCount[maps.con[cone->indexCon]];
    total += cone->nCoords + 1;
  }
  const nnzint nnz = entryStart[num];
  ulm_malloc_int(ctx, &bar->socqConeOfCon, static_cast<uint64_t>(std::max(ctx->pre_m, 1)));
  std::fill(bar->socqConeOfCon, bar->socqConeOfCon + ctx->pre_m, -1);
  ulm_malloc_int(ctx, &bar->socqCon, static_cast<uint64_t>(num));
  ulm_malloc_int(ctx, &bar->socqAppCon, static_cast<uint64_t>(num));
  ulm_malloc_int(ctx, &bar->socqDim, static_cast<uint64_t>(num));
  ulm_malloc_int(ctx, &bar->socqStart, static_cast<uint64_t>(num) + 1);
  ulm_malloc_int(ctx, &bar->socqEntryVar, static_cast<uint64_t>(nnz));
  ulm_malloc_int(ctx, &bar->socqEntryRow, static_cast<uint64_t>(nnz));
  ulm_malloc_double(ctx, &bar->socqEntryCoef, static_cast<uint64_t>(nnz));
  ulm_malloc_double(ctx, &bar->socqConst, static_cast<uint64_t>(total));
  bar->socqStart[0] = 0;
  for (int j = 0; j < num; ++j) {
    const UMCONIC* cone = mod->cones[j];
    const int c = cone->indexCon, r = maps.con[c];
    const int t = bar->socqStart[j];
    // The row is recoded for its new quadratic form; freeConicAsQuadratic restores the codes of a
    // norm row.
    ctx->pre_cTypes[r] = 2;
    ctx->pre_cBndTypes[r] = 6;
    bar->socqConeOfCon[r] = j;
    bar->socqCon[j] = r;
    bar->socqAppCon[j] = c;
    bar->socqDim[j] = cone->nCoords + 1;
    bar->socqStart[j + 1] = t + bar->socqDim[j];
    // Tail entries start behind the slots reserved for the head, which the loop over the linear
    // terms fills later.
    const nnzint p = entryStart[j] + linCount[r];
    for (int64_t k = 0; k < cone->nnz; ++k) {
      bar->socqEntryVar[p + k] = presolvedVar(ctx, maps, cone->indexVars[k]);
      bar->socqEntryRow[p + k] = t + 1 + cone->indexCoords[k];
      bar->socqEntryCoef[p + k] = cone->coefs[k];
    }
    bar->socqConst[t] = inducedUpperBound(ctx, c, r);
    for (int k = 0; k < cone->nCoords; ++k) bar->socqConst[t + 1 + k] = cone->constants ? cone->constants[k] : 0.0;
  }
  // Head entries: the row's linear terms with their sign reversed.
  std::vector<nnzint> nextHead(entryStart.begin(), entryStart.end() - 1);
  if (mod->lin != nullptr) {
    const UMLIN* lin = mod->lin;
    for (int64_t k = 0; k < lin->conNnz; ++k) {
      const int r = maps.con[lin->conIndexCons[k]];
      if (r < 0 || bar->socqConeOfCon[r] < 0) continue;
      const int j = bar->socqConeOfCon[r];
      const int v = lin->conIndexVars[k];
      const double a = lin->conCoefs[k];
      if (maps.var[v] >= 0) {
        // linearTermsPerRow did not count zero coefficients, so storing one here would run into
        // the tail slots of the same structure.
        if (a == 0.0) continue;
        const nnzint p = nextHead[j]++;
        bar->socqEntryVar[p] = maps.var[v];
        bar->socqEntryRow[p] = bar->socqStart[j];
        bar->socqEntryCoef[p] = -a;
      } else {
        // A removed variable has a fixed value, so its term moves into the head constant. For
        // ||..|| + 2 x <= 5 with x fixed at 1, the constant falls from 5 to 3.
        bar->socqConst[bar->socqStart[j]] -= a * ctx->x[v];
      }
    }
  }
  if (ctx->scale != opt::scale::No && ctx->pre_cScaleFactors != nullptr) {
    for (int j = 0; j < num; ++j) {
      const double f = ctx->pre_cScaleFactors[bar->socqCon[j]];
      // Head, tail and constants all take the same factor, which leaves the set described by the
      // norm row unchanged.
      for (nnzint p = entryStart[j]; p < entryStart[j + 1]; ++p) bar->socqEntryCoef[p] *= f;
      for (int k = 0; k < bar->socqDim[j]; ++k) bar->socqConst[bar->socqStart[j] + k] *= f;
    }
  }
  bar->socqNum = num;
  bar->socqTotalDim = total;
  bar->socqNnz = nnz;
  return 0;
}

void freeConicAsQuadratic(UM_context* ctx) {
  BarrierState* bar = barrierState(ctx);
  // The row codes are restored while socqNum and socqCon still exist; clearing the counts or
  // freeing the arrays first would leave the rows in their rewritten form.
  for (int j = 0; j < bar->socqNum && bar->socqCon != nullptr; ++j) {
    ctx->pre_cTypes[bar->socqCon[j]] = 3;
    ctx->pre_cBndTypes[bar->socqCon[j]] = 2;
  }
  zeroNormCounts(bar);
  ulm_free_any(&bar->socqConeOfCon);
  ulm_free_any(&bar->socqCon);
  ulm_free_any(&bar->socqDim);
  ulm_free_any(&bar->socqAppCon);
  ulm_free_any(&bar->socqStart);
  ulm_free_any(&bar->socqEntryVar);
  ulm_free_any(&bar->socqEntryRow);
  ulm_free_any(&bar->socqEntryCoef);
  ulm_free_any(&bar->socqConst);
}

// Collects norm structures first, then quadratic rows that match the cone pattern, and builds
// either the cone tables or the quadratic rewrite. Returns 0 on success, -1 without a model, or
// the code of a failed norm check.
int identifySOConeCons(UM_context* ctx) {
  BarrierState* bar = barrierState(ctx);
  bar->socNumIdentified = 0;
  const UMMOD* mod = ctx->model;
  if (mod == nullptr) {
    zeroConeCounts(bar);
    return -1;
  }
  const PresolveMaps maps = buildMaps(ctx);
  const std::vector<int> linCount = linearTermsPerRow(ctx, maps);

  std::vector<SOConeConsRecord> recs;
  if (mod->numCones > 0) {
    const int rc = checkL2Structures(ctx, maps, linCount, false);
    if (rc != 0) {
      zeroConeCounts(bar);
      return rc;
    }
    // One record index per row is enough, since checkL2Structures has refused rows with two
    // structures.
    std::vector<int> recOfRow(maps.inv.size(), -1);
    for (int k = 0; k < mod->numCones; ++k) {
      const UMCONIC* cone = mod->cones[k];
      const int r = maps.con[cone->indexCon];
      recOfRow[r] = static_cast<int>(recs.size());
      recs.push_back(registerSOConeCons(ctx, cone, maps, linCount[r]));
    }
    if (mod->lin != nullptr) {
      const UMLIN* lin = mod->lin;
      for (int64_t k = 0; k < lin->conNnz; ++k) {
        const int r = maps.con[lin->conIndexCons[k]];
        if (r < 0 || recOfRow[r] < 0) continue;
        SOConeConsRecord& rec = recs[recOfRow[r]];
        const int v = lin->conIndexVars[k];
        if (maps.var[v] >= 0) {
          rec.headVar.push_back(maps.var[v]);
          // A row ||..|| + a x + k <= u means ||..|| <= u - k - a x, so linear terms enter the
          // head with reversed sign. Zero coefficients are kept here, because the entry count is
          // taken from the finished vectors.
          rec.headCoef.push_back(-lin->conCoefs[k]);
        } else {
          rec.headConst -= lin->conCoefs[k] * ctx->x[v];
        }
      }
    }
  }
  // A quadratic row qualifies only as q(x) <= 0: no linear terms, no finite lower bound, an upper
  // bound of exactly zero and no constant. These cheap tests run before the terms are scanned.
  for (int k = 0; k < ctx->pre_m && ctx->pre_cTypes != nullptr; ++k) {
    if (ctx->pre_cTypes[k] != 2 || linCount[k] != 0) continue;
    if (ctx->pre_cLoBnds[k] > -ctx->bndrange || ctx->pre_cUpBnds[k] != 0.0) continue;
    const int c = maps.inv[k];
    if (c < 0 || constantOf(ctx, c) != 0.0) continue;
    if (quadraticRowIsCone(ctx, c)) recs.push_back(translateQuadToSOConeConsNewAPI(ctx, c, maps));
  }
  const int count = static_cast<int>(recs.size());
  // The number found is kept even when cones are switched off and numSOCones goes back to zero.
  bar->socNumIdentified = count;
  ctx->run.numCones = count;  // for the final report's hint
  if (count == 1)
    ulm_printf(ctx, "\nUlmora identified %d second order cone constraint (after the presolve).\n", count);
  else if (count > 1)
    ulm_printf(ctx, "\nUlmora identified %d second order cone constraints (after the presolve).\n", count);

  // With cones in use, the counts of the quadratic rewrite are cleared so that only one of the two
  // forms is active.
  if (count > 0 && ctx->bar_conic_enable != opt::bar_conic_enable::None) {
    setSOConeConsStuff(ctx, recs);
    zeroNormCounts(bar);
    return 0;
  }
  // Recognised quadratic cones stay ordinary quadratic rows.
  zeroConeCounts(bar);
  // Norm structures have no quadratic form of their own and need the rewrite; its return code is
  // passed on.
  if (mod->numCones > 0) return setConicAsQuadratic(ctx);
  return 0;
}

// Undoes setSOConeConsStuff on the presolved problem and then frees the tables. The codes and
// bounds must be restored first, as the lists saying which rows and variables were changed are
// among the arrays freed.
void freeSOConeConsStuff(UM_context* ctx) {
  BarrierState* bar = barrierState(ctx);
  for (int i = 0; i < bar->numSOCones && bar->socCon != nullptr; ++i) {
    // Cones that came from quadratic rows get the quadratic row code back. Norm rows keep the code
    // they carry and only have their bound code reset.
    if (bar->socKind[i] <= 2) ctx->pre_cTypes[bar->socCon[i]] = 2;
    ctx->pre_cBndTypes[bar->socCon[i]] = 2;
  }
  zeroConeCounts(bar);
  if (bar->socHeadLoBndFreed != nullptr) {
    // Only bounds that were exactly zero had been freed, so writing 0 restores them without a
    // saved copy.
    for (int j = 0; j < ctx->pre_n; ++j)
      if (bar->socHeadLoBndFreed[j]) ctx->pre_xLoBnds[j] = 0.0;
    presolveSetBndInfo(ctx);
  }
  ulm_free_any(&bar->socHeadLoBndFreed);
  ulm_free_any(&bar->socConeOfCon);
  ulm_free_any(&bar->socCon);
  ulm_free_any(&bar->socDim);
  ulm_free_any(&bar->socKind);
  ulm_free_any(&bar->socStart);
  ulm_free_any(&bar->socScalingDet);
  ulm_free_any(&bar->socEntryVar);
  ulm_free_any(&bar->socEntryRow);
  ulm_free_any(&bar->socEntryCoef);
  ulm_free_any(&bar->socConst);
  ulm_free_any(&bar->socScaling);
  ulm_free_any(&bar->socIdentity);
  ulm_free_any(&bar->socSqrtSlack);
  ulm_free_any(&bar->socScalingSqrt);
}
