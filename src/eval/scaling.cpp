// Scale factors of the presolved problem and their application.
#include "eval/scaling.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/alloc.h"
#include "core/array_utils.h"
#include "core/numeric_constants.h"
#include "core/print.h"

namespace {

// Also the threshold for user factors: a zero or negative one fails the test against it and leaves
// the factor already chosen in place.
constexpr double kZero = 2.0 * kMachineEpsilon;  // smaller magnitudes count as zero
constexpr double kUnitTol = kMachineEpsilon;     // a factor this close to 1 is not applied

// Internal factor of a largest magnitude g: shrink large rows to about 100,
// never enlarge, never below 1e-8.
double factorFromMagnitude(double g) { return g < kZero ? 1.0 : std::max(1e-8, std::min(1.0, 100.0 / g)); }

bool objFactorApplies(double sf) { return std::fabs(sf - 1.0) >= kUnitTol; }

// Factor of one variable from its bounds; true when it counts as scaled.
bool boundFactor(double lo, double up, double* d) {
  // A lower bound of 5000 gives the factor 5000, so the scaled variable starts at 1.
  if (lo > 1000.0) {
    *d = lo;
    return true;
  }
  // The mirrored case negates the bound to keep the factor positive: up = -5000 also gives 5000.
  if (up < -1000.0) {
    *d = -up;
    return true;
  }
  // The result here is below 0.001, and 0 when both bounds are 0, so the caller's clamp is what
  // makes it usable as a divisor. These variables end up with exactly 0.001 but are not counted as
  // scaled.
  if (std::fabs(lo) < 0.001 && std::fabs(up) < 0.001) *d = std::max(std::fabs(lo), std::fabs(up));
  return false;
}

void scaleVariablesByBounds(UM_context* ctx, int* counted) {
  const int32_t n = ctx->pre_n;
  ulm_malloc_double(ctx, &ctx->pre_xScaleFactors, static_cast<uint64_t>(n));
  ulm_malloc_double(ctx, &ctx->pre_xScaleCenters, static_cast<uint64_t>(n));
  for (int32_t j = 0; j < n; ++j) {
    double d = 1.0;
    if (boundFactor(ctx->pre_xLoBnds[j], ctx->pre_xUpBnds[j], &d)) ++*counted;
    // The clamp keeps the divisor positive and bounded: a lower bound of 5e7 gets the factor 1e6
    // and becomes 50 after scaling.
    ctx->pre_xScaleFactors[j] = std::max(0.001, std::min(1e6, d));
    ctx->pre_xScaleCenters[j] = 0.0;
  }
}

// Owns the index map for the length of a scope, so leaving the function releases it. Copying is
// disabled because two owners would free the same block.
class IntBlock {
 public:
  IntBlock() = default;
  ~IntBlock() { ulm_free_int(&p); }
  IntBlock(const IntBlock&) = delete;
  IntBlock& operator=(const IntBlock&) = delete;
  int* p = nullptr;
};

void printConstraintFactors(UM_context* ctx, const double* conScale, int m) {
  ulm_printf(ctx, "Constraints scaling:\n");
  IntBlock map;
  bool any = false;
  for (int i = 0; i < m; ++i) {
    if (conScale[i] == 1.0) continue;
    // The index map is fetched at the first factor other than 1, so a model without constraint
    // scaling never builds it.
    if (map.p == nullptr) getPreAppConIndex(ctx, &map.p);
    const int user = map.p[i];
    char name[32];
    // A negative index has no user name to look up, so the name falls back to the number form.
    // Real names are cut to 15 characters.
    if (ctx->cNames != nullptr && user >= 0 && ctx->cNames[user] != nullptr)
      std::snprintf(name, sizeof name, "%.15s", ctx->cNames[user]);
    else
      std::snprintf(name, sizeof name, "c%d", user);
    ulm_printf(ctx, "  ->%s: %g\n", name, conScale[i]);
    any = true;
  }
  if (!any) ulm_printf(ctx, "  ->No constraint scaling.\n");
}

// The problem's counts of bounded, fixed and ranged items were taken before
// scaling; a user factor or centre so extreme that it would change which
// bounds are finite (or make two bounds meet) is dropped for that item.
void dropShapeChangingScalings(UM_context* ctx, int n, int m, double* conScale, const double* cLo,
                               const double* cUp) {
  const double range = ctx->bndrange;
  double* factors = ctx->pre_xScaleFactors;
  double* centres = ctx->pre_xScaleCenters;
  if ((factors != nullptr || centres != nullptr) && ctx->pre_xLoBnds != nullptr && ctx->pre_xUpBnds != nullptr) {
    for (int j = 0; j < n; ++j) {
      // A missing array stands for factor 1 or centre 0, so a model with only one of the two is
      // still checked.
      const double f = factors != nullptr ? factors[j] : 1.0;
      const double c = centres != nullptr ? centres[j] : 0.0;
      if (scalingKeepsBounds(ctx->pre_xLoBnds[j], ctx->pre_xUpBnds[j], f, c, range)) continue;
      // The test judged factor and centre as a pair, so both are reset together.
      if (factors != nullptr) factors[j] = 1.0;
      if (centres != nullptr) centres[j] = 0.0;
    }
  }
  for (int i = 0; i < m; ++i) {
    // A missing bound array counts as unbounded on that side, which leaves nothing to check there.
    const double lo = cLo != nullptr ? cLo[i] : -range;
    const double up = cUp != nullptr ? cUp[i] : range;
    // Constraints are multiplied by their factor while the test divides, hence the reciprocal. A
    // factor of 0 gives an infinite reciprocal, fails the test and is replaced by 1.
    if (!scalingKeepsBounds(lo, up, 1.0 / conScale[i], 0.0, range)) conScale[i] = 1.0;
  }
}

}  // namespace

// True when scaling [lo, up] by x -> (x - centre) / factor keeps its shape:
// finite bounds stay finite, infinite ones are left alone and two distinct
// bounds stay apart.
bool scalingKeepsBounds(double lo, double up, double factor, double centre, double range) {
  // The negated comparison also rejects a NaN factor, which a plain factor <= 0 would let through.
  if (!(factor > 0.0) || !std::isfinite(factor) || !std::isfinite(centre)) return false;
  const bool loFinite = lo > -range;
  const bool upFinite = up < range;
  const double sLo = (lo - centre) / factor;
  const double sUp = (up - centre) / factor;
  // With a range of 1e20, a bound of 1e15 and a factor of 1e-8 give 1e23, which would read as
  // infinite, so the scaling is refused.
  if (loFinite && !(sLo > -range && sLo < range)) return false;
  if (upFinite && !(sUp > -range && sUp < range)) return false;
  // Rounding can merge bounds: 1 and 2 shifted by a centre of 1e17 both become -1e17. Bounds that
  // were equal from the start pass.
  return !(loFinite && upFinite && lo < up && !(sLo < sUp));
}


// Fills conScale, which needs m + 1 entries: one factor per constraint and the objective's in slot
// m. Later assignments override earlier ones, so internal factors come first, user factors next
// and the Gauss-Newton rule last. The Jacobian and gradient passed in must still be unscaled.
void computeScalingMatrix(UM_context* ctx, double* conScale, int m, nnzint nnzJ, const double* jacVals,
                          const int32_t* jacCons, double objScaleUser, int nGrad, const double* gradVals,
                          const double* userConScale) {
  const int scale = ctx->scale;
  if (scale == opt::scale::No) return;
  // Zero is the starting value for the maxima taken below; with user factors alone, 1 leaves
  // constraints without a usable factor unscaled.
  std::fill(conScale, conScale + m + 1, scale == opt::scale::UserNone ? 1.0 : 0.0);

  if (scale == opt::scale::UserInternal || scale == opt::scale::Internal) {
    for (nnzint k = 0; k < nnzJ; ++k) conScale[jacCons[k]] = std::max(conScale[jacCons[k]], std::fabs(jacVals[k]));
    // A largest entry of 5000 gives 0.02 and one of 30 gives 1. A row without entries still holds
    // 0 and also gets 1.
    for (int i = 0; i < m; ++i) conScale[i] = factorFromMagnitude(conScale[i]);
    if (scale == opt::scale::UserInternal && userConScale != nullptr)
      for (int i = 0; i < m; ++i)
        if (userConScale[i] >= kZero) conScale[i] = userConScale[i];
    double h = conScale[m];
    for (int k = 0; k < nGrad; ++k) h = std::max(h, std::fabs(gradVals[k]));
    conScale[m] = factorFromMagnitude(h);
  }
  if (scale == opt::scale::UserNone && userConScale != nullptr)
    for (int i = 0; i < m; ++i)
      if (userConScale[i] >= kZero) conScale[i] = userConScale[i];
  if ((scale == opt::scale::UserInternal || scale == opt::scale::UserNone) && ctx->modelHdr.objScalingSet != 0 &&
      objScaleUser >= kZero)
    conScale[m] = objScaleUser;
  // The Gauss-Newton Hessian is J^T J of the unscaled residuals.
  if (ctx->eff.hessopt == opt::hessopt::GaussNewton) conScale[m] = 1.0;

  int counted = 0;
  // In the mode that mixes user and internal factors, one user array, factors or centres, is
  // enough to keep the bound-based factors from replacing it.
  const bool userGaveNone = ctx->pre_xScaleFactors == nullptr && ctx->pre_xScaleCenters == nullptr;
  if (ctx->scale_vars == opt::scale_vars::Bnds && ctx->eff.hessopt != opt::hessopt::Product &&
      (scale == opt::scale::Internal || (scale == opt::scale::UserInternal && userGaveNone)))
    scaleVariablesByBounds(ctx, &counted);

  if (ctx->presolve_debug >= 2) printConstraintFactors(ctx, conScale, m);
  if (ctx->presolve_debug >= 1) {
    int scaled = 0;
    for (int i = 0; i < m; ++i)
      if (conScale[i] != 1.0) ++scaled;
    ulm_printf(ctx, "Scaling: %d scaled constraints, objective scaling: %g\n", scaled, conScale[m]);
    if (counted > 0) ulm_printf(ctx, "Ulmora applying internal scaling to %d variables.\n", counted);
  }
}

// Scales in place whichever arrays the caller passes; null ones are skipped. The first call also
// derives the factors and scales the bounds, and scalingDone stops later calls from scaling those
// bounds again.
void scaleAll(UM_context* ctx, double* conScale, int m, int n, double* obj, double* x, double* c, double* cLo,
              double* cUp, nnzint nnzJ, double* jac, const int32_t* jacCons, nnzint nnzH, double* hess,
              double* lambda, double* hessVec, int /*hessopt*/, double* objGrad) {
  if (ctx->scale == opt::scale::No) return;
  const double bndrange = ctx->bndrange;
  bool computedNow = false;
  if (ctx->scalingDone == 0) {
    // A re-solve of an unchanged model keeps the factors (and the bounds
    // already scaled with them).
    if (!(ctx->warmStart == 2 && ctx->solveState < 1)) {
      computeScalingMatrix(ctx, conScale, m, nnzJ, jac, jacCons, ctx->modelHdr.objScaleFactor, n, objGrad,
                           ctx->pre_cUserScalings);
      // Must run while the bounds are still unscaled, since it tests what each factor would do to
      // them.
      dropShapeChangingScalings(ctx, n, m, conScale, cLo, cUp);
      for (int i = 0; i < m; ++i) {
        // Infinite bounds are left alone: multiplying 1e20 by 0.01 would make it look finite.
        if (cLo != nullptr && cLo[i] > -bndrange) cLo[i] *= conScale[i];
        if (cUp != nullptr && cUp[i] < bndrange) cUp[i] *= conScale[i];
      }
      scaleVariableBounds(ctx, n, ctx->pre_xScaleFactors, ctx->pre_xScaleCenters, ctx->pre_xLoBnds,
                          ctx->pre_xUpBnds);
      // On this call the Jacobian loop below also scales the entries made by presolve; on later
      // calls it skips them, or their factors would be applied twice.
      computedNow = true;
    }
    ctx->scalingDone = 1;
  }
  const double sf = conScale[m];
  const double* d = ctx->pre_xScaleFactors;

  if (x != nullptr) scaleX(ctx, n, d, ctx->pre_xScaleCenters, x);
  if (obj != nullptr) *obj *= sf;
  if (c != nullptr)
    for (int i = 0; i < m; ++i) c[i] *= conScale[i];

  // Derivatives are touched only on requests that deliver them; scaling old values again would
  // compound the factors.
  if (ctx->requestCode == EVALGA || ctx->requestCode == ULM_REQ_START || ctx->eval_fcga == opt::eval_fcga::Yes) {
    // Chain rule: since x = d * scaled x + centre, the derivative gains the factor d. With sf =
    // 0.5 and d = 10, a gradient entry of 4 becomes 20.
    if (objGrad != nullptr)
      for (int j = 0; j < n; ++j) objGrad[j] *= d != nullptr ? sf * d[j] : sf;
    if (jac != nullptr) {
      const int32_t* vars = ctx->pre_jacIndexVars;
      const nnzint* appPos = ctx->pre_jacAppPos;
      for (nnzint k = 0; k < nnzJ; ++k) {
        // Entries presolve made keep the scale they were given when made.
        if (!computedNow && appPos != nullptr && appPos[k] < 0) continue;
        if (d != nullptr && vars != nullptr) jac[k] *= d[vars[k]];
        jac[k] *= conScale[jacCons[k]];
      }
    }
  }

  const int hessopt = ctx->eff.hessopt;
  const int request = ctx->requestCode;
  if ((hessopt == opt::hessopt::Exact || hessopt == opt::hessopt::GaussNewton) &&
      (request == EVALH || request == EVALH_NO_F) && hess != nullptr)
    scaleH(ctx, d, m, conScale, nnzH, hess, ctx->pre_hessIndexVars1, ctx->pre_hessIndexVars2);
  if (hessopt == opt::hessopt::Product && (request == EVALHV || request == EVALHV_NO_F) && hessVec != nullptr &&
      objFactorApplies(sf))
    for (int j = 0; j < n; ++j) hessVec[j] *= sf;

  if (lambda != nullptr) {
    // Multipliers move against their constraints and with the objective: with conScale 0.1 and sf
    // 0.5, a multiplier of 2 becomes 20 and then 10.
    for (int i = 0; i < m; ++i) lambda[i] /= conScale[i];
    if (objFactorApplies(sf))
      for (int i = 0; i < m + n; ++i) lambda[i] *= sf;
  }
}

// Reverses what scaleAll does to x and lambda: the multiplier 10 from conScale 0.1 and sf 0.5 goes
// to 1 and back to 2. Bounds and derivatives are not restored here.
void unscaleAll(UM_context* ctx, const double* conScale, int m, int n, double* x, double* lambda) {
  if (ctx->scale == opt::scale::No) return;
  if (x != nullptr) unscaleX(ctx, n, ctx->pre_xScaleFactors, ctx->pre_xScaleCenters, x);
  if (lambda != nullptr) {
    for (int i = 0; i < m; ++i) lambda[i] *= conScale[i];
    const double sf = conScale[m];
    if (objFactorApplies(sf))
      for (int i = 0; i < m + n; ++i) lambda[i] /= sf;
  }
}

void scaleX(UM_context* /*ctx*/, int n, const double* factors, const double* centres, double* x) {
  for (int j = 0; j < n; ++j) {
    // The centre comes off before the division, so x = 30 with centre 10 and factor 5 becomes 4.
    // unscaleX must go in the reverse order: 4 * 5 + 10 = 30.
    if (centres != nullptr) x[j] -= centres[j];
    if (factors != nullptr) x[j] /= factors[j];
  }
}

void unscaleX(UM_context* /*ctx*/, int n, const double* factors, const double* centres, double* x) {
  for (int j = 0; j < n; ++j) {
    if (factors != nullptr) x[j] *= factors[j];
    if (centres != nullptr) x[j] += centres[j];
  }
}

void scaleVariableBounds(UM_context* ctx, int n, const double* factors, const double* centres, double* lo,
                         double* up) {
  if (lo == nullptr || up == nullptr) return;
  const double bndrange = ctx->bndrange;
  for (int j = 0; j < n; ++j) {
    // Finiteness is read before the shift, so an infinite bound is never moved by a centre.
    const bool loFinite = lo[j] > -bndrange;
    const bool upFinite = up[j] < bndrange;
    if (centres != nullptr) {
      if (loFinite) lo[j] -= centres[j];
      if (upFinite) up[j] -= centres[j];
    }
    if (factors != nullptr) {
      if (lo[j] > -bndrange) lo[j] /= factors[j];
      if (up[j] < bndrange) up[j] /= factors[j];
    }
  }
}

// Constraint factors do not enter the values. For multipliers converted by unscaleAll they already
// cancel, and the scaled Lagrangian is sf times the unscaled one, so only the objective factor is
// left to apply.
void scaleH(UM_context* /*ctx*/, const double* varFactors, int objIndex, const double* conScale, nnzint nnzH,
            double* hess, const int32_t* idx1, const int32_t* idx2) {
  // Each second derivative takes the factors of both its variables: an entry of 3 with factors 10
  // and 2 becomes 60.
  if (varFactors != nullptr)
    for (nnzint k = 0; k < nnzH; ++k) hess[k] = varFactors[idx1[k]] * varFactors[idx2[k]] * hess[k];
  if (conScale != nullptr && objFactorApplies(conScale[objIndex])) {
    const double sf = conScale[objIndex];
    for (nnzint k = 0; k < nnzH; ++k) hess[k] = sf * hess[k];
  }
}

int computeDebugCheckSum(UM_context* ctx) { return ulm_compute_checksum(ctx); }
