// The direction LP of an unboundedness certificate: minimise c'd over
// directions d in [-1, 1]^n that every finite bound and row allows without
// end, with Q d = 0, where c is the linear part of the objective. Every
// datum is read from the model store (linear and quadratic terms), never
// from an evaluation, and the rows are scaled to a largest entry of 1 so
// the engine sees no extreme values.
#include "driver/unbounded_ray.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <tuple>
#include <vector>

#include "activeset/clp_adapter.h"
#include "core/fatal.h"
#include "core/request_codes.h"
#include "model/linear_structure.h"
#include "model/model_store.h"
#include "model/quadratic_structure.h"

namespace {

// A finite certificate must beat these: the slope along d (relative to the
// largest gradient entry) and what d may leave in a row (relative to the
// row's largest entry). The engine's own tolerances are tighter.
constexpr double kSlopeTol = 1e-6;
constexpr double kRowTol = 1e-12;
// At a reported optimum the check runs only this far out.
constexpr double kFarOut = 1e8;

bool farOut(const UM_context* ctx) {
  double largest = 0.0;
  for (int32_t j = 0; j < ctx->n; ++j) largest = std::max(largest, std::fabs(ctx->x[j]));
  return largest >= kFarOut;
}

bool checkedCode(const UM_context* ctx) {
  const int rc = ctx->returnCode;
  if ((rc <= UM_RC_NEAR_OPT && rc >= UM_RC_FEAS_FTOL) || rc == UM_RC_INFEAS_XTOL ||
      rc == UM_RC_INFEAS_NO_IMPROVE || rc == UM_RC_ITER_LIMIT_FEAS || rc == UM_RC_ITER_LIMIT_INFEAS)
    return true;
  // Infeasibility found far out along a ray is rounding in the rows (their
  // terms outgrew double precision), not evidence; a ray makes the model
  // unbounded or infeasible whatever its curvature elsewhere.
  if (rc == UM_RC_INFEASIBLE) return farOut(ctx);
  if (rc != 0) return false;
  // An optimum of a convex model admits no such direction: the check only
  // guards against a point reported optimal where precision ran out.
  if (!(ctx->modelHdr.objType == 1 || ctx->pclass.convexity == 1)) return false;
  return farOut(ctx);
}

// Linear or quadratic constraints and a linear or quadratic objective, all
// given as structure: then Q, g and the rows are exactly what the store holds.
bool structuredLpOrQp(const UM_context* ctx) {
  const UMMOD* model = ctx->model;
  if (model == nullptr || model->lin == nullptr || model->numCallbacks > 0) return false;
  if (ctx->modelHdr.objType != 1 && ctx->modelHdr.objType != 2) return false;
  if (ctx->modelHdr.numCompCons > 0 || ctx->isLeastSquares || ctx->nR > 0) return false;
  const UMQUAD* quad = model->quad;
  for (int32_t i = 0; i < ctx->m; ++i) {
    if (ctx->cTypes[i] == 1) continue;
    const bool quadRow = ctx->cTypes[i] == 2 && quad != nullptr && quad->conHasQuad != nullptr &&
                         quad->conHasQuad[i] != 0;
    if (!quadRow) return false;
  }
  return true;
}

bool hasQuadraticRows(const UM_context* ctx) {
  for (int32_t i = 0; i < ctx->m; ++i)
    if (ctx->cTypes[i] == 2) return true;
  return false;
}

bool infeasibilityClaim(int rc) {
  return rc == UM_RC_INFEASIBLE || rc == UM_RC_INFEAS_XTOL || rc == UM_RC_INFEAS_NO_IMPROVE;
}

// 1 for each variable in a quadratic term of a constraint.
std::vector<char> quadraticRowVars(const UMQUAD* quad, int32_t n) {
  std::vector<char> marked(static_cast<size_t>(n), 0);
  if (quad == nullptr) return marked;
  for (int64_t t = 0; t < quad->termNnz; ++t) {
    if (quad->termIndexCons[t] < 0) continue;
    marked[quad->termIndexVars1[t]] = 1;
    marked[quad->termIndexVars2[t]] = 1;
  }
  return marked;
}

struct Entry {
  int32_t row, col;
  double value;
};

}  // namespace

int driverCertifyUnboundedRay(UM_context* ctx) {
  // A root relaxation is checked too: a ray there leaves its mixed-integer
  // model unbounded or infeasible, and an infeasibility it claims far out
  // would end the search with a false "infeasible".
  const bool node = ctx->isMipNodeSubproblem != 0 && ctx->isMipRootSubproblem == 0;
  if (node || ctx->requestCode != ULM_REQ_FINISHED || ctx->x == nullptr) return 0;
  if (!checkedCode(ctx) || !structuredLpOrQp(ctx)) return 0;
  // With quadratic rows only an infeasibility claimed far out is taken up:
  // a stop or a claim nearer in may be right about a model whose curved
  // rows leave it no feasible point, and says more than the ray would.
  if (hasQuadraticRows(ctx) && !(infeasibilityClaim(ctx->returnCode) && farOut(ctx))) return 0;
  const int32_t n = ctx->n, m = ctx->m;
  if (n <= 0) return 0;
  const double inf = ctx->bndrange;
  const UMMOD* model = ctx->model;
  const UMLIN* lin = model->lin;
  const UMQUAD* quad = model->quad;

  // Q by rows (both triangles) and the linear objective c, in the minimising
  // sense. With Q d = 0 the objective along d from any point x changes by
  // t (c + Q x)'d = t c'd: the slope needs neither x nor a gradient taken
  // where the entries of x are too large for it.
  const double sense = ctx->modelHdr.objGoal == 1 ? -1.0 : 1.0;
  std::vector<std::vector<std::pair<int32_t, double>>> qRows(static_cast<size_t>(n));
  std::vector<double> g(static_cast<size_t>(n), 0.0);
  for (int64_t k = 0; k < lin->objNnz; ++k) g[lin->objIndexVars[k]] += lin->objCoefs[k];
  if (quad != nullptr) {
    for (int64_t t = quad->objTermRange[0]; t < quad->objTermRange[1]; ++t) {
      const int32_t i = quad->termIndexVars1[t], j = quad->termIndexVars2[t];
      const double q = quad->termCoefs[t];
      qRows[i].push_back({j, q});
      if (i != j) qRows[j].push_back({i, q});
    }
  }
  double gMax = 0.0;
  for (double& v : g) {
    v *= sense;
    if (!std::isfinite(v)) return 0;
    gMax = std::max(gMax, std::fabs(v));
  }
  if (!(gMax > 0.0)) return 0;

  // A direction leaves the variables of the quadratic rows alone: each such
  // row is then linear along d, its quadratic part fixed at its value at x.
  const std::vector<char> curved = quadraticRowVars(quad, n);

  // Columns: a direction may not leave a finite bound.
  std::vector<double> colLo(static_cast<size_t>(n)), colUp(static_cast<size_t>(n)), obj(static_cast<size_t>(n));
  for (int32_t j = 0; j < n; ++j) {
    colLo[j] = ctx->xLoBnds[j] > -inf || curved[j] != 0 ? 0.0 : -1.0;
    colUp[j] = ctx->xUpBnds[j] < inf || curved[j] != 0 ? 0.0 : 1.0;
    obj[j] = g[j] / gMax;
  }

  // Rows: the linear constraints with a finite bound, then Q d = 0; each
  // scaled to a largest entry of 1.
  std::vector<Entry> entries;
  std::vector<double> rowLo, rowUp, rowScale;
  std::vector<std::vector<std::pair<int32_t, double>>> conRows(static_cast<size_t>(m));
  for (int64_t k = 0; k < lin->conNnz; ++k)
    conRows[lin->conIndexCons[k]].push_back({lin->conIndexVars[k], lin->conCoefs[k]});
  std::vector<std::vector<std::pair<int32_t, double>>*> rows;
  auto addRow = [&](std::vector<std::pair<int32_t, double>>& terms, double lo, double up) {
    double big = 0.0;
    for (const auto& t : terms) big = std::max(big, std::fabs(t.second));
    if (!(big > 0.0) || !std::isfinite(big)) return;
    const int32_t r = static_cast<int32_t>(rowLo.size());
    for (const auto& t : terms) {
      if (t.second != 0.0) entries.push_back({r, t.first, t.second / big});
    }
    rowLo.push_back(lo);
    rowUp.push_back(up);
    rowScale.push_back(big);
    rows.push_back(&terms);
  };
  const double engineInf = 1e30;
  for (int32_t i = 0; i < m; ++i) {
    const bool lo = ctx->cLoBnds[i] > -inf, up = ctx->cUpBnds[i] < inf;
    if (lo || up) addRow(conRows[i], lo ? 0.0 : -engineInf, up ? 0.0 : engineInf);
  }
  for (int32_t j = 0; j < n; ++j)
    if (!qRows[j].empty()) addRow(qRows[j], 0.0, 0.0);
  const int32_t numRows = static_cast<int32_t>(rowLo.size());

  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return std::tie(a.col, a.row) < std::tie(b.col, b.row); });
  std::vector<int> starts(static_cast<size_t>(n) + 1, 0), index;
  std::vector<double> value;
  index.reserve(entries.size());
  value.reserve(entries.size());
  for (const Entry& e : entries) {
    ++starts[e.col + 1];
    index.push_back(e.row);
    value.push_back(e.value);
  }
  for (int32_t j = 0; j < n; ++j) starts[j + 1] += starts[j];

  ulmClp_Simplex* lp = ulmClp_newModel();
  if (lp == nullptr) throwAllocError(ctx);
  struct Owner {
    ulmClp_Simplex* lp;
    // Unwinding: an engine call may have failed half way.
    ~Owner() { std::uncaught_exceptions() > 0 ? ulmClp_deleteModelAfterOutOfMemory(lp) : ulmClp_deleteModel(lp); }
  } owner{lp};
  ulmClp_setLogLevel(lp, -1);
  ulmClp_setPrimalTolerance(lp, 1e-12);
  ulmClp_setDualTolerance(lp, 1e-9);
  const int loaded = ulmClp_loadProblem(lp, n, numRows, starts.data(), index.data(), value.data(), colLo.data(),
                                        colUp.data(), obj.data(), rowLo.data(), rowUp.data());
  if (loaded == ulmClp_outOfMemory) throwAllocError(ctx);
  if (loaded != 0) return 0;
  const int solved = ulmClp_initialPrimalSolve(lp);
  if (solved == ulmClp_outOfMemory) throwAllocError(ctx);
  if (solved != 0 || ulmClp_status(lp) != 0) return 0;
  const double* d = ulmClp_primalColumnSolution(lp);
  if (d == nullptr) return 0;

  // The engine's answer is checked here, in the model's own terms.
  double slope = 0.0;
  for (int32_t j = 0; j < n; ++j) {
    if (!(d[j] >= colLo[j] - kRowTol && d[j] <= colUp[j] + kRowTol)) return 0;
    slope += obj[j] * d[j];
  }
  if (!(slope < -kSlopeTol)) return 0;
  for (int32_t r = 0; r < numRows; ++r) {
    double ad = 0.0;
    for (const auto& t : *rows[r]) ad += t.second * d[t.first];
    ad /= rowScale[r];
    if (rowLo[r] == 0.0 && ad < -kRowTol) return 0;
    if (rowUp[r] == 0.0 && ad > kRowTol) return 0;
  }
  ctx->returnCode = UM_RC_UNBOUNDED_OR_INFEAS;
  return 1;
}
