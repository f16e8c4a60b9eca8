// Stationarity judged in the user's units. The objective's scale factor comes
// from the start point's gradient: min (x - 1)^2 + exp(-20 x) from x = -1 has
// a start gradient of -9.7e9, so the factor is 1e-8 and a scaled error of
// 1e-6 stood for a gradient of 100 in the user's units. Every algorithm
// returned 0 on the way down, at x = -0.049 (f = 3.76, gradient -55) or far
// past the minimiser (x = 49, f = 2304), against f* = 2.06e-9 at x = 1.
// The answers are judged by the differential tester's judge, which reads
// them through the independent check.
#include <gtest/gtest.h>

#include <string>

#include "differential/dt_model.h"
#include "differential/generators.h"
#include "differential/judge.h"
#include "differential/runner.h"
#include "ulmora.h"

namespace {

const char* const kSteepStart =
    "kind optimal\n"
    "var -inf inf 0 0 -1\n"
    "objatom sq 1 | -1 0:1\n"
    "objatom exp 1 | 0 0:-20\n"
    "fstar 2.0611531976033094e-09\n"
    "xstar 1.0000000206115278\n"
    "lamstar 0\n";

struct Case {
  const char* name;
  const char* setting;
};

TEST(UserUnitsStationarity, NoOptimumWhereTheStartGradientSetTheScale) {
  const Case cases[] = {
      {"interior point", "alg=1 presolve=1 start=1 form=struct hessopt=1 threads=1 goal=min"},
      {"interior point, callbacks", "alg=1 presolve=1 start=1 form=cb hessopt=1 threads=1 goal=min"},
      {"interior point, maximising", "alg=1 presolve=0 start=1 form=struct hessopt=1 threads=1 goal=max"},
      {"CG algorithm", "alg=2 presolve=1 start=1 form=struct hessopt=1 threads=1 goal=min"},
      {"active set", "alg=3 presolve=1 start=1 form=struct hessopt=1 threads=1 goal=min"},
      {"active set, callbacks, maximising", "alg=3 presolve=0 start=1 form=cb hessopt=1 threads=1 goal=max"},
      {"SQP", "alg=4 presolve=1 start=1 form=struct hessopt=1 threads=1 goal=min"},
      {"SQP, limited-memory BFGS", "alg=4 presolve=1 start=1 form=struct hessopt=6 threads=1 goal=min"},
      {"several algorithms", "alg=5 presolve=1 start=1 form=struct hessopt=1 threads=1 goal=min"},
  };
  dt::Model md;
  std::string err;
  ASSERT_TRUE(dt::parse(kSteepStart, &md, &err)) << err;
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
