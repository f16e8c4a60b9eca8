// Jordan algebra of second-order cones, the Nesterov-Todd scaling and the
// step rules of the cone blocks of the interior-point iterate.
#include "barrier/cones.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "barrier/barrier_state.h"

namespace {

// Coordinate 0 is the head of the cone and is left out; a cone of dimension 1 has an empty tail
// and gives 0.
double tailDot(const double* x, const double* y, int d) {
  double s = 0.0;
  for (int k = 1; k < d; ++k) s += x[k] * y[k];
  return s;
}

double fullDot(const double* x, const double* y, int d) { return x[0] * y[0] + tailDot(x, y, d); }

// P(u) v when det(u) is known already.
void quadRepWithDet(const double* u, double detU, const double* v, int d, double* out) {
  // P(u) v = 2 (u'v) u - det(u) R v, where R flips the sign of the tail. For u = (2,1) and v =
  // (1,0), det(u) = 3 and a = 4, so the result is (5,4), the Jordan square of u.
  const double a = 2.0 * fullDot(u, v, d);
  out[0] = a * u[0] - detU * v[0];
  for (int k = 1; k < d; ++k) out[k] = a * u[k] + detU * v[k];
}

// P(u^-1) v = 2 (u^-1 ' v) u^-1 - R v / det(u), without forming u^-1.
void quadRepInverse(const double* u, double detU, const double* v, int d, double* out) {
  // Undoes quadRepWithDet for the same u. With u = (2,1) and v = (5,4), g = 1/3 and a = 4/3, which
  // gives back (1,0). The determinant must not be zero.
  const double g = 1.0 / detU;
  const double a = 2.0 * g * g * (u[0] * v[0] - tailDot(u, v, d));
  out[0] = a * u[0] - g * v[0];
  for (int k = 1; k < d; ++k) out[k] = -a * u[k] + g * v[k];
}

// Runs f(i) for every cone, on the thread rule of the run. Each call writes
// only its own cone's coordinates, so no synchronisation is needed.
template <class F>
void coneLoop(const BarrierState* bar, F f) {
  const int n = bar->numSOCones;
  if (bar->socParallel == 1 && bar->socNumThreads > 1) {
#pragma omp parallel for num_threads(bar->socNumThreads) schedule(static)
    for (int i = 0; i < n; ++i) f(i);
  } else {
    for (int i = 0; i < n; ++i) f(i);
  }
}

size_t total(const BarrierState* bar) { return static_cast<size_t>(bar->socTotalDim); }

}  // namespace

// ---- one cone ------------------------------------------------------------------

// In factored form: near the boundary x0^2 - ||xt||^2 loses every digit.
double coneDet(const double* x, int d) {
  // The two factors are the eigenvalues of x. A positive product alone does not place x in the
  // cone: (-5,3) gives (-8)(-2) = 16, so callers that need membership must look at the head as
  // well.
  const double n = std::sqrt(tailDot(x, x, d));
  return (x[0] - n) * (x[0] + n);
}

// The output must not overlap x or y, because out[0] is written before the loop reads x[0] and
// y[0].
void coneJordanProduct(const double* x, const double* y, int d, double* out) {
  out[0] = fullDot(x, y, d);
  for (int k = 1; k < d; ++k) out[k] = y[0] * x[k] + x[0] * y[k];
}

// The Jordan product of x and the result is (1,0,...,0). For x = (2,1) the determinant is 3 and
// the inverse (2/3,-1/3). A boundary point has determinant zero and no inverse.
void coneInverse(const double* x, int d, double* out) {
  const double g = 1.0 / coneDet(x, d);
  out[0] = x[0] * g;
  for (int k = 1; k < d; ++k) out[k] = -x[k] * g;
}

void coneQuadRep(const double* u, const double* v, int d, double* out) { quadRepWithDet(u, coneDet(u, d), v, d, out); }

// Takes roots of the eigenvalues x0 - n and x0 + n and rebuilds the vector along the same tail
// direction. For x = (5,4) the roots are 1 and 3, giving (2,1), whose Jordan square is (5,4). With
// inverse set they become 1 and 1/3, giving (2/3,-1/3). The inverse form needs x strictly inside
// the cone, as r1 is zero on the boundary.
void coneSqrt(const double* x, int d, bool inverse, double* out) {
  const double n = std::sqrt(tailDot(x, x, d));
  // Rounding may put a boundary point a hair outside.
  double r1 = std::sqrt(std::max(0.0, x[0] - n)), r2 = std::sqrt(x[0] + n);
  if (inverse) {
    r1 = 1.0 / r1;
    r2 = 1.0 / r2;
  }
  out[0] = 0.5 * (r1 + r2);
  // The tail direction is x divided by n, which is undefined for a zero tail. A negligible tail
  // uses the first tail axis instead; at n = 0 both roots agree and that entry is zero as well.
  if (n > 0x1p-52) {
    const double f = 0.5 * (r2 - r1) / n;
    for (int k = 1; k < d; ++k) out[k] = f * x[k];
  } else {
    for (int k = 1; k < d; ++k) out[k] = 0.0;
    if (d > 1) out[1] = 0.5 * (r2 - r1);
  }
}

// Computes the point w with P(w) z = s as P(s^(1/2)) applied to (P(s^(1/2)) z)^(-1/2). In
// dimension 1 with s = 4 and z = 1, t is 4, its inverse root 1/2 and w = 2, so P(w) z = 4 = s.
// Both s and z must be strictly inside the cone, and work must hold 2d entries.
void coneScalingPoint(const double* s, const double* z, int d, double* sqrtS, double* w, double* wSqrt,
                      double* detW, double* work) {
  double* t = work;
  double* tInvSqrt = work + d;
  coneSqrt(s, d, false, sqrtS);
  const double detSqrtS = coneDet(sqrtS, d);
  quadRepWithDet(sqrtS, detSqrtS, z, d, t);
  coneSqrt(t, d, true, tInvSqrt);
  quadRepWithDet(sqrtS, detSqrtS, tInvSqrt, d, w);
  *detW = coneDet(w, d);
  coneSqrt(w, d, false, wSqrt);
}

// Returns the longest step, at most 1, that uses no more than the fraction tau of the way to the
// boundary. For x = (1,0), dx = (0,2) and tau = 0.9, nu = 2 and the step is 0.45, leaving (1,0.9).
// x must be strictly interior because its inverse root is taken; work holds 2d entries.
double coneMaxStep(const double* x, const double* dx, int d, double tau, double* work) {
  double* t = work;
  double* u = work + d;
  coneSqrt(x, d, true, t);
  coneQuadRep(t, dx, d, u);
  double alpha = 1.0;
  if (dx[0] < 0.0) alpha = std::min(alpha, -tau * x[0] / dx[0]);
  // x + a dx = P(x^(1/2)) (e + a u) stays in the cone while 1 - a nu >= 0.
  const double nu = std::sqrt(tailDot(u, u, d)) - u[0];
  // nu is minus the smallest eigenvalue of u. When it is not positive, dx itself lies in the cone
  // and sets no limit.
  if (nu > 0.0) alpha = std::min(alpha, std::min(tau / nu, 1.0));
  return alpha;
}

// ---- whole cone blocks ---------------------------------------------------------

void SOConeDet(UM_context* ctx, const double* x, double* det) {
  const BarrierState* bar = ctx->bar;
  coneLoop(bar, [&](int i) { det[i] = coneDet(x + bar->socStart[i], bar->socDim[i]); });
}

void SOConeInv(UM_context* ctx, const double* x, double* xinv) {
  const BarrierState* bar = ctx->bar;
  std::fill(xinv, xinv + total(bar), 0.0);
  coneLoop(bar, [&](int i) {
    const int st = bar->socStart[i];
    coneInverse(x + st, bar->socDim[i], xinv + st);
  });
}

void SOConeProduct(UM_context* ctx, const double* x, const double* y, double* out) {
  const BarrierState* bar = ctx->bar;
  coneLoop(bar, [&](int i) {
    const int st = bar->socStart[i];
    coneJordanProduct(x + st, y + st, bar->socDim[i], out + st);
  });
}

void SOConeQuadXv(UM_context* ctx, const double* u, const double* v, double* out) {
  const BarrierState* bar = ctx->bar;
  coneLoop(bar, [&](int i) {
    const int st = bar->socStart[i];
    coneQuadRep(u + st, v + st, bar->socDim[i], out + st);
  });
}

void SOConeSqrt(UM_context* ctx, const double* x, double* y, int inverse) {
  const BarrierState* bar = ctx->bar;
  coneLoop(bar, [&](int i) {
    const int st = bar->socStart[i];
    coneSqrt(x + st, bar->socDim[i], inverse != 0, y + st);
  });
}

// Fills the scaling point, its root, its determinant and the slack root from the current slack and
// dual. The four SOConeMultiplyToP routines below read these, so this must run again after either
// vector changes and before they are used.
void SOConeScalingPoint(UM_context* ctx) {
  BarrierState* bar = ctx->bar;
  if (bar->numSOCones == 0) return;
  // Each cone needs twice its dimension as scratch and takes it at offset 2 * st. Cones of
  // dimensions 3 and 4 use entries 0 to 5 and 6 to 13, so parallel calls do not overlap.
  std::vector<double> work(2 * total(bar));
  coneLoop(bar, [&](int i) {
    const int st = bar->socStart[i], d = bar->socDim[i];
    coneScalingPoint(bar->socSlack + st, bar->socDual + st, d, bar->socSqrtSlack + st, bar->socScaling + st,
                     bar->socScalingSqrt + st, &bar->socScalingDet[i], work.data() + 2 * st);
  });
}

// Applies P(w), which takes the cone dual to the cone slack; SOConeMultiplyToP2 applies P(w^-1)
// and goes back.
void SOConeMultiplyToP2Inv(UM_context* ctx, const double* v, double* out) {
  const BarrierState* bar = ctx->bar;
  coneLoop(bar, [&](int i) {
    const int st = bar->socStart[i];
    quadRepWithDet(bar->socScaling + st, bar->socScalingDet[i], v + st, bar->socDim[i], out + st);
  });
}

void SOConeMultiplyToP2(UM_context* ctx, const double* v, double* out) {
  const BarrierState* bar = ctx->bar;
  coneLoop(bar, [&](int i) {
    const int st = bar->socStart[i];
    quadRepInverse(bar->socScaling + st, bar->socScalingDet[i], v + st, bar->socDim[i], out + st);
  });
}

void SOConeMultiplyToPInv(UM_context* ctx, const double* v, double* out) {
  const BarrierState* bar = ctx->bar;
  coneLoop(bar, [&](int i) {
    const int st = bar->socStart[i];
    // The determinant of w^(1/2) is the root of det(w), so the stored value serves without a
    // second determinant.
    quadRepWithDet(bar->socScalingSqrt + st, std::sqrt(bar->socScalingDet[i]), v + st, bar->socDim[i], out + st);
  });
}

void SOConeMultiplyToP(UM_context* ctx, const double* v, double* out) {
  const BarrierState* bar = ctx->bar;
  coneLoop(bar, [&](int i) {
    const int st = bar->socStart[i];
    quadRepInverse(bar->socScalingSqrt + st, std::sqrt(bar->socScalingDet[i]), v + st, bar->socDim[i], out + st);
  });
}

// Applies the linear part only; the constants in socConst are not added. Several entries on one
// row accumulate, hence the zero fill first.
void SOConeMultiplyToM(UM_context* ctx, const double* x, double* out) {
  const BarrierState* bar = ctx->bar;
  std::fill(out, out + total(bar), 0.0);
  for (nnzint k = 0; k < bar->socNnz; ++k) out[bar->socEntryRow[k]] += bar->socEntryCoef[k] * x[bar->socEntryVar[k]];
}

// Must follow the choice of socSparseP2. One cone of dimension 10 counts 3 + 20 = 23 entries in
// sparse form and 55 as a dense triangle; at dimension 3 the counts are 9 and 6.
void SOConeP2Nnz(UM_context* ctx) {
  BarrierState* bar = ctx->bar;
  if (bar->socSparseP2 == 1) {
    bar->socP2Nnz = 3 * static_cast<nnzint>(bar->numSOCones) + 2 * static_cast<nnzint>(bar->socTotalDim);
    return;
  }
  nnzint n = 0;
  for (int i = 0; i < bar->numSOCones; ++i) n += static_cast<nnzint>(bar->socDim[i]) * (bar->socDim[i] + 1) / 2;
  bar->socP2Nnz = n;
}

// ---- steps, repairs and errors ------------------------------------------------

double SOConeMaxSteplength(UM_context* ctx, const double* s, const double* ds) {
  const BarrierState* bar = ctx->bar;
  const int n = bar->numSOCones;
  if (n == 0) return 1.0;
  std::vector<double> alpha(static_cast<size_t>(n)), work(2 * total(bar));
  const double tau = bar->barFracToBoundary;
  coneLoop(bar, [&](int i) {
    const int st = bar->socStart[i];
    alpha[i] = coneMaxStep(s + st, ds + st, bar->socDim[i], tau, work.data() + 2 * st);
  });
  return *std::min_element(alpha.begin(), alpha.end());
}

// Shortens both steps by a common factor when some cone's sqrt(det(s) det(z)) would fall below
// theta. The factor is tested at 1 and at 1/2; if both fail, 1/4 is taken without another test.
void SOConeSteplengthCenterCut(UM_context* ctx, const double* s, const double* ds, double* alphaP, const double* z,
                               const double* dz, double* alphaD) {
  const BarrierState* bar = ctx->bar;
  const size_t nC = total(bar);
  const int n = bar->numSOCones;
  std::vector<double> S(nC), Z(nC), detS(static_cast<size_t>(n)), detZ(static_cast<size_t>(n));
  // The shorter step sets the threshold: with steps 0.9 and 0.6 and mu = 0.1 it is 0.01 * 0.4 *
  // 0.1 = 0.0004. Two full steps give zero.
  const double theta = 0.01 * (1.0 - std::min(*alphaP, *alphaD)) * bar->mu;
  double factor = 1.0;
  for (int attempt = 0; attempt < 2; ++attempt) {
    for (size_t k = 0; k < nC; ++k) {
      S[k] = s[k] + factor * *alphaP * ds[k];
      Z[k] = z[k] + factor * *alphaD * dz[k];
    }
    SOConeDet(ctx, S.data(), detS.data());
    SOConeDet(ctx, Z.data(), detZ.data());
    bool pass = true;
    for (int i = 0; i < n && pass; ++i) pass = !(std::sqrt(detS[i] * detZ[i]) < theta);
    if (pass) break;
    factor *= 0.5;
  }
  *alphaP *= factor;
  *alphaD *= factor;
}

void SOConeSetInfeasibleToZero(UM_context* ctx, double* x) {
  const BarrierState* bar = ctx->bar;
  std::vector<double> det(static_cast<size_t>(bar->numSOCones));
  SOConeDet(ctx, x, det.data());
  for (int i = 0; i < bar->numSOCones; ++i) {
    double* b = x + bar->socStart[i];
    // The head squared minus the determinant is the squared tail norm, so the point moves onto the
    // boundary with its tail unchanged: (1,3,4) has determinant -24 and becomes (5,3,4). The head
    // sign is tested too, since (-5,3) has a positive determinant.
    if (b[0] < 0.0 || det[i] < 0.0) b[0] = std::sqrt(b[0] * b[0] - det[i]);
  }
}

void SOConeShiftByMargin(UM_context* ctx, double* x, double margin) {
  const BarrierState* bar = ctx->bar;
  std::vector<double> det(static_cast<size_t>(bar->numSOCones));
  SOConeDet(ctx, x, det.data());
  const double m2 = margin * margin;
  for (int i = 0; i < bar->numSOCones; ++i) {
    double* b = x + bar->socStart[i];
    // Raises the head until the determinant equals margin squared. With margin 1, (5,3,4) has
    // determinant 0 and its head becomes sqrt(26). Only the determinant is tested, so heads are
    // expected to be nonnegative on entry.
    if (m2 > det[i]) b[0] = std::sqrt(m2 - det[i] + b[0] * b[0]);
  }
}

// Measures |s'z - mu| for each cone, once per cone rather than per coordinate. The cone part
// starts after x and the inequality slacks in the primal vector, and after the equality and
// inequality rows in the dual one. The error passed in can only grow.
void updateSOConeCompErrBarr(UM_context* ctx, const double* dual, const double* primal, double* err, double mu) {
  const BarrierState* bar = ctx->bar;
  if (bar->numSOCones == 0) return;
  const double* s = primal + bar->barNumX + bar->barNumIneq;
  const double* z = dual + bar->barNumEq + bar->barNumIneq;
  double c = 0.0;
  for (int i = 0; i < bar->numSOCones; ++i) {
    const int st = bar->socStart[i];
    c = std::max(c, std::fabs(fullDot(s + st, z + st, bar->socDim[i]) - mu));
  }
  *err = std::max(*err, c);
}

void updateSOConeCompErr(UM_context* ctx, double* err) {
  const BarrierState* bar = ctx->bar;
  if (bar->numSOCones == 0) return;
  double c = 0.0;
  for (int i = 0; i < bar->numSOCones; ++i) {
    const int st = bar->socStart[i];
    c = std::max(c, std::fabs(fullDot(bar->socSlack + st, bar->socDual + st, bar->socDim[i])));
  }
  *err = std::max(*err, c);
}

// Subtracts the cone term M'z from grad in place, so a second call on the same gradient would
// subtract it twice. The norm is then taken over all of grad. Without cones, out is left untouched
// and the previous value is returned.
double updateSOConeDualFeas(UM_context* ctx, const double* dual, double* grad, double* out, double previous) {
  const BarrierState* bar = ctx->bar;
  if (bar->numSOCones == 0) return previous;
  const double* z = dual + bar->barNumEq + bar->barNumIneq;
  for (nnzint k = 0; k < bar->socNnz; ++k) grad[bar->socEntryVar[k]] -= bar->socEntryCoef[k] * z[bar->socEntryRow[k]];
  double m = 0.0;
  for (int j = 0; j < ctx->pre_n; ++j) m = std::max(m, std::fabs(grad[j]));
  *out = m;
  return m;
}
