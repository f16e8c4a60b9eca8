// Interior-point stop test.
#include "barrier/barrier_stoptest.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "core/alloc.h"
#include "core/numeric_constants.h"
#include "core/objective_sense.h"
#include "core/print.h"
#include "core/timers.h"
#include "linalg/measures.h"
#include "linalg/sparse_products.h"
#include "linalg/vector_kernels.h"
#include "presolve/presolve.h"
#include "presolve/user_stationarity.h"
#include "barrier/barrier_rules.h"
#include "barrier/cones.h"
#include "barrier/direct_step.h"

namespace {

constexpr double kEps = kMachineEpsilon;

// mu of a restoration stationary point that counts for an infeasibility
// claim, relative to the violation.
constexpr double kRestorationMuShare = 1e-2;

bool inRestoration(const BarrierState* bar) { return bar->barSwitchMode == 3; }
bool hasIneqOrCones(const BarrierState* bar) { return bar->barNumIneqSlacks + bar->socTotalDim > 0; }
bool gradientsExact(const UM_context* ctx) { return ctx->gradopt == opt::gradopt::Exact; }

// Largest |v_i| over [lo, hi).
void restoreBest(UM_context* ctx) {
  double feas = 0.0, opt = 0.0, obj = 0.0;
  restoreBestSolution(ctx, &feas, &opt, &obj, ctx->x, ctx->lambda, ctx->c, ctx->objGrad, ctx->jac);
  ctx->obj = obj;
}

void storeBest(UM_context* ctx, double objApp) {
  storeBestSolution(ctx, ctx->x, ctx->lambda, ctx->c, ctx->objGrad, ctx->jac, ctx->absFeasError, ctx->run.absOptError,
                    objApp);
}

// A point with an entry of 1e8 or more: iterates that ran out along a
// direction, where the rows' terms lose the digits of their bounds.
bool farOutPoint(int n, const double* x) { return x != nullptr && maxAbs(n, x) >= kFarOutEntry; }

// Doublings in a row of a direct step along a ray before the run says so.
constexpr int32_t kRayDoublings = 12;

// What the rows' values lose to rounding at the point: their terms reach
// |J| |x|, and each sum of them keeps about eps of that per term.
double rowRounding(const UM_context* ctx) {
  double jMax = 0.0;
  for (nnzint k = 0; k < ctx->pre_nnzJ; ++k) jMax = std::fmax(jMax, std::fabs(ctx->pre_jac[k]));
  return 100.0 * kMachineEpsilon * jMax * maxAbs(ctx->pre_n, ctx->pre_x);
}

// A stall or the iteration limit at an infeasible point whose objective
// ran past the range: no feasible point, or an unbounded model whose
// far-out iterates round past their rows; neither is known. So for a stall
// far out after the run met feasible iterates: the model has feasible
// points, and the violation is what the far-out steps and rows rounded to,
// no proof that the rows cannot be met; nor is a ray proven.
void claimNeitherFarOut(UM_context* ctx, const BarrierState* bar, bool feasible, double objApp) {
  if (feasible || ctx->isMipNodeSubproblem) return;
  const int rc = ctx->returnCode;
  const bool stall = rc == -201 || rc == -202;
  const bool pastRange = pastObjectiveRange(ctx, objApp);
  if (((stall || rc == -410) && pastRange) || (stall && bar->wasFeasible && farOutPoint(ctx->n, ctx->x)))
    ctx->returnCode = -301;
}

// Smallest scalar slack of the iterate (general inequalities and bounds).
double smallestSlack(const UM_context* ctx, const BarrierState* bar) {
  double s = DBL_MAX;
  const int ineqStart = bar->barNumX;
  for (int i = ineqStart; i < ineqStart + bar->barNumIneq; ++i) s = std::fmin(s, ctx->barX[i]);
  const int bndStart = ineqStart + bar->barNumIneq + bar->socTotalDim;
  for (int i = bndStart; i < bndStart + bar->barNumBndSlacks; ++i) s = std::fmin(s, ctx->barX[i]);
  return s;
}

// An objective whose terms cancel to below their rounding by more than the
// optimality tolerance says nothing about the point's quality: free variables
// that ran far along a line the rows and the objective do not see leave such
// a point, and it is no solution. So is one where the gradient of the
// quadratic terms rounds by more than the tolerance.
bool objectiveResolved(const UM_context* ctx, double optTol) {
  if (ctx->objGrad == nullptr || ctx->x == nullptr) return true;
  double terms = 0.0;
  for (int j = 0; j < ctx->n; ++j) terms += std::fabs(ctx->objGrad[j] * ctx->x[j]);
  return kEps * terms <= optTol * std::fmax(1.0, std::fabs(ctx->obj)) && presolveQuadGradRounding(ctx) <= optTol;
}

// Each product lambda_i J_ij of the dual residual is rounded: multipliers
// grown huge on dependent rows (a duplicated equality) cancel to a residual
// of nothing in rounding alone, which then proves nothing about the point.
bool multipliersResolved(const UM_context* ctx, double optTol) {
  if (ctx->pre_lambda == nullptr || ctx->pre_objGrad == nullptr) return true;
  std::vector<double> size(static_cast<size_t>(ctx->pre_n));
  for (int j = 0; j < ctx->pre_n; ++j) size[j] = std::fabs(ctx->pre_objGrad[j]);
  for (nnzint k = 0; k < ctx->pre_nnzJ; ++k) {
    const int i = ctx->pre_jacIndexCons[k];
    if (ctx->pre_cBndTypes[i] == 5 || ctx->pre_cBndTypes[i] == 6) continue;
    size[ctx->pre_jacIndexVars[k]] += std::fabs(ctx->pre_lambda[i] * ctx->pre_jac[k]);
  }
  double largest = 0.0;
  for (double v : size) largest = std::fmax(largest, v);
  return kEps * largest <= optTol;
}

// One item's share of f - L(x, lam): -lam (v - b) with b the bound lam
// belongs to (either of an equality or a fixed item). A share is signed, so
// that an item beyond its bound by its rounding takes back what its
// multiplier adds elsewhere (dependent rows carry huge multipliers of both
// signs whose shares cancel), and an equality met only within the
// feasibility tolerance shows what its violation moves the objective by. A
// multiplier of the wrong sign for its one bound gives nothing back.
double itemShare(int kind, double v, double lo, double up, double lam) {
  if (kind == 4) return -lam * (v - lo);
  const double d = itemBoundDistance(kind, v, lo, up, lam);
  const bool wrongSign = (kind == 1 && lam > 0.0) || (kind == 2 && lam < 0.0);
  return std::fabs(lam) * (wrongSign ? std::fabs(d) : d);
}

// A multiplier above the dual residual's size, in the scaled problem's
// units or the user's. A steep start gradient scales the objective down by
// 1e-8, and the scaled tolerance then passes over a user's multiplier of
// 0.5 on a bound 4e-6 away: the objective sits 2e-6 above the optimum and
// nothing counts it.
bool aboveResidualSize(const UM_context* ctx, double lam, double optTol) {
  return std::fabs(lam) > optTol || std::fabs(lam) * std::fabs(presolveObjPreToApp(ctx, 1.0)) > ctx->opttol;
}

// Each item's complementarity within the tolerance still lets thousands of
// items together hold the objective above the optimum by far more. At a
// stationary point f - L(x, lam), the summed complementarity, is to first
// order how far the objective lies from its value at a point that meets
// every item's bound: on a convex problem a bound on the distance to the
// optimum. It is taken in the user's units (the scaled objective's
// multipliers carry its factor). A multiplier within the optimality
// tolerance is the dual residual's size, not a bound's share of the
// gradient, and counts for nothing, as in the items' own test.
double userGap(const UM_context* ctx, const BarrierState* bar, double optTol) {
  if (ctx->pre_lambda == nullptr || bar->barNumSlacks == 0) return 0.0;
  double sum = 0.0;
  auto item = [&](int kind, double v, double lo, double up, double lam) {
    if (aboveResidualSize(ctx, lam, optTol)) sum += itemShare(kind, v, lo, up, lam);
  };
  for (int i = 0; i < ctx->pre_m; ++i)
    item(ctx->pre_cBndTypes[i], ctx->pre_c[i], ctx->pre_cLoBnds[i], ctx->pre_cUpBnds[i], ctx->pre_lambda[i]);
  for (int j = 0; j < ctx->pre_n; ++j)
    item(ctx->pre_xBndTypes[j], ctx->barX[j], ctx->pre_xLoBnds[j], ctx->pre_xUpBnds[j],
         ctx->pre_lambda[ctx->pre_m + j]);
  return std::fabs(sum) * std::fabs(presolveObjPreToApp(ctx, 1.0));
}

double gapTolerance(const UM_context* ctx, double objApp) { return ctx->opttol * std::fmax(1.0, std::fabs(objApp)); }

// The Lagrangian gradient in the user's units against the user's gradient:
// the scaled problem's residual meets its tolerance in units whose factor,
// taken from the start point's gradient, may be far below one, and then
// stands for that much more at a point whose gradient is small. Its ratio
// to opttol max(1, |grad f|), or opttolabs if smaller (1 or less: met).
// LPs, cones and complementarity terms have their own measures.
// Its second value is the residual's ratio to opttol max(1, |grad f|,
// |f| / max(1, |x|)): how near optimal a held point is on the objective's
// own scale, its value per unit of x (far out along a ray |f| grows with x
// while the residual stays). Its third is the largest residual over a
// tenth of max(1, the sizes of its own variable's terms): above 1 the terms
// of that variable cancel by less than a digit, and it is plainly
// unbalanced, whatever the other gradients (a steep square's gradient
// scales its own variable, not the unit slope of another that nothing
// balances).
struct StationarityExcess {
  double toTolerance = 0.0;
  double toObjective = 0.0;
  double unbalanced = 0.0;
};
StationarityExcess userStationarityExcess(const UM_context* ctx, double objApp) {
  if (ctx->pclass.isLP || ctx->run.numCones > 0 || ctx->pre_numCompCons > 0 || ctx->objGrad == nullptr) return {};
  for (int i = 0; i < ctx->pre_m; ++i)
    if (ctx->pre_cBndTypes[i] == 5 || ctx->pre_cBndTypes[i] == 6) return {};
  const UserStationarity st = presolveUserStationarity(ctx, ctx->barX);
  const double grad = std::fmax(1.0, maxAbs(ctx->n, ctx->objGrad));
  const double size = ctx->x != nullptr ? std::fmax(1.0, maxAbs(ctx->n, ctx->x)) : 1.0;
  return {st.residual / std::fmin(ctx->opttol * grad, ctx->opttolabs),
          st.residual / (ctx->opttol * std::fmax(grad, std::fabs(objApp) / size)),
          userResidualToOwnTerms(st, 1.0) / kUnbalancedShare};
}

// Each item's complementarity is tested on the scaled problem, whose
// objective factor comes from the start point's gradient. Where that
// gradient is far above those near the answer (a factor of 1e-3 from a
// start objective of 1e5), an item's product of multiplier and distance,
// by which the objective still lies above its value with the item at its
// bound, stands for a thousand times more in the user's units than the
// tolerance it met. The returned point must meet the tolerance in the
// user's units, relative to the user's objective. A multiplier within the
// optimality tolerance is the dual residual's size, not a bound's share of
// the gradient, and counts for nothing; so does the distance of an item
// beyond its bound, a violation the feasibility test bounds. Cone and
// complementarity terms have their own measures.
bool userCompResolved(const UM_context* ctx, double objApp, double optTol) {
  if (ctx->run.numCones > 0 || ctx->pre_numCompCons > 0 || ctx->pre_lambda == nullptr) return true;
  double largest = 0.0;
  auto item = [&](int kind, double v, double lo, double up, double lam) {
    if (aboveResidualSize(ctx, lam, optTol))
      largest = std::fmax(largest, std::fabs(lam) * itemBoundDistance(kind, v, lo, up, lam));
  };
  for (int i = 0; i < ctx->pre_m; ++i)
    item(ctx->pre_cBndTypes[i], ctx->pre_c[i], ctx->pre_cLoBnds[i], ctx->pre_cUpBnds[i], ctx->pre_lambda[i]);
  for (int j = 0; j < ctx->pre_n; ++j)
    item(ctx->pre_xBndTypes[j], ctx->barX[j], ctx->pre_xLoBnds[j], ctx->pre_xUpBnds[j],
         ctx->pre_lambda[ctx->pre_m + j]);
  return largest * std::fabs(presolveObjPreToApp(ctx, 1.0)) <= ctx->opttol * std::fmax(1.0, std::fabs(objApp));
}

// The optimality error of the presolved, scaled problem in the user's units
// and against the user's costs. Presolve's substitutions may build gradients
// far larger than any cost of the user's (1e5 from costs of 1), and the
// objective factor that brings them down to 100 then lets the scaled
// problem's error stand for that much more in the user's units. Only an
// LP's costs are a fixed scale; elsewhere the gradient at the point is none.
bool userOptResolved(const UM_context* ctx) {
  if (!ctx->pclass.isLP || ctx->objGrad == nullptr) return true;
  const double costScale = std::fmax(1.0, maxAbs(ctx->n, ctx->objGrad));
  const double err = ctx->run.absOptError * std::fabs(presolveObjPreToApp(ctx, 1.0));
  return err <= std::fmin(ctx->opttol * costScale, ctx->opttolabs);
}

// A multiplier is a bound's share of the gradient only where its item lies
// at that bound. The least-squares estimate may lay the part of the gradient
// the point has not yet zeroed on items far from their bounds (1e-6 on a
// bound 3 away): the point then looks stationary when it is not, and the user
// reads the multiplier as a sensitivity. An item whose product |lam| d, in
// the user's units, exceeds opttol max(1, |grad f|) max(1, |bound|, |value|)
// (the stationarity test's scale times the item's own) loses its multiplier,
// so that what it held is left in the dual residual, for the stationarity
// tests to judge. Multipliers within that stationarity tolerance and items
// within the feasibility tolerance of their bound, relative to their size,
// are left alone.
void releaseInactiveMultipliers(UM_context* ctx, double feasTol) {
  if (ctx->run.numCones > 0 || ctx->pre_numCompCons > 0 || ctx->pre_lambda == nullptr || ctx->objGrad == nullptr)
    return;
  const bool scaled = ctx->scale != opt::scale::No && ctx->pre_cScaleFactors != nullptr;
  const double toUser = std::fabs(presolveObjPreToApp(ctx, 1.0));
  const double tol = ctx->opttol * std::fmax(1.0, maxAbs(ctx->n, ctx->objGrad));
  // unit: the user's size of one presolved unit of the item; userBound: a
  // presolved value or bound in the user's units.
  auto release = [&](int kind, double v, double lo, double up, double& lam, double unit, auto userBound) {
    if (!(kind == 1 && lam < 0.0) && !(kind == 2 && lam > 0.0) && kind != 3) return;
    if (std::fabs(lam) * toUser / unit <= tol) return;
    const double d = itemBoundDistance(kind, v, lo, up, lam);
    if (d <= feasTol * std::fmax(1.0, std::fabs(v))) return;
    const double b = (kind == 1 || (kind == 3 && lam < 0.0)) ? lo : up;
    const double size = std::fmax(1.0, std::fmax(std::fabs(userBound(b)), std::fabs(userBound(v))));
    if (std::fabs(lam) * d * toUser > tol * size) lam = 0.0;
  };
  for (int i = 0; i < ctx->pre_m; ++i) {
    const double f = scaled ? std::fabs(ctx->pre_cScaleFactors[i]) : 1.0;
    release(ctx->pre_cBndTypes[i], ctx->pre_c[i], ctx->pre_cLoBnds[i], ctx->pre_cUpBnds[i], ctx->pre_lambda[i],
            f > 0.0 ? 1.0 / f : 1.0, [&](double b) { return f > 0.0 ? b / f : b; });
  }
  const bool xScaled = scaled && ctx->pre_xScaleFactors != nullptr;
  for (int j = 0; j < ctx->pre_n; ++j) {
    const double f = xScaled && ctx->pre_xScaleFactors[j] != 0.0 ? ctx->pre_xScaleFactors[j] : 1.0;
    const double c = xScaled && ctx->pre_xScaleCenters != nullptr ? ctx->pre_xScaleCenters[j] : 0.0;
    release(ctx->pre_xBndTypes[j], ctx->barX[j], ctx->pre_xLoBnds[j], ctx->pre_xUpBnds[j],
            ctx->pre_lambda[ctx->pre_m + j], std::fabs(f), [&](double b) { return b * f + c; });
  }
}

// Items whose gradients are parallel, the bounds of a variable and the rows
// that hold it alone (the two rows of a split ranged one among them), share
// one multiplier: only the sum of their shares of the gradient is fixed.
// Where such items hold a variable from both sides (a bound and a singleton
// row at the same value) the least-squares estimate splits that sum into
// shares of opposite sign grown to mu over the tiny slacks, and each share
// then looks far from complementary though the sum is not. The sum goes to
// the item it has the sign for that lies nearest its bound; the others get
// none, and the dual residual stays as it was.
struct ParallelItem {
  int index;    // in pre_lambda
  double coef;  // the item's gradient over the group's direction
  int kind;
  double v, lo, up;
};

bool mergeParallelGroup(UM_context* ctx, const std::vector<ParallelItem>& items) {
  if (items.size() < 2) return false;
  double total = 0.0;
  for (const ParallelItem& it : items) total += it.coef * ctx->pre_lambda[it.index];
  int best = -1;
  double bestDist = DBL_MAX;
  for (int k = 0; k < static_cast<int>(items.size()); ++k) {
    const ParallelItem& it = items[k];
    const double lam = total / it.coef;
    const bool fits = (it.kind == 1 && lam <= 0.0) || (it.kind == 2 && lam >= 0.0) || it.kind == 3 || it.kind == 4;
    if (!fits) continue;
    const double d = std::fmax(0.0, itemBoundDistance(it.kind, it.v, it.lo, it.up, lam)) / std::fabs(it.coef);
    if (d < bestDist) {
      bestDist = d;
      best = k;
    }
  }
  if (best < 0) return false;
  bool changed = false;
  for (int k = 0; k < static_cast<int>(items.size()); ++k) {
    const double lam = k == best ? total / items[k].coef : 0.0;
    changed = changed || lam != ctx->pre_lambda[items[k].index];
    ctx->pre_lambda[items[k].index] = lam;
  }
  return changed;
}

// Returns whether any multiplier changed.
bool mergeParallelMultipliers(UM_context* ctx) {
  if (ctx->run.numCones > 0 || ctx->pre_numCompCons > 0 || ctx->pre_lambda == nullptr || ctx->pre_jac == nullptr)
    return false;
  const int m = ctx->pre_m, n = ctx->pre_n;
  // The one variable of each row and its coefficient; -2 for a row of several.
  std::vector<int> var(static_cast<size_t>(m), -1);
  std::vector<double> coef(static_cast<size_t>(m), 0.0);
  for (nnzint k = 0; k < ctx->pre_nnzJ; ++k) {
    const int i = ctx->pre_jacIndexCons[k], j = ctx->pre_jacIndexVars[k];
    if (ctx->pre_jac[k] == 0.0 || var[i] == -2) continue;
    if (var[i] == -1 || var[i] == j) {
      var[i] = j;
      coef[i] += ctx->pre_jac[k];
    } else {
      var[i] = -2;
    }
  }
  auto rowItem = [&](int i, double a) {
    return ParallelItem{i, a, ctx->pre_cBndTypes[i], ctx->pre_c[i], ctx->pre_cLoBnds[i], ctx->pre_cUpBnds[i]};
  };
  auto usable = [&](int i) { return ctx->pre_cBndTypes[i] >= 1 && ctx->pre_cBndTypes[i] <= 4; };
  std::vector<std::vector<int>> rowsOf(static_cast<size_t>(n));
  for (int i = 0; i < m; ++i)
    if (var[i] >= 0 && coef[i] != 0.0 && usable(i)) rowsOf[var[i]].push_back(i);
  bool changed = false;
  std::vector<ParallelItem> items;
  for (int j = 0; j < n; ++j) {
    if (rowsOf[j].empty()) continue;
    items.clear();
    const int kind = ctx->pre_xBndTypes[j];
    if (kind >= 1 && kind <= 4)
      items.push_back(ParallelItem{m + j, 1.0, kind, ctx->barX[j], ctx->pre_xLoBnds[j], ctx->pre_xUpBnds[j]});
    for (int i : rowsOf[j]) items.push_back(rowItem(i, coef[i]));
    changed = mergeParallelGroup(ctx, items) || changed;
  }
  return changed;
}

// Iterations a point that meets every test but those in the user's units
// (summed complementarity, stationarity) is kept as the answer while the run
// looks for a better one; a new best must cut its excess over them by a
// tenth.
constexpr int kGapStallIters = 10;
constexpr double kGapProgress = 0.9;

}  // namespace

double getBarCompErr(UM_context* ctx, const double* x, const double* y, const double* r, double mu) {
  BarrierState* bar = barrierState(ctx);
  if (bar->barNumIneqSlacks == 0 && bar->socTotalDim == 0) return 0.0;
  const int nX = bar->barNumX;
  const int ineqRow = bar->barNumEq;  // duals of the general inequalities follow the equalities
  const int bndRow = bar->barNumSlacks - bar->barNumBndSlacks;
  const int bndSlack = nX + bar->barNumIneq + bar->socTotalDim;
  double b = 0.0;
  for (int i = 0; i < bar->barNumIneq; ++i) b = std::fmax(b, std::fabs(r[nX + i]));
  for (int i = 0; i < bar->barNumBndSlacks; ++i) b = std::fmax(b, std::fabs(r[bndSlack + i]));
  double err = b;
  if (bar->mu <= 0.001) {
    double d = 0.0;
    auto term = [&](double yi, double si) { d = std::fmax(d, std::fmax(0.0, std::fmin(yi * si, std::fmin(yi, si)) - mu)); };
    for (int i = 0; i < bar->barNumIneq; ++i) term(y[ineqRow + i], x[nX + i]);
    for (int i = 0; i < bar->barNumBndSlacks; ++i) term(y[bndRow + i], x[bndSlack + i]);
    err = std::fmin(d, b);
  }
  if (bar->socTotalDim > 0) updateSOConeCompErrBarr(ctx, y, x, &err, mu);
  return err;
}

void nlpGlobalize(UM_context* ctx) {
  BarrierState* bar = barrierState(ctx);
  if (ctx->bar_globalize == opt::bar_globalize::Kkt) {
    double mn = 0.0, mx = 0.0, avg = 0.0;
    const double gap = getDualityGap(ctx, 0, &mn, &mx, &avg);
    const double a = ctx->absFeasError / ctx->run.feasErrorScale;
    const double b = bar->dualFeasErr / ctx->run.optErrorScale;
    const double c = gap / ctx->run.optErrorScale;
    const double m = a * a + b * b + c * c;
    double* h = bar->barKKTHistory;
    if (ctx->stats.numMinorIters == 0) {
      h[0] = m;
      return;
    }
    double largest = -DBL_MAX;
    const int k = ctx->stats.numIters < 10 ? ctx->stats.numIters : 10;
    for (int i = 0; i < k; ++i) largest = std::fmax(largest, h[i]);
    if (ctx->stats.numIters > 9 && m > 0.9999 * largest) {
      bar->barGlobalizeActive = 1;
      bar->barGlobalizeCount += 1;
    } else {
      for (int i = 9; i > 0; --i) h[i] = h[i - 1];
      h[0] = m;
      bar->barGlobalizeActive = 0;
      bar->barGlobalizeCount = 0;
    }
    return;
  }
  if (ctx->bar_globalize != opt::bar_globalize::Filter || bar->barFilterCap <= 0) return;
  // Restoration minimises its own objective (the penalty sum and the
  // proximal term) under its relaxed rows, not the user's objective: the
  // filter judges its progress by that pair.
  const bool restoration = inRestoration(bar);
  const double f = restoration ? bar->barObjNoBarrier : bar->objIter;
  const double h = restoration ? bar->barPrimErr : ctx->absFeasError;
  double* fObj = bar->barFilterObj;
  double* fFeas = bar->barFilterFeas;
  const double margin =
      1e-5 * std::fmin(1.0, std::fmax(h / ctx->run.feasErrorScale, ctx->run.absOptError / ctx->run.optErrorScale));
  if (ctx->stats.numMinorIters == 0 ||
      (ctx->stats.numMinorIters == 1 && ctx->eff.bar_initpt == opt::bar_initpt::Convex)) {
    fObj[0] = f;
    fFeas[0] = h;
    bar->barFilterSize = 1;
    bar->barFilterRejects = 0;
    return;
  }
  bool acceptable = true;
  bool add = true;
  int kept = 0;
  for (int k = 0; k < bar->barFilterSize; ++k) {
    const double fk = fObj[k], hk = fFeas[k];
    if (!(h <= hk - margin || f <= fk - margin)) acceptable = false;
    const bool betterObj = f < fk || f <= fk - margin;
    const bool betterFeas = h < hk || h <= hk - margin;
    if (!(h <= hk - margin || betterObj || h < hk)) add = false;
    if (betterObj && betterFeas) continue;  // dominated entry leaves
    fObj[kept] = fk;
    fFeas[kept] = hk;
    ++kept;
  }
  bar->barFilterSize = kept;
  if (add) {
    if (kept >= bar->barFilterCap) {
      fObj[0] = f;
      fFeas[0] = h;
      bar->barFilterSize = 1;
    } else {
      fObj[kept] = f;
      fFeas[kept] = h;
      bar->barFilterSize = kept + 1;
    }
  }
  if (acceptable) {
    bar->barFilterRejects = 0;
    bar->barGlobalizeActive = 0;
    bar->barGlobalizeCount = 0;
    return;
  }
  bar->barFilterRejects += 1;
  if (bar->barGlobalizeActive) {
    bar->barGlobalizeCount += 1;
    return;
  }
  const int limit = (ctx->pclass.convexity == 1 && ctx->eff.algorithm == opt::algorithm::Direct) ? 10 : 5;
  if (bar->barFilterRejects > limit) {
    bar->barGlobalizeCount += 1;
    bar->barGlobalizeActive = 1;
    if (bar->socTotalDim > 0) ctx->eff.bar_murule = opt::bar_murule::Monotone;
  } else {
    bar->barGlobalizeCount = 0;
  }
}

namespace {

// Feasibility of the point as posed and as presolved.
void measureFeasibility(UM_context* ctx, BarrierState* bar, bool restoration, bool presolved) {
  if (bar->barNumSlacks == 0) {
    bar->barPrimErr = 0.0;
    ctx->absFeasError = 0.0;
    bar->preFeasError = 0.0;
  } else {
    double ve = 0.0, ce = 0.0;
    bar->barPrimErr = maxAbs(bar->barNumSlacks, bar->barConsResid);
    ctx->absFeasError = getFeaserr(ctx, ctx->n, ctx->m, ctx->x, ctx->xLoBnds, ctx->xUpBnds, ctx->c, ctx->cLoBnds,
                                   ctx->cUpBnds, &ve, &ce);
    bar->preFeasError = presolved ? getFeaserr(ctx, ctx->pre_n, ctx->pre_m, ctx->barX, ctx->pre_xLoBnds,
                                               ctx->pre_xUpBnds, ctx->pre_c, ctx->pre_cLoBnds, ctx->pre_cUpBnds,
                                               &ve, &ce)
                                  : ctx->absFeasError;
    if (ctx->pre_numCompCons > 0) {
      const double v = mpecFeasError(ctx, ctx->barX);
      bar->mpecFeasErr = v;
      bar->barFeasErrNoMpec = ctx->absFeasError;
      ctx->absFeasError = std::fmax(ctx->absFeasError, v);
      bar->preFeasError = presolved ? std::fmax(bar->preFeasError, v) : ctx->absFeasError;
    }
  }
  if (!restoration) ctx->run.bestFeasError = std::fmin(ctx->run.bestFeasError, ctx->absFeasError);
}

void measureOptimality(UM_context* ctx, BarrierState* bar) {
  if (bar->barNumSlacks == 0) {
    const double g = maxAbs(ctx->pre_n, bar->barObjGrad);
    bar->barDualFeasErr = g;
    bar->dualFeasErr = g;
    bar->barDualErr = g;
    ctx->run.absOptError = g;
    bar->barCompErr = 0.0;
    bar->compErr = 0.0;
    bar->compSum = 0.0;
  } else {
    barrierStopSlackErrors(ctx);
  }
  if (ctx->stats.numMinorIters == 0) bar->barDualFeas0 = bar->dualFeasErr;
}

struct SubproblemErrors {
  bool primalOK;
  bool dualOK;
};

// Barrier subproblem test: whether mu may fall.
SubproblemErrors testBarrierSubproblem(UM_context* ctx, BarrierState* bar, bool restoration, bool failed) {
  double dualScale = std::fmax(ctx->run.optErrorScale, maxAbs(bar->barNumX, bar->barObjGrad));
  if (bar->barNumSlacks > 0 && ctx->eff.bar_murule != opt::bar_murule::Monotone)
    dualScale = std::fmax(dualScale, std::fmin(maxAbs(bar->barNumSlacks, bar->barLambda), 1e6));
  bar->barDualScale = dualScale;
  const bool primalOK = ctx->run.feasErrorScale * bar->barSubTol >= bar->barPrimErr;
  const bool dualOK = dualScale * bar->barSubTol >= bar->barDualErr;
  bool forced = bar->barNumMuResets >= 2 || (bar->barNearOptimal && bar->ftolTinyCount >= 3);
  if (!forced && bar->barNumIneqSlacks > 0 && restoration && primalOK && bar->barNumStepsAccepted >= 100 &&
      bar->mu > 1e-8) {
    forced = true;
    if (bar->barMuMin >= bar->mu) bar->barMuMin = 0.1 * bar->mu;
  }
  if (bar->barProxTermOn && restoration && !failed && bar->barWatchdogState == 0 && !primalOK &&
      bar->barRestorationIters >= 100) {
    bar->barProxTermOn = 0;
    bar->barMuDecreaseOK = 1;
  } else if (!failed && bar->barWatchdogState == 0) {
    const bool monotoneLike = ctx->eff.bar_murule == opt::bar_murule::Monotone ||
                              (bar->barGlobalizeActive && bar->barGlobalizeCount > 1);
    if (monotoneLike && ((primalOK && dualOK) || forced) && bar->mu > bar->barMuMin) bar->barMuDecreaseOK = 1;
  }
  return {primalOK, dualOK};
}

// Objective history, newest first.
void pushObjectiveHistory(const UM_context* ctx, BarrierState* bar) {
  if (ctx->stats.numIters > 100)
    bar->objHistoryMax = maxAbs(100, bar->objHistory);
  else
    bar->objHistoryMax = -DBL_MAX;
  for (int i = 99; i > 0; --i) bar->objHistory[i] = bar->objHistory[i - 1];
  bar->objHistory[0] = bar->objIter;
}

bool notePointFeasibility(UM_context* ctx, BarrierState* bar) {
  bar->prevPointFeasible = ctx->curPointFeasible;
  ctx->curPointFeasible = isFeasible(ctx, ctx->n, ctx->m, ctx->x, ctx->xLoBnds, ctx->xUpBnds, ctx->absFeasError,
                                     bar->barFeasTol, ctx->c, ctx->cLoBnds, ctx->cUpBnds);
  const bool feasible = ctx->curPointFeasible != 0;
  if (feasible) {
    bar->feasibleCount += 1;
    bar->wasFeasible = 1;
    if (ctx->eff.bar_feasible == opt::bar_feasible::Unnamed4) bar->barSwitchingOn = 0;
  } else {
    bar->feasibleCount = 0;
  }
  return feasible;
}

void noteKKTError(UM_context* ctx, BarrierState* bar, SubproblemErrors sub, bool feasible, bool restoration) {
  if (bar->barSubTol >= 1e-8)
    bar->barSlackFloor = 5e-16;
  else if (sub.primalOK && sub.dualOK && !feasible && bar->barSlackFloor == 5e-16 && smallestSlack(ctx, bar) <= 5e-16)
    bar->barSlackFloor = 1e-20;

  // A problem without objective is optimal as soon as it is feasible.
  if (ctx->modelHdr.objType == -1 && feasible && !ctx->pclass.isQP && !ctx->isMipNodeSubproblem) {
    for (int i = 0; i < ctx->pre_m + ctx->pre_n; ++i) ctx->pre_lambda[i] = 0.0;
    ctx->run.absOptError = 0.0;
    bar->dualFeasErr = 0.0;
    bar->compErr = 0.0;
    bar->compSum = 0.0;
  }

  if (ctx->stats.numIters > 0) bar->barKKTErrorPrev = bar->barKKTError;
  bar->barKKTError = std::fmax(ctx->absFeasError, ctx->run.absOptError);

  if (!restoration && ctx->run.absOptError < 1e-3 &&
      (ctx->absFeasError < 1e-6 || (feasible && ctx->absFeasError < 1e-3)))
    bar->barNearOptimal = 1;
}

// A feasible point against every test, those in the user's units last.
// Returns whether it became the held answer.
bool testFeasiblePoint(UM_context* ctx, BarrierState* bar, double feasTol, double optTol, bool restoration,
                       bool presolved, double objApp) {
  bool heldNow = false;
  // CG steps take their multipliers from the least-squares estimate; direct
  // steps keep the iterate's, whose products follow mu. The released
  // multipliers are the answer's only if the point passes with them; a
  // point held or passed over keeps the estimate it had. So does one that
  // passes only with the shares of parallel items merged: the merged
  // multipliers end a run, but hold no point for the stall rule.
  std::vector<double> estimate;
  if (ctx->eff.algorithm == opt::algorithm::Cg && ctx->run.absOptError <= optTol && !restoration &&
      bar->barNumSlacks > 0) {
    estimate.assign(ctx->pre_lambda, ctx->pre_lambda + ctx->pre_m + ctx->pre_n);
    releaseInactiveMultipliers(ctx, feasTol);
  }
  auto testsMet = [&] {
    return (bar->preFeasError <= feasTol || !presolved) && ctx->run.absOptError <= optTol && !restoration &&
           objectiveResolved(ctx, optTol) && userOptResolved(ctx) && multipliersResolved(ctx, optTol) &&
           presolveUserStationary(ctx, ctx->barX, objApp) && userCompResolved(ctx, objApp, optTol);
  };
  // The excess over the user-unit tests, and the held point's band: its
  // gap and stationarity on the objective's scale, or past the band when a
  // variable is plainly unbalanced.
  double band = 0.0;
  auto excessOver = [&] {
    const StationarityExcess st = userStationarityExcess(ctx, objApp);
    const double gap = userGap(ctx, bar, optTol) / gapTolerance(ctx, objApp);
    band = st.unbalanced > 1.0 ? DBL_MAX : std::fmax(gap, st.toObjective);
    return std::fmax(gap, st.toTolerance);
  };
  bool errorsMet = testsMet();
  double excess = errorsMet ? excessOver() : 0.0;
  if (!(errorsMet && excess <= 1.0) && !estimate.empty()) {
    std::copy(estimate.begin(), estimate.end(), ctx->pre_lambda);
    if (mergeParallelMultipliers(ctx)) {
      releaseInactiveMultipliers(ctx, feasTol);
      const double unmerged = band;
      const double merged = testsMet() ? excessOver() : DBL_MAX;
      if (merged <= 1.0) {
        errorsMet = true;
        excess = merged;
      } else {
        std::copy(estimate.begin(), estimate.end(), ctx->pre_lambda);
        band = unmerged;
      }
    }
  }
  if (errorsMet && excess <= 1.0) {
    bar->solveConverged = 1;
  } else if (errorsMet) {
    if (!bar->gapHeld || excess < kGapProgress * bar->gapHeldValue) {
      bar->gapHeld = 1;
      bar->gapHeldValue = excess;
      bar->gapHeldBand = band;
      bar->gapHeldIter = ctx->stats.numIters;
      heldNow = true;
      const int len = ctx->pre_m + ctx->pre_n;
      if (bar->gapHeldLambda == nullptr) ulm_malloc_double(ctx, &bar->gapHeldLambda, static_cast<uint64_t>(len));
      for (int i = 0; i < len; ++i) bar->gapHeldLambda[i] = ctx->pre_lambda[i];
    }
  }
  if (!bar->solveConverged && std::fabs(ctx->fstopval) < ctx->objrange &&
      (ctx->modelHdr.objGoal == 1 ? objApp >= ctx->fstopval : objApp <= ctx->fstopval)) {
    bar->solveConverged = 1;
    ctx->fstopvalReached = 1;
  }
  return heldNow;
}

// Best point.
void keepBestPoint(UM_context* ctx, BarrierState* bar, bool heldNow, double objApp) {
  const bool converged = bar->solveConverged != 0;
  if (bar->barNumRefinements == 0) {
    const bool worse = ctx->run.absOptError > bar->prevOptError;
    if (!converged && (bar->barRecomputeMultipliers || (ctx->stats.numIters > 0 && bar->barNumStepsTried == 0)) &&
        worse)
      restoreBest(ctx);
    else if (converged || heldNow || !bar->gapHeld)
      storeBest(ctx, objApp);
  } else if (converged && bar->barKKTError <= bar->barKKTErrorPrev) {
    storeBest(ctx, objApp);
  } else if (ctx->isQpSubproblem) {
    bar->solveConverged = 1;
    storeBest(ctx, objApp);
  } else {
    if (ctx->debug == opt::debug::Problem) ulm_printf(ctx, "Restore Solution...\n");
    restoreBest(ctx);
    if (ctx->presolveRec != nullptr) presolveTransform(ctx, static_cast<UMPresolve*>(ctx->presolveRec));
    bar->objIter = ctx->pre_obj;
    for (int j = 0; j < ctx->pre_n; ++j) ctx->barX[j] = ctx->pre_x[j];
    bar->barStepLengthX = 0.0;
    bar->solveConverged = 1;
    // The stored objective is that of the restored point.
    storeBest(ctx, presolveObjPreToApp(ctx, bar->objIter));
  }
}

// Flags for the main loop.
void setLoopFlags(UM_context* ctx, BarrierState* bar, bool failed) {
  if (bar->solveConverged) {
    bar->gapHeld = 0;  // the answer is this point
    bar->barMuDecreaseOK = 1;
    bar->barMuUpdateDue = 1;
    ctx->returnCode = 0;
  } else {
    const bool nonMonotoneFree = ctx->eff.bar_murule != opt::bar_murule::Monotone &&
                                 !(bar->barGlobalizeActive && bar->barGlobalizeCount > 1);
    bar->barMuUpdateDue = (!failed && ctx->stats.numMinorIters > 0 && hasIneqOrCones(bar) &&
                           bar->barWatchdogState == 0 && (bar->barMuDecreaseOK || nonMonotoneFree))
                              ? 1
                              : 0;
  }
  if (bar->barShiftPending) {
    if (ctx->stats.numIters == 0 || bar->barRestartRequested) {
      if (bar->barMuDecreaseOK)
        bar->barShiftPending = 0;
      else
        bar->barMuUpdateDue = 0;
    } else {
      bar->barMuUpdateDue = 1;
    }
  }
}

}  // namespace

void testconvergenceBar(UM_context* ctx, double feasTol, double optTol) {
  BarrierState* bar = barrierState(ctx);
  const bool restoration = inRestoration(bar);
  const bool presolved = ctx->presolveDone != 0;

  bar->prevFeasError = ctx->absFeasError;
  bar->prevOptError = ctx->run.absOptError;
  bar->barRestDualErr = DBL_MAX;
  bar->barRestPrimErr = DBL_MAX;
  bar->barMuDecreaseOK = 0;

  measureFeasibility(ctx, bar, restoration, presolved);
  measureOptimality(ctx, bar);

  if (ctx->bar_globalize != opt::bar_globalize::None && ctx->eff.bar_murule != opt::bar_murule::Monotone &&
      hasIneqOrCones(bar) && bar->barWatchdogState == 0)
    nlpGlobalize(ctx);

  const bool failed = bar->barIterResult == 3;
  const SubproblemErrors sub = testBarrierSubproblem(ctx, bar, restoration, failed);
  pushObjectiveHistory(ctx, bar);
  const bool feasible = notePointFeasibility(ctx, bar);
  noteKKTError(ctx, bar, sub, feasible, restoration);

  const double objApp = presolveObjPreToApp(ctx, bar->objIter);
  // A point that meets every test but those in the user's units becomes the
  // answer held while the run goes on, and stays it unless a later point
  // cuts its excess.
  const bool heldNow = feasible && testFeasiblePoint(ctx, bar, feasTol, optTol, restoration, presolved, objApp);

  keepBestPoint(ctx, bar, heldNow, objApp);
  setLoopFlags(ctx, bar, failed);
}

namespace {

// Error scales and the feasibility tolerance of this iteration; returns
// the optimality tolerance.
double setErrorScales(UM_context* ctx, BarrierState* bar) {
  ctx->run.feasErrorScale = std::fmax(1.0, bar->barFeasScaleBase);
  if (bar->barNumSlacks > 0)
    ctx->run.optErrorScale = std::fmax(1.0, bar->barOptScaleBase);
  else
    ctx->run.optErrorScale = std::fmax(1.0, std::fmin(std::fabs(bar->objIter), bar->barOptScaleCap));
  bar->barFeasTol = std::fmin(ctx->run.feasErrorScale * ctx->feastol, ctx->feastolabs);
  return std::fmin(ctx->run.optErrorScale * ctx->opttol, ctx->opttolabs);
}

void measureInfeasibilityStall(UM_context* ctx, BarrierState* bar, bool feasible) {
  std::vector<double> jtc(ctx->barNumPrimal, 0.0);
  multiplyATv(ctx, 0, ctx->barNumPrimal, bar->barNumSlacks, bar->barNnzJ, bar->barJacVals, bar->barJacRowIdx,
              bar->barJacVarIdx, bar->barConsResid, jtc.data());
  double s = 0.0;
  for (double v : jtc) s += v * v;
  bar->barInfeasGrad = std::sqrt(s);
  // Row weights are not kept yet: every row counts with weight 0.
  bar->barInfeasRes = maxAbs(bar->barNumSlacks, bar->barConsResid);
  if (ctx->infeastol * ctx->absFeasError >= std::fabs(ctx->absFeasError - bar->prevFeasError) && !feasible &&
      !bar->prevPointFeasible)
    bar->infeasCount += 1;
  else
    bar->infeasCount = 0;
}

// Counts of short steps and flat objectives; returns whether the step was
// below rounding in every entry. At a feasible point a step is short only
// when the slacks and multipliers stayed too: x held by its rows leaves
// them still on their way to the answer. At an infeasible point x alone
// counts: multipliers that grow while x stalls are the sign of rows that
// cannot be met, no progress.
bool countShortSteps(UM_context* ctx, BarrierState* bar, bool accepted, bool feasible, double objApp) {
  bool allTiny = true, allXtol = true, allXtolFD = true;
  const double xtolFD = std::fmax(1e-10, ctx->xtol);
  for (int i = 0; i < bar->barNumX; ++i) {
    const double d = std::fabs(bar->barStep[i]);
    const double scale = std::fabs(ctx->barX[i]) + 1.0;
    if (!(d < 1e-15 * scale)) allTiny = false;
    if (!(d < ctx->xtol * scale)) allXtol = false;
    if (!(d < xtolFD * scale)) allXtolFD = false;
  }
  if (feasible) {
    if (!(bar->barSlackDualMove < ctx->xtol)) allXtol = false;
    if (!(bar->barSlackDualMove < xtolFD)) allXtolFD = false;
  }
  const bool fd = !gradientsExact(ctx) && bar->findiffErrEst;
  if (accepted && ctx->stats.numIters > 0) {
    const double objPrev = presolveObjPreToApp(ctx, bar->objHistory[1]);
    const double diff = std::fabs(objApp - objPrev);
    const double scale = std::fabs(objApp) + 1.0;
    const bool bothFeasible = feasible && bar->prevPointFeasible;
    // The counts behind the stops take each accepted iterate once: the stop
    // test may run again on it (after new multipliers or a reset of mu), and
    // a second count would take it and itself for two iterates that did not
    // move. The near-optimal push on mu keeps its count of every test.
    if (ctx->stats.numIters != bar->stallCountedIter) {
      bar->stallCountedIter = ctx->stats.numIters;
      bar->xtolCount = allXtol ? bar->xtolCount + 1 : 0;
      bar->xtolFDCount = (fd && allXtolFD) ? bar->xtolFDCount + 1 : 0;
      bar->ftolCount = (bothFeasible && diff < ctx->ftol * scale) ? bar->ftolCount + 1 : 0;
      bar->ftolFDCount = (fd && bothFeasible && diff < std::fmax(1e-10, ctx->ftol) * scale) ? bar->ftolFDCount + 1 : 0;
    }
    bar->ftolTinyCount = (bothFeasible && diff < 1e-15 * scale) ? bar->ftolTinyCount + 1 : 0;
  }
  return allTiny;
}

// What this call decided: a code set, or (a first stationary infeasible
// point) nothing but the time limits left to check.
struct StopVerdict {
  bool codeSet = false;
  bool onlyTimeLimits = false;
};

void testInfeasibleStop(UM_context* ctx, BarrierState* bar, bool restoration, StopVerdict* v) {
  // A stationary point of the restoration's barrier problem is one of the
  // violation only once mu is well below that violation: a row that holds
  // only with a bound active is kept off it by about mu, and its violation
  // falls with mu.
  if (restoration && ctx->absFeasError > 1e-4 && bar->barRestDualErr < ctx->infeastol &&
      bar->barRestPrimErr < ctx->infeastol && bar->mu <= kRestorationMuShare * ctx->absFeasError) {
    ctx->returnCode = -200;
    v->codeSet = true;
  } else if (bar->barInfeasGrad < 1e-6 * bar->barInfeasRes && bar->barConNorm > 1e-6 &&
             bar->barStepLengthX < 1e-6 * (1.0 + bar->barXNorm)) {
    // The first stationary infeasible point only counts; this call then
    // checks nothing but the time limits.
    bar->infeasStallCount += 1;
    if (bar->infeasStallCount >= 2) ctx->returnCode = -200;
    v->onlyTimeLimits = true;
  } else if (bar->infeasCount >= ctx->infeastol_iters) {
    ctx->returnCode = -202;
    v->codeSet = true;
  }
}

bool testRayAndLimits(UM_context* ctx, const BarrierState* bar, bool accepted, bool feasible, double objApp) {
  const bool unbounded = pastObjectiveRange(ctx, objApp);
  if (accepted && feasible && unbounded) {
    ctx->returnCode = -300;
    return true;
  }
  // Far out after direct steps that doubled, one after the other, along one
  // direction with the objective falling in proportion: the run follows a
  // ray, and its rows round past their bounds long before the objective
  // passes objrange. Unbounded if the ray is one of the model, which the
  // run sees but cannot prove; the rows must hold to their rounding there.
  // A node solve makes no such claim for the search.
  if (accepted && !ctx->isMipNodeSubproblem && bar->wasFeasible && bar->barFreeFloorHalvings >= kRayDoublings &&
      farOutPoint(ctx->n, ctx->x) && (feasible || ctx->absFeasError <= rowRounding(ctx))) {
    ctx->returnCode = -301;
    return true;
  }
  if (ctx->stats.numIters >= ctx->eff.maxit) {
    ctx->returnCode = feasible ? -400 : -410;
    return true;
  }
  if (ctx->maxfevals > 0 && ctx->stats.numFCevals >= ctx->maxfevals) {
    ctx->returnCode = feasible ? -402 : -412;
    return true;
  }
  return false;
}

// A step too short to move the point: push the penalty, restart mu
// monotone, retry from the best point, or end there.
void handleVanishingStep(UM_context* ctx, BarrierState* bar, bool restoration, bool accepted, bool feasible,
                         bool xtolStall, double optTol, double piMax) {
  if (bar->barPenaltyOn && feasible && (bar->barPiCon < piMax || bar->barPiObj > kEps) && !restoration) {
    bar->barForceParamUpdate = 1;
  } else if (hasIneqOrCones(bar) && bar->mu > bar->barMuMin) {
    bar->barNumMuResets += 1;
    ctx->eff.bar_murule = opt::bar_murule::Monotone;
    bar->mu = std::fmax(3e-16, std::fmin(std::fmin(bar->mu, 1e-8), 0.1 * bar->barMuPrev));
    bar->barMuPrev = bar->mu;
    if (!accepted) {
      ctx->stats.numIters += 1;
      ctx->returnCode = ctx->stats.numIters >= ctx->eff.maxit ? (feasible ? -400 : -410) : 0;
    } else {
      ctx->returnCode = 0;
    }
    bar->barIterResult = 4;
    bar->barPrevIterResult = 4;
    bar->barStepLengthX = 0.0;
    bar->barMuUpdateDue = 1;
    bar->barMuDecreaseOK = 1;
  } else if (bar->barLastAcceptedKind == 2) {
    bar->barLastAcceptedKind = 5;
    bar->barIterResult = 5;
    ctx->returnCode = 0;
    bar->barRecomputeMultipliers = 1;
    restoreBest(ctx);
  } else {
    restoreBest(ctx);
    if (feasible)
      ctx->returnCode = kNearOptimalBand * optTol >= ctx->run.absOptError ? -100 : xtolStall ? -101 : -102;
    else
      ctx->returnCode = xtolStall ? -201 : -202;
  }
}

void testStall(UM_context* ctx, const BarrierState* bar, bool accepted, bool feasible, bool xtolStall) {
  if (accepted && ctx->stats.numIters > 0) {
    if (xtolStall)
      ctx->returnCode = feasible ? -101 : -201;
    else if (bar->ftolCount >= ctx->ftol_iters)
      ctx->returnCode = -103;
  }
  if (ctx->isMipNodeSubproblem && bar->feasibleCount >= 100 && bar->objIter > 0.9999 * bar->objHistoryMax)
    ctx->returnCode = -102;
}

// The tests of an iteration that took a step. Returns false when the run
// ended on the finite-difference error, which skips the closing tests.
bool testAfterStep(UM_context* ctx, BarrierState* bar, bool restoration, bool feasible, double objApp, double optTol,
                   double piMax) {
  const bool accepted = bar->barIterResult == 1;
  if (accepted || ctx->stats.numMinorIters == 1) measureInfeasibilityStall(ctx, bar, feasible);
  const bool tiny = countShortSteps(ctx, bar, accepted, feasible, objApp);

  if (bar->barIterResult == 2 && ctx->stats.numIters >= bar->findiffNoiseIter + 10 &&
      ctx->findiff_estnoise >= opt::findiff_estnoise::Yes &&
      (bar->findiffNoiseLevel > kEps || ctx->findiff_estnoise == opt::findiff_estnoise::Withcurv))
    estimateNoiseLevel(ctx);

  if (ctx->findiff_terminate == opt::findiff_terminate::Errest && !gradientsExact(ctx) && bar->findiffErrEst &&
      !restoration && feasible) {
    ctx->run.findiffErrorStop = terminateOnFDError(ctx, optTol, bar->compErr);
    if (ctx->run.findiffErrorStop) {
      ctx->returnCode = 0;
      bar->solveConverged = 1;
      return false;
    }
  }

  // An xtol_iters of 0 leaves the short-step stop off rather than ending
  // every step.
  const bool xtolStall = ctx->xtol_iters > 0 && bar->xtolCount >= ctx->xtol_iters;
  StopVerdict v;
  if (!feasible) testInfeasibleStop(ctx, bar, restoration, &v);
  if (v.onlyTimeLimits) return true;
  if (!v.codeSet) v.codeSet = testRayAndLimits(ctx, bar, accepted, feasible, objApp);

  // The excess did not shrink for a while after a point met every other
  // test: that point, feasible and near optimal, ends the run.
  if (!v.codeSet && bar->gapHeld && ctx->stats.numIters - bar->gapHeldIter >= kGapStallIters) {
    restoreBest(ctx);
    ctx->returnCode = -100;
    v.codeSet = true;
  }

  if (!v.codeSet) {
    if (tiny || bar->barStepNorm < kEps)
      handleVanishingStep(ctx, bar, restoration, accepted, feasible, xtolStall, optTol, piMax);
    else
      testStall(ctx, bar, accepted, feasible, xtolStall);
  }
  return true;
}

// Off a convex problem the gap is a first-order estimate, not a bound: a
// run that stalls while it holds an answer ends with that answer, as it
// would have ended at it without the tests in the user's units, when it is
// within the near-optimal band (in its gap and its gradient on the
// objective's scale) and no variable is plainly unbalanced. Otherwise the
// held point is no answer, and the stall's code stands: a gradient left
// unbalanced (the scaled test met through a small objective factor), or a
// first-order estimate of the objective's distance to the Lagrangian's
// value a hundred times the tolerance (a bound's multiplier paid at a
// distance from it).
void acceptHeldAnswer(UM_context* ctx, BarrierState* bar) {
  if (bar->gapHeld && ctx->pclass.convexity != 1 && ctx->returnCode <= -100 && ctx->returnCode >= -103 &&
      bar->gapHeldBand <= kNearOptimalBand) {
    restoreBest(ctx);
    ctx->returnCode = 0;
    bar->solveConverged = 1;
  }
}

// Time limits last: they override any code of this call.
void testTimeLimits(UM_context* ctx) {
  if (ctx->timers != nullptr) {
    const double wall = static_cast<double>(getElapsedTime(ctx->timers, ULM_WT_SOLVE));
    if (cpuTimeReached(ctx->timers, ULM_CT_SOLVE, ctx->maxtimecpu) || wall >= ctx->maxtime_real)
      ctx->returnCode = ctx->curPointFeasible ? -401 : -411;
  }
}

}  // namespace

void barrierStopTest(UM_context* ctx) {
  BarrierState* bar = barrierState(ctx);
  const bool restoration = inRestoration(bar);
  const double objApp = presolveObjPreToApp(ctx, bar->objIter);
  const double piMax = ctx->isMipNodeSubproblem ? std::fmin(1e20, std::fmax(bar->barPiMaxNode, 1e10 * bar->mu))
                                                : bar->barPiMax;
  const double optTol = setErrorScales(ctx, bar);

  if (ctx->stats.numMinorIters > 0 && bar->barIterResult == 2 && !bar->barRecomputeMultipliers) {
    bar->barMuUpdateDue = 0;
    bar->barMuDecreaseOK = 0;
  } else {
    testconvergenceBar(ctx, bar->barFeasTol, optTol);
    bar->barRecomputeMultipliers = 0;
  }
  if (bar->solveConverged) return;

  const bool feasible = ctx->curPointFeasible != 0;
  if (bar->barIterResult != 3 && ctx->stats.numMinorIters != 0 &&
      !testAfterStep(ctx, bar, restoration, feasible, objApp, optTol, piMax))
    return;

  claimNeitherFarOut(ctx, bar, feasible, objApp);
  acceptHeldAnswer(ctx, bar);
  testTimeLimits(ctx);
}
