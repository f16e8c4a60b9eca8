// Master problem of the hybrid Quesada-Grossmann search.
#include "minlp/minlp_hqg.h"

#include <cfloat>
#include <cmath>
#include <vector>

#include "core/alloc.h"
#include "core/fatal.h"
#include "cuts/lincons_list.h"
#include "minlp/minlp_record.h"
#include "minlp/minlp_round.h"

namespace {

constexpr int32_t kLinearType = 1;
// Objective type of a model without objective terms.
constexpr int32_t kConstantObjective = -1;

// A constant objective is linear too: the master bounds its objective
// variable by the exact row, or nothing would keep the variable from falling
// without end.
bool linearObjective(const UM_context* ctx) {
  return ctx->modelHdr.objType == kLinearType || ctx->modelHdr.objType == kConstantObjective;
}

// Rows collected before one append to the master.
struct Rows {
  std::vector<double> lo, up, vals;
  std::vector<int32_t> rows, vars;
  int count = 0;
  void add(int var, double v) {
    rows.push_back(count);
    vars.push_back(var);
    vals.push_back(v);
  }
  void close(double l, double u) {
    lo.push_back(l);
    up.push_back(u);
    ++count;
  }
  // Drops the row begun at entry `first`: values that overflowed at a point
  // far out make no inequality (the child's rows take finite data only).
  void drop(size_t first) {
    rows.resize(first);
    vars.resize(first);
    vals.resize(first);
  }
  void appendTo(MinlpLinConsType* list) const {
    if (count > 0)
      MIPLCaddConstraints(count, lo.data(), up.data(), static_cast<int64_t>(vals.size()), rows.data(), vars.data(),
                          vals.data(), list);
  }
};

// g.(x' - x) - eta bounded by -f from above (minimising) or below
// (maximising), so that eta bounds the linearized objective.
void objectiveRow(const UM_context* ctx, const double* x, const double* g, double f, Rows* r) {
  const size_t first = r->vals.size();
  double rhs = -f;
  bool finite = std::isfinite(rhs);
  for (int j = 0; j < ctx->n; ++j) {
    if (g[j] == 0.0) continue;
    r->add(j, g[j]);
    rhs += g[j] * x[j];
    finite = finite && std::isfinite(g[j]);
  }
  if (!finite || !std::isfinite(rhs)) {
    r->drop(first);
    return;
  }
  r->add(ctx->n, -1.0);
  if (ctx->modelHdr.objGoal == 1)
    r->close(rhs, DBL_MAX);
  else
    r->close(-DBL_MAX, rhs);
}

// Jacobian entries of each constraint, in their stored order.
std::vector<std::vector<int64_t>> entriesByRow(const UM_context* ctx) {
  std::vector<std::vector<int64_t>> byRow(static_cast<size_t>(ctx->m));
  for (int64_t k = 0; k < static_cast<int64_t>(ctx->app_nnzJ); ++k) byRow[ctx->jacIndexCons[k]].push_back(k);
  return byRow;
}

}  // namespace

MinlpHQGType* HQGconstruct(UM_context* ctx, int mipDebug, FILE* debugFile, MinlpType* rec, MinlpTreeType* tree,
                           MinlpPseudoCostsType* pc, MinlpLinConsType* rootCuts, double* varLoBnds, double* varUpBnds) {
  void* block = nullptr;
  ulm_malloc(ctx, &block, sizeof(MinlpHQGType));
  auto* hqg = static_cast<MinlpHQGType*>(block);
  hqg->ctx = ctx;
  hqg->minlp = rec;
  hqg->mipDebug = mipDebug;
  hqg->debugFile = debugFile;
  hqg->tree = tree;
  hqg->pseudoCosts = pc;
  hqg->rootList = rootCuts;
  hqg->varLoBnds = varLoBnds;
  hqg->varUpBnds = varUpBnds;
  hqg->numIntInfeas = -1;
  hqg->usePools = MIPSOLgetCuts(rec);
  // Owned by the mixed-integer record from here, so that a failed
  // allocation below still reaches HQGdestruct.
  rec->hqgSolver = hqg;
  hqg->round = ROUNDconstruct(ctx, mipDebug, debugFile);
  ulm_malloc_double(ctx, &hqg->masterX, static_cast<uint64_t>(ctx->n));
  return hqg;
}

void HQGdestruct(MinlpHQGType* hqg) {
  if (hqg == nullptr) return;
  ROUNDdestruct(hqg->round);
  MIPLCdestruct(&hqg->master, hqg->ctx);
  ulm_free_double(&hqg->masterX);
  void* block = hqg;
  ulm_free(&block);
}


namespace {
void fillInitialMaster(UM_context* ctx, MinlpHQGType* hqg, const double* x, const double* g, const double* jac,
                       double f, MinlpLinConsType* master);
}  // namespace

MinlpLinConsType* initializeHQGM(UM_context* ctx, MinlpHQGType* hqg, const double* x, const double* g,
                                 const double* jac, double f) {
  // Held by the record from the start, so that a failed allocation while
  // filling it still reaches HQGdestruct.
  hqg->master = MIPLCconstruct(ctx->n + 1, ctx->m, ctx);
  fillInitialMaster(ctx, hqg, x, g, jac, f, hqg->master);
  return hqg->master;
}

namespace {

void fillInitialMaster(UM_context* ctx, MinlpHQGType* hqg, const double* x, const double* g, const double* jac,
                       double f, MinlpLinConsType* master) {
  Rows r;
  if (linearObjective(ctx)) objectiveRow(ctx, x, g, f, &r);
  const auto byRow = entriesByRow(ctx);
  int linear = 0;
  int64_t linearEntries = 0;
  for (int i = 0; i < ctx->m; ++i) {
    if (ctx->cTypes[i] != kLinearType) continue;
    ++linear;
    for (const int64_t k : byRow[static_cast<size_t>(i)]) {
      r.add(ctx->jacIndexVars[k], jac[k]);
      ++linearEntries;
    }
    const double k0 = ctx->cConstants != nullptr ? ctx->cConstants[i] : 0.0;
    const double lo = ctx->cLoBnds[i], up = ctx->cUpBnds[i];
    r.close(lo <= -ctx->bndrange ? lo : lo - k0, up >= ctx->bndrange ? up : up - k0);
  }
  r.appendTo(master);
  hqg->numNonlinCons = ctx->m - linear;
  hqg->numNonlinJacEntries = static_cast<int32_t>(ctx->app_nnzJ - linearEntries);
  if (hqg->mipDebug == 1 && hqg->debugFile != nullptr)
    MIPLCdump(hqg->debugFile, master, "TBD here is the initial HQG master LP");
}

}  // namespace

void addValidIneqs(UM_context* ctx, MinlpHQGType*, int kind, const double* x, const double* lambda,
                   const double* c, double f, const double* g, const double* jac, MinlpLinConsType* master) {
  Rows r;
  if (kind == 0 && !linearObjective(ctx)) objectiveRow(ctx, x, g, f, &r);
  const auto byRow = entriesByRow(ctx);
  for (int i = 0; i < ctx->m; ++i) {
    if (ctx->cTypes[i] == kLinearType) continue;
    const double lo = ctx->cLoBnds[i], up = ctx->cUpBnds[i];
    // After a feasibility NLP the rows that hold its point back count as
    // well as the violated ones: only all of them together cut off the
    // assignment it was solved for.
    const bool take = lambda[i] != 0.0 || (kind == 1 && (c[i] > up || c[i] < lo));
    if (!take) continue;
    const size_t first = r.vals.size();
    double shift = -c[i];
    bool finite = true;
    for (const int64_t k : byRow[static_cast<size_t>(i)]) {
      r.add(ctx->jacIndexVars[k], jac[k]);
      shift += jac[k] * x[ctx->jacIndexVars[k]];
      finite = finite && std::isfinite(jac[k]);
    }
    if (!finite || !std::isfinite(shift)) {
      r.drop(first);
      continue;
    }
    r.close(lo <= -ctx->bndrange ? -DBL_MAX : lo + shift, up >= ctx->bndrange ? DBL_MAX : up + shift);
  }
  r.appendTo(master);
}
