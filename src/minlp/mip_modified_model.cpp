/*
 * Solves a mixed-integer model through a child context in which chosen integer variables have
 * become continuous. Initialisation sorts the variables by strategy, copies the parent's problem
 * and options into the child and then edits the child through the model API. The solve runs the
 * child and writes its solution, counters and errors into the parent, so that later queries on the
 * parent answer as if it had been solved itself. Calls go construct, init, solve, free, destruct;
 * the shared data block links child and parent for printing and user parameters and must outlive
 * the child.
 */
#include "minlp/mip_modified_model.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/alloc.h"
#include "core/fatal.h"
#include "core/print.h"
#include "core/run_totals.h"
#include "options/option_copy.h"
#include "model/older_loader.h"
#include "ulmora.h"

namespace {

constexpr int kModifiedModelKind = 6;

// The variable's strategy: its own when one was set, else the option.
int effectiveStrategy(const UM_context* ctx, int j) {
  // A negative entry means that no strategy was set for this variable. An entry of 0 counts as
  // set: with the option at 1 and an entry of 0, the variable stays integer.
  if (ctx->xStrategies != nullptr && ctx->xStrategies[j] >= 0) return ctx->xStrategies[j];
  return ctx->mip_intvar_strategy;
}

// Builds the modified model in the child through the model API; 0, -503 or
// -600.
int buildChildModel(MinlpModelType* model, const std::vector<int>& relaxed, const std::vector<int>& replaced) {
  UM_context* parent = model->context;
  UM_context* child = model->child;
  const int n = parent->n, m = parent->m, k = static_cast<int>(replaced.size());
  auto ok = [](int rc) { return rc == 0; };
  if (!relaxed.empty() || k > 0) {
    // Both groups become continuous, type 0. For the replaced binaries the complementarity pair
    // built below takes over the job of forcing 0 or 1.
    std::vector<int> marked(relaxed);
    marked.insert(marked.end(), replaced.begin(), replaced.end());
    const std::vector<int> continuous(marked.size(), 0);
    if (!ok(UM_set_var_types(child, static_cast<int>(marked.size()), marked.data(), continuous.data()))) return -600;
  }
  // With relaxation alone the model keeps its size, so the child dimensions stored by initModel
  // already hold.
  if (k == 0) return 0;
  std::vector<int> newVars(static_cast<size_t>(k)), newCons(static_cast<size_t>(k));
  if (!ok(UM_add_vars(child, k, newVars.data())) || !ok(UM_add_cons(child, k, newCons.data()))) return -600;
  const std::vector<double> zeros(static_cast<size_t>(k), 0.0), ones(static_cast<size_t>(k), 1.0);
  // Each new variable lies in [0, 1], and equal row bounds of 1 turn each new constraint into an
  // equation.
  if (!ok(UM_set_var_lobnds(child, k, newVars.data(), zeros.data())) ||
      !ok(UM_set_var_upbnds(child, k, newVars.data(), ones.data())) ||
      !ok(UM_set_con_lobnds(child, k, newCons.data(), ones.data())) ||
      !ok(UM_set_con_upbnds(child, k, newCons.data(), ones.data())))
    return -600;
  // Row i: x_j + s_i = 1.
  std::vector<int> jacCons, jacVars;
  std::vector<double> jacVals(2 * static_cast<size_t>(k), 1.0);
  for (int i = 0; i < k; ++i) {
    // Two entries per row, both with coefficient 1. With replaced = {4, 7}, row 0 holds variable 4
    // and the first new variable, row 1 holds variable 7 and the second.
    jacCons.insert(jacCons.end(), {newCons[i], newCons[i]});
    jacVars.insert(jacVars.end(), {replaced[static_cast<size_t>(i)], newVars[i]});
  }
  if (!ok(UM_add_con_linear_struct(child, 2 * k, jacCons.data(), jacVars.data(), jacVals.data()))) return -600;
  if (parent->xInitIsDefault == 0) {
    std::vector<double> s(static_cast<size_t>(k));
    // Starts each new row satisfied: a start value of 0.25 for the binary gives 0.75 for its
    // partner. Without user start values the child is left to choose its own.
    for (int i = 0; i < k; ++i) s[i] = 1.0 - parent->x[replaced[static_cast<size_t>(i)]];
    if (!ok(UM_set_var_primal_init_values(child, k, newVars.data(), s.data()))) return -600;
  }
  // When the user gave dual start values, the added rows and variables need some as well; zero is
  // neutral.
  if (parent->lambdaInitIsDefault == 0 &&
      (!ok(UM_set_con_dual_init_values(child, k, newCons.data(), zeros.data())) ||
       !ok(UM_set_var_dual_init_values(child, k, newVars.data(), zeros.data()))))
    return -600;
  // Complementarity requires one of the pair to be zero. Together with x_j + s_i = 1 this leaves
  // only (0, 1) and (1, 0), which is how the continuous model keeps the binary choice.
  const int rc = ULM_addcompcons(child, k, replaced.data(), newVars.data());
  // Out of memory keeps its own code so that the caller can tell it from a model that could not be
  // built.
  if (rc == UM_RC_OUT_OF_MEMORY) return UM_RC_OUT_OF_MEMORY;
  if (rc != 0) return -600;
  if (parent->modelHdr.linearVarsSet == 1 && parent->linearVars != nullptr) {
    // The flag array must cover the enlarged model. The first n flags are the parent's, and the k
    // added ones are 1 because the new variables enter the constraints only linearly. This relies
    // on new variables being numbered after the existing n.
    std::vector<int> flags(parent->linearVars, parent->linearVars + n);
    flags.resize(static_cast<size_t>(n + k), 1);
    if (!ok(ULM_set_linearvars(child, flags.data()))) return -600;
  }
  for (int i = 0; i < k; ++i)
    if (!ok(ULM_set_mpecslackvar(child, newVars[i], 1))) return -600;
  // MODELsolve splits the child's solution arrays by these sizes, so they must match what was
  // added: with n = 10, m = 4 and k = 2 the child has 12 variables, 6 constraints and 4 more
  // Jacobian entries.
  model->modelData->childN = n + k;
  model->modelData->childM = m + k;
  model->modelData->childNnzJ = model->modelData->nnzJ + 2 * k;
  return 0;
}

}  // namespace

int modelPuts(const char* text, void* modelData) {
  auto* data = static_cast<MinlpModelData*>(modelData);
  if (data == nullptr || data->parent == nullptr) return 0;
  // The text is passed as an argument, not as the format, so percent signs in it are printed as
  // they are.
  ulm_printf(data->parent, "%s", text);
  return 0;
}

MinlpModelType* MODELconstruct(UM_context* ctx) {
  void* block = nullptr;
  // The block arrives zero-filled. MODELfree depends on that, because after a failed MODELinit
  // some of the pointers were never set.
  ulm_malloc(ctx, &block, sizeof(MinlpModelType));
  auto* model = static_cast<MinlpModelType*>(block);
  model->context = ctx;
  return model;
}

namespace {

int initModel(MinlpModelType* model) {
  UM_context* parent = model->context;
  const int n = parent->n;
  // At least one element is requested, so a model without variables still gets an array.
  ulm_malloc_int(parent, &model->varMarks, static_cast<uint64_t>(std::max(n, 1)));
  std::vector<int> relaxed, replaced;
  for (int j = 0; j < n; ++j) {
    const int type = parent->xTypes != nullptr ? parent->xTypes[j] : 0;
    const int s = effectiveStrategy(parent, j);
    // Relaxing applies to both integer types, the complementarity form only to type 2. A type 1
    // variable with strategy 2 therefore keeps mark 0 and stays integer.
    if ((type == 1 || type == 2) && s == 1) {
      model->varMarks[j] = 1;
      relaxed.push_back(j);
    } else if (type == 2 && s == 2) {
      model->varMarks[j] = 2;
      replaced.push_back(j);
    }
  }
  const int k = static_cast<int>(replaced.size());

  void* block = nullptr;
  ulm_malloc(parent, &block, sizeof(MinlpModelData));
  model->modelData = static_cast<MinlpModelData*>(block);
  MinlpModelData* data = model->modelData;
  data->n = n;
  data->m = parent->m;
  data->nnzJ = parent->app_nnzJ;
  data->nnzH = parent->app_nnzH;
  // The child's sizes start equal to the parent's; buildChildModel raises them when it adds pairs.
  data->childN = n;
  data->childM = parent->m;
  data->childNnzJ = parent->app_nnzJ;
  data->parent = parent;

  // A problem of the older interface is evaluated through the model store,
  // which its first solve builds; the child copies it.
  if (parent->modelApi == 0 && parent->model == nullptr && parent->layerCalls.buildOlderModel != nullptr) {
    const int rc = parent->layerCalls.buildOlderModel(parent, parent->ulmUserParams);
    if (rc != 0) return rc;
  }
  // The child is created and filled through these two hooks, so nothing can be built unless both
  // are installed.
  if (parent->layerCalls.newPutsSubproblem == nullptr || parent->layerCalls.copyProblem == nullptr) return -600;
  model->child = parent->layerCalls.newPutsSubproblem(parent, modelPuts, data, data, kModifiedModelKind);
  if (model->child == nullptr) return -600;
  UM_context* child = model->child;
  if (parent->layerCalls.copyProblem(parent, child, 1, 0) != 0) return -600;
  // A problem of the older interface keeps no dual start values of the
  // bounds; the model API's solve reads them (zeros: none given).
  if (child->lambdaInitGiven == nullptr && n > 0)
    ulm_malloc_double(child, &child->lambdaInitGiven, static_cast<uint64_t>(n));
  copyNondefaultParallelOptions(parent, child);
  // Must follow the option copy, which could bring the parent's strategy back. Per-variable
  // entries are reset to -1 below, which effectiveStrategy reads as "use the option", and the
  // option now says none.
  ulmStoreIntOption(child, ULM_ROW_mip_intvar_strategy, opt::mip_intvar_strategy::None);
  // The child solves the modified model as it stands.
  if (child->xStrategies != nullptr) std::fill(child->xStrategies, child->xStrategies + n, -1);
  child->modelHdr.xStrategyRelaxCount = 0;
  child->modelHdr.xStrategyMpecCount = 0;
  ulmStoreIntOption(child, ULM_ROW_datacheck, opt::datacheck::No);
  // The child obeys the tighter of its own limit and the parent's MIP limit: 1000 and 60 seconds
  // give 60. The multistart limits are capped in the same way.
  ulmStoreDoubleOption(child, ULM_ROW_maxtimecpu, std::min(child->maxtimecpu, parent->mip_maxtimecpu));
  ulmStoreDoubleOption(child, ULM_ROW_ms_maxtime_cpu, std::min(child->ms_maxtime_cpu, parent->mip_maxtimecpu));
  ulmStoreDoubleOption(child, ULM_ROW_maxtime_real, std::min(child->maxtime_real, parent->mip_maxtimereal));
  ulmStoreDoubleOption(child, ULM_ROW_ms_maxtime_real, std::min(child->ms_maxtime_real, parent->mip_maxtimereal));

  if (!relaxed.empty() || k > 0) {
    ulm_printf(parent, "\nModel with integer variables has been modified.\n");
    // The option is named only when it asks for a change itself; strategies set per variable lead
    // straight to the counts below.
    if (parent->mip_intvar_strategy == opt::mip_intvar_strategy::Relax)
      ulm_printf(parent, "Option 'mip_intvar_strategy' is set to 'relax'.\n");
    else if (parent->mip_intvar_strategy == opt::mip_intvar_strategy::Mpec)
      ulm_printf(parent, "Option 'mip_intvar_strategy' is set to 'mpec'.\n");
    const int r = static_cast<int>(relaxed.size());
    if (r == 1) ulm_printf(parent, "Relaxing %d integer variable.\n", r);
    if (r > 1) ulm_printf(parent, "Relaxing %d integer variables.\n", r);
    if (k == 1) ulm_printf(parent, "Transforming %d binary variable to a complementarity constraint.\n", k);
    if (k > 1) ulm_printf(parent, "Transforming %d binary variables to complementarity constraints.\n", k);
  }
  const int rc = buildChildModel(model, relaxed, replaced);
  if (rc != 0) return rc;
  // Room for childN primal values followed by childM + childN duals. It is sized after
  // buildChildModel because the pairs enlarge both dimensions: 12 variables and 6 constraints need
  // 30 values, plus one spare.
  ulm_malloc_double(parent, &model->work,
                    static_cast<uint64_t>(2 * static_cast<int64_t>(data->childN) + data->childM + 1));
  return 0;
}

}  // namespace

int MODELinit(MinlpModelType* model) {
  // A failure comes back as a code, so that the caller still frees the
  // child and the record.
  try {
    return initModel(model);
  } catch (const UlmFatal& f) {
    return f.code;
  }
}

int MODELsolve(MinlpModelType* model, double* x, double* lambda, double* obj, void* userParams) {
  UM_context* parent = model->context;
  UM_context* child = model->child;
  MinlpModelData* data = model->modelData;
  // Stored anew for each solve, since the user parameters belong to the call and not to the model.
  data->userParams = userParams;
  child->parentUserData = data;
  // The copied routines of an older-interface model hand the parent's user
  // pointer to the user's callbacks.
  if (parent->modelApi == 0) parent->ulmUserParams = userParams;
  const int rc = UM_solve(child);

  const int n = data->n, m = data->m, cn = data->childN, cm = data->childM;
  // The two views share one block: primal values first, duals directly behind them.
  double* childX = model->work;
  double* childLambda = model->work + cn;
  int status = 0;
  double childObj = 0.0;
  ULM_get_solution(child, &status, &childObj, childX, childLambda);
  parent->obj = childObj;
  parent->returnCode = status;
  if (parent->x != nullptr) std::memcpy(parent->x, childX, static_cast<size_t>(n) * sizeof(double));
  if (parent->lambda != nullptr) {
    std::memcpy(parent->lambda, childLambda, static_cast<size_t>(m) * sizeof(double));
    // Duals are ordered constraints first, then variable bounds. The bound part begins at cm in
    // the child but at m in the parent, so the multipliers of the added rows are skipped, and
    // those of the added variables are cut off by copying n values.
    std::memcpy(parent->lambda + m, childLambda + cm, static_cast<size_t>(n) * sizeof(double));
  }
  if (parent->c != nullptr && child->c != nullptr)
    std::memcpy(parent->c, child->c, static_cast<size_t>(m) * sizeof(double));
  UmRunTotals counts;
  counts.numFCevals = ULM_get_number_FC_evals(child);
  counts.numGAevals = ULM_get_number_GA_evals(child);
  counts.numHevals = ULM_get_number_H_evals(child);
  counts.numHVevals = ULM_get_number_HV_evals(child);
  counts.mipNumNodes = ULM_get_mip_num_nodes(child);
  counts.mipNumSolves = ULM_get_mip_num_solves(child);
  UmMipTotals mip;
  mip.absGap = ULM_get_mip_abs_gap(child);
  mip.relGap = ULM_get_mip_rel_gap(child);
  mip.incumbentObj = ULM_get_mip_incumbent_obj(child);
  mip.relaxationBnd = ULM_get_mip_relaxation_bnd(child);
  // Reuses childX for the incumbent and so overwrites the final point; the copy into parent->x has
  // to be made before this call.
  mip.incumbentExists = ULM_get_mip_incumbent_x(child, childX) == 1 ? 1 : 0;
  ulm_store_mip_totals(parent, mip);
  if (parent->mipResult.incumbentExists == 1 && parent->mipIncumbentX != nullptr)
    std::memcpy(parent->mipIncumbentX, childX, static_cast<size_t>(n) * sizeof(double));
  counts.numIters = ULM_get_number_iters(child);
  counts.numCGiters = ULM_get_number_cg_iters(child);
  ulm_store_run_totals(parent, counts);
  parent->absFeasError = child->absFeasError;
  parent->run.feasErrorScale = child->run.feasErrorScale;
  parent->run.absOptError = child->run.absOptError;
  parent->run.optErrorScale = child->run.optErrorScale;

  // Finished, as after a solve of the model itself.
  parent->requestCode = ULM_REQ_FINISHED;
  int parentStatus = 0;
  // The caller's arrays are filled through the parent, whose solution has the original dimensions,
  // not the child's larger ones.
  UM_get_solution(parent, &parentStatus, obj, x, lambda);
  return rc;
}

void MODELfree(MinlpModelType* model) {
  if (model == nullptr) return;
  // The child goes first because its print callback still uses modelData.
  if (model->child != nullptr) UM_free(&model->child);
  ulm_free_any(&model->modelData);
  ulm_free_double(&model->work);
  ulm_free_int(&model->varMarks);
}

void MODELdestruct(MinlpModelType* model) {
  if (model == nullptr) return;
  // Releases the record alone. MODELfree has to run before it, as the child and arrays are
  // reachable only through the record.
  ulm_free_any(&model);
}
