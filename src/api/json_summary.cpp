/*
 * Builds the solve summary as a cJSON tree and writes it to disk. umWriteJSON drives it: it takes
 * the tree held in ctx->jsonRoot, has umAddJSONSections fill it for a continuous model, prints it
 * and finally releases it through umDropJSON. The value and bound texts are settled first, by
 * umJSONValueBoundTexts, and the sections then copy them in. Everything is read from the context,
 * so the call belongs after the return code, objective and statistics are final.
 */
#include "api/json_summary.h"

#include <cjson/cJSON.h>

#include <cstdio>
#include <cstring>

#include "api/presolve_access.h"
#include "core/timers.h"

namespace {

// Wall timer of the presolve analysis.
constexpr int kPresolveTimer = ULM_WT_PRESOLVE;

// Indexed in step with the array presolveReductionCounts fills, so a key's position decides which
// count it labels. A counter added without its key here would leave a null entry at the end.
const char* const kCounterKeys[UM_PRESOLVE_NUM_COUNTERS] = {
    "NbPasses",   "NbFixed",         "NbSingCon",     "NbForcing",           "NbSingDoubleton",    "NbSingVar",
    "NbVarBndStrengthening", "NbVarCoeffStrengthening", "NbRedundantCstr", "NbImpliedComp", "NbSimpleSubstitution"};

// Both ranges are inclusive: -101 and -402 qualify, -104 and -399 do not.
bool stoppedAtFeasiblePoint(int code) { return (code <= -100 && code >= -103) || (code <= -400 && code >= -402); }

// Adds an object under key; a failed allocation inside cJSON leaves the
// section out rather than writing past a null.
cJSON* addSection(cJSON* root, const char* key) { return cJSON_AddObjectToObject(root, key); }

}  // namespace

void umJSONValueBoundTexts(const UM_context* ctx, char value[UM_JSON_TEXT_LEN], char bound[UM_JSON_TEXT_LEN]) {
  const bool minimise = ctx->modelHdr.objGoal == 0;
  const char* worst = minimise ? "+inf" : "-inf";  // no feasible point
  const char* open = minimise ? "-inf" : "+inf";   // no bound proved
  char objText[UM_JSON_TEXT_LEN];
  // Six digits follow the point, so 1234.5 becomes "1.234500e+03".
  std::snprintf(objText, sizeof objText, "%e", ctx->obj);
  const int code = ctx->returnCode;
  const char* v;
  const char* b;
  if (code == 0) {
    v = objText;
    // A solved nonconvex model proves no bound: when minimising, the bound stays "-inf" beside a
    // finite value.
    b = ctx->pclass.convexity == 1 ? objText : open;
  } else if (stoppedAtFeasiblePoint(code)) {
    v = objText;
    b = open;
  } else if (code == UM_RC_INFEASIBLE && (ctx->run.infeasIsLocal == 0 || ctx->pclass.convexity == 1)) {
    // Infeasibility counts as proved when it is not merely local or the model is convex, and then
    // value and bound agree. A local one on a nonconvex model falls to the last branch.
    v = worst;
    b = worst;
  } else {
    v = worst;
    b = open;
  }
  std::snprintf(value, UM_JSON_TEXT_LEN, "%s", v);
  std::snprintf(bound, UM_JSON_TEXT_LEN, "%s", b);
}

// Sections are appended, not replaced, so a second call on the same root would duplicate them.
void umAddJSONSections(UM_context* ctx, void* rootPtr) {
  auto* root = static_cast<cJSON*>(rootPtr);
  if (root == nullptr) return;
  char value[UM_JSON_TEXT_LEN];
  char bound[UM_JSON_TEXT_LEN];
  umJSONValueBoundTexts(ctx, value, bound);
  const double time = ctx->timers != nullptr ? static_cast<double>(getElapsedTime(ctx->timers, ULM_WT_SOLVE)) : 0.0;

  if (cJSON* problem = addSection(root, "Problem")) {
    cJSON_AddNumberToObject(problem, "NbVariables", ctx->n);
    cJSON_AddNumberToObject(problem, "NbConstraints", ctx->m);
    cJSON_AddNumberToObject(problem, "NbJacobianNZ", static_cast<double>(ctx->app_nnzJ));
    cJSON_AddNumberToObject(problem, "NbHessianNZ", static_cast<double>(ctx->app_nnzH));
  }
  if (cJSON* solution = addSection(root, "Solution")) {
    cJSON_AddStringToObject(solution, "Value", value);
    cJSON_AddNumberToObject(solution, "Time", time);
  }
  if (cJSON* bnd = addSection(root, "Bound")) {
    cJSON_AddStringToObject(bnd, "Value", bound);
    cJSON_AddNumberToObject(bnd, "Time", time);
  }
  if (cJSON* algorithm = addSection(root, "Algorithm")) {
    cJSON_AddNumberToObject(algorithm, "Status", ctx->returnCode);
    cJSON_AddNumberToObject(algorithm, "NumberOfIterations", ctx->stats.numIters);
  }
  if (cJSON* presolve = addSection(root, "Presolve")) {
    cJSON_AddNumberToObject(presolve, "NbVariables", ctx->pre_n);
    cJSON_AddNumberToObject(presolve, "NbConstraints", ctx->pre_m);
    cJSON_AddNumberToObject(presolve, "NbJacobianNZ", static_cast<double>(ctx->pre_nnzJ));
    cJSON_AddNumberToObject(presolve, "NbHessianNZ", static_cast<double>(ctx->pre_nnzH));
    const double presolveTime = ctx->timers != nullptr ? static_cast<double>(ctx->timers->wallTotal[kPresolveTimer]) : 0.0;
    cJSON_AddNumberToObject(presolve, "Time", presolveTime);
    // Left unset until the call below succeeds; otherwise the section simply has no counter keys.
    int64_t counts[UM_PRESOLVE_NUM_COUNTERS];
    if (ctx->presolveRec != nullptr && presolveReductionCounts(ctx->presolveRec, counts) == 0)
      for (int k = 0; k < UM_PRESOLVE_NUM_COUNTERS; ++k)
        cJSON_AddNumberToObject(presolve, kCounterKeys[k], static_cast<double>(counts[k]));
  }
}

void umWriteJSON(UM_context* ctx) {
  auto* root = static_cast<cJSON*>(ctx->jsonRoot);
  if (root == nullptr) return;
  if (ctx->isMip == 0) umAddJSONSections(ctx, root);
  const char* name = ctx->out_jsonname != nullptr ? ctx->out_jsonname : "ulmora_solve.json";
  char* text = cJSON_Print(root);
  if (text != nullptr) {
    if (FILE* f = std::fopen(name, "w")) {
      std::fputs(text, f);
      std::fclose(f);
    }
    cJSON_free(text);
  }
  // Reached even when printing or opening the file failed, so the tree never outlives this call.
  umDropJSON(ctx);
}

void umDropJSON(UM_context* ctx) {
  cJSON_Delete(static_cast<cJSON*>(ctx->jsonRoot));
  // Cleared so that a later write or drop finds nothing to release twice.
  ctx->jsonRoot = nullptr;
}
