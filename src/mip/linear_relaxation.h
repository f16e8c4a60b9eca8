// Linear relaxation of a solved node for the cut generators: the node's own
// LP engine model when it holds the presolved columns in order, otherwise a
// linearisation of the node context's presolved problem at its point.
#pragma once

#include <memory>

#include "core/context.h"

class ClpSimplex;
class OsiSolverInterface;

namespace ulmora {

// What build_osi_solver made. The solver interface never owns the model it
// wraps; it is released before the model.
struct OsiSolver {
  OsiSolver();
  ~OsiSolver();
  OsiSolver(OsiSolver&&) noexcept;
  OsiSolver& operator=(OsiSolver&&) noexcept;
  std::unique_ptr<ClpSimplex> model;           // LP built by uc2clp; null when the node's LP is reused
  std::unique_ptr<OsiSolverInterface> solver;  // interface over model or over the node's LP model
  bool reuses_node_lp = false;                 // the node's own LP model (with its basis) is wrapped
};

// The node's LP engine model when node (a solved child context) is an LP
// whose engine model has exactly the presolved columns with their bounds;
// null otherwise.
ClpSimplex* reusable_node_lp(UM_context* node);

// Linearised LP of node's presolved problem at its point: rows of the
// convex (or linear) constraints, and with a linear objective (or the convex
// option) an epigraph column pre_n of cost 1 with its row. Never solved.
std::unique_ptr<ClpSimplex> uc2clp(UM_context* node);

// The relaxation of node; integer columns marked from user's variable types.
OsiSolver build_osi_solver(UM_context* node, const UM_context* user);

}  // namespace ulmora
