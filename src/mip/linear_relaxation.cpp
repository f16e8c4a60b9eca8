/*
 * Provides a linear program with an Osi interface for a solved node. If the node's own engine
 * model matches its presolved problem, that model is borrowed along with its basis; otherwise
 * uc2clp builds a linearisation at the node's point. build_osi_solver chooses between the two and
 * then marks the integer columns. All of it works on the presolved data (the pre_ fields), so
 * those must still describe the last solve.
 */
#include "mip/linear_relaxation.h"

#include <ClpSimplex.hpp>
#include <CoinPackedMatrix.hpp>
#include <CoinWarmStartBasis.hpp>
#include <OsiClpSolverInterface.hpp>

#include <cfloat>
#include <exception>
#include <vector>

#include "activeset/activeset_state.h"
#include "activeset/clp_adapter.h"
#include "mip/node.h"

namespace ulmora {

namespace {

// Bounds agree when equal or both beyond the engine's infinity.
bool same_bound(double a, double b) {
  // Finite bounds must match exactly, while 1e30 and DBL_MAX count as the same infinity.
  if (a == b) return true;
  const double big = 1e30;
  return (a >= big && b >= big) || (a <= -big && b <= -big);
}

}  // namespace

OsiSolver::OsiSolver() = default;
OsiSolver::~OsiSolver() {
  // On the way out of a failure inside the engine or a cut generator, the
  // interface and its model may be half updated: kept, never released.
  if (std::uncaught_exceptions() > 0) {
    ulmClp_keepUnreleased(solver.release());
    ulmClp_keepUnreleased(model.release());
  }
}
OsiSolver::OsiSolver(OsiSolver&&) noexcept = default;
OsiSolver& OsiSolver::operator=(OsiSolver&&) noexcept = default;

// Returns a borrowed model that the node keeps owning, or null when the caller has to build one.
ClpSimplex* reusable_node_lp(UM_context* node) {
  if (node->pclass.isLP == 0 || node->as == nullptr) return nullptr;
  ClpSimplex* model = ulmClp_engineModel(node->as->clpModel);
  if (model == nullptr || model->numberColumns() != node->pre_n || node->pre_n <= 0) return nullptr;
  // An engine model in step form or with elastic columns is not the node's
  // problem: cuts on it would not map back to the user's variables.
  const double* lo = model->columnLower();
  const double* up = model->columnUpper();
  for (int j = 0; j < node->pre_n; ++j) {
    if (!same_bound(lo[j], node->pre_xLoBnds[j]) || !same_bound(up[j], node->pre_xUpBnds[j])) return nullptr;
  }
  // Without a point and a basis status the model cannot serve as an already solved LP.
  if (model->primalColumnSolution() == nullptr || model->statusArray() == nullptr) return nullptr;
  return model;
}

// Replaces each convex constraint by its tangent at pre_x and drops the others, since a tangent of
// a nonconvex one could cut off feasible points.
std::unique_ptr<ClpSimplex> uc2clp(UM_context* node) {
  const int n = node->pre_n;
  std::vector<double> col_lo(node->pre_xLoBnds, node->pre_xLoBnds + n);
  std::vector<double> col_up(node->pre_xUpBnds, node->pre_xUpBnds + n);
  std::vector<double> cost(static_cast<size_t>(n), 0.0);
  std::vector<double> elements;
  std::vector<int> columns;
  std::vector<CoinBigIndex> starts;
  std::vector<int> lengths;
  std::vector<double> row_lo, row_up;

  int last_row = -1;
  for (nnzint l = 0; l < node->pre_nnzJ; ++l) {
    const int r = node->pre_jacIndexCons[l];
    if (!is_constraint_convex(node, r)) continue;
    // A new row opens whenever the constraint index changes, so the Jacobian entries must be
    // grouped by constraint; scattered entries would split one constraint into several rows.
    if (r != last_row) {
      starts.push_back(static_cast<CoinBigIndex>(elements.size()));
      lengths.push_back(0);
      double lo = node->pre_cLoBnds[r], up = node->pre_cUpBnds[r];
      // The bounds become lo - c(y) + g y, the last term being added entry by entry below. For x^2
      // <= 4 at y = 3, 4 - 9 + 6 * 3 = 13 gives 6x <= 13. Infinite sides are left alone so that
      // they stay recognisable.
      if (lo != -DBL_MAX) lo -= node->pre_c[r];
      if (up != DBL_MAX) up -= node->pre_c[r];
      row_lo.push_back(lo);
      row_up.push_back(up);
      last_row = r;
    }
    const int j = node->pre_jacIndexVars[l];
    const double a = node->pre_jac[l];
    elements.push_back(a);
    columns.push_back(j);
    ++lengths.back();
    if (row_lo.back() != -DBL_MAX) row_lo.back() += a * node->pre_x[j];
    if (row_up.back() != DBL_MAX) row_up.back() += a * node->pre_x[j];
  }

  int columns_total = n;
  // When neither condition holds, no objective row is added and all costs stay zero.
  if (node->convex == opt::convex::Yes || node->pclass.objFnType == 1) {
    // Epigraph: f(x) + g (y - x) <= t.
    columns_total = n + 1;
    col_lo.push_back(-DBL_MAX);
    col_up.push_back(DBL_MAX);
    cost.push_back(1.0);
    double gx = 0.0;
    starts.push_back(static_cast<CoinBigIndex>(elements.size()));
    // Zero gradient entries are stored too, so the length is n + 1 whatever the gradient. A null
    // gradient leaves the row t >= f(y).
    lengths.push_back(n + 1);
    for (int j = 0; j < n; ++j) {
      const double g = node->pre_objGrad != nullptr ? node->pre_objGrad[j] : 0.0;
      elements.push_back(g);
      columns.push_back(j);
      gx += g * node->pre_x[j];
    }
    elements.push_back(-1.0);
    columns.push_back(n);
    row_lo.push_back(-DBL_MAX);
    // The constants moved to the right: for f = x^2 at y = 3 the row is 6x - t <= 18 - 9 = 9,
    // which at x = 3 asks for t >= 9.
    row_up.push_back(gx - node->pre_obj);
  }

  const int rows = static_cast<int>(row_lo.size());
  // The leading false selects row-wise storage, matching how the arrays were filled.
  const CoinPackedMatrix matrix(false, columns_total, rows, static_cast<CoinBigIndex>(elements.size()),
                                elements.data(), columns.data(), starts.data(), lengths.data());
  auto model = std::make_unique<ClpSimplex>();
  model->setLogLevel(0);
  model->loadProblem(matrix, col_lo.data(), col_up.data(), cost.data(), row_lo.data(), row_up.data(), nullptr);
  return model;
}

OsiSolver build_osi_solver(UM_context* node, const UM_context* user) {
  OsiSolver o;
  if (ClpSimplex* own = reusable_node_lp(node)) {
    // Owned here from the start: building the interface may throw.
    const std::unique_ptr<CoinWarmStartBasis> basis(own->getBasis());
    // The false keeps ownership of the model with the node, so the node's engine model must
    // outlive this interface.
    auto solver = std::make_unique<OsiClpSolverInterface>(own, false);
    if (basis) solver->setWarmStart(basis.get());
    o.solver = std::move(solver);
    o.reuses_node_lp = true;
  } else {
    o.model = uc2clp(node);
    // Here the returned object owns the model, and the interface only points to it.
    o.solver = std::make_unique<OsiClpSolverInterface>(o.model.get(), false);
    o.reuses_node_lp = false;
    if (o.solver->getNumCols() > 0) {
      std::vector<double> x(node->pre_x, node->pre_x + node->pre_n);
      x.push_back(node->pre_obj);  // epigraph column, when there is one
      // Without the epigraph column this trims the value just pushed; with it, the objective value
      // makes the epigraph row tight at the node's point.
      x.resize(static_cast<size_t>(o.solver->getNumCols()));
      o.solver->setColSolution(x.data());
    }
  }
  o.solver->messageHandler()->setLogLevel(0);
  if (o.solver->getNumCols() > 0) {
    int column = 0;
    for (int i = 0; i < node->n; ++i) {
      // Removed variables have no column, so column advances only for kept ones: with variable 1
      // of 4 removed, variables 0, 2 and 3 map to columns 0, 1 and 2.
      if (node->xRemoved != nullptr && node->xRemoved[i] != 0) continue;
      if (column >= o.solver->getNumCols()) break;
      if (user->xTypes[i] == 1 || user->xTypes[i] == 2) o.solver->setInteger(column);
      ++column;
    }
  }
  return o;
}

}  // namespace ulmora
