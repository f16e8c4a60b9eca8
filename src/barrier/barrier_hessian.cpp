// Hessian of the interior-point Lagrangian: the presolved Hessian with the
// slack diagonal, products with the whole Hessian for every Hessian option,
// the column structure of the KKT Hessian block and the dense reduced
// Hessian of the null-space step.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "core/alloc.h"
#include "core/fatal.h"
#include "core/numeric_constants.h"
#include "core/print.h"
#include "linalg/blas.h"
#include "linalg/lapack.h"
#include "linalg/quasi_newton.h"
#include "linalg/sparse_products.h"
#include "eval/eval_layer.h"
#include "eval/finite_diff.h"
#include "eval/full_gradient.h"
#include "eval/scaling.h"
#include "presolve/presolve.h"
#include "barrier/barrier_rules.h"
#include "barrier/barrier_state.h"
#include "barrier/cones.h"
#include "barrier/kkt_system.h"
#include "barrier/mode_switch.h"
#include "barrier/mpec.h"

namespace {

// Floor for a slack-multiplier product that is not positive. Its reciprocal below takes the place
// of 1/lambda when lambda is not positive.
constexpr double kTiny = kMachineEpsilon;
constexpr double kHuge = 1.0 / kMachineEpsilon;

// The objective weight applies to the Hessian while penalty variables exist,
// except in the feasibility phase without the objective's Hessian.
bool weightHessian(const UM_context* ctx, const BarrierState* bar) {
  // True when the Hessian or product obtained with multipliers divided by barPiObj has to be
  // multiplied back. With weight 0.5 and multiplier 3 the user sees 3 / 0.5 = 6, and 0.5 * (Hf - 6
  // Hc) gives the wanted 0.5 Hf - 3 Hc. A weight of exactly 1 needs no pass over the entries.
  return bar->barPenaltyOn && !ctx->pclass.isLP && bar->barPiObj != 1.0 &&
         !(ctx->hessian_no_f && bar->inFeasibilityPhase);
}

// Cone rows and rewritten norm rows bring their curvature through the cone
// blocks and the added variables: their own Hessian must not enter.
void dropConeRowMultipliers(UM_context* ctx) {
  // Works on ctx->pre_lambda, so it has to follow barrierLambdaTransformToPre, which fills that
  // array. The interior-point multipliers keep their values, and barrierUpdateWv still reads those
  // of the norm rows from barLambda.
  const BarrierState* bar = ctx->bar;
  if (bar->numSOCones == 0 && bar->socqNum == 0) return;
  for (int32_t i = 0; i < ctx->pre_m; ++i)
    if (ctx->pre_cBndTypes[i] == 5 || ctx->pre_cBndTypes[i] == 6) ctx->pre_lambda[i] = 0.0;
}

// Maps the interior-point multipliers to the presolved problem and divides
// them by the objective weight, as the user's Hessian is of f - sum lambda c.
void multipliersToPre(UM_context* ctx, BarrierState* bar, const double* lambda) {
  // The order matters: the map fills pre_lambda, the cone rows are then cleared, and what remains
  // is divided. barrierComputeH does the same steps itself because it needs the division only when
  // it really calls the user.
  barrierLambdaTransformToPre(ctx, lambda, ctx->pre_lambda, bar->barRowIsUpper, ctx->pre_xLoBnds, ctx->pre_xUpBnds,
                              bar->barRowOfCon, bar->barZWork, ctx->pre_xBndTypes);
  dropConeRowMultipliers(ctx);
  if (bar->barPenaltyOn && !(ctx->hessian_no_f && bar->inFeasibilityPhase)) {
    // Row multipliers come first, then one entry per variable for its bounds, hence pre_m + pre_n.
    const int32_t len = ctx->pre_m + ctx->pre_n;
    for (int32_t i = 0; i < len; ++i) ctx->pre_lambda[i] /= bar->barPiObj;
  }
}

void printUndefinedHessianEntry(UM_context* ctx, nnzint k) {
  // The indices are those of the user's own Hessian, so k refers to ctx->hess and not to pre_hess.
  // Names are printed only if both variables have one; otherwise both are shown as numbers.
  if (ctx->outlev <= opt::outlev::Iter) return;
  const int32_t i = ctx->hessIndexVars1[k];
  const int32_t j = ctx->hessIndexVars2[k];
  ulm_printf(ctx, "\nWARNING: Hessian element hess[%lld] corresponding to\n", static_cast<long long>(k));
  const bool named = ctx->xNames != nullptr && ctx->xNames[i] != nullptr && ctx->xNames[j] != nullptr;
  if (named) {
    ulm_printf(ctx, "       Row Index    %15s,", ctx->xNames[i]);
    ulm_printf(ctx, " Column Index  %15s,\n", ctx->xNames[j]);
  } else {
    ulm_printf(ctx, "       Row Index    %8d,", i);
    ulm_printf(ctx, " Column Index  %8d,\n", j);
  }
  ulm_printf(ctx, "       is undefined at the current point.\n");
  ulm_printf(ctx, "       Setting this Hessian component to 0.\n");
}

void noFurtherProgress(UM_context* ctx) {
  if (ctx->outlev > opt::outlev::None) ulm_printf(ctx, "       No further progress can be made.\n");
}

}  // namespace

// Leaves the Hessian in ctx->pre_hess (or in the limited-memory arrays) and the slack diagonal in
// slackLambda and barSlackOverLambda. The two product options store no matrix and get just the
// slack diagonal. Returns 1 if the user's Hessian callback fails, in which case the slack diagonal
// is not refreshed, and 0 otherwise.
int barrierComputeH(UM_context* ctx, int request, const double* x, const double* lambda, double* slackLambda) {
  BarrierState* bar = barrierState(ctx);
  UMPresolve* rec = static_cast<UMPresolve*>(ctx->presolveRec);
  const int32_t n = ctx->pre_n;
  const int hessopt = ctx->eff.hessopt;

  ctx->requestCode = request;
  for (int32_t i = 0; i < n; ++i) ctx->pre_x[i] = x[i];
  barrierLambdaTransformToPre(ctx, lambda, ctx->pre_lambda, bar->barRowIsUpper, ctx->pre_xLoBnds, ctx->pre_xUpBnds,
                              bar->barRowOfCon, bar->barZWork, ctx->pre_xBndTypes);
  dropConeRowMultipliers(ctx);

  if (hessopt == opt::hessopt::Exact || hessopt == opt::hessopt::GaussNewton) {
    // A quadratic objective or a linear least-squares problem has a constant Hessian, so after the
    // first evaluation the stored user values are reused and no callback is made. QP subproblems
    // are excluded and evaluate again.
    const bool kept = (ctx->pclass.isQP && ctx->stats.numHevals > 0) ||
                      (ctx->pclass.isLinearLsq && ctx->numGNHevals > 0);
    if (ctx->pclass.isLP) {
      // An LP has no curvature.
    } else if (kept && !ctx->isQpSubproblem) {
      // The kept matrix counts as pure objective curvature, which the feasibility phase does not
      // use. Zeroing pre_hess loses nothing, since the other branch refills it from the user's
      // values.
      if (bar->inFeasibilityPhase) {
        for (nnzint k = 0; k < ctx->pre_nnzH; ++k) ctx->pre_hess[k] = 0.0;
      } else {
        // Starts again from the unscaled user values because the objective weight is multiplied
        // into pre_hess in place further down; reusing pre_hess would compound a weight of 0.5 to
        // 0.25 on the second call. This path does not go through presolveTransform, so sign and
        // scale factors are applied here.
        presolveHessAppToPre(ctx);
        if (ctx->modelHdr.objGoal == 1)
          for (nnzint k = 0; k < ctx->pre_nnzH; ++k) ctx->pre_hess[k] = -ctx->pre_hess[k];
        if (ctx->scale != opt::scale::No)
          scaleH(ctx, ctx->pre_xScaleFactors, ctx->pre_m, ctx->pre_cScaleFactors, ctx->pre_nnzH, ctx->pre_hess,
                 ctx->pre_hessIndexVars1, ctx->pre_hessIndexVars2);
      }
    } else {
      // Must precede presolveUntransform, which carries pre_lambda over to the ctx->lambda that
      // the callback receives.
      if (bar->barPenaltyOn && !(ctx->hessian_no_f && bar->inFeasibilityPhase)) {
        const int32_t len = ctx->pre_m + ctx->pre_n;
        for (int32_t i = 0; i < len; ++i) ctx->pre_lambda[i] /= bar->barPiObj;
      }
      presolveUntransform(ctx, rec);
      const bool sub = ctx->isQpSubproblem != 0;
      // A QP subproblem also hands over the objective, constraint and derivative arrays; other
      // problems pass null for them. Success is 1 here, whereas callbackForFC and evaluateGA
      // report it as 0.
      const int ok = callbackForH(ctx, request, ctx->x, ctx->lambda, sub ? &ctx->obj : nullptr, sub ? ctx->c : nullptr,
                                  sub ? ctx->objGrad : nullptr, sub ? ctx->jac : nullptr, ctx->hess, nullptr,
                                  ctx->parentUserData);
      if (ok == 1) {
        // Undefined entries are replaced before presolveTransform, so that a NaN or infinity does
        // not spread into pre_hess. The solve goes on with zeros, unlike the product option below,
        // which stops at an undefined element.
        for (nnzint k = 0; k < ctx->app_nnzH; ++k) {
          if (std::isfinite(ctx->hess[k])) continue;
          ctx->hess[k] = 0.0;
          printUndefinedHessianEntry(ctx, k);
        }
      }
      // Runs before the result is tested, so that the presolved state is restored after a failed
      // callback too.
      presolveTransform(ctx, rec);
      if (ok != 1) return 1;
    }
  } else if (hessopt == opt::hessopt::Bfgs || hessopt == opt::hessopt::Sr1 || hessopt == opt::hessopt::Lbfgs) {
    // The quasi-Newton options need no callback: the matrix is updated from the two Lagrangian
    // gradients and the last step. BFGS and SR1 write pre_hess, while L-BFGS works with the stored
    // pairs, the middle matrix and lbfgsSigma that barrierComputeHv and formReducedHess read
    // later.
    formQN(ctx, ctx->pre_n, ctx->qnGradL, ctx->qnGradLPrev, bar->barQNStepX, ctx->pre_hess, &ctx->stats.numIters,
           bar->barPrimalWork, bar->barCorrStepX, bar->barKktSolveWork, ctx->lmsize, ctx->lbfgsS, ctx->lbfgsY,
           ctx->lbfgsMid, ctx->lbfgsMidOrder, hessopt, &ctx->lbfgsSigma, &ctx->lbfgsNumUpdates);
  }

  // Undoes the division of the multipliers and at the same time weights the objective part.
  // Quasi-Newton matrices are left as formQN built them.
  if ((hessopt == opt::hessopt::Exact || hessopt == opt::hessopt::GaussNewton) && weightHessian(ctx, bar))
    for (nnzint k = 0; k < ctx->pre_nnzH; ++k) ctx->pre_hess[k] *= bar->barPiObj;

  // Slack diagonal: lambda * s and s / lambda, inequality rows then bound rows.
  const BarrierDims dims = barrierDims(ctx, bar);
  // With s = 2 and lambda = 3 the slot gets 6 and 2/3. With lambda = 0 it gets kTiny and 2 *
  // kHuge, so the diagonal stays positive and nothing is divided by zero. A NaN product fails the
  // test as well and becomes kTiny.
  auto slack = [&](int32_t slot, double s, double l) {
    const double prod = l * s;
    slackLambda[slot] = prod > 0.0 ? prod : kTiny;
    bar->barSlackOverLambda[slot] = l > 0.0 ? s / l : s * kHuge;
  };
  for (int32_t i = 0; i < dims.nIneq; ++i) slack(i, x[dims.nX + i], lambda[dims.nEq + i]);
  // Bound slacks lie behind the cone slacks in x, but their slots follow the inequality slots
  // directly. With nX = 3, nIneq = 2 and nC = 4, the first bound slack is x[9] and uses slot 2.
  // Cone slacks have no slot here.
  for (int32_t k = 0; k < bar->barNumBndSlacks; ++k)
    slack(dims.nIneq + k, x[dims.nX + dims.nC + dims.nIneq + k], lambda[dims.nR + dims.nF + k]);
  return 0;
}

// Fills Hv for the first n variables by the method hessopt selects, then lets barrierUpdateWv add
// the remaining blocks. Returns 1 when a user evaluation fails or the user's product has an
// undefined element. An undefined derivative at the perturbed point returns 0 instead and is
// signalled through returnCode and requestCode. An option outside the known range returns 0 with
// Hv untouched.
int barrierComputeHv(UM_context* ctx, int n, int nSlack, nnzint /*nnzH*/, const double* hess,
                     const int* /*hessIndexVars1*/, const nnzint* hessRowStart, const int* hessIndexVars2,
                     const double* slackLambda, const double* x, const double* lambda, const double* v, double* Hv) {
  BarrierState* bar = barrierState(ctx);
  UMPresolve* rec = static_cast<UMPresolve*>(ctx->presolveRec);
  const int hessopt = ctx->eff.hessopt;
  if (hessopt < opt::hessopt::Exact || hessopt > opt::hessopt::GaussNewton) return 0;
  int result = 0;

  switch (hessopt) {
    case opt::hessopt::Exact:
    case opt::hessopt::Bfgs:
    case opt::hessopt::Sr1:
      multiplyHv_csr(ctx, 0, n, hess, hessRowStart, hessIndexVars2, v, Hv);
      break;
    case opt::hessopt::GaussNewton:
      // Computes J^T (J v) in two passes over the residual Jacobian, so J^T J need not be formed.
      // Jv has one entry per presolved residual.
      if (ctx->isLeastSquares && ctx->lsqHessByProducts) {
        std::vector<double> Jv(static_cast<size_t>(ctx->pre_nR));
        multiplyAv_csr64(ctx, 0, 0, n, ctx->pre_nR, ctx->pre_rsd_nnzJ, nullptr, ctx->pre_rsdJacCsrVals,
                         ctx->pre_rsdJacCsrRowStart, ctx->pre_rsdJacCsrCols64, v, Jv.data());
        multiplyATv_csr64(ctx, 0, 0, n, ctx->pre_nR, ctx->pre_rsd_nnzJ, nullptr, ctx->pre_rsdJacCsrVals,
                          ctx->pre_rsdJacCsrRowStart, ctx->pre_rsdJacCsrCols64, Jv.data(), Hv);
      } else {
        multiplyHv_csr(ctx, 0, n, hess, hessRowStart, hessIndexVars2, v, Hv);
      }
      break;
    case opt::hessopt::Lbfgs:
      // Applies the compact limited-memory matrix from its pairs, so no n by n matrix is stored.
      // It relies on the state left by formQN.
      getbv(ctx, n, ctx->lmsize, ctx->lbfgsMidOrder, v, ctx->lbfgsS, ctx->lbfgsY, ctx->lbfgsMid, Hv, &ctx->lbfgsSigma,
            ctx->lbfgsNumPairs, ctx->lbfgsHead);
      break;
    case opt::hessopt::Product: {
      for (int i = 0; i < n; ++i) {
        // pre_hessVector serves both ways: it carries v to the user and, after presolveTransform,
        // holds the product.
        ctx->pre_hessVector[i] = v[i];
        ctx->pre_x[i] = x[i];
      }
      multipliersToPre(ctx, bar, lambda);
      ctx->requestCode = (ctx->hessian_no_f && bar->inFeasibilityPhase) ? EVALHV_NO_F : EVALHV;
      presolveUntransform(ctx, rec);
      const int ok = callbackForH(ctx, ctx->requestCode, ctx->x, ctx->lambda, nullptr, nullptr, nullptr, nullptr,
                                  nullptr, ctx->hessVec, ctx->parentUserData);
      if (ok == 1) {
        for (int32_t i = 0; i < ctx->n; ++i) {
          if (std::isfinite(ctx->hessVec[i])) continue;
          // Ends the solve at the first undefined element. The break leaves just this loop, so
          // presolveTransform still runs and the presolved state is restored.
          ctx->returnCode = UM_RC_EVAL_ERR;
          ctx->requestCode = ULM_REQ_FINISHED;
          if (ctx->outlev > opt::outlev::None) {
            ulm_printf(ctx, "ERROR: Hessian-vector element Hv[%d] undefined at current point.\n", i);
            ulm_printf(ctx, "       No further progress can be made.\n");
          }
          result = 1;
          break;
        }
      } else {
        result = 1;
      }
      presolveTransform(ctx, rec);
      // The user's product was taken with the multipliers divided by the
      // objective weight: scale it back.
      const double w = weightHessian(ctx, bar) ? bar->barPiObj : 1.0;
      for (int i = 0; i < n; ++i) Hv[i] = w * ctx->pre_hessVector[i];
      break;
    }
    case opt::hessopt::ProductFindiff: {
      // Approximates the product by a difference of Lagrangian gradients, (grad L(x + h v) - grad
      // L(x)) / h, where h is the fdHvStep chosen by setxpv. The numerator is gathered in Hv,
      // objective part first and then the rows, and divided once at the end.
      ctx->requestCode = EVALGA;
      if (ctx->pclass.isLP) {
        for (int i = 0; i < n; ++i) Hv[i] = 0.0;
        break;
      }
      setxpv(ctx, n, x, v, ctx->pre_x, &bar->fdHvStep);
      // The evaluation overwrites pre_objGrad with the gradient at the perturbed point. The
      // current one is kept here and put back on every exit after this.
      for (int i = 0; i < n; ++i) bar->fdHvGradSave[i] = ctx->pre_objGrad[i];
      presolveUntransform(ctx, rec);
      // A least-squares gradient is J^T r, formed with the residuals held in
      // rsd: those of the perturbed point are needed, and the current ones
      // are put back afterwards.
      const bool lsq = ctx->isLeastSquares && ctx->nR > 0;
      std::vector<double> rsdSave;
      const double objSave = ctx->obj;
      int rc = 0;
      if (lsq) {
        rsdSave.assign(ctx->rsd, ctx->rsd + ctx->nR);
        rc = callbackForFC(ctx, 1, ctx->x, nullptr, &ctx->obj, ctx->rsd, nullptr, nullptr, nullptr, nullptr,
                           ctx->parentUserData);
      }
      // Skipped if the residuals could not be evaluated, since the gradient would then be built
      // from unusable values.
      if (rc == 0)
        rc = evaluateGA(ctx, ctx->x, nullptr, &ctx->obj, ctx->isLeastSquares ? ctx->rsd : ctx->c, ctx->objGrad,
                        ctx->isLeastSquares ? ctx->rsdJac : ctx->jac, nullptr, nullptr, nullptr, nullptr, nullptr,
                        ctx->parentUserData);
      // Done whatever rc says, so a failed evaluation does not leave perturbed residuals or
      // objective behind.
      if (lsq) {
        std::copy(rsdSave.begin(), rsdSave.end(), ctx->rsd);
        ctx->obj = objSave;
      }
      presolveTransform(ctx, rec);
      if (rc != 0) {
        // Leaves before the division and before barrierUpdateWv, so Hv holds no usable product
        // when 1 is returned.
        for (int i = 0; i < n; ++i) ctx->pre_objGrad[i] = bar->fdHvGradSave[i];
        return 1;
      }

      // Objective part at the perturbed point, with the current
      // complementarity term, minus the current barrier gradient.
      barrierObjGradPart(ctx, ctx->pre_x, ctx->pre_objGrad, bar->fdHvGrad);
      // barObjGrad contains this term too; adding it here makes it cancel in the difference.
      if (ctx->pclass.isMPEC)
        for (int i = 0; i < n; ++i) bar->fdHvGrad[i] += bar->mpecGradTerm[i];
      bool bad = false;
      for (int i = 0; i < n; ++i) {
        Hv[i] = bar->fdHvGrad[i] - bar->barObjGrad[i];
        // Just the first undefined element is reported, though the loop runs on to the end.
        if (!bad && !std::isfinite(Hv[i])) {
          if (ctx->outlev > opt::outlev::None)
            ulm_printf(ctx, "ERROR: Objective gradient element objGrad[%d] undefined at perturbed point.\n", i);
          noFurtherProgress(ctx);
          bad = true;
        }
      }
      if (!bad) {
        // Constraint part: -sum lambda_r (a - b) over the rows that carry
        // the derivative; free rows carry none.
        nnzint p1 = 0;
        // barJacVals holds the equality entries first and the others from barNnzJEq on, each group
        // in pre_jac order. Two cursors therefore find the current value for each perturbed one.
        // With barNnzJEq = 3, entries of kinds 4, 1, 4 map to positions 0, 3, 1.
        nnzint p2 = bar->barNnzJEq;
        for (nnzint k = 0; k < ctx->pre_nnzJ; ++k) {
          const int32_t con = ctx->pre_jacIndexCons[k];
          const int32_t kind = ctx->pre_cBndTypes[con];
          // Rows of other kinds have no entries in this part of barJacVals, so they must not move
          // a cursor.
          if (kind < 0 || kind > 4) continue;
          const nnzint at = kind == 4 ? p1++ : p2++;
          // A free row does occupy a position, so its cursor has to advance before the entry is
          // skipped. Testing this earlier would shift every later inequality entry.
          if (kind == 0) continue;
          const int32_t row = bar->barRowOfCon[con];
          double a = ctx->pre_jac[k];
          if (!std::isfinite(a)) {
            if (ctx->outlev > opt::outlev::None)
              ulm_printf(ctx, "ERROR: Jacobian element jac[%lld] undefined at perturbed point.\n",
                         static_cast<long long>(k));
            noFurtherProgress(ctx);
            bad = true;
            break;
          }
          // Upper-bound rows are held negated in barJacVals, so the new value needs the same sign
          // before subtracting. With lambda = 2, a = 5 and a current value of 4, Hv drops by 2
          // before the division by the step.
          if (bar->barRowIsUpper[row]) a = -a;
          Hv[ctx->pre_jacIndexVars[k]] -= (a - bar->barJacVals[at]) * lambda[row];
        }
      }
      for (int i = 0; i < n; ++i) Hv[i] /= bar->fdHvStep;
      ctx->returnCode = bad ? UM_RC_EVAL_ERR : 0;
      for (int i = 0; i < n; ++i) ctx->pre_objGrad[i] = bar->fdHvGradSave[i];
      // Both the saved gradient and returnCode are set by now. The slack and cone blocks are left
      // out because the product will not be used.
      if (bad) {
        ctx->requestCode = ULM_REQ_FINISHED;
        return 0;
      }
      break;
    }
    default:
      break;
  }

  barrierUpdateWv(ctx, n, nSlack, slackLambda, v, Hv);
  return result;
}

// Completes a product whose first n entries are already in Hv. The layout is the user's variables,
// added variables up to nX, inequality slacks, cone slacks, then bound slacks.
void barrierUpdateWv(UM_context* ctx, int n, int nSlack, const double* D, const double* v, double* Hv) {
  BarrierState* bar = barrierState(ctx);
  const BarrierDims dims = barrierDims(ctx, bar);

  if (ctx->pclass.isMPEC) mpecUpdateWv(ctx, v, Hv);
  if (ctx->bar_switchobj != opt::bar_switchobj::None && bar->inFeasibilityPhase && bar->barSwitchMode == 3)
    proximalityUpdateWv(ctx, v, Hv);
  // The user's Hessian does not reach the added variables. They are cleared before the norm-row
  // loop below, which would otherwise have its results wiped.
  for (int32_t i = n; i < dims.nX; ++i) Hv[i] = 0.0;

  // The first nIneq slack entries follow the variables directly; later ones are bound slacks and
  // skip the nC cone slacks. The minimum keeps the first loop within D when nSlack is smaller than
  // nIneq.
  const int32_t first = dims.nIneq < nSlack ? dims.nIneq : nSlack;
  for (int32_t i = 0; i < first; ++i) Hv[dims.nX + i] = D[i] * v[dims.nX + i];
  for (int32_t i = first; i < nSlack; ++i) Hv[dims.nX + dims.nC + i] = D[i] * v[dims.nX + dims.nC + i];

  // Cone slacks couple within their cone, so they need a block product instead of a diagonal one.
  // The result fills the gap left between the two slack loops.
  if (bar->numSOCones > 0) {
    std::vector<double> cone(static_cast<size_t>(dims.nC));
    SOConeMultiplyToP2(ctx, v + dims.nX + dims.nIneq, cone.data());
    for (int32_t j = 0; j < dims.nC; ++j) Hv[dims.nX + dims.nIneq + j] = cone[j];
  }

  // Curvature of -l * (t^2 - sum u^2), whose Hessian is -2l for the leading variable and +2l for
  // the others. With l = 3, dimension 3 and v all ones, the result is -6, 6, 6. These variables
  // are the last nQ of the nX. The row's own multiplier was cleared for the user's Hessian, so
  // this curvature is not counted twice.
  for (int32_t k = 0; k < bar->socqNum; ++k) {
    const double l = bar->barLambda[bar->barRowOfCon[bar->socqCon[k]]];
    const int32_t t = dims.nX - dims.nQ + bar->socqStart[k];
    Hv[t] = -2.0 * l * v[t];
    for (int32_t j = 1; j < bar->socqDim[k]; ++j) Hv[t + j] = 2.0 * l * v[t + j];
  }
}

// Counts the entries of one triangle of the KKT Hessian block, filing each under the smaller of
// its two indices, and turns the counts into column starts. colCount needs barNumPrimal entries
// and colStart one more.
void barrierHessInit(UM_context* ctx, int* hessIndexVars1, int* hessIndexVars2, const int* compIndex1,
                     const int* compIndex2, const nnzint* mpecHessStart, const int* missingDiag, int* colCount,
                     nnzint* colStart) {
  BarrierState* bar = barrierState(ctx);
  const int32_t P = ctx->barNumPrimal;
  const int32_t n = ctx->pre_n;
  const int hessopt = ctx->eff.hessopt;
  for (int32_t j = 0; j < P; ++j) colCount[j] = 0;

  // These options keep a dense triangle, so its pattern is written before the counting loop reads
  // it. For n = 3 the order is (0,0), (0,1), (0,2), (1,1), (1,2), (2,2), giving counts 3, 2, 1.
  if (hessopt == opt::hessopt::Bfgs || hessopt == opt::hessopt::Sr1) {
    nnzint k = 0;
    for (int32_t r = 0; r < n; ++r)
      for (int32_t c = r; c < n; ++c) {
        hessIndexVars1[k] = r;
        hessIndexVars2[k] = c;
        ++k;
      }
  }
  for (nnzint k = 0; k < ctx->pre_nnzH; ++k) {
    const int32_t a = hessIndexVars1[k];
    const int32_t b = hessIndexVars2[k];
    ++colCount[a < b ? a : b];
  }
  // Reserves a place for a diagonal entry that the Hessian pattern lacks.
  if (missingDiag != nullptr)
    for (int32_t j = 0; j < bar->barNumX; ++j)
      if (missingDiag[j]) ++colCount[j];
  if (hessopt == opt::hessopt::Exact || hessopt == opt::hessopt::Lbfgs || hessopt == opt::hessopt::GaussNewton) {
    if (ctx->pclass.isMPEC && mpecHessStart != nullptr) {
      for (int32_t k = 0; k < ctx->pre_numCompCons; ++k) {
        // A position below pre_nnzH means the pair shares an entry already counted above; other
        // pairs need a new one. BFGS and SR1 skip this block because their dense triangle already
        // contains each pair.
        if (mpecHessStart[k] < ctx->pre_nnzH) continue;
        const int32_t a = compIndex1[k];
        const int32_t b = compIndex2[k];
        ++colCount[a < b ? a : b];
      }
    }
  }
  // Primal variables beyond barNumX get a single diagonal entry.
  for (int32_t j = bar->barNumX; j < P; ++j) colCount[j] = 1;
  colStart[0] = 0;
  // Running sum: counts 3, 2, 1 give starts 0, 3, 5, 6, so the last start is the total number of
  // entries.
  for (int32_t j = 0; j < P; ++j) colStart[j + 1] = colStart[j] + colCount[j];
}

// With slacks present this forms Z^T H Z, where Z has P rows and d = P - barJacRank columns stored
// one after another. When the null space is empty it returns at once and leaves R untouched.
// updateReducedHess may then shift the diagonal, and factorReducedHess factors the result.
void formReducedHess(UM_context* ctx, const double* Z, double** R) {
  BarrierState* bar = barrierState(ctx);
  const int P = ctx->barNumPrimal;
  int d = P - bar->barJacRank;
  if (d <= 0) return;
  if (d > bar->barReducedDimMax) {
    // Compared before the allocation, which changes barRedHess. Without this the caller's pointer
    // would still refer to the old storage. A buffer of the caller's own is not replaced.
    const bool ownsR = *R == bar->barRedHess;
    // A quarter of headroom avoids reallocating at each small growth of d, capped at P. For d = 40
    // and P = 100 the order is 50; for d = 10 and P = 11 it is 11 instead of 12.
    int order = d + d / 4;
    if (order > P) order = P;
    const int64_t size = static_cast<int64_t>(order) * order;
    ulm_malloc_double(ctx, &bar->barRedHess, size);
    ulm_malloc_double(ctx, &bar->barRedHessFactor, size);
    bar->barReducedDimMax = order;
    if (ownsR) *R = bar->barRedHess;
  }
  double* out = *R;
  const BarrierDims dims = barrierDims(ctx, bar);

  // The limited-memory matrix enters here as its scaled identity (of the
  // user's variables only); factorReducedHess adds the pairs' correction.
  const bool lbfgs = ctx->eff.hessopt == opt::hessopt::Lbfgs;
  const int n = ctx->pre_n;
  if (bar->barNumSlacks > 0) {
    // W collects H times Z column by column, so one matrix product with Z^T finishes the job.
    std::vector<double> W(static_cast<size_t>(P) * d);
    for (int c = 0; c < d; ++c) {
      const double* z = Z + static_cast<int64_t>(c) * P;
      double* w = W.data() + static_cast<int64_t>(c) * P;
      // The L-BFGS branch fills just the first n entries, so the rest must start at zero.
      for (int i = 0; i < P; ++i) w[i] = 0.0;
      if (lbfgs)
        for (int i = 0; i < n; ++i) w[i] = ctx->lbfgsSigma * z[i];
      else
        multiplyHv(ctx, 0, dims.nX, ctx->pre_nnzH, ctx->pre_hess, ctx->pre_hessIndexVars1, ctx->pre_hessIndexVars2, z,
                   w);
      for (int k = 0; k < bar->barNumIneqSlacks; ++k) {
        // Same placement as in barrierUpdateWv: slots from nIneq on skip the nC cone slacks.
        const int at = k < dims.nIneq ? dims.nX + k : dims.nX + dims.nC + k;
        w[at] = bar->barSlackLambda[k] * z[at];
      }
    }
    const double one = 1.0, zero = 0.0;
    cdgemm(ctx, ULM_BLAS_TRANS, ULM_BLAS_NOTRANS, &d, &d, &P, &one, Z, &P, W.data(), &P, &zero, out, &d);
  } else {
    const int64_t size = static_cast<int64_t>(P) * P;
    for (int64_t k = 0; k < size; ++k) out[k] = 0.0;
    if (lbfgs) {
      for (int64_t i = 0; i < n; ++i) out[i + i * P] = ctx->lbfgsSigma;
      return;
    }
    for (nnzint k = 0; k < ctx->pre_nnzH; ++k) {
      const int64_t i = ctx->pre_hessIndexVars1[k];
      const int64_t j = ctx->pre_hessIndexVars2[k];
      out[i + j * P] += ctx->pre_hess[k];
      // pre_hess stores an off-diagonal pair once, so it is mirrored to fill both triangles. The
      // test keeps diagonal entries from being added twice, and repeated entries sum up.
      if (i != j) out[j + i * P] += ctx->pre_hess[k];
    }
  }
}

// Adds the shift to what is already on the diagonal, so repeated calls accumulate. It has to run
// before factorReducedHess overwrites R.
void updateReducedHess(UM_context* /*ctx*/, int d, double* R, double shift) {
  for (int i = 0; i < d; ++i) R[i + static_cast<int64_t>(i) * d] += shift;
}

// Cholesky factorization in place: the upper triangle of R becomes the factor, so another attempt
// with a larger shift needs R formed or copied again. Returns 0 on success and a positive k when
// the leading block of order k is not positive definite. An empty R counts as success.
int factorReducedHess(UM_context* ctx, int d, double* R) {
  int info = 0;
  if (d > 0) cdpotrf(ctx, ULM_BLAS_UPPER, &d, R, &d, &info);
  if (ctx->eff.hessopt == opt::hessopt::Lbfgs) {
    BarrierState* bar = ctx->bar;
    // Runs whatever info says and for d = 0 too. It brings in the limited-memory pairs that
    // formReducedHess left out when it used the scaled identity alone.
    lmKKTupdate(ctx, &ctx->pre_n, &ctx->lmsize, &ctx->lbfgsMidOrder, &bar->lmKktCols, &bar->lmKktDim, ctx->lbfgsS,
                ctx->lbfgsY, ctx->lbfgsMid, bar->lmKktMat, bar->lmKktU, bar->lmKktV, bar->barKktRhs, &ctx->lbfgsSigma,
                ctx->lbfgsNumPairs, ctx->lbfgsHead);
  }
  return info;
}
