/*
 * Measures how far a point is from being feasible and optimal, and keeps the best point found. The
 * measures treat constraints and variables alike: each has a value, two bounds, a kind and a
 * multiplier, so the helpers in the unnamed namespace serve both, with variable multipliers read
 * from lambda at offset m. The App variants run the same measures on the arrays held in the
 * context. The store functions copy a point into the context and back, and bestAtOnePoint travels
 * with it so that a restore knows whether the arrays it hands out may be recorded as evaluated at
 * the restored x.
 */
#include "linalg/blas.h"
#include "linalg/measures.h"

#include <algorithm>
#include <cmath>

#include "core/alloc.h"
#include "core/array_utils.h"
#include "core/value_points.h"

namespace {

struct Bounds {
  double range;  // bndrange: bounds at or beyond it are infinite
  bool lowFinite(double lo) const { return lo > -range; }
  bool upFinite(double up) const { return up < range; }
};

// Largest violation of count items and the summed violation.
void violations(const Bounds& b, int count, const double* v, const double* lo, const double* up, double* largest,
                double* sum) {
  // Both results start at zero, so an item inside its bounds, whose differences are negative, adds
  // nothing. With v = 5, lo = 0 and up = 3 the upper test gives 2 and the lower one -5, which
  // leaves big = 2 and total = 2.
  double big = 0.0;
  double total = 0.0;
  for (int i = 0; i < count; ++i) {
    if (b.upFinite(up[i])) {
      const double d = v[i] - up[i];
      big = std::max(big, d);
      total += std::max(0.0, d);
    }
    if (b.lowFinite(lo[i])) {
      const double d = lo[i] - v[i];
      big = std::max(big, d);
      total += std::max(0.0, d);
    }
  }
  *largest = big;
  *sum = total;
}

// Complementarity contribution of one item with multiplier lam (lower < 0 <
// upper in the minimisation form). The sign names the bound the multiplier
// belongs to: measured against the nearer bound instead, a multiplier of the
// far bound would pass for one of an active bound, and a point where a bound
// should be released would pass for optimal. A sign whose bound is missing
// counts all of |lam|.
double itemCompError(const Bounds& b, double v, double lo, double up, double lam) {
  const bool hasLo = b.lowFinite(lo);
  const bool hasUp = b.upFinite(up);
  // An item without a finite bound adds nothing here even if its multiplier is nonzero.
  if (!hasLo && !hasUp) return 0.0;
  const double a = std::fabs(lam);
  if (a == 0.0) return 0.0;
  const bool lowerSide = lam < 0.0;
  if (lowerSide ? !hasLo : !hasUp) return a;
  const double r = lowerSide ? std::fabs(v - lo) : std::fabs(up - v);
  // Taking the smallest of the three keeps one large factor from inflating the error. With a = 100
  // and r = 0.01 the product is 1 but the result is 0.01; with a = 0.1 and r = 5 the product is
  // 0.5 and the result is 0.1.
  return std::min(a * r, std::min(r, a));
}

// Adjusts the multiplier lam of a bound at distance d so that it absorbs
// what it can of the gradient component h; side is -1 for a lower and +1 for
// an upper bound of a minimisation (reversed for a maximisation).
double absorbIntoBound(double side, double h, double lam, double d) {
  // Here -h, the value that would cancel the gradient component, has the sign this bound allows,
  // or is zero. A multiplier larger than needed is cut back to -h; a smaller one is raised only if
  // it is not below the distance d, so a bound that looks inactive gains no multiplier.
  if (side * h <= 0.0) {
    const double a = std::fabs(lam);
    if (a > std::fabs(h)) return -h;
    if (a < d) return lam;
    if (a * d >= d) return -h;
    // The increase is damped by the distance. With side = -1, h = 2, lam = -0.5 and d = 0.25, a *
    // d is 0.125 and the remaining gradient 1.5 exceeds it, so the result is -2 / 1.25 = -1.6 and
    // 0.4 of the gradient stays.
    if (std::fabs(lam + h) > a * d) return -h / (d + 1.0);
    return lam;
  }
  // The bound cannot cancel h with a multiplier of its own sign. One that has that sign points the
  // same way as h and would only enlarge the sum, so it is dropped to zero.
  return side * lam > 0.0 ? 0.0 : lam;
}

// Sign projection of one multiplier by its bound kind.
double projectSign(int kind, double v, double lo, double up, double lam) {
  switch (kind) {
    case 0:
      return 0.0;
    case 1:
      return std::min(lam, 0.0);
    case 2:
      return std::max(lam, 0.0);
    case 3:
      // With both bounds present the nearer one decides the sign, and a tie goes to the lower
      // bound. For lo = 0, up = 10 and v = 2 the distances are 8 and 2, so a multiplier of 0.3
      // becomes 0 and one of -0.3 is kept.
      return (up - v >= v - lo) ? std::min(lam, 0.0) : std::max(lam, 0.0);
    default:
      return lam;
  }
}

// Wrong-sign count of one item (0, 1 or 2).
int wrongSigns(int kind, double g, double f, double v, double lo, double up) {
  switch (kind) {
    case 1:
      return g > f ? 1 : 0;
    case 2:
      return g < -f ? 1 : 0;
    case 3: {
      // Bounds no further apart than f act like an equality, for which either sign is acceptable.
      if (up - lo <= f) return 0;
      int count = 0;
      // A range item is judged only at a bound it has reached within f; between its bounds it is
      // not counted, whatever its multiplier.
      if (v - lo <= f && g > f) ++count;
      if (up - v <= f && g < -f) ++count;
      return count;
    }
    default:
      return 0;
  }
}

void copyIfGiven(UM_context* ctx, nnzint count, const double* from, double* to) {
  // A skipped copy leaves the destination with its earlier contents. The count is an nnzint
  // because Jacobian arrays pass through here too.
  if (from == nullptr || to == nullptr || count <= 0) return;
  cdcopy_nnzint(ctx, count, from, 1, to, 1);
}

}  // namespace

double getFeaserr(UM_context* ctx, int n, int m, const double* x, const double* xLo, const double* xUp,
                  const double* c, const double* cLo, const double* cUp, double* varErr, double* conErr) {
  const Bounds b{ctx->bndrange};
  double unused = 0.0;
  // The helper writes both the maximum and the sum; the one this function does not report goes to
  // unused.
  violations(b, m, c, cLo, cUp, conErr, &unused);
  violations(b, n, x, xLo, xUp, varErr, &unused);
  return std::max(*varErr, *conErr);
}

double getFeaserr1(UM_context* ctx, int n, int m, const double* x, const double* xLo, const double* xUp,
                   const double* c, const double* cLo, const double* cUp, double* varSum, double* conSum) {
  const Bounds b{ctx->bndrange};
  double unused = 0.0;
  violations(b, m, c, cLo, cUp, &unused, conSum);
  violations(b, n, x, xLo, xUp, &unused, varSum);
  return *varSum + *conSum;
}

int isFeasible(UM_context* ctx, int n, int m, const double* x, const double* xLo, const double* xUp, double feasErr,
               double tol, const double* c, const double* cLo, const double* cUp) {
  // Without per-item tolerances the caller's feasErr alone decides, and neither the point nor its
  // bounds are read. With them feasErr is ignored and every item is tested again.
  if (ctx->modelHdr.feasTolsSet == 0) return feasErr <= tol ? 1 : 0;
  const Bounds b{ctx->bndrange};
  // A missing array or an entry that is not positive falls back to tol.
  auto own = [tol](const double* tols, int i) { return (tols != nullptr && tols[i] > 0.0) ? tols[i] : tol; };
  for (int i = 0; i < m; ++i) {
    const double t = own(ctx->cFeasTols, i);
    if (b.upFinite(cUp[i]) && c[i] - cUp[i] > t) return 0;
    if (b.lowFinite(cLo[i]) && cLo[i] - c[i] > t) return 0;
  }
  for (int j = 0; j < n; ++j) {
    const double t = own(ctx->xFeasTols, j);
    if (b.upFinite(xUp[j]) && x[j] - xUp[j] > t) return 0;
    if (b.lowFinite(xLo[j]) && xLo[j] - x[j] > t) return 0;
  }
  if (ctx->ccIndexVars1 != nullptr && ctx->ccIndexVars2 != nullptr) {
    for (int k = 0; k < ctx->modelHdr.numCompCons; ++k) {
      const double t = own(ctx->ccFeasTols, k);
      // A pair is complementary when at least one of its two variables is close to zero, so the
      // smaller is tested: 3 and 1e-9 pass with a tolerance of 1e-6, 3 and 0.5 do not.
      if (std::min(x[ctx->ccIndexVars1[k]], x[ctx->ccIndexVars2[k]]) > t) return 0;
    }
  }
  return 1;
}

double getConFeasTol(UM_context* ctx, int i) {
  if (ctx->modelHdr.feasTolsSet == 1 && ctx->cFeasTols != nullptr && ctx->cFeasTols[i] > 0.0) return ctx->cFeasTols[i];
  // The relative tolerance grows with the error scale but is capped by the absolute one. With
  // feastol 1e-6 and feastolabs 1e-3, a scale of 100 gives 1e-4 and a scale of 10000 gives 1e-3
  // instead of 1e-2.
  return std::min(ctx->feastolabs, ctx->feastol * ctx->run.feasErrorScale);
}

double getVarFeasTol(UM_context* ctx, int j) {
  if (ctx->modelHdr.feasTolsSet == 1 && ctx->xFeasTols != nullptr && ctx->xFeasTols[j] > 0.0) return ctx->xFeasTols[j];
  return std::min(ctx->feastolabs, ctx->feastol * ctx->run.feasErrorScale);
}

double getDualFeas(UM_context* /*ctx*/, int n, int m, nnzint nnz, const int* jacCon, const int* jacVar,
                   const double* jac, const double* objGrad, const double* lambda, const int* /*reserved*/,
                   double* work) {
  for (int j = 0; j < n; ++j) work[j] = objGrad[j];
  // Adds J^T lambda from coordinate triplets in whatever order they come; entries that repeat a
  // position add up. Indices are zero-based.
  for (nnzint k = 0; k < nnz; ++k) work[jacVar[k]] += jac[k] * lambda[jacCon[k]];
  double norm = 0.0;
  for (int j = 0; j < n; ++j) {
    work[j] += lambda[m + j];
    norm = std::max(norm, std::fabs(work[j]));
  }
  return norm;
}

double getAppDualFeas(UM_context* ctx) {
  double* work = nullptr;
  // At least one double is requested, so a problem without variables does not ask for an empty
  // block.
  ulm_malloc_double(ctx, &work, static_cast<uint64_t>(std::max(ctx->n, 1)));
  const double norm = getDualFeas(ctx, ctx->n, ctx->m, ctx->app_nnzJ, ctx->jacIndexCons, ctx->jacIndexVars, ctx->jac,
                                  ctx->objGrad, ctx->lambda, nullptr, work);
  ulm_free_double(&work);
  return norm;
}

double getCompError(UM_context* ctx, int maximise, int n, int m, const double* lambda, const int* cBndTypes,
                    const double* cLo, const double* cUp, const int* xBndTypes, const double* xLo, const double* xUp,
                    const double* x, const double* c) {
  const Bounds b{ctx->bndrange};
  // Flipping the multipliers turns a maximisation into the minimisation form that itemCompError
  // expects.
  const double sign = maximise ? -1.0 : 1.0;
  double err = 0.0;
  for (int i = 0; i < m; ++i) {
    if (cBndTypes[i] == 4) continue;
    err = std::max(err, itemCompError(b, c[i], cLo[i], cUp[i], sign * lambda[i]));
  }
  for (int j = 0; j < n; ++j) {
    if (xBndTypes[j] == 4) continue;
    err = std::max(err, itemCompError(b, x[j], xLo[j], xUp[j], sign * lambda[m + j]));
  }
  return err;
}

double getAppCompErr(UM_context* ctx) {
  return getCompError(ctx, ctx->modelHdr.objGoal == 1 ? 1 : 0, ctx->n, ctx->m, ctx->lambda, ctx->cBndTypes,
                      ctx->cLoBnds, ctx->cUpBnds, ctx->xBndTypes, ctx->xLoBnds, ctx->xUpBnds, ctx->x, ctx->c);
}

double getOpterr(UM_context* ctx, int maximise, int n, int m, nnzint nnz, double* lambda, const double* jac,
                 const int* jacVar, const int* jacCon, const double* objGrad, const int* cBndTypes, const double* cLo,
                 const double* cUp, const int* xBndTypes, const double* xLo, const double* xUp, const double* x,
                 const double* c, double* work, double* dualErr, double* compErr) {
  if (n > 0) cdcopy_nnzint(ctx, n, objGrad, 1, work, 1);
  for (nnzint k = 0; k < nnz; ++k) {
    const int kind = cBndTypes[jacCon[k]];
    // Rows of kinds 5 and 6 are left out of this sum.
    if (kind == 5 || kind == 6) continue;
    work[jacVar[k]] += lambda[jacCon[k]] * jac[k];
  }
  // The interior-point side decides whether cone terms or added norm rows
  // exist in its current run.
  if ((ctx->eff.algorithm == opt::algorithm::Direct || ctx->eff.algorithm == opt::algorithm::Cg) &&
      ctx->barrierLink != nullptr)
    ctx->barrierLink->subtractConeTerms(ctx, n, m, lambda, work);

  // A maximisation reverses which multiplier sign belongs to which bound. From here on work must
  // hold the whole gradient apart from the bound multipliers, since the loop below fits those to
  // it.
  const double lowerSide = maximise ? 1.0 : -1.0;
  const double upperSide = -lowerSide;
  double dual = 0.0;
  for (int j = 0; j < n; ++j) {
    const double h = work[j];
    double lam = lambda[m + j];
    const double toLo = std::fabs(x[j] - xLo[j]);
    const double toUp = std::fabs(xUp[j] - x[j]);
    switch (xBndTypes[j]) {
      case 1:
        lam = absorbIntoBound(lowerSide, h, lam, toLo);
        break;
      case 2:
        lam = absorbIntoBound(upperSide, h, lam, toUp);
        break;
      case 3:
        if (toUp > toLo && lam <= 0.0)
          lam = absorbIntoBound(lowerSide, h, lam, toLo);
        else if (toLo > toUp && lam >= 0.0)
          lam = absorbIntoBound(upperSide, h, lam, toUp);
        break;
      default:
        break;
    }
    // The adjusted multiplier goes back to the caller's array, so a second call starts from the
    // values this one left.
    lambda[m + j] = lam;
    work[j] = lam + h;
    dual = std::max(dual, std::fabs(lam + h));
  }
  // This has to follow the loop: complementarity is then measured with the same adjusted
  // multipliers as the dual error, and a multiplier raised to absorb gradient far from its bound
  // is charged for it here.
  const double comp = getCompError(ctx, maximise, n, m, lambda, cBndTypes, cLo, cUp, xBndTypes, xLo, xUp, x, c);
  *dualErr = dual;
  *compErr = comp;
  return std::max(dual, comp);
}

void checkLambdaSign(UM_context* /*ctx*/, int m, const int* cBndTypes, const double* cLo, const double* cUp,
                     const double* c, int n, const int* xBndTypes, const double* xLo, const double* xUp,
                     const double* x, double* lambda) {
  // The projection knows only the minimisation signs, lower bound <= 0 and upper bound >= 0, and
  // takes no flag to reverse them.
  for (int i = 0; i < m; ++i) lambda[i] = projectSign(cBndTypes[i], c[i], cLo[i], cUp[i], lambda[i]);
  for (int j = 0; j < n; ++j) lambda[m + j] = projectSign(xBndTypes[j], x[j], xLo[j], xUp[j], lambda[m + j]);
}

int getNbViolatedDualsSigns(UM_context* ctx, int maximise, int n, int m, const double* lambda, const int* cBndTypes,
                            const double* cLo, const double* cUp, const int* xBndTypes, const double* xLo,
                            const double* xUp, const double* x, const double* c) {
  // The one tolerance serves both as the smallest multiplier that counts as wrong and as the
  // distance at which a range item is at its bound.
  const double f = ctx->feastol;
  const double sign = maximise ? -1.0 : 1.0;
  int count = 0;
  for (int i = 0; i < m; ++i) count += wrongSigns(cBndTypes[i], sign * lambda[i], f, c[i], cLo[i], cUp[i]);
  for (int j = 0; j < n; ++j) count += wrongSigns(xBndTypes[j], sign * lambda[m + j], f, x[j], xLo[j], xUp[j]);
  return count;
}

int getAppNbViolatedDualsSigns(UM_context* ctx) {
  return getNbViolatedDualsSigns(ctx, ctx->modelHdr.objGoal == 1 ? 1 : 0, ctx->n, ctx->m, ctx->lambda, ctx->cBndTypes,
                                 ctx->cLoBnds, ctx->cUpBnds, ctx->xBndTypes, ctx->xLoBnds, ctx->xUpBnds, ctx->x,
                                 ctx->c);
}

void storeBestSolution(UM_context* ctx, const double* x, const double* lambda, const double* c,
                       const double* objGrad, const double* jac, double feasErr, double optErr, double obj) {
  const nnzint n = ctx->n;
  const nnzint m = ctx->m;
  // The scalars are stored whatever arrays were given. An array passed as null keeps the copy of
  // an earlier point.
  ctx->run.bestObj = obj;
  copyIfGiven(ctx, n, x, ctx->bestX);
  copyIfGiven(ctx, m + n, lambda, ctx->bestLambda);
  copyIfGiven(ctx, m, c, ctx->bestC);
  copyIfGiven(ctx, n, objGrad, ctx->bestObjGrad);
  copyIfGiven(ctx, ctx->app_nnzJ, jac, ctx->bestJac);
  // The store belongs to one point only when the user's arrays it copied were
  // all evaluated at the x it keeps, with the objective handed in.
  ctx->run.bestAtOnePoint =
      x != nullptr && c == ctx->c && objGrad == ctx->objGrad && jac == ctx->jac && ulm_values_at(ctx, x) &&
      ulm_derivs_at(ctx, x) && std::fabs(obj - ctx->obj) <= 1e-14 * std::fmax(1.0, std::fabs(obj));
  ctx->run.bestFeasError = feasErr;
  ctx->run.bestOptError = optErr;
}

// Touches no array, so the caller vouches through atOnePoint that the stored arrays belong
// together.
void storeBestScalars(UM_context* ctx, double feasErr, double optErr, double obj, bool atOnePoint) {
  ctx->run.bestObj = obj;
  ctx->run.bestFeasError = feasErr;
  ctx->run.bestOptError = optErr;
  ctx->run.bestAtOnePoint = atOnePoint;
}

void restoreBestSolution(UM_context* ctx, double* feasErr, double* optErr, double* obj, double* x, double* lambda,
                         double* c, double* objGrad, double* jac) {
  const nnzint n = ctx->n;
  const nnzint m = ctx->m;
  *obj = ctx->run.bestObj;
  copyIfGiven(ctx, n, ctx->bestX, x);
  copyIfGiven(ctx, m + n, ctx->bestLambda, lambda);
  copyIfGiven(ctx, m, ctx->bestC, c);
  copyIfGiven(ctx, n, ctx->bestObjGrad, objGrad);
  copyIfGiven(ctx, ctx->app_nnzJ, ctx->bestJac, jac);
  // Restored into the user's arrays (every caller also puts *obj there):
  // they now hold the stored point's values.
  if (c == ctx->c) {
    // The record of where the user's values were evaluated must follow the copy; otherwise values
    // of the restored point would be taken for those of the point held before.
    if (ctx->run.bestAtOnePoint)
      ulm_note_values_at(ctx, ctx->bestX);
    else
      ulm_forget_values(ctx);
  }
  if (objGrad == ctx->objGrad || jac == ctx->jac) {
    // Gradient and Jacobian share one record, so it is set only if both were restored. If just one
    // was, the two arrays may belong to different points and the record is dropped.
    if (ctx->run.bestAtOnePoint && objGrad == ctx->objGrad && jac == ctx->jac)
      ulm_note_derivs_at(ctx, ctx->bestX);
    else
      ulm_forget_derivs(ctx);
  }
  *feasErr = ctx->run.bestFeasError;
  *optErr = ctx->run.bestOptError;
}
