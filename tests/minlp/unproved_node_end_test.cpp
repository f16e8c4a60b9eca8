// Mixed-integer searches that ended -1 ("could not solve") with the optimum
// in hand, because a node was left neither proved nor split.
//
// Branch and bound: a node's relaxation claimed infeasibility with a
// continuous variable run out to -7.5e8 (it is free below and only in the
// objective), so the claim was distrusted; its point was integral, and the
// node was ended with its inherited bound although x2 was still open in
// [1, 2]. Splitting x2 gives two nodes with every integer fixed, where the
// claim is the node's verdict.
//
// Hybrid search: at x0 = 1 fixed, the master's objective linearizations
// carry gradients of 6e-11 in x1, which is free above; its LP ran along
// that ray to x1 near 1e11 and claimed infeasibility there. The node holds
// the incumbent, so the claim was refused and the node left unresolved; the
// node's NLP relaxation gives the verdict the master could not.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "differential/dt_model.h"
#include "differential/generators.h"
#include "differential/judge.h"
#include "differential/runner.h"
#include "ulmora.h"

namespace {

// min 3 x0 - 5 x1 + 4 x2 - x3 + 0.5 x4 + 2 (x5 + 2 x0 - x1 + 1)^2 + 1.5 (x0 + 2)^2
//     + 1.5 exp(0.5 x0 - x2 + 1), four rows; x0..x3 integer, x5 <= 0.5.
const char* const kOpenIntegerAtIntegralPoint =
    "kind optimal\n"
    "var 0 1 1 3 1\n"
    "var 0 4 1 -5 0.75\n"
    "var 1 2 1 4 1\n"
    "var 2 6 1 -1 2\n"
    "var -4 -1.5 0 0.5 3.25\n"
    "var -inf 0.5 0 0 -0.75\n"
    "objatom sq 2 | 1 5:1 0:2 1:-1\n"
    "objatom sq 1.5 | 2 0:1\n"
    "objatom exp 1.5 | 1 0:0.5 2:-1\n"
    "row -inf -8.4179150013761017 0 1 0:-4 1:2 2:-2 4:2\n"
    "rowatom 0 exp 1 | -0.5 2:0.5 3:-0.5\n"
    "row -60.125 inf 0 -1 1:-3 2:2 3:4\n"
    "rowatom 1 sq 0.5 | 0.5 3:2\n"
    "row -inf 10 0 1 0:1 2:-3 3:2\n"
    "row -6 inf 0 1 1:-3 3:1\n"
    "fstar 1.5518191617571635\n"
    "xstar 0 1 2 6 -4 -0\n";

// min -2 x0 + 0.5 (x1 - 2 x0 - 1)^2 + 1.5 (2 x0 - 1.5)^2
// s.t. -4 x0 + 1.5 exp(-0.5 x0 - 1) <= 1.5518, x0 in [0, 2] integer, x1 >= -0.5.
const char* const kFlatMasterRay =
    "kind optimal\n"
    "var 0 2 1 -2 0.75\n"
    "var -0.5 inf 0 0 -0.5\n"
    "objatom sq 0.5 | -1 1:1 0:-2\n"
    "objatom sq 1.5 | -1.5 0:2\n"
    "row -inf 1.5518191617571635 0 1 0:-4\n"
    "rowatom 0 exp 1.5 | -1 0:-0.5\n"
    "fstar -1.625\n"
    "xstar 1 3\n";

struct Case {
  const char* name;
  const char* model;
  const char* setting;
};

TEST(UnprovedNodeEnd, SearchesProveTheOptimumTheyHold) {
  const std::vector<Case> cases = {
      {"branch and bound, distrusted infeasibility at an integral point", kOpenIntegerAtIntegralPoint,
       "alg=0 presolve=1 start=1 form=struct hessopt=1 mip=1 threads=1 goal=min"},
      {"hybrid search, master far out with every integer fixed", kFlatMasterRay,
       "alg=0 presolve=1 start=0 form=cb pattern=dense hessopt=6 mip=2 threads=1 goal=min"},
      {"hybrid search, four threads", kFlatMasterRay,
       "alg=0 presolve=1 start=0 form=cb pattern=dense hessopt=6 mip=2 threads=4 goal=min"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dt::Model md;
    std::string err;
    ASSERT_TRUE(dt::parse(c.model, &md, &err)) << err;
    ASSERT_EQ(dt::verifyAnswer(md), "");
    dt::Setting st;
    ASSERT_TRUE(dt::parseSetting(c.setting, &st, &err)) << err;
    const dt::Outcome o = dt::solveHere(md, st, false);
    EXPECT_EQ(o.rc, 0) << o.exitLine;
    // The judge checks the point against the model's bounds, rows and
    // integrality and its objective, evaluated afresh, against fstar.
    const dt::Judgement j = dt::judge(md, st, o);
    EXPECT_EQ(j.verdict, dt::Verdict::Right) << j.message << "\n" << j.detail;
    ASSERT_EQ(o.x.size(), md.xstar.size());
    for (size_t i = 0; i < md.vars.size(); ++i)
      if (md.vars[i].type != 0) EXPECT_EQ(std::round(o.x[i]), md.xstar[i]) << "x" << i;
  }
}

}  // namespace

// Unbounded along the integer x2 >= 0: a node's relaxation runs it out to
// about 2e21, where x2 + 0.5 rounds back to x2; splitting it there gave two
// children equal to their father ("Useless branching decision", -600). An
// integer that cannot be split so is left alone, as any other open side.
const char* const kFarOutOpenInteger =
    "kind unbounded\n"
    "var -3 -2 1 -3 -2\n"
    "var 0 1 2 -3 0.75\n"
    "var 0 inf 1 -1 1\n"
    "objatom exp 1.5 | 0 0:0.5\n"
    "row -16 inf 0 1 0:4 1:-3 2:2\n"
    "row -inf 1 0 1 0:1 1:-1\n"
    "rowatom 1 sq 0.5 | -1 1:-2\n"
    "row -inf 3.0896163608462608 0 1 0:-1\n"
    "rowatom 2 exp 0.5 | 0 0:0.5 1:-0.5\n"
    "row 3 3 0 1 0:-1\n"
    "xstar -3 1 0\n"
    "dir 0 0 1\n";

TEST(UnprovedNodeEnd, AnIntegerLostToRoundingIsNoSplit) {
  dt::Model md;
  std::string err;
  ASSERT_TRUE(dt::parse(kFarOutOpenInteger, &md, &err)) << err;
  ASSERT_EQ(dt::verifyAnswer(md), "");
  dt::Setting st;
  ASSERT_TRUE(dt::parseSetting("alg=0 presolve=0 start=1 form=struct hessopt=1 mip=1 threads=1 goal=min", &st, &err))
      << err;
  const dt::Outcome o = dt::solveHere(md, st, false);
  EXPECT_NE(o.rc, -600) << o.exitLine;
  const dt::Judgement j = dt::judge(md, st, o);
  EXPECT_TRUE(j.verdict == dt::Verdict::Right || !j.documented.empty()) << j.message << "\n" << j.detail;
}
