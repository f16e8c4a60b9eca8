// The linear relaxation of a node: the linearised rows and epigraph of a
// presolved problem, and the integer marks of the solver interface.
#include <gtest/gtest.h>

#include <ClpSimplex.hpp>
#include <CoinPackedMatrix.hpp>
#include <OsiSolverInterface.hpp>

#include <cfloat>
#include <memory>
#include <vector>

#include "core/context.h"
#include "mip/linear_relaxation.h"

namespace {

// A solved node context reduced to the presolved arrays the relaxation
// reads; the vectors own what the context points to.
struct PresolvedNode {
  PresolvedNode() { ctx->convex = opt::convex::No; }
  void bind() {
    ctx->pre_n = static_cast<int32_t>(x.size());
    ctx->pre_x = x.data();
    ctx->pre_xLoBnds = lo.data();
    ctx->pre_xUpBnds = up.data();
    ctx->pre_objGrad = grad.data();
    ctx->pre_nnzJ = static_cast<nnzint>(jac.size());
    ctx->pre_jac = jac.data();
    ctx->pre_jacIndexVars = vars.data();
    ctx->pre_jacIndexCons = cons.data();
    ctx->pre_c = c.data();
    ctx->pre_cLoBnds = clo.data();
    ctx->pre_cUpBnds = cup.data();
    ctx->pre_cTypes = ctypes.data();
    ctx->n = static_cast<int32_t>(removed.size());
    ctx->xRemoved = removed.data();
  }
  std::vector<double> x, lo, up, grad, jac, c, clo, cup;
  std::vector<int32_t> vars, cons, ctypes, removed;
  std::unique_ptr<UM_context> ctx{new UM_context()};
};

// Two variables in [0, 4], point (1, 2); row 0 is 2 y0 + 3 y1 + 5 in
// [1, 10] (linear), row 1 is y0^2 + y1 <= 6 (nonlinear: value 3, gradient
// (2, 1) at the point), row 2 is y0 - y1 + 1 in [-inf, 4] (linear).
PresolvedNode two_variable_node() {
  PresolvedNode p;
  p.x = {1.0, 2.0};
  p.lo = {0.0, 0.0};
  p.up = {4.0, 4.0};
  p.grad = {0.0, 3.0};
  p.jac = {2.0, 3.0, 2.0, 1.0, 1.0, -1.0};
  p.vars = {0, 1, 0, 1, 0, 1};
  p.cons = {0, 0, 1, 1, 2, 2};
  p.c = {2.0 + 6.0 + 5.0, 1.0 + 2.0, 1.0 - 2.0 + 1.0};
  p.clo = {1.0, -DBL_MAX, -DBL_MAX};
  p.cup = {10.0, 6.0, 4.0};
  p.ctypes = {1, 0, 1};
  p.removed = {0, 0};
  p.ctx->pre_obj = 6.0;
  p.ctx->pclass.objFnType = 0;
  return p;
}

std::vector<double> row_of(const ClpSimplex& model, int r) {
  const CoinPackedMatrix* m = model.matrix();
  CoinPackedMatrix rows;
  rows.reverseOrderedCopyOf(*m);
  std::vector<double> dense(static_cast<size_t>(model.numberColumns()), 0.0);
  const CoinShallowPackedVector v = rows.getVector(r);
  for (int k = 0; k < v.getNumElements(); ++k) dense[static_cast<size_t>(v.getIndices()[k])] = v.getElements()[k];
  return dense;
}

}  // namespace

TEST(LinearRelaxation, LinearRowsMoveTheirConstantIntoTheBounds) {
  PresolvedNode p = two_variable_node();
  p.bind();
  const std::unique_ptr<ClpSimplex> lp = ulmora::uc2clp(p.ctx.get());
  // The nonlinear row is left out (convex not declared), the two linear ones kept.
  ASSERT_EQ(lp->numberColumns(), 2);
  ASSERT_EQ(lp->numberRows(), 2);
  EXPECT_EQ(row_of(*lp, 0), (std::vector<double>{2.0, 3.0}));
  EXPECT_DOUBLE_EQ(lp->rowLower()[0], -4.0);
  EXPECT_DOUBLE_EQ(lp->rowUpper()[0], 5.0);
  EXPECT_EQ(row_of(*lp, 1), (std::vector<double>{1.0, -1.0}));
  EXPECT_GE(lp->rowLower()[1], -DBL_MAX);
  EXPECT_LE(lp->rowLower()[1], -1e300);  // the infinite side stays infinite
  EXPECT_DOUBLE_EQ(lp->rowUpper()[1], 3.0);
  for (int j = 0; j < 2; ++j) {
    EXPECT_EQ(lp->objective()[j], 0.0);
    EXPECT_EQ(lp->columnLower()[j], 0.0);
    EXPECT_EQ(lp->columnUpper()[j], 4.0);
  }

  // The same row at another point: a linear row does not depend on it.
  p.x = {0.0, 0.0};
  p.c = {5.0, 0.0, 1.0};
  p.bind();
  const std::unique_ptr<ClpSimplex> again = ulmora::uc2clp(p.ctx.get());
  EXPECT_DOUBLE_EQ(again->rowLower()[0], -4.0);
  EXPECT_DOUBLE_EQ(again->rowUpper()[0], 5.0);
}

TEST(LinearRelaxation, OnlyNonlinearPartsGiveBoundsAlone) {
  PresolvedNode p = two_variable_node();
  p.ctypes = {0, 0, 0};
  p.bind();
  const std::unique_ptr<ClpSimplex> lp = ulmora::uc2clp(p.ctx.get());
  EXPECT_EQ(lp->numberColumns(), 2);
  EXPECT_EQ(lp->numberRows(), 0);
  EXPECT_EQ(lp->objective()[0], 0.0);
  EXPECT_EQ(lp->objective()[1], 0.0);
}

TEST(LinearRelaxation, ConvexOrLinearObjectiveAddsAnEpigraph) {
  struct Case {
    const char* name;
    int convex;
    int objective_type;
    int rows;  // linearised rows before the epigraph row
  };
  const std::vector<Case> cases = {
      {"linear objective", opt::convex::No, 1, 2},
      {"declared convex", opt::convex::Yes, 0, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PresolvedNode p = two_variable_node();
    p.ctx->convex = c.convex;
    p.ctx->pclass.objFnType = c.objective_type;
    p.bind();
    const std::unique_ptr<ClpSimplex> lp = ulmora::uc2clp(p.ctx.get());
    ASSERT_EQ(lp->numberColumns(), 3);
    ASSERT_EQ(lp->numberRows(), c.rows + 1);
    // f(x) + g (y - x) <= t with g = (0, 3), x = (1, 2), f(x) = 6: 3 y1 - t <= 0.
    EXPECT_EQ(row_of(*lp, c.rows), (std::vector<double>{0.0, 3.0, -1.0}));
    EXPECT_EQ(lp->matrix()->getVectorSize(2), 1);  // t only in its row
    EXPECT_DOUBLE_EQ(lp->rowUpper()[c.rows], 0.0);
    EXPECT_LE(lp->rowLower()[c.rows], -1e300);
    EXPECT_EQ(lp->objective()[2], 1.0);
    EXPECT_LE(lp->columnLower()[2], -1e300);
    EXPECT_GE(lp->columnUpper()[2], 1e300);
    if (c.convex == opt::convex::Yes) {
      // y0^2 + y1 <= 6 at (1, 2): 2 y0 + y1 <= 6 - 3 + 4 = 7.
      EXPECT_EQ(row_of(*lp, 1), (std::vector<double>{2.0, 1.0, 0.0}));
      EXPECT_DOUBLE_EQ(lp->rowUpper()[1], 7.0);
    }

    // The interface starts at the node point, the epigraph at f(x).
    UM_context user{};
    std::vector<int32_t> types = {0, 0};
    user.xTypes = types.data();
    const ulmora::OsiSolver o = ulmora::build_osi_solver(p.ctx.get(), &user);
    EXPECT_FALSE(o.reuses_node_lp);
    ASSERT_EQ(o.solver->getNumCols(), 3);
    EXPECT_EQ(o.solver->getColSolution()[0], 1.0);
    EXPECT_EQ(o.solver->getColSolution()[1], 2.0);
    EXPECT_EQ(o.solver->getColSolution()[2], 6.0);
    user.xTypes = nullptr;
  }
}

TEST(LinearRelaxation, IntegerMarksSkipRemovedVariables) {
  // User variables 0 (integer), 1 (removed by presolve), 2 (binary): the
  // relaxation's columns 0 and 1 are both integer.
  PresolvedNode p = two_variable_node();
  p.removed = {0, 1, 0};
  p.bind();
  // An LP node without an LP engine model falls back to the linearisation.
  p.ctx->pclass.isLP = 1;
  UM_context user{};
  std::vector<int32_t> types = {1, 0, 2};
  user.xTypes = types.data();
  const ulmora::OsiSolver o = ulmora::build_osi_solver(p.ctx.get(), &user);
  EXPECT_FALSE(o.reuses_node_lp);
  ASSERT_NE(o.model, nullptr);
  ASSERT_EQ(o.solver->getNumCols(), 2);
  EXPECT_TRUE(o.solver->isInteger(0));
  EXPECT_TRUE(o.solver->isInteger(1));
  user.xTypes = nullptr;
}
