// Errors of an interior-point iterate with slacks, worked by hand on a tiny
// problem, and the cone gate of the interior-point initialisation.
#include <string>
#include <vector>

#include "model/model_load.h"
#include "model/model_store.h"
#include "model/quadratic_structure.h"
#include "barrier/barrier_init.h"
#include "barrier/barrier_stoptest.h"
#include "barrier/cone_gate.h"
#include "barrier_fixture.h"
#include "core/fatal.h"
#include "driver/solve_loop.h"
#include "support/model_fixture.h"
#include "ulmora.h"

namespace {

// min 3 x0 - x1 s.t. x0 + 2 x1 >= 1, x0 >= 0, x1 <= 4.
// Primal: x0 x1 | s (row) | b0 b1 (bounds); multipliers z | zb0 zb1.
TestProblem tinyProblem() {
  TestProblem p;
  p.xLo = {0.0, -kInf};
  p.xUp = {kInf, 4.0};
  p.cLo = {1.0};
  p.cUp = {kInf};
  p.jac = {{0, 0, 1.0}, {0, 1, 2.0}};
  return p;
}

struct Iterate {
  double b0 = 0.01;     // slack of x0 >= 0
  double zb0 = 0.5;     // its multiplier
  double zb1 = -0.2;    // multiplier of x1 <= 4: a wrong-signed estimate
  double b1 = 3.0;      // slack of x1 <= 4
};

// x = (0.5, 1), s = 1.5, z = 1, mu = 0.1; the barrier gradient and
// Jacobian come from the forming routine.
void setIterate(BarrierFixture& f, const Iterate& it) {
  UM_context* ctx = f.ctx;
  BarrierState* bar = f.bar;
  ASSERT_EQ(f.P(), 5);
  ASSERT_EQ(f.S(), 3);
  ASSERT_EQ(bar->barBoundVar[0], 0);
  ASSERT_EQ(bar->barBoundIsLower[0], 1);
  ASSERT_EQ(bar->barBoundVar[1], 1);
  ASSERT_EQ(bar->barBoundIsLower[1], 0);
  const double x[5] = {0.5, 1.0, 1.5, it.b0, it.b1};
  for (int i = 0; i < 5; ++i) ctx->barX[i] = x[i];
  ctx->pre_objGrad[0] = 3.0;
  ctx->pre_objGrad[1] = -1.0;
  ctx->pre_c[0] = 2.5;
  bar->mu = 0.1;
  double norm = 0.0;
  ASSERT_EQ(barrierFormGA(ctx, ctx->barX, ctx->pre_objGrad, ctx->pre_jac, bar->barObjGrad, bar->barJacVals, bar->mu,
                          &norm),
            0);
  bar->barLambda[0] = 1.0;
  bar->barLambda[1] = it.zb0;
  bar->barLambda[2] = it.zb1;
  // A direct step with no new estimate due: the iterate's multipliers are
  // the estimate.
  bar->barDirectStep = 1;
  bar->barRecomputeMultipliers = 0;
  bar->barSwitchMode = 2;
  ctx->stats.numIters = 1;
}

// Residual before the correction: r_x = (1.5, -3.2), r_s = 1.4, r_b =
// (-0.095, -0.7). Correction of x0 >= 0: t = 2 > 0.5 and mu/b0 = 10 > t, so
// zb0 = 2, r_x0 = 0, r_b0 = -0.08. Correction of x1 <= 4: t = 3 > -0.2 and
// mu/b1 < t, so zb1 = (3 + 0.1)/(1 + 3) = 0.775, r_x1 = -2.225, r_b1 = 2.225.
// Presolved multipliers (-1 | -2, 0.775): Lagrangian gradient (2, -3), the
// x0 bound absorbs 2, x1 is left with 2.225; complementarity max(1, 0.5,
// 0.775) = 1.
TEST(StopSlackErrors, CorrectedBoundMultipliersAndUserErrors) {
  BarrierFixture f(tinyProblem());
  setIterate(f, Iterate{});
  barrierStopSlackErrors(f.ctx);
  EXPECT_TRUE(near(f.bar->barDualFeasErr, 2.225, 0.0, 1e-12));
  EXPECT_TRUE(near(f.bar->barCompErr, 2.225, 0.0, 1e-12));
  EXPECT_TRUE(near(f.bar->barDualErr, 2.225, 0.0, 1e-12));
  EXPECT_TRUE(near(f.bar->dualFeasErr, 2.225, 0.0, 1e-12));
  EXPECT_TRUE(near(f.bar->compErr, 1.0, 0.0, 1e-12));
  EXPECT_TRUE(near(f.ctx->run.absOptError, 2.225, 0.0, 1e-12));
  const double expected[3] = {-1.0, -2.0, 0.775};
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(near(f.ctx->pre_lambda[i], expected[i], 0.0, 1e-12)) << i;
  // The iterate's own multipliers are not touched.
  EXPECT_EQ(f.bar->barLambda[1], 0.5);
  EXPECT_EQ(f.bar->barLambda[2], -0.2);
}

TEST(StopSlackErrors, CorrectionCases) {
  struct Case {
    const char* name;
    Iterate it;
    bool lp;
    double dualFeas, comp;
  } cases[] = {
      // A direct step on an LP keeps the raw residual: max(1.5, 3.2) and
      // max(1.4, 0.095, 0.7).
      {"no correction after a direct LP step", Iterate{}, true, 3.2, 1.4},
      // zb0 = 5 already exceeds t = 2: left alone; r_x0 = 3 - 1 - 5 = -3.
      {"large multiplier is kept", Iterate{0.01, 5.0, -0.2, 3.0}, false, 3.0, 2.225},
      // b0 = 0.5: mu/b0 = 0.2 < t = 2, zb0 = 2.1/1.5 = 1.4, r_x0 = 0.6,
      // r_b0 = 0.6; zb1 = 3 = t is kept, r_x1 = 0, r_b1 = -0.01.
      {"blended candidate", Iterate{0.5, 0.5, 3.0, 0.03}, false, 0.6, 1.4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BarrierFixture f(tinyProblem());
    setIterate(f, c.it);
    f.ctx->pclass.isLP = c.lp ? 1 : 0;
    barrierStopSlackErrors(f.ctx);
    EXPECT_TRUE(near(f.bar->barDualFeasErr, c.dualFeas, 0.0, 1e-12));
    EXPECT_TRUE(near(f.bar->barCompErr, c.comp, 0.0, 1e-12));
  }
}

// At the first iteration the presolved multipliers compete after their sign
// repair; later the estimate chosen at the previous test does.
TEST(StopSlackErrors, ThirdCandidate) {
  struct Case {
    const char* name;
    double start[3];
    double opt;
    double chosen[3];
  } cases[] = {
      // Dual residual 0, complementarity max(0.01, 0.5, 1.02).
      {"better start multipliers win", {-0.01, -2.99, 1.02}, 1.02, {-0.01, -2.99, 1.02}},
      // The wrong-signed x0 multiplier becomes 0 and leaves 2.99 unabsorbed.
      {"sign repair first", {-0.01, 5.0, 1.02}, 2.225, {-1.0, -2.0, 0.775}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BarrierFixture f(tinyProblem());
    setIterate(f, Iterate{});
    f.ctx->stats.numIters = 0;
    for (int i = 0; i < 3; ++i) f.ctx->pre_lambda[i] = c.start[i];
    barrierStopSlackErrors(f.ctx);
    EXPECT_TRUE(near(f.ctx->run.absOptError, c.opt, 0.0, 1e-12));
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(near(f.ctx->pre_lambda[i], c.chosen[i], 0.0, 1e-12)) << i;

    // The next test sees the same iterate: the kept estimate is as good.
    f.ctx->stats.numIters = 1;
    for (int i = 0; i < 3; ++i) f.ctx->pre_lambda[i] = 99.0;
    barrierStopSlackErrors(f.ctx);
    EXPECT_TRUE(near(f.ctx->run.absOptError, c.opt, 0.0, 1e-12));
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(near(f.ctx->pre_lambda[i], c.chosen[i], 0.0, 1e-12)) << i;
  }
}

// A kept estimate that loses is judged where it is stored; what is stored
// afterwards, and returned, is the winner (the corrected iterate estimate of
// the first test above), not the loser as the judging adjusted it.
TEST(StopSlackErrors, LosingKeptEstimateIsReplacedByTheWinner) {
  BarrierFixture f(tinyProblem());
  setIterate(f, Iterate{});
  barrierStopSlackErrors(f.ctx);
  ASSERT_NE(f.bar->barPrevEstimate, nullptr);
  for (int i = 0; i < 3; ++i) f.bar->barPrevEstimate[i] = 50.0;
  barrierStopSlackErrors(f.ctx);
  EXPECT_TRUE(near(f.ctx->run.absOptError, 2.225, 0.0, 1e-12));
  const double expected[3] = {-1.0, -2.0, 0.775};
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(near(f.ctx->pre_lambda[i], expected[i], 0.0, 1e-12)) << i;
    EXPECT_TRUE(near(f.bar->barPrevEstimate[i], expected[i], 0.0, 1e-12)) << i;
  }
}

// In the restoration mode only the current estimate counts and the reported
// errors are the restoration measures: largest |g - J^T y| over x and the
// inequality slacks with the uncorrected estimate, max(3.2, 1.4, 0.7).
TEST(StopSlackErrors, RestorationMeasures) {
  BarrierFixture f(tinyProblem());
  setIterate(f, Iterate{});
  f.bar->barSwitchMode = 3;
  f.bar->barPrimErr = 0.3;
  f.ctx->stats.numIters = 0;
  f.ctx->pre_lambda[0] = -0.01;  // would win outside the restoration mode
  f.ctx->pre_lambda[1] = -2.99;
  f.ctx->pre_lambda[2] = 1.02;
  barrierStopSlackErrors(f.ctx);
  EXPECT_TRUE(near(f.bar->barRestDualErr, 3.2, 0.0, 1e-12));
  EXPECT_TRUE(near(f.bar->barRestPrimErr, 0.3, 0.0, 1e-12));
  EXPECT_TRUE(near(f.bar->dualFeasErr, 3.2, 0.0, 1e-12));
  EXPECT_TRUE(near(f.bar->compErr, 0.3, 0.0, 1e-12));
  EXPECT_TRUE(near(f.ctx->run.absOptError, 2.225, 0.0, 1e-12));
  EXPECT_TRUE(near(f.ctx->pre_lambda[1], -2.0, 0.0, 1e-12));
}

// ---- cone gate ------------------------------------------------------------------

// A loaded model on three variables x0, x1, x2 >= 0 (x1 free when asked),
// with the presolved rows equal to its constraints.
struct ConeModel : ModelFixture {
  ConeModel() : ModelFixture(3) {
    const double lo[3] = {0.0, 0.0, 0.0};
    EXPECT_EQ(UM_set_var_lobnds_all(ctx, lo), 0);
  }

  // Loads the store and copies the constraints as the presolved rows;
  // quadratic rows are those with a quadratic term.
  void load() {
    umLoadHessian(ctx, ctx->model);
    umLoadJacobian(ctx, ctx->model, nullptr, 1);
    const int m = ctx->m;
    std::vector<int> types(m);
    std::vector<double> lo(ctx->cLoBnds, ctx->cLoBnds + m), up(ctx->cUpBnds, ctx->cUpBnds + m);
    for (int i = 0; i < m; ++i) types[i] = ctx->model->quad->conHasQuad[i] ? 2 : 1;
    ctx->pre_m = m;
    ctx->pre_n = ctx->n;
    ctx->pre_firstSplitRow = m;
    std::vector<int> cKinds(m), xKinds(ctx->n);
    auto kind = [&](double l, double u) {
      const bool hl = l > -ctx->bndrange, hu = u < ctx->bndrange;
      return hl && hu ? (l == u ? 4 : 3) : hl ? 1 : hu ? 2 : 0;
    };
    for (int i = 0; i < m; ++i) cKinds[i] = kind(lo[i], up[i]);
    for (int j = 0; j < ctx->n; ++j) xKinds[j] = kind(ctx->xLoBnds[j], ctx->xUpBnds[j]);
    BarrierFixture::copyInto(ctx, &ctx->pre_cBndTypes, cKinds);
    BarrierFixture::copyInto(ctx, &ctx->pre_xBndTypes, xKinds);
    BarrierFixture::copyInto(ctx, &ctx->pre_xLoBnds, std::vector<double>(ctx->xLoBnds, ctx->xLoBnds + ctx->n));
    BarrierFixture::copyInto(ctx, &ctx->pre_xUpBnds, std::vector<double>(ctx->xUpBnds, ctx->xUpBnds + ctx->n));
    BarrierFixture::copyInto(ctx, &ctx->pre_cTypes, types);
    BarrierFixture::copyInto(ctx, &ctx->pre_cLoBnds, lo);
    BarrierFixture::copyInto(ctx, &ctx->pre_cUpBnds, up);
    ctx->eff.algorithm = 1;
    ctx->eff.hessopt = 1;
  }
};

void addQuad(UM_context* ctx, int con, int i, int j, double coef) {
  EXPECT_EQ(UM_add_con_quadratic_term(ctx, con, i, j, coef), 0);
}

// x0^2 + x1^2 - x2^2 <= 0 with x2 >= 0: one cone.
void addConeRow(ConeModel& m) {
  const int c = m.addCon(-kInf, 0.0);
  addQuad(m.ctx, c, 0, 0, 1.0);
  addQuad(m.ctx, c, 1, 1, 1.0);
  addQuad(m.ctx, c, 2, 2, -1.0);
}

TEST(ConeGate, ModelsWithoutConesGetZeroCounts) {
  struct Case {
    const char* name;
    void (*build)(ConeModel&);
  } cases[] = {
      {"linear rows",
       [](ConeModel& m) {
         const int c = m.addCon(1.0, kInf);
         EXPECT_EQ(UM_add_con_linear_term(m.ctx, c, 0, 1.0), 0);
       }},
      {"convex quadratic row with a nonzero bound",
       [](ConeModel& m) {
         const int c = m.addCon(-kInf, 1.0);
         addQuad(m.ctx, c, 0, 0, 1.0);
         addQuad(m.ctx, c, 1, 1, 1.0);
       }},
      {"cone pattern with a linear term",
       [](ConeModel& m) {
         addConeRow(m);
         EXPECT_EQ(UM_add_con_linear_term(m.ctx, 0, 0, 1.0), 0);
       }},
      {"two negative terms",
       [](ConeModel& m) {
         addConeRow(m);
         addQuad(m.ctx, 0, 1, 2, -1.0);
       }},
      {"positive cross term",
       [](ConeModel& m) {
         addConeRow(m);
         addQuad(m.ctx, 0, 0, 1, 1.0);
       }},
      {"negative square of a variable that may be negative",
       [](ConeModel& m) {
         addConeRow(m);
         EXPECT_EQ(UM_set_var_lobnd(m.ctx, 2, -1.0), 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConeModel m;
    c.build(m);
    m.load();
    BarrierState* bar = barrierState(m.ctx);
    bar->numSOCones = 7;  // stale counts are cleared
    bar->socTotalDim = 9;
    bar->socqNum = 3;
    EXPECT_EQ(identifySOConeCons(m.ctx), 0);
    EXPECT_EQ(bar->socNumIdentified, 0);
    clearSOConeCnts(m.ctx);
    EXPECT_EQ(setConicAsQuadratic(m.ctx), 0);
    EXPECT_EQ(bar->numSOCones, 0);
    EXPECT_EQ(bar->socTotalDim, 0);
    EXPECT_EQ(bar->socNnz, 0);
    EXPECT_EQ(bar->socqNum, 0);
    EXPECT_EQ(bar->socqTotalDim, 0);
    EXPECT_EQ(m.out.text.find("second order cone"), std::string::npos);
  }
}

TEST(ConeGate, NoModelStoreLeavesNoCones) {
  UM_context* ctx = ULM_new();
  BarrierState* bar = barrierState(ctx);
  bar->numSOCones = 2;
  EXPECT_EQ(identifySOConeCons(ctx), -1);
  EXPECT_EQ(bar->numSOCones, 0);
  EXPECT_EQ(bar->socTotalDim, 0);
  ULM_free(&ctx);
}

struct ConeEntry {
  int var;
  int row;
  double coef;
};

void expectCone(UM_context* ctx, int cone, int kind, int dim, const std::vector<ConeEntry>& entries,
                const std::vector<double>& consts) {
  const BarrierState* bar = barrierState(ctx);
  EXPECT_EQ(bar->socKind[cone], kind);
  EXPECT_EQ(bar->socDim[cone], dim);
  ASSERT_EQ(bar->socNnz, static_cast<nnzint>(entries.size()));
  for (size_t k = 0; k < entries.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(bar->socEntryVar[k], entries[k].var);
    EXPECT_EQ(bar->socEntryRow[k], entries[k].row);
    EXPECT_TRUE(near(bar->socEntryCoef[k], entries[k].coef, 0.0, 1e-15));
  }
  for (int k = 0; k < dim; ++k) EXPECT_EQ(bar->socConst[bar->socStart[cone] + k], consts[k]) << k;
}

// With bar_conic_enable 0 a recognised cone stays a quadratic row.
TEST(ConeGate, RecognisedQuadraticConeKeptQuadratic) {
  ConeModel m;
  addConeRow(m);
  m.load();
  m.ctx->bar_conic_enable = 0;
  EXPECT_EQ(identifySOConeCons(m.ctx), 0);
  EXPECT_EQ(barrierState(m.ctx)->socNumIdentified, 1);
  EXPECT_EQ(barrierState(m.ctx)->numSOCones, 0);
  EXPECT_EQ(m.ctx->pre_cTypes[0], 2);
  EXPECT_NE(m.out.text.find("\nUlmora identified 1 second order cone constraint (after the presolve).\n"),
            std::string::npos);
}

TEST(ConeGate, QuadraticConesAreIdentified) {
  struct Case {
    const char* name;
    void (*build)(ConeModel&);
    int kind;
    std::vector<ConeEntry> entries;
    int freedHead;  // head variable whose zero lower bound is freed, -1 none
  } cases[] = {
      // x0^2 + x1^2 - x2^2 <= 0: head x2, tail (x0, x1).
      {"unit cone", addConeRow, 0, {{2, 0, 1.0}, {0, 1, 1.0}, {1, 2, 1.0}}, 2},
      {"scaled square",
       [](ConeModel& m) {
         const int c = m.addCon(-kInf, 0.0);
         addQuad(m.ctx, c, 0, 0, 4.0);
         addQuad(m.ctx, c, 1, 1, 1.0);
         addQuad(m.ctx, c, 2, 2, -1.0);
         EXPECT_EQ(UM_set_var_lobnd(m.ctx, 2, 0.5), 0);  // not freed
       },
       1,
       {{2, 0, 1.0}, {0, 1, 2.0}, {1, 2, 1.0}},
       -1},
      // x0^2 - x1 x2 <= 0: head (x1 + x2)/2, tail ((x1 - x2)/2, x0).
      {"rotated cone",
       [](ConeModel& m) {
         const int c = m.addCon(-kInf, 0.0);
         addQuad(m.ctx, c, 0, 0, 1.0);
         addQuad(m.ctx, c, 1, 2, -1.0);
       },
       2,
       {{1, 0, 0.5}, {2, 0, 0.5}, {1, 1, 0.5}, {2, 1, -0.5}, {0, 2, 1.0}},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConeModel m;
    c.build(m);
    m.load();
    EXPECT_EQ(identifySOConeCons(m.ctx), 0);
    BarrierState* bar = barrierState(m.ctx);
    ASSERT_EQ(bar->numSOCones, 1);
    EXPECT_EQ(bar->socTotalDim, 3);
    expectCone(m.ctx, 0, c.kind, 3, c.entries, {0.0, 0.0, 0.0});
    EXPECT_EQ(bar->socConeOfCon[0], 0);
    EXPECT_EQ(bar->socSparseP2, 0);  // 9 <= 3*3 + 4
    EXPECT_EQ(m.ctx->pre_cTypes[0], 3);
    EXPECT_EQ(m.ctx->pre_cBndTypes[0], 5);
    for (int j = 0; j < 3; ++j)
      EXPECT_EQ(m.ctx->pre_xLoBnds[j] == -DBL_MAX, j == c.freedHead || (c.kind == 2 && j == 2)) << j;

    freeSOConeConsStuff(m.ctx);
    EXPECT_EQ(bar->numSOCones, 0);
    EXPECT_EQ(bar->socTotalDim, 0);
    EXPECT_EQ(m.ctx->pre_cTypes[0], 2);
    EXPECT_EQ(m.ctx->pre_cBndTypes[0], 2);
    for (int j = 0; j < 3; ++j) EXPECT_NE(m.ctx->pre_xLoBnds[j], -DBL_MAX) << j;
    EXPECT_EQ(m.ctx->pre_xLoBnds[2], c.freedHead == -1 ? 0.5 : 0.0);
  }
}

// The release of a run's work memory puts back what the cone set-up changed
// in the presolved problem, so that a re-run without cones, or crossover,
// sees the problem as presolve left it.
TEST(ConeGate, WorkReleaseRestoresRowCodesAndHeadBounds) {
  ConeModel m;
  addConeRow(m);
  m.load();
  ASSERT_EQ(identifySOConeCons(m.ctx), 0);
  ASSERT_EQ(barrierState(m.ctx)->numSOCones, 1);
  EXPECT_EQ(m.ctx->pre_cTypes[0], 3);
  EXPECT_EQ(m.ctx->pre_xLoBnds[2], -DBL_MAX);
  ulm_free_tempwork_barrier(m.ctx);
  EXPECT_EQ(barrierState(m.ctx)->numSOCones, 0);
  EXPECT_EQ(m.ctx->pre_cTypes[0], 2);
  EXPECT_EQ(m.ctx->pre_cBndTypes[0], 2);
  EXPECT_EQ(m.ctx->pre_xLoBnds[2], 0.0);
}

// x2 + ||(x0, x1)|| <= up, or ||(x0, x1)|| <= up without the linear term.
void addNorm(ConeModel& m, double up, bool linear) {
  const int c = m.addCon(-kInf, up);
  const int coords[2] = {0, 1};
  const int vars[2] = {0, 1};
  const double coefs[2] = {1.0, 1.0};
  EXPECT_EQ(UM_add_con_L2norm(m.ctx, c, 2, 2, coords, vars, coefs, nullptr), 0);
  if (linear) {
    EXPECT_EQ(UM_add_con_linear_term(m.ctx, c, 2, 1.0), 0);
  }
}

TEST(ConeGate, L2NormAsCone) {
  ConeModel m;
  addNorm(m, 5.0, true);
  m.load();
  EXPECT_EQ(identifySOConeCons(m.ctx), 0);
  ASSERT_EQ(barrierState(m.ctx)->numSOCones, 1);
  expectCone(m.ctx, 0, 3, 3, {{2, 0, -1.0}, {0, 1, 1.0}, {1, 2, 1.0}}, {5.0, 0.0, 0.0});
  EXPECT_EQ(m.ctx->pre_xLoBnds[2], 0.0);  // only quadratic heads are freed
  freeSOConeConsStuff(m.ctx);
  EXPECT_EQ(m.ctx->pre_cTypes[0], 3);
  EXPECT_EQ(m.ctx->pre_cBndTypes[0], 2);
}

TEST(ConeGate, L2NormAsQuadraticRow) {
  struct Case {
    const char* name;
    bool linear;
    double up;
    std::vector<ConeEntry> entries;
  } cases[] = {
      {"norm only", false, 3.0, {{0, 1, 1.0}, {1, 2, 1.0}}},
      {"head entry first", true, 5.0, {{2, 0, -1.0}, {0, 1, 1.0}, {1, 2, 1.0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConeModel m;
    addNorm(m, c.up, c.linear);
    m.load();
    m.ctx->bar_conic_enable = 0;
    EXPECT_EQ(identifySOConeCons(m.ctx), 0);
    const BarrierState* bar = barrierState(m.ctx);
    EXPECT_EQ(bar->numSOCones, 0);
    EXPECT_EQ(bar->socqNum, 1);
    EXPECT_EQ(bar->socqTotalDim, 3);
    ASSERT_EQ(bar->socqNnz, static_cast<nnzint>(c.entries.size()));
    for (size_t k = 0; k < c.entries.size(); ++k) {
      SCOPED_TRACE(k);
      EXPECT_EQ(bar->socqEntryVar[k], c.entries[k].var);
      EXPECT_EQ(bar->socqEntryRow[k], c.entries[k].row);
      EXPECT_EQ(bar->socqEntryCoef[k], c.entries[k].coef);
    }
    EXPECT_EQ(bar->socqConst[0], c.up);
    EXPECT_EQ(bar->socqConst[1], 0.0);
    EXPECT_EQ(bar->socqConst[2], 0.0);
    EXPECT_EQ(bar->socqConeOfCon[0], 0);
    EXPECT_EQ(m.ctx->pre_cTypes[0], 2);
    EXPECT_EQ(m.ctx->pre_cBndTypes[0], 6);
    freeConicAsQuadratic(m.ctx);
    EXPECT_EQ(bar->socqNum, 0);
    EXPECT_EQ(m.ctx->pre_cTypes[0], 3);
    EXPECT_EQ(m.ctx->pre_cBndTypes[0], 2);
  }
}

TEST(ConeGate, UnusableL2NormConstraints) {
  // ||(x0, x1)|| <= -1 cannot hold.
  for (int conic : {-1, 0}) {
    SCOPED_TRACE(conic);
    ConeModel m;
    addNorm(m, -1.0, false);
    m.load();
    m.ctx->bar_conic_enable = conic;
    EXPECT_EQ(identifySOConeCons(m.ctx), -204);
    EXPECT_EQ(m.ctx->returnCode, -204);
    EXPECT_EQ(m.ctx->requestCode, 5);
    EXPECT_EQ(m.ctx->illegalCallLatch, 1);
    EXPECT_EQ(barrierState(m.ctx)->numSOCones, 0);
    EXPECT_EQ(barrierState(m.ctx)->socqNum, 0);
    EXPECT_EQ(m.ctx->pre_cBndTypes[0], 2);
    EXPECT_NE(m.out.text.find("\nERROR: Constraint c[0] contains an L2 norm term with\n"
                              "       a negative induced upper bound.\n"),
              std::string::npos);
  }
  // A finite lower bound on the norm row, or a second norm on it, is a
  // modelling error: said, naming the row, and the context is not latched.
  struct Case {
    const char* name;
    bool twoNorms;
    const char* message;
  } cases[] = {{"finite lower bound", false,
                "\nERROR: Constraint c[0] with an L2 norm term has a finite lower bound;\n"
                "       L2 norm constraints take an upper bound only.\n"},
               {"two norms", true, "\nERROR: Constraint c[0] carries more than one L2 norm term.\n"}};
  for (const Case& c : cases)
    for (int conic : {-1, 0}) {
      SCOPED_TRACE(std::string(c.name) + (conic ? ", cones" : ", quadratic form"));
      ConeModel m;
      addNorm(m, 3.0, false);
      if (c.twoNorms) {
        const int coord = 0, var = 2;
        const double coef = 1.0;
        EXPECT_EQ(UM_add_con_L2norm(m.ctx, 0, 1, 1, &coord, &var, &coef, nullptr), 0);
      } else {
        EXPECT_EQ(UM_set_con_lobnd(m.ctx, 0, -5.0), 0);
      }
      m.load();
      m.ctx->bar_conic_enable = conic;
      EXPECT_EQ(identifySOConeCons(m.ctx), -507);
      EXPECT_EQ(m.ctx->returnCode, -507);
      EXPECT_EQ(m.ctx->illegalCallLatch, 0);
      EXPECT_EQ(barrierState(m.ctx)->numSOCones, 0);
      EXPECT_EQ(barrierState(m.ctx)->socqNum, 0);
      EXPECT_NE(m.out.text.find(c.message), std::string::npos) << m.out.text;
      const size_t before = m.out.text.size();
      EXPECT_EQ(setConicAsQuadratic(m.ctx), -507);
      EXPECT_EQ(m.ctx->illegalCallLatch, 0);
      EXPECT_NE(m.out.text.find(c.message, before), std::string::npos);
    }
}

}  // namespace
