// ULM_check_first_ders: the first-derivative check of the older interface,
// through the routines set on the context or, without them, by asking the
// caller for values one point at a time.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/alloc.h"
#include "core/fatal.h"
#include "core/option_values.h"
#include "core/owner.h"
#include "core/print.h"
#include "model/model_store.h"
#include "eval/deriv_check.h"
#include "eval/eval_layer.h"

namespace {

// The forward step is the square root and the central step the cube root of the double rounding
// unit, the usual balance between truncation and rounding error for each formula.
constexpr double kForwardStep = 1.4901161193847656e-08;  // sqrt(2^-52)
constexpr double kCentralStep = 6.055527206397526e-06;   // (2^-52)^(1/3)

// Results that ask the caller for values.
constexpr int kWantValues = 1;
// Both requests are positive, which sets them apart from the final results: 0 for a finished check
// and error codes.
constexpr int kWantDerivatives = 2;

// Entries of the Jacobian under test: the residual Jacobian in
// least-squares form.
nnzint jacobianCount(const UM_context* ctx) { return evalLeastSquares(ctx) ? ctx->rsd_nnzJ : ctx->app_nnzJ; }

void freeWork(UM_context* ctx) {
  ulm_free_double(&ctx->derivCheckC);
  ulm_free_double(&ctx->derivCheckGrad);
  ulm_free_double(&ctx->derivCheckJac);
}

// Every exit that finishes or abandons a running check goes through here, so that the next call
// starts again from state 0 with new work arrays.
int end(UM_context* ctx, int code) {
  freeWork(ctx);
  ctx->derivCheckState = 0;
  return code;
}

void printHeader(UM_context* ctx, int method, double absThreshold, double relThreshold) {
  char release[64] = {0};
  // The length passed is one less than the zeroed buffer, leaving room for the terminating zero.
  ULM_get_release(static_cast<int>(sizeof release) - 1, release);
  ulm_printf(ctx, "\n");
  ulm_printf(ctx, "-----------------------------------------------------\n");
  ulm_printf(ctx, "                 %s\n", release);
  if (method == opt::derivcheck_type::Forward)
    ulm_printf(ctx, "Check 1st Derivatives with Forward Finite Differences\n");
  else
    ulm_printf(ctx, "Check 1st Derivatives with Central Finite Differences\n");
  ulm_printf(ctx, "    Print absolute differences > %12.4e\n", absThreshold);
  ulm_printf(ctx, "      and relative differences > %12.4e\n", relThreshold);
  ulm_printf(ctx, "-----------------------------------------------------\n\n");
}

// The check through the routines of the older interface: they deliver the
// derivatives under test, whatever the gradient option says.
int checkThroughRoutines(UM_context* ctx, double* x, int method, double absThreshold, double relThreshold,
                         void* userParams) {
  // The model may not have been built yet; the hook, when installed, builds it from the routines
  // set on the context.
  if (ctx->model == nullptr && ctx->layerCalls.buildOlderModel != nullptr) {
    const int rc = ctx->layerCalls.buildOlderModel(ctx, userParams);
    if (rc != 0) return rc;
  }
  UMMOD* mod = ctx->model;
  if (mod == nullptr || mod->numCallbacks == 0) return UM_RC_CALLBACK_ERR;
  ctx->ulmUserParams = userParams;
  UMCB* cb = mod->callbacks[0];
  // The check needs the routines' own derivatives, so the block is switched to exact derivatives
  // for its duration and the user's choice is kept for afterwards.
  const int32_t gradopt = cb->gradopt;
  const int32_t exact = mod->hasExactDerivs;
  cb->gradopt = opt::gradopt::Exact;
  mod->hasExactDerivs = 1;
  double maxGrad = 0.0, maxJac = 0.0;
  int rc = 0;
  {
    // Puts both settings back if the check is left by an exception; the two assignments after this
    // scope do the same on the ordinary path.
    const UmOnUnwind restore([&] {
      cb->gradopt = gradopt;
      mod->hasExactDerivs = exact;
    });
    rc = checkDer1ByCallback(ctx, x, method, 1, &maxGrad, &maxJac, absThreshold, relThreshold, ctx->parentUserData);
  }
  cb->gradopt = gradopt;
  mod->hasExactDerivs = exact;
  // Only negative codes count as failures; a positive result is returned as 0.
  return rc < 0 ? rc : 0;
}

// Moves to variable j: keeps x_j and steps it up.
void stepUp(UM_context* ctx, double* x, int j, double base) {
  ctx->derivCheckVar = j;
  ctx->derivCheckXSaved = x[j];
  // The step grows with the variable but never falls below base: x_j = -4 gives 4 * base, and x_j
  // = 0.01 gives base.
  const double h = base * std::max(1.0, std::fabs(x[j]));
  x[j] += h;
  ctx->derivCheckStep = h;
}

// Compares column j of the derivatives with the difference between the kept values and the new
// ones, puts x_j back and returns the next variable to test.
int compareVariable(UM_context* ctx, double* x, double absThreshold, double relThreshold, double obj,
                    const double* c) {
  DerivCheckPattern pattern;
  derivCheckPattern(ctx, &pattern);
  double maxGrad = 0.0, maxJac = 0.0;
  const int j = ctx->derivCheckVar;
  computeAndCompareDer1(ctx, pattern, j, 1, ctx->derivCheckGrad, ctx->derivCheckC, c, absThreshold, relThreshold,
                        ctx->derivCheckStep, ctx->derivCheckObj, obj, ctx->derivCheckJac, &maxGrad, &maxJac);
  x[j] = ctx->derivCheckXSaved;
  return j + 1;
}

// Carries the check across calls: each call consumes what the previous one asked for and returns
// the next request, with the progress held in derivCheckState. Forward differences take n + 3
// calls in all, central ones 2n + 2. The method and x are not kept, so the caller must pass the
// same ones each time.
int reverseCommunication(UM_context* ctx, double* x, int method, double absThreshold, double relThreshold,
                         const double* obj, const double* c, const double* objGrad, const double* jac) {
  const int32_t n = ctx->n;
  const int32_t rows = evalLeastSquares(ctx) ? ctx->nR : ctx->m;
  const nnzint nJ = jacobianCount(ctx);
  const bool forward = method == opt::derivcheck_type::Forward;
  // Without rows c may be null, and without Jacobian entries jac may be null; obj and objGrad are
  // required whenever they were asked for.
  auto needValues = [&] { return obj == nullptr || (rows > 0 && c == nullptr); };
  auto needDerivatives = [&] { return objGrad == nullptr || (nJ > 0 && jac == nullptr); };
  auto keepValues = [&] {
    ctx->derivCheckObj = *obj;
    if (rows > 0) std::copy(c, c + rows, ctx->derivCheckC);
  };
  auto keepDerivatives = [&] {
    std::copy(objGrad, objGrad + n, ctx->derivCheckGrad);
    if (nJ > 0) std::copy(jac, jac + nJ, ctx->derivCheckJac);
  };

  switch (ctx->derivCheckState) {
    case 0:
      // Nothing supplied on the first call is used. Forward differences start with the values at
      // the unmoved point, central ones need no such values and start with the derivatives.
      ctx->derivCheckState = 1;
      return forward ? kWantValues : kWantDerivatives;
    case 1:
      if (forward) {
        if (needValues()) return end(ctx, UM_RC_NULL_POINTER);
        // These base values serve all variables, which is why a forward check needs only one
        // evaluation per variable.
        keepValues();
        ctx->derivCheckState = 2;
        return kWantDerivatives;
      }
      if (needDerivatives()) return end(ctx, UM_RC_NULL_POINTER);
      keepDerivatives();
      stepUp(ctx, x, 0, kCentralStep);
      ctx->derivCheckState = 2;
      return kWantValues;
    case 2:
      // State 2 differs by method: forward receives the derivatives here, central the values at
      // the raised point.
      if (forward) {
        if (needDerivatives()) return end(ctx, UM_RC_NULL_POINTER);
        keepDerivatives();
        stepUp(ctx, x, 0, kForwardStep);
        ctx->derivCheckState = 3;
        return kWantValues;
      } else {
        if (needValues()) return end(ctx, UM_RC_NULL_POINTER);
        keepValues();  // the values at x_j + h
        const int j = ctx->derivCheckVar;
        // The step is recomputed from the saved x_j, since x[j] itself is already raised and could
        // give a slightly different h.
        const double h = kCentralStep * std::max(1.0, std::fabs(ctx->derivCheckXSaved));
        x[j] = ctx->derivCheckXSaved - h;
        // The signed distance from the kept point x_j + h to the coming one x_j - h. For x_j = 2,
        // h is about 1.21e-5 and the step about -2.42e-5, so the change in value divided by it is
        // the central difference.
        ctx->derivCheckStep = -2.0 * h;
        ctx->derivCheckState = 3;
        return kWantValues;
      }
    default: {
      if (needValues()) return end(ctx, UM_RC_NULL_POINTER);
      // The second point of the pair has arrived, so variable j can be judged; x_j is back at its
      // own value before the next variable moves.
      const int next = compareVariable(ctx, x, absThreshold, relThreshold, *obj, c);
      if (next == n) return end(ctx, 0);
      stepUp(ctx, x, next, forward ? kForwardStep : kCentralStep);
      // Forward stays in state 3, one evaluation per variable; central returns to state 2 to
      // collect the raised point of the next pair.
      ctx->derivCheckState = forward ? 3 : 2;
      return kWantValues;
    }
  }
}

}  // namespace

int ULM_check_first_ders(UM_context* ctx, double* x, int finiteDiffMethod, double absThreshold, double relThreshold,
                         int evalStatus, const double* obj, const double* c, const double* objGrad, const double* jac,
                         void* userParams) {
  if (ulm_magic_check(ctx, 0, "ULM_check_first_ders") != 0) return UM_RC_BAD_KCPTR;
  if (ctx->illegalCallLatch == 1 || ctx->problemInitialized == 0) return UM_RC_ILLEGAL_CALL;
  if (ctx->solving == 1) {
    ulm_printf(ctx, "WARNING: Cannot call ULM_check_first_ders while solving.\n");
    return UM_RC_ILLEGAL_CALL;
  }
  return ulm_call_locked(ctx, [&]() -> int {
    // The state tells a first call from a continuation; the arguments are validated and the arrays
    // allocated only on the first.
    if (ctx->derivCheckState == 0) {
      if (x == nullptr) {
        ulm_printf(ctx, "ERROR: ULM_check_first_ders given a NULL pointer for x.\n");
        return UM_RC_ILLEGAL_CALL;
      }
      if (finiteDiffMethod != opt::derivcheck_type::Forward &&
          finiteDiffMethod != opt::derivcheck_type::Central) {
        ulm_printf(ctx, "ERROR: Bad value %d for 'finiteDiffMethod' in ULM_check_first_ders.\n", finiteDiffMethod);
        return UM_RC_ILLEGAL_CALL;
      }
    }
    // The caller could not evaluate the requested point, so the whole check is abandoned and not
    // just the current variable.
    if (evalStatus != 0) return end(ctx, UM_RC_EVAL_ERR);
    if (ctx->derivCheckState == 0) {
      printHeader(ctx, finiteDiffMethod, absThreshold, relThreshold);
      const int32_t rows = evalLeastSquares(ctx) ? ctx->nR : ctx->m;
      // At least one element is requested even when there are no rows, and likewise for an empty
      // Jacobian below.
      ulm_malloc_double(ctx, &ctx->derivCheckC, static_cast<uint64_t>(std::max(rows, 1)));
      ulm_malloc_double(ctx, &ctx->derivCheckGrad, static_cast<uint64_t>(ctx->n));
      ulm_malloc_double(ctx, &ctx->derivCheckJac, static_cast<uint64_t>(std::max<nnzint>(jacobianCount(ctx), 1)));
      const bool func = ctx->ulmFuncCallback != nullptr || ctx->ulmFuncCallback64 != nullptr;
      const bool grad = ctx->ulmGradCallback != nullptr || ctx->ulmGradCallback64 != nullptr;
      // Both routines must have the same index width. A 32-bit function routine with a 64-bit
      // gradient routine makes func and grad true but not pair, and ends in the partial-callbacks
      // error.
      const bool pair = (ctx->ulmFuncCallback != nullptr && ctx->ulmGradCallback != nullptr) ||
                        (ctx->ulmFuncCallback64 != nullptr && ctx->ulmGradCallback64 != nullptr);
      if (pair) {
        const int rc = checkThroughRoutines(ctx, x, finiteDiffMethod, absThreshold, relThreshold, userParams);
        return end(ctx, rc);
      }
      if (func || grad) {
        ulm_printf(ctx, "ERROR: ULM_check_first_ders cannot run with partial callbacks.\n");
        ulm_printf(ctx, "       Must set both func_callback and grad_callback, or neither.\n");
        return end(ctx, UM_RC_CALLBACK_ERR);
      }
    }
    return reverseCommunication(ctx, x, finiteDiffMethod, absThreshold, relThreshold, obj, c, objGrad, jac);
  });
}
