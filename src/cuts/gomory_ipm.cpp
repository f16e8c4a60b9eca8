#include "cuts/gomory_ipm.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "core/alloc.h"
#include "core/numeric_constants.h"
#include "linalg/linpack.h"
#include "linalg/solver_kit.h"
#include "eval/eval_layer.h"
#include "barrier/barrier_state.h"
#include "cuts/gomory_cuts.h"
#include "cuts/liftproject_cuts.h"

namespace {

constexpr double kEps = kMachineEpsilon;
// Largest rounding error a tableau row may carry into its cut.
constexpr double kRowNoise = 1e-9;

bool isIntegerType(int32_t t) { return t == 1 || t == 2; }
bool isFractional(double v) { return v - std::floor(v) > 0.01 && std::ceil(v) - v > 0.01; }

// The rounding error a tableau row with weights w over the active rows may
// carry at x. The rows come rounded themselves (an earlier cut's
// coefficients); on a basis singular but for that rounding the weights are
// huge, and the rounded row, exact as it looks, cuts off feasible points.
double tableauRowNoise(const std::vector<IpmActiveRow>& rows, const std::vector<double>& w, const double* x) {
  double noise = 0.0;
  for (size_t r = 0; r < rows.size(); ++r) {
    double size = std::fabs(rows[r].h);
    for (size_t q = 0; q < rows[r].a.size(); ++q) size += std::fabs(rows[r].a[q] * x[q]);
    noise += std::fabs(w[r]) * size;
  }
  return kEps * noise;
}

// Mixed-integer rounding of one tableau row alpha (n structural columns,
// then one slack column per active row) with value beta: the cut d.x <= r
// after substituting the slacks s_r = sigma_r (h_r - a_r.x).
int deriveCut(UM_context* ctx, std::vector<double> alpha, double beta, const std::vector<IpmActiveRow>& rows,
              const int32_t* types, std::vector<double>* d, double* r) {
  const int n = ctx->n;
  const int M = static_cast<int>(rows.size());
  std::vector<double> c(static_cast<size_t>(n + M), 0.0);
  d->assign(static_cast<size_t>(n), 0.0);
  double rhs = 0.0;
  if (gomoryRoundRow(ctx->bndrange, n, M, types, ctx->xLoBnds, ctx->xUpBnds, alpha.data(), beta, c.data(), d->data(),
                     &rhs) != 0)
    return 1;
  for (int k = 0; k < M; ++k) {
    const double ck = c[n + k];
    if (ck == 0.0 || rows[k].sigma == 0.0) continue;
    for (int j = 0; j < n; ++j) (*d)[j] -= ck * rows[k].sigma * rows[k].a[j];
    rhs -= ck * rows[k].sigma * rows[k].h;
  }
  *r = rhs;
  return 0;
}

// Active rows a.x (+ slack) = h, with more rows than basic columns: the
// matrix [I B^T; B 0] over the basic columns and the rows, factored by the
// kit; the rows whose pivots show dependence are dropped. Returns the kept
// rows' indices, or an empty list when the kit has no pivot data or too few
// rows were found.
std::vector<int> independentRows(UM_context* ctx, int kit, const std::vector<IpmActiveRow>& rows,
                                 const std::vector<int>& basic) {
  const int a = static_cast<int>(rows.size()), b = static_cast<int>(basic.size());
  if (!solverKitTraits(kit).pivotData) return {};
  std::vector<int32_t> irn, jcn;
  std::vector<double> val;
  for (int k = 0; k < b; ++k) {
    irn.push_back(k);
    jcn.push_back(k);
    val.push_back(1.0);
  }
  for (int r = 0; r < a; ++r) {
    for (int k = 0; k < b; ++k) {
      const double v = rows[r].a[basic[k]];
      if (v == 0.0) continue;
      irn.push_back(b + r);
      jcn.push_back(k);
      val.push_back(v);
    }
    irn.push_back(b + r);  // keeps every row in the pattern
    jcn.push_back(b + r);
    val.push_back(0.0);
  }
  SymIndefControl control;
  solverKitControl(ctx, kit, &control);
  control.scaling = 0;  // pivot magnitudes of the rows as they stand
  control.pivotControl = SYMINDEF_PIVOTING_ON;
  SymIndefSolver* kkt = symindefConstruct(ctx, &control);
  SymIndefPattern pattern{};
  pattern.n = a + b;
  pattern.nnz = static_cast<int64_t>(irn.size());
  pattern.rows = irn.data();
  pattern.cols = jcn.data();
  std::vector<int> kept;
  if (symindefAnalyse(ctx, kkt, &pattern) >= 0 && symindefFactorise(ctx, kkt, val.data()) >= 0) {
    std::vector<int8_t> marks(static_cast<size_t>(a + b), 0);
    std::fill(marks.begin() + b, marks.end(), 1);
    std::vector<int> chosen(static_cast<size_t>(a - b));
    if (determineDependentRows_GGMI(ctx, kkt, marks.data(), chosen.data(), a - b) == a - b)
      for (int r = 0; r < a; ++r)
        if (marks[b + r] == 1) kept.push_back(r);
  }
  symindefDestruct(&kkt);
  return kept;
}

}  // namespace

int determineDependentRows_GGMI(UM_context* ctx, const SymIndefSolver* kkt, int8_t* marks, int* chosen, int wanted) {
  if (kkt == nullptr) kkt = ctx->bar != nullptr ? ctx->bar->kktSolver : nullptr;
  if (kkt == nullptr) return -1;
  const int order = kkt->n;
  std::vector<double> inv(static_cast<size_t>(order));
  std::vector<int8_t> beyondRank(static_cast<size_t>(order));
  if (symindefInversePivots(kkt, inv.data(), beyondRank.data()) != 0) return -1;
  int count = 0;
  auto take = [&](int i) {
    marks[i] = 2;
    chosen[count++] = i;
  };
  for (int i = 0; i < order && count < wanted; ++i)
    if (marks[i] == 1 && beyondRank[i] != 0) take(i);
  for (double t = kEps; t <= 1e-6 && count < wanted; t *= 1.1)
    for (int i = 0; i < order && count < wanted; ++i)
      if (marks[i] == 1 && std::fabs(inv[i]) > 1.0 / t) take(i);
  return count;
}

int ipmGomoryFromActiveRows(UM_context* ctx, const double* x, const std::vector<IpmActiveRow>& rows, int nonSquare,
                            std::vector<double>* coefs, std::vector<double>* rhs) {
  const int n = ctx->n;
  const int a = static_cast<int>(rows.size());
  const int32_t* types = ctx->xTypesOrig != nullptr ? ctx->xTypesOrig : ctx->xTypes;
  bool anyCandidate = false;
  for (int j = 0; j < n; ++j) anyCandidate = anyCandidate || (isIntegerType(types[j]) && isFractional(x[j]));
  if (!anyCandidate) return -1;

  std::vector<int> basic;
  for (int j = 0; j < n; ++j) {
    bool inActive = false;
    for (const IpmActiveRow& r : rows) inActive = inActive || std::fabs(r.a[j]) > kEps;
    if (inActive) basic.push_back(j);
  }
  const int b = static_cast<int>(basic.size());
  if (std::abs(a - b) > 1000) return -2;
  if (a != b && nonSquare == 0) return -2;
  if (b == 0) return -1;
  if (a > b && nonSquare != 0) {
    const int kit = ctx->bar != nullptr ? solverKitForKkt(ctx->bar->kktLinsolver) : SOLVER_KIT_AUTO;
    const std::vector<int> kept = independentRows(ctx, kit, rows, basic);
    if (static_cast<int>(kept.size()) == b) {
      std::vector<IpmActiveRow> square;
      for (int r : kept) square.push_back(rows[r]);
      // A kept set that loses a basic column or is singular falls back to
      // the least-squares row below.
      const size_t cutsBefore = rhs->size();
      const int rc = ipmGomoryFromActiveRows(ctx, x, square, 0, coefs, rhs);
      if (rc != -2) return rc;
      rhs->resize(cutsBefore);
      coefs->resize(cutsBefore * static_cast<size_t>(n));
    }
  }

  // Inverse-basis rows: square, the rows of B^-1 (B = active rows by basic
  // columns); with more rows than columns the least-squares left inverse
  // (B^T B)^-1 B^T, with fewer the minimum-norm right inverse B^T (B B^T)^-1.
  const bool square = a == b, tall = a > b;
  std::vector<double> Bm(static_cast<size_t>(a) * b);
  for (int r = 0; r < a; ++r)
    for (int k = 0; k < b; ++k) Bm[static_cast<size_t>(r) * b + k] = rows[r].a[basic[k]];
  const int order = tall ? b : a;
  std::vector<double> lu;
  if (square) {
    lu = Bm;
  } else if (tall) {
    lu.assign(static_cast<size_t>(b) * b, 0.0);
    for (int p = 0; p < b; ++p)
      for (int q = 0; q < b; ++q)
        for (int r = 0; r < a; ++r) lu[static_cast<size_t>(p) * b + q] += Bm[r * b + p] * Bm[r * b + q];
  } else {
    lu.assign(static_cast<size_t>(a) * a, 0.0);
    for (int r = 0; r < a; ++r)
      for (int q = 0; q < a; ++q)
        for (int k = 0; k < b; ++k) lu[static_cast<size_t>(r) * a + q] += Bm[r * b + k] * Bm[q * b + k];
  }
  std::vector<int> ipvt(static_cast<size_t>(order));
  int info = 0;
  cdgefa(ctx, lu.data(), order, order, ipvt.data(), &info);
  if (info != 0) return -2;

  for (int k = 0; k < b; ++k) {
    const int j = basic[k];
    if (!isIntegerType(types[j]) || !isFractional(x[j])) continue;
    // w: row k of the inverse over the active rows.
    std::vector<double> w(static_cast<size_t>(a), 0.0);
    if (square) {
      w[k] = 1.0;
      cdgesl(ctx, lu.data(), a, a, ipvt.data(), w.data(), 1);  // B^T w = e_k
    } else if (tall) {
      std::vector<double> v(static_cast<size_t>(b), 0.0);
      v[k] = 1.0;
      cdgesl(ctx, lu.data(), b, b, ipvt.data(), v.data(), 0);  // (B^T B) v = e_k, w = B v
      for (int r = 0; r < a; ++r)
        for (int q = 0; q < b; ++q) w[r] += Bm[static_cast<size_t>(r) * b + q] * v[q];
    } else {
      for (int r = 0; r < a; ++r) w[r] = Bm[static_cast<size_t>(r) * b + k];
      cdgesl(ctx, lu.data(), a, a, ipvt.data(), w.data(), 0);  // (B B^T) w = B e_k
    }
    // Tableau row: sum over the rows of w_r (a_r.x + sigma_r s_r) = w.h.
    std::vector<double> alpha(static_cast<size_t>(n + a), 0.0);
    for (int r = 0; r < a; ++r) {
      for (int q = 0; q < n; ++q) alpha[q] += w[r] * rows[r].a[q];
      alpha[n + r] = w[r] * rows[r].sigma;
    }
    if (tableauRowNoise(rows, w, x) > kRowNoise) continue;
    double beta = 0.0;
    for (int q = 0; q < n; ++q) beta += alpha[q] * x[q];
    for (int r = 0; r < a; ++r) {
      double s = 0.0;
      if (rows[r].sigma != 0.0) {
        double ax = 0.0;
        for (int q = 0; q < n; ++q) ax += rows[r].a[q] * x[q];
        s = rows[r].sigma * (rows[r].h - ax);
      }
      beta += alpha[n + r] * s;
    }
    std::vector<double> d;
    double cutRhs = 0.0;
    if (deriveCut(ctx, alpha, beta, rows, types, &d, &cutRhs) != 0) continue;
    if (sparsify_GGMI(ctx, n, d.data(), &cutRhs, ctx->xLoBnds, ctx->xUpBnds) != 0) continue;
    coefs->insert(coefs->end(), d.begin(), d.end());
    rhs->push_back(cutRhs);
  }
  return 0;
}

// The basis is read over the variables as given, from the node's final
// point, its multipliers and its constraints linearised there.
int barrierPostprocess_GGMI(UM_context* ctx) {
  const BarrierState* bar = ctx->bar;
  if (ctx->run.numCones > 0 || (bar != nullptr && (bar->barNumPenalty + bar->barNumRelax > 0 || bar->barNumFixed > 0)))
    return -2;
  if (ctx->pre_xScaleFactors != nullptr || ctx->pre_xScaleCenters != nullptr) return -1;
  const int n = ctx->n, m = ctx->m;
  const double B = ctx->bndrange;
  const int32_t* types = ctx->xTypesOrig != nullptr ? ctx->xTypesOrig : ctx->xTypes;
  if (types == nullptr || ctx->x == nullptr || ctx->lambda == nullptr) return -1;
  const double* x = ctx->x;

  std::vector<double> cBuf(static_cast<size_t>(m)), gBuf(static_cast<size_t>(n)),
      jBuf(static_cast<size_t>(ctx->app_nnzJ));
  double obj = 0.0;
  if (m > 0 && callbackForFCGA(ctx, x, ctx->lambda, &obj, cBuf.data(), gBuf.data(), jBuf.data(), nullptr, nullptr,
                               nullptr) != 1)
    return -2;

  // Active: slack (over max(1, scale)) below feastol and |multiplier| above
  // opttol. Nonlinear rows and bounds of continuous variables count only in
  // a problem classified convex.
  const bool convex = ctx->pclass.convexityCertified != 0;
  std::vector<IpmActiveRow> rows;
  for (int i = 0; i < m; ++i) {
    const double lo = ctx->cLoBnds[i], up = ctx->cUpBnds[i], c = cBuf[i];
    const double scale = ctx->cScaleFactors != nullptr ? std::max(1.0, ctx->cScaleFactors[i]) : 1.0;
    if (std::fabs(ctx->lambda[i]) <= ctx->opttol) continue;
    const bool linear = ctx->cTypes[i] == 1;
    if (!linear && !convex) continue;
    IpmActiveRow r{std::vector<double>(static_cast<size_t>(n), 0.0), 0.0, 0.0};
    for (nnzint e = ctx->jacRowStarts[i]; e < ctx->jacRowStarts[i + 1]; ++e) r.a[ctx->jacIndexVars[e]] += jBuf[e];
    double ax = 0.0;
    for (int j = 0; j < n; ++j) ax += r.a[j] * x[j];
    // The row is a.x + (c - a.x*) on its linearisation.
    const double shift = c - ax;
    if (lo > -B && up < B && lo == up) {
      r.sigma = 0.0;
      r.h = lo - shift;
    } else if (lo > -B && std::fabs(c - lo) / scale < ctx->feastol) {
      r.sigma = -1.0;
      r.h = lo - shift;
    } else if (up < B && std::fabs(up - c) / scale < ctx->feastol) {
      r.sigma = 1.0;
      r.h = up - shift;
    } else {
      continue;
    }
    rows.push_back(std::move(r));
  }
  for (int j = 0; j < n; ++j) {
    const double z = ctx->lambda[m + j];
    if (std::fabs(z) <= ctx->opttol) continue;
    if (!isIntegerType(types[j]) && !convex) continue;
    IpmActiveRow r{std::vector<double>(static_cast<size_t>(n), 0.0), 0.0, 0.0};
    r.a[j] = 1.0;
    if (ctx->xLoBnds[j] > -B && std::fabs(x[j] - ctx->xLoBnds[j]) < ctx->feastol) {
      r.sigma = -1.0;
      r.h = ctx->xLoBnds[j];
    } else if (ctx->xUpBnds[j] < B && std::fabs(ctx->xUpBnds[j] - x[j]) < ctx->feastol) {
      r.sigma = 1.0;
      r.h = ctx->xUpBnds[j];
    } else {
      continue;
    }
    rows.push_back(std::move(r));
  }

  std::vector<double> coefs, rhs;
  // Without the pivot data of a factorisation that exposes dependent rows,
  // a non-square basis uses its minimum-norm row uncorrected: a combination
  // of the active rows, so its cut holds all the same.
  const int rc = ipmGomoryFromActiveRows(ctx, x, rows, 1, &coefs, &rhs);
  if (rc != 0) return rc;
  const int count = static_cast<int>(rhs.size());
  ctx->gomoryCutCount = 0;
  if (count > 0) {
    ulm_malloc_double(ctx, &ctx->gomoryCutRhs, static_cast<uint64_t>(count));
    ulm_malloc_double(ctx, &ctx->gomoryCutCoefs, static_cast<uint64_t>(count) * static_cast<uint64_t>(n));
    for (int k = 0; k < count; ++k) {
      ctx->gomoryCutRhs[k] = rhs[k];
      for (int j = 0; j < n; ++j) ctx->gomoryCutCoefs[static_cast<int64_t>(k) * n + j] = coefs[static_cast<size_t>(k) * n + j];
    }
    ctx->gomoryCutCount = count;
  }
  return 0;
}

void prepareInteriorNodeCuts(UM_context* ctx) {
  if (ctx->useGomoryCuts != 0 && ctx->pclass.isLP == 0) ctx->run.gomoryCutsTaken = barrierPostprocess_GGMI(ctx);
  if (ctx->useLiftProjectCuts != 0) ctx->run.liftProjectCutsTaken = postprocess_LiftProjectF(ctx);
}
