// Node solves and the user's MIP node callback.
#include "minlp/minlp_node_solve.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "core/fatal.h"
#include "core/numeric_constants.h"
#include "core/objective_sense.h"
#include "core/print.h"
#include "core/timers.h"
#include "eval/eval_layer.h"
#include "minlp/minlp_node.h"
#include "minlp/minlp_record.h"
#include "ulmora.h"

namespace {

const char* const kStars = "*******************************************************************************\n";

}  // namespace

int NODEsolveRelaxation(MinlpNodeType* node, const UmEvalBundle& a, int32_t* lpIters, double* absFeas, double* relFeas,
                        double* absOpt, double* relOpt, float* evalTime) {
  double* const x = a.x;
  double* const lambda = a.lambda;
  double* const obj = a.obj;
  double* const c = a.c;
  void* const solveData = a.userParams;
  UM_context* uc = node->uc;
  EvalWrapperType* rec = node->evalWrapper;
  const bool root = node->parent == nullptr;
  if (root) {
    ulm_printf(uc, "\n");
    ulm_printf(uc, "%s", kStars);
  }
  rec->solveData = solveData;
  uc->parentUserData = rec;
  const int status = UM_solve(uc);
  UM_context* mainCtx = rec->parentUc != nullptr ? rec->parentUc : uc->rootContext;
  // Out of memory inside a node's solve is out of memory for the whole
  // search: the node's context holds no usable relaxation to go on with.
  if (status == UM_RC_OUT_OF_MEMORY) throwAllocError(mainCtx);
  // A user routine that stopped the sub-solve or failed in it stops the
  // search, whichever sub-solve of it that was; an evaluation error is
  // only noted.
  if (auto* minlp = mainCtx != nullptr ? static_cast<MinlpType*>(mainCtx->minlpRecord) : nullptr) {
    if ((status == UM_RC_USER_TERMINATION || status == UM_RC_CALLBACK_ERR) && minlp->routineStop == 0)
      minlp->routineStop = status;
    if (status == UM_RC_EVAL_ERR) minlp->evalFailed = 1;
  }
  int childStatus = 0;
  UM_get_solution(uc, &childStatus, obj, node->x, node->y);
  *absFeas = ULM_get_abs_feas_error(uc);
  *absOpt = ULM_get_abs_opt_error(uc);
  *relFeas = ULM_get_rel_feas_error(uc);
  *relOpt = ULM_get_rel_opt_error(uc);
  *lpIters = uc->stats.numLPIters;
  *evalTime = uc->timers != nullptr ? uc->timers->wallTotal[ULM_WT_EVAL_ALL] : 0.0f;
  const int appN = rec->appN, appM = rec->appM;
  std::memcpy(x, node->x, static_cast<size_t>(appN) * sizeof(double));
  if (rec->isAppProblem == 1) {
    if (lambda != nullptr) {
      std::memcpy(lambda, node->y, static_cast<size_t>(appM) * sizeof(double));
      std::memcpy(lambda + appM, node->y + rec->subM, static_cast<size_t>(appN) * sizeof(double));
    }
    if (node->c != nullptr && c != nullptr) {
      ULM_get_constraint_values(uc, node->c);
      std::memcpy(c, node->c, static_cast<size_t>(appM) * sizeof(double));
    }
  }
  node->evalPending = 0;
  if (root) {
    ulm_printf(uc, "Ulmora finished solve of root node relaxation\n");
  } else {
    ulm_printf(uc, "%s", kStars);
    ulm_printf(uc, "**  Ended solve of a continuous subproblem\n");
  }
  ulm_printf(uc, "%s", kStars);
  ulm_printf(uc, "\n");
  // Never a failed node: the searches would branch on and hide it. The
  // child printed its reason into its own, mostly silent, output.
  if (status == UM_RC_INTERNAL_ERROR)
    ulm_internal_error(uc->rootContext, "the solve of a node subproblem ended with code -600");
  return status;
}

int NODEsolveRelaxation(MinlpNodeType* node, double* x, double* lambda, int evalStatus, double* obj, double* c,
                        double* objGrad, double* jac, double* hess, double* hessVector, void* solveData,
                        int32_t* lpIters, double* absFeas, double* relFeas, double* absOpt, double* relOpt,
                        float* evalTime) {
  return NODEsolveRelaxation(node,
                             UmEvalBundle{x, lambda, evalStatus, obj, c, objGrad, jac, hess, hessVector, solveData},
                             lpIters, absFeas, relFeas, absOpt, relOpt, evalTime);
}

bool NODEsolveIsOptimal(const UM_context* uc, int rc) {
  if (rc == 0 || rc == UM_RC_NEAR_OPT) return true;
  if (rc > UM_RC_FEAS_XTOL || rc < UM_RC_FEAS_FTOL || uc == nullptr) return false;
  const double tol = std::fmin(uc->run.optErrorScale * uc->opttol, uc->opttolabs);
  return uc->run.absOptError <= 100.0 * tol;
}

namespace {

// The largest gain of the Lagrangian, to first order, over a move of one
// variable by its own size (at least 1) in a direction without a bound, in
// the user's units, over opttol max(1, |f|). Along such a direction the
// relaxation may improve without end: a slope that the scaled problem's
// objective factor hides is no rounding there. A slope towards a finite
// bound is left to the method's tests: there a steep objective's gradient
// at a point a few ulps off its optimum is as large. Cone and
// complementarity terms have their own measures, which this sum does not
// carry: such a model passes.
double userRayFall(const UM_context* uc) {
  if (uc->objGrad == nullptr || uc->lambda == nullptr || uc->x == nullptr || uc->xLoBnds == nullptr ||
      uc->xUpBnds == nullptr || uc->modelHdr.numCompCons > 0 || uc->run.numCones > 0)
    return 0.0;
  const int n = uc->n, m = uc->m;
  std::vector<double> r(uc->objGrad, uc->objGrad + n);
  if (m > 0 && uc->jac != nullptr && uc->jacIndexCons != nullptr && uc->jacIndexVars != nullptr)
    for (nnzint k = 0; k < uc->app_nnzJ; ++k) r[uc->jacIndexVars[k]] += uc->lambda[uc->jacIndexCons[k]] * uc->jac[k];
  double fall = 0.0;
  for (int j = 0; j < n; ++j) {
    // The direction the objective improves in: against g, or along it in a
    // maximisation.
    const double g = (r[j] + uc->lambda[m + j]) * (maximising(uc) ? -1.0 : 1.0);
    const bool open = g > 0.0 ? uc->xLoBnds[j] <= -uc->bndrange : g < 0.0 && uc->xUpBnds[j] >= uc->bndrange;
    if (open) fall = std::fmax(fall, std::fabs(g) * std::fmax(1.0, std::fabs(uc->x[j])));
  }
  return fall / (uc->opttol * std::fmax(1.0, std::fabs(uc->obj)));
}

}  // namespace

bool NODEpointFarOut(int n, const double* x) {
  for (int j = 0; j < n; ++j)
    if (!(std::fabs(x[j]) < kFarOutEntry)) return true;
  return false;
}

bool NODEsolveProvesBound(const UM_context* uc, int rc, int n, const double* x) {
  if (!NODEsolveIsOptimal(uc, rc)) return false;
  const bool farOut = NODEpointFarOut(n, x);
  if (farOut && rc != 0) return false;
  if (!farOut && rc == 0) return true;
  return uc == nullptr || !(userRayFall(uc) > kNearOptimalBand);
}

int NODEcallback(UM_context* ctx, MinlpNodeType* node) {
  if (ctx->nodeCallback == nullptr) return 0;
  if (node->uc != nullptr) {
    int status = 0;
    double obj = 0.0;
    ULM_get_solution(node->uc, &status, &obj, node->x, node->y);
    if (node->c != nullptr) ULM_get_constraint_values(node->uc, node->c);
  }
  const UlmRoutineHold hold(node->uc);
  const int rc = ctx->nodeCallback(node->uc, node->x, node->y, ctx->nodeUserData);
  if (rc >= 0) return 0;
  ctx->requestCode = ULM_REQ_FINISHED;
  if (rc == UM_RC_USER_TERMINATION) {
    ulm_printf(ctx, "\nEXIT: User routine for node_callback returned %d.\n", rc);
    ctx->returnCode = UM_RC_USER_TERMINATION;
    return UM_RC_USER_TERMINATION;
  }
  ulm_printf(ctx, "\nERROR: User routine for node_callback returned %d.\n", rc);
  ulm_printf(ctx, "       User's node operation apparently failed.\n");
  ctx->returnCode = UM_RC_CALLBACK_ERR;
  return UM_RC_CALLBACK_ERR;
}

double NODEgetVarPrimalValue(const MinlpNodeType* node, int j) {
  double v = 0.0;
  UM_get_var_primal_value(node->uc, j, &v);
  return v;
}

void NODEprintUlmoraResults(const MinlpNodeType* node, FILE* f) {
  if (f == nullptr) return;
  UM_context* uc = node->uc;
  std::fprintf(f, "  Final abs feas error = %10.5e\n", ULM_get_abs_feas_error(uc));
  std::fprintf(f, "  Final abs opt error  = %10.5e\n", ULM_get_abs_opt_error(uc));
  std::fprintf(f, "  # of iterations      = %8d\n", ULM_get_number_major_iters(uc));
  std::fprintf(f, "  # of function evals  = %8d\n", ULM_get_number_FC_evals(uc));
  std::fprintf(f, "  # of gradient evals  = %8d\n", ULM_get_number_GA_evals(uc));
  std::fprintf(f, "  # of Hessian evals   = %8d\n", ULM_get_number_H_evals(uc));
  std::fprintf(f, "  # of Hessian-vector  = %8d\n", ULM_get_number_HV_evals(uc));
}

int compareVariableIndexValue(const void* a, const void* b) {
  const double va = static_cast<const VariableIndexValue*>(a)->value;
  const double vb = static_cast<const VariableIndexValue*>(b)->value;
  if (va < vb) return 1;
  if (va == vb) return 0;
  return -1;
}
