/*
 * Tries to turn a node's relaxation point into an integer-feasible one. ROUNDstart stores the
 * point and resets the state; ROUNDnext then evaluates functions and gradients, rounds, measures
 * the feasibility error and, depending on mip_rounding, accepts the point, gives up or solves an
 * NLP with the integers fixed. The states fall through, so one call can run the whole chain,
 * working in the caller's arrays. ROUNDrestorePoint brings the relaxation point back.
 */
#include "minlp/minlp_round.h"

#include <cfloat>
#include <cmath>
#include <vector>

#include "core/alloc.h"
#include "core/owner.h"
#include "linalg/measures.h"
#include "eval/eval_layer.h"
#include "eval/full_gradient.h"
#include "minlp/minlp_node.h"
#include "minlp/minlp_node_builders.h"
#include "minlp/minlp_node_solve.h"
#include "minlp/minlp_record.h"

namespace {

bool isIntegerVar(const UM_context* ctx, int j) { return ctx->xTypes[j] == 1 || ctx->xTypes[j] == 2; }

bool finiteLo(const UM_context* ctx, double b) { return b > -ctx->bndrange; }
bool finiteUp(const UM_context* ctx, double b) { return b < ctx->bndrange; }

}  // namespace

// savedX is only allocated here; ROUNDstart must fill it before ROUNDnext runs. The caller owns
// the released record and frees it with ROUNDdestruct.
MinlpRoundType* ROUNDconstruct(UM_context* ctx, int mipDebug, FILE* debugFile) {
  UmOwner owner(static_cast<MinlpRoundType*>(nullptr), &ROUNDdestruct);
  ulm_malloc_typed(ctx, owner.slot(), 1);
  MinlpRoundType* round = owner.get();
  round->ctx = ctx;
  round->state = ROUND_EVAL_F;
  round->mipDebug = mipDebug;
  round->debugFile = debugFile;
  ulm_malloc_double(ctx, &round->savedX, static_cast<uint64_t>(ctx->n));
  return owner.release();
}

void ROUNDdestruct(MinlpRoundType* round) {
  if (round == nullptr) return;
  ulm_free_double(&round->savedX);
  ulm_free_any(&round);
}

void ROUNDstart(const double* x, MinlpRoundType* round) {
  for (int j = 0; j < round->ctx->n; ++j) round->savedX[j] = x[j];
  round->state = ROUND_EVAL_F;
}

void ROUNDrestorePoint(const MinlpRoundType* round, double* x) {
  for (int j = 0; j < round->ctx->n; ++j) x[j] = round->savedX[j];
}

// Collects a vote per variable in dir: a row close to its lower bound pushes towards a larger c, a
// row close to its upper bound towards a smaller one. c and jac must belong to savedX, not to the
// x written here.
void roundToIntegers(const MinlpRoundType* round, const double* c, const double* jac, double* x) {
  UM_context* ctx = round->ctx;
  const int n = ctx->n, m = ctx->m;
  const nnzint nnz = ctx->app_nnzJ;
  std::vector<int32_t> values(static_cast<size_t>(n));
  MINLPBgetIntegerValues(ctx, round->savedX, values.data());
  std::vector<double> norm(static_cast<size_t>(m), 0.0), dir(static_cast<size_t>(n), 0.0);
  for (nnzint k = 0; k < nnz; ++k) norm[ctx->jacIndexCons[k]] += jac[k] * jac[k];
  for (double& r : norm) r = std::sqrt(r);
  for (nnzint k = 0; k < nnz; ++k) {
    const int i = ctx->jacIndexCons[k], v = ctx->jacIndexVars[k];
    // Dividing by the row norm makes the votes of rows of different magnitude comparable. The norm
    // is 0 for a row of zeros, where the division would give NaN.
    const double w = norm[i] > 0.0 ? jac[k] / norm[i] : jac[k];
    const double lo = ctx->cLoBnds[i], up = ctx->cUpBnds[i];
    // Moving away from a nearly active bound keeps the row feasible.
    if (finiteLo(ctx, lo) && c[i] - lo <= 0.01 * std::fmax(1.0, std::fabs(lo))) dir[v] += w;
    // The margin grows with the bound: 0.01 for a bound of 0, 5 for one of 500. A satisfied
    // equality row meets both tests and its two votes cancel.
    if (finiteUp(ctx, up) && up - c[i] <= 0.01 * std::fmax(1.0, std::fabs(up))) dir[v] -= w;
  }
  for (int j = 0; j < n; ++j) {
    x[j] = round->savedX[j];
    if (!isIntegerVar(ctx, j)) continue;
    if (values[j] != MINLP_FRACTIONAL_VALUE) {
      x[j] = values[j];
    } else {
      // With w = 2.3 a positive vote gives 3, a negative one 2, and no vote the nearer 2. Without
      // a vote the tie 2.5 goes down to 2. A value of 2.995 becomes 3 whatever the vote, because
      // it lies within 0.01 of it.
      const double w = round->savedX[j], f = std::floor(w), g = std::ceil(w);
      const double nearer = w - f <= g - w ? f : g;
      if (std::fmin(w - f, g - w) < 0.01 || dir[j] == 0.0)
        x[j] = nearer;
      else
        x[j] = dir[j] > 0.0 ? g : f;
    }
    // Rounding can step past a variable bound. Continuous variables never get here and keep their
    // saved value.
    x[j] = std::fmin(ctx->xUpBnds[j], std::fmax(ctx->xLoBnds[j], x[j]));
  }
}

int ROUNDnext(MinlpRoundType* round, MinlpType* rec, MinlpNodeType* node, MinlpLinConsType* rootList,
              const UmEvalBundle& a, double* absFeas, double* relFeas, double* absOpt, double* relOpt) {
  double* const x = a.x;
  double* const lambda = a.lambda;
  double* const obj = a.obj;
  double* const c = a.c;
  double* const objGrad = a.objGrad;
  double* const jac = a.jac;
  double* const hess = a.hess;
  double* const hessVector = a.hessVector;
  UM_context* ctx = round->ctx;
  const int mode = ctx->mip_rounding;
  if (mode == opt::mip_rounding::None) return -1;
  void* userData = ctx->parentUserData;
  switch (round->state) {
    case ROUND_EVAL_F:
      round->state = ROUND_EVAL_G;
      if (callbackForFC(ctx, 1, x, lambda, obj, c, objGrad, jac, hess, hessVector, userData) < 0) return -1;
      [[fallthrough]];
    case ROUND_EVAL_G:
      round->state = ROUND_ROUND;
      if (evaluateGA(ctx, x, lambda, obj, c, objGrad, jac, hess, hessVector, nullptr, nullptr, nullptr, userData) !=
          0)
        return -1;
      [[fallthrough]];
    case ROUND_ROUND:
      round->state = ROUND_DECIDE;
      roundToIntegers(round, c, jac, x);
      // Until this call c still belongs to the relaxation point; the error below must be measured
      // with values at the rounded x.
      if (callbackForFC(ctx, 1, x, lambda, obj, c, objGrad, jac, hess, hessVector, userData) < 0) return -1;
      [[fallthrough]];
    case ROUND_DECIDE: {
      double varErr = 0.0, conErr = 0.0;
      const double e =
          getFeaserr(ctx, ctx->n, ctx->m, x, ctx->xLoBnds, ctx->xUpBnds, c, ctx->cLoBnds, ctx->cUpBnds, &varErr,
                     &conErr);
      if (round->mipDebug == 1 && round->debugFile != nullptr)
        std::fprintf(round->debugFile, "Rounding heuristic computed a point where\n  f(x) = %24.16e, |c| = %16.8e\n",
                     *obj, e);
      // The rounded point is taken as it stands. Nothing has measured its optimality, so both
      // optimality errors are reported as DBL_MAX.
      if (e <= 1e-8 && mode >= opt::mip_rounding::HeurOnly) {
        round->state = ROUND_DONE;
        *absFeas = e;
        *relFeas = 0.0;
        *absOpt = DBL_MAX;
        *relOpt = DBL_MAX;
        return 0;
      }
      if (e > 1e-8 && mode == opt::mip_rounding::HeurOnly) {
        round->state = ROUND_DONE;
        return -1;
      }
      // HeurOnly has already returned by now. With e = 1e-3 only NlpAlways goes on to the NLP;
      // with e = 1e-5 the other remaining modes do so too, since their limit is 1e-4.
      if (!(e > 1e-8 && mode == opt::mip_rounding::NlpAlways) && e > 1e-4) {
        round->state = ROUND_DONE;
        return -1;
      }
      round->state = ROUND_DONE;
      if (MINLPBcheckBeforeNewUlmora(rec, "BB rounding MINLP(y_k)") < 0) return -1;
      std::vector<int32_t> values(static_cast<size_t>(ctx->n));
      MINLPBgetIntegerValues(ctx, x, values.data());
      // The subproblem fixes each integer variable at its entry in values, so a fractional marker
      // left in there must stop the attempt.
      if (!MINLPBisIntegerAssignment(ctx, values.data()) ||
          NODEinitAppFixedInt(ctx, rootList, MINLPBgetVarLoBnds(rec), MINLPBgetVarUpBnds(rec), values.data(), node) <
              0)
        return -1;
      round->state = ROUND_SOLVE_NLP;
    }
      [[fallthrough]];
    case ROUND_SOLVE_NLP: {
      int32_t iters = 0;
      float evalTime = 0.0f;
      const int rc = NODEsolveRelaxation(node, a, &iters, absFeas, relFeas, absOpt, relOpt, &evalTime);
      MINLPBupdateUlmoraInfo(rc, rec, node, iters, *obj, evalTime);
      round->state = ROUND_DONE;
      return rc <= -200 ? -1 : 0;
    }
    // ROUND_DONE ends here and gives -1 until ROUNDstart resets the state.
    default:
      return -1;
  }
}

int ROUNDnext(MinlpRoundType* round, MinlpType* rec, MinlpNodeType* node, MinlpLinConsType* rootList, double* x,
              double* lambda, int evalStatus, double* obj, double* c, double* objGrad, double* jac, double* hess,
              double* hessVector, void* userParams, double* absFeas, double* relFeas, double* absOpt, double* relOpt) {
  return ROUNDnext(round, rec, node, rootList,
                   UmEvalBundle{x, lambda, evalStatus, obj, c, objGrad, jac, hess, hessVector, userParams}, absFeas,
                   relFeas, absOpt, relOpt);
}
