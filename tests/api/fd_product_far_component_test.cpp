// Finite-difference Hessian-vector products at a point with one huge and one
// small component. min -x0 + exp(x1) - 2 x1 with x0 <= 1e12 has its optimum
// at (1e12, ln 2). A step scaled by ||x|| moved x1 by about 1e5 times the
// vector there: exp overflowed (-502) or the products were no derivative and
// the solve stopped away from the optimum (-101). The answers are judged by
// the differential tester's judge, which reads them through the independent
// check.
#include <gtest/gtest.h>

#include <string>

#include "differential/dt_model.h"
#include "differential/generators.h"
#include "differential/judge.h"
#include "differential/runner.h"
#include "ulmora.h"

namespace {

const char* const kFarBound =
    "kind optimal\n"
    "var -inf 1e12 0 -1 0\n"
    "var -inf inf 0 -2 0\n"
    "objatom exp 1 | 0 1:1\n"
    "fstar -999999999999.3864\n"
    "xstar 1e12 0.6931471805599453\n"
    "lamstar 1 0\n";

struct Case {
  const char* name;
  const char* setting;
};

TEST(FdProductFarComponent, OptimumWithAHugeAndASmallComponent) {
  const Case cases[] = {
      {"interior point", "alg=1 presolve=1 start=1 form=cb hessopt=4 threads=1 goal=min"},
      {"CG algorithm", "alg=2 presolve=0 start=0 form=cb hessopt=4 threads=1 goal=min"},
      {"active set, maximising", "alg=3 presolve=0 start=0 form=struct hessopt=4 threads=1 goal=max"},
      {"SQP", "alg=4 presolve=1 start=0 form=cb hessopt=4 threads=1 goal=min"},
  };
  dt::Model md;
  std::string err;
  ASSERT_TRUE(dt::parse(kFarBound, &md, &err)) << err;
  ASSERT_EQ(dt::verifyAnswer(md), "");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dt::Setting st;
    ASSERT_TRUE(dt::parseSetting(c.setting, &st, &err)) << err;
    const dt::Outcome o = dt::solveHere(md, st, false);
    EXPECT_EQ(o.rc, 0) << o.exitLine;
    const dt::Judgement j = dt::judge(md, st, o);
    EXPECT_EQ(j.verdict, dt::Verdict::Right) << j.message << "\n" << j.detail;
  }
}

}  // namespace
