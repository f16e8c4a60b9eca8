// The LP layer on the external engines (fake libraries): an LP solved
// through the layer, the switch to penalty mode 2 that drops the linear rows'
// elastic columns from the library's problem, and the multiplier LP.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "activeset/as_lp_multipliers.h"
#include "activeset/as_lp_solve.h"
#include "activeset/ext_lp_library.h"
#include "activeset/lp_context.h"
#include "fake_lp_access.h"
#include "support/tolerance.h"

namespace {

struct Engine {
  const char* name;
  int lpsolver;
  const char* lib;
};
const Engine kEngines[] = {{"CPLEX", 2, ULMORA_FAKE_CPLEX}, {"Gorvat", 3, ULMORA_FAKE_GRVT}};

void useEngine(LpContext& f, const Engine& e) {
  f.ctx->act_lpsolver = e.lpsolver;
  char** name = e.lpsolver == 2 ? &f.ctx->cplexlibname : &f.ctx->gorvatlibname;
  *name = ulm_strdup(f.ctx, e.lib);
  ASSERT_EQ(f.guarded([&] { ASSERT_EQ(extLpInitialize(f.ctx, 0), 1); }), 0);
}

TEST(ExtLpLayer, LpThroughTheLayer) {
  for (const Engine& e : kEngines) {
    SCOPED_TRACE(e.name);
    LpContext f(smallLp(true));
    useEngine(f, e);
    ASSERT_EQ(f.guarded([&] {
                LPinitialize(f.ctx, 0);
                f.as->lpReload = 1;
                LPsolve(f.ctx);
              }),
              0);
    EXPECT_EQ(f.as->lpStatus, 0);
    EXPECT_PRED_FORMAT4(isNear, f.as->lpSol[0], 1.6, 1e-9, 1e-9);
    EXPECT_PRED_FORMAT4(isNear, f.as->lpSol[1], 1.2, 1e-9, 1e-9);
    EXPECT_PRED_FORMAT4(isNear, f.as->lpObjValue, -2.8, 1e-9, 1e-9);
  }
}

// A linear and a nonlinear row: in mode 1 each has an elastic column; the
// switch drops the linear row's column from the library's problem, which
// then has the layer's lpNumCols columns.
TEST(ExtLpLayer, SwitchToMode2KeepsTheLibrarysColumnsInStep) {
  for (const Engine& e : kEngines) {
    SCOPED_TRACE(e.name);
    fakeLpReset(e.lib);
    LpModelSpec s = smallLp(false);
    s.linear = {1, 0};
    LpContext f(s);
    useEngine(f, e);
    ASSERT_EQ(f.guarded([&] {
                LPinitialize(f.ctx, 1);
                f.as->lpReload = 1;
                f.as->lpStepSolves = 1;
                LPsolve(f.ctx);
              }),
              0);
    ASSERT_EQ(f.as->lpNumCols, 4);
    int rc = -1;
    ASSERT_EQ(f.guarded([&] { rc = LPnoLinPenaltyInit(f.ctx); }), 0);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(f.as->lpNumCols, 3);
    const std::string line = std::string(e.lpsolver == 2 ? "CPXLdelsetcols" : "GRVTdelcols") + " 1 cols " +
                             std::to_string(f.as->lpNumCols);
    EXPECT_EQ(countLines(fakeLpLog(e.lib), line), 1) << fakeLpLog(e.lib);
  }
}

// At the LP optimum (1.6, 1.2) the row multipliers are 0.4 and 0.2; when the
// library's solution cannot be read they stay as they were.
TEST(ExtLpLayer, MultiplierLp) {
  for (const Engine& e : kEngines) {
    for (bool readFails : {false, true}) {
      SCOPED_TRACE(std::string(e.name) + (readFails ? ", read fails" : ""));
      LpModelSpec s = smallLp(false);
      s.x = {1.6, 1.2};
      s.c = {0.0, 0.0};
      LpContext f(s);
      f.ctx->scale = 0;
      useEngine(f, e);
      std::fill(f.as->asLambda, f.as->asLambda + 4, -3.0);
      if (readFails) fakeLpScriptFailure(e.lib, e.lpsolver == 2 ? "CPXLgetx" : "GRVTgetlpsol", 9);
      std::vector<double> work(2);
      ASSERT_EQ(f.guarded([&] { LPsolveForMultipliers2(f.ctx, work.data()); }), 0);
      const double* lambda = f.as->asLambda;
      if (readFails) {
        EXPECT_EQ((std::vector<double>(lambda, lambda + 4)), (std::vector<double>(4, -3.0)));
      } else {
        EXPECT_PRED_FORMAT4(isNear, lambda[0], 0.4, 1e-9, 1e-9);
        EXPECT_PRED_FORMAT4(isNear, lambda[1], 0.2, 1e-9, 1e-9);
        EXPECT_EQ(lambda[2], 0.0);
        EXPECT_EQ(lambda[3], 0.0);
      }
    }
  }
}

}  // namespace
