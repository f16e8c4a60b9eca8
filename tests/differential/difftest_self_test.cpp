// The differential tester's own parts: its random numbers are the same on
// every platform, every generated model's answer holds by the model's data
// alone, a dump reads back to the same model, and the verdicts follow the
// codes and the check.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "differential/generators.h"
#include "differential/judge.h"
#include "differential/rng.h"

namespace {

using namespace dt;

TEST(DifftestRng, FixedWordsForAFixedSeed) {
  Rng r(1);
  EXPECT_EQ(r.next(), 0xb3f2af6d0fc710c5ULL);
  EXPECT_EQ(r.next(), 0x853b559647364ceaULL);
  EXPECT_EQ(r.next(), 0x92f89756082a4514ULL);
  EXPECT_EQ(mixSeed(7, 3, 2), 9124094042671737570ULL);
  Rng q(42);
  EXPECT_EQ(q.range(-5, 5), -5);
  EXPECT_EQ(q.uniform(), 0.37898025066266861);
}

TEST(DifftestGenerators, EveryAnswerHoldsAndDumpsReadBack) {
  for (const std::string& family : familyNames()) {
    SCOPED_TRACE(family);
    for (uint64_t seed = 1; seed <= 120; ++seed) {
      const Model md = generate(seed, family);
      ASSERT_EQ(md.family, family);
      ASSERT_EQ(verifyAnswer(md), "") << "seed " << seed;
      Model back;
      std::string err;
      ASSERT_TRUE(parse(dump(md), &back, &err)) << err;
      EXPECT_EQ(dump(back), dump(md)) << "seed " << seed;
    }
  }
}

// A wrong-signed multiplier, a moved point or a wrong claim is caught;
// the manufactured answer itself is right.
TEST(DifftestJudge, VerdictsFollowTheAnswer) {
  Model md;
  for (uint64_t seed = 1; md.m() == 0 || md.lamstar[0] == 0.0; ++seed) md = generate(seed, "lp");
  const Setting st;
  Outcome o;
  o.status = Outcome::Finished;
  o.rc = 0;
  o.x = md.xstar;
  o.lambda = md.lamstar;
  o.obj = md.fstar;
  for (const Row& r : md.rows) o.c.push_back(rowValue(r, md.xstar.data()));
  EXPECT_EQ(judge(md, st, o).verdict, Verdict::Right);

  Outcome flipped = o;
  flipped.lambda[0] = -flipped.lambda[0];
  EXPECT_EQ(judge(md, st, flipped).verdict, Verdict::Wrong);

  Outcome reported = o;
  reported.obj += 1.0;
  EXPECT_EQ(judge(md, st, reported).verdict, Verdict::Wrong);

  Outcome infeasible = o;
  infeasible.rc = -200;
  EXPECT_EQ(judge(md, st, infeasible).verdict, Verdict::FalseFailure);

  Outcome hang = o;
  hang.status = Outcome::TimedOut;
  EXPECT_EQ(judge(md, st, hang).verdict, Verdict::Hang);

  const Model unb = generate(3, "unbnd-lp");
  Outcome claim = o;
  claim.x = unb.xstar;
  claim.lambda.assign(unb.m() + unb.n(), 0.0);
  claim.c.clear();
  claim.obj = objValue(unb, unb.xstar.data());
  EXPECT_EQ(judge(unb, st, claim).verdict, Verdict::Wrong);
  claim.rc = -300;
  EXPECT_EQ(judge(unb, st, claim).verdict, Verdict::Right);
}

// A mixed-integer search stops once its gap is within mip_opt_gap_rel of
// max(1, |incumbent|): below |f| = 1 that is 1e-4 absolute. An incumbent
// (a rounded node point, f = 0.0625396 against 0.0625) inside it is the
// search's answer; one ten times further off is not.
TEST(DifftestJudge, MixedIntegerObjectiveWithinTheSearchsGap) {
  Model md;
  std::string error;
  ASSERT_TRUE(
      parse("kind optimal\n"
            "var 1 2 1 3 1\n"
            "var 0 1 2 -4 -0.25\n"
            "var 0 1 2 -3 0\n"
            "var 0 1 2 -5 0.25\n"
            "var -2 0 1 4 -2\n"
            "var -3.5 1 0 0 -0.75\n"
            "var -3 inf 0 0 0.75\n"
            "var -1 3 0 1 -0.25\n"
            "objatom sq 0.5 | -1.5 5:1 2:1 4:-2\n"
            "objatom sq 1 | 2 6:1 2:2\n"
            "row 2 6 0 1 4:-4\n"
            "row 7.5 inf 0 1 0:4 4:-2 6:2\n"
            "row -1.25 -1.25 0 1 4:2 7:0.5\n"
            "row 1 1 0 1 2:4 3:-2 4:-1\n"
            "row -2 inf 0 1 2:2\n"
            "row -inf -3 0 1 1:-4 2:3\n"
            "row -3.5 1 0 1 1:-2 2:2 6:-1\n"
            "fstar 0.0625\n"
            "xstar 2 1 0 0 -1 -0.5 -1.25 1.5\n",
            &md, &error))
      << error;
  Setting st;
  ASSERT_TRUE(
      parseSetting("alg=0 presolve=0 start=1 form=cb pattern=sparse hessopt=1 mip=4 threads=1 goal=max", &st, &error))
      << error;
  for (const auto& [x6, verdict] : {std::pair{-1.249973612, Verdict::Right}, std::pair{-1.24974, Verdict::Wrong}}) {
    SCOPED_TRACE(x6);
    Outcome o;
    o.status = Outcome::Finished;
    o.rc = 0;
    o.x = {2, 1, 0, 0, -1, -0.5, x6, 1.5};
    o.lambda.assign(static_cast<size_t>(md.m() + md.n()), 0.0);
    o.obj = -objValue(md, o.x.data());
    for (const Row& r : md.rows) o.c.push_back(rowValue(r, o.x.data()));
    EXPECT_EQ(judge(md, st, o).verdict, verdict) << judge(md, st, o).message;
  }
}

// Without rows or bounds the stop test is relative to the objective's size:
// a gradient within 1e-6 of |f| is stationary, one ten times larger is not.
TEST(DifftestJudge, UnconstrainedStationarityIsRelativeToTheObjective) {
  Model md;
  std::string error;
  ASSERT_TRUE(
      parse("family qp\nseed 1\nkind optimal\nvar -inf inf 0 48 2.25\nvar -inf inf 0 3 -0.25\n"
            "objatom sq 2 | 0 0:-2\nobjatom sq 2 | 1 1:-0.5\nfstar -70.5\nxstar -3 -1\nlamstar 0 0\n",
            &md, &error))
      << error;
  const Setting st;
  struct Case {
    const char* name;
    double gradient;  // of x1, whose curvature is 1
    Verdict verdict;
  };
  for (const Case& c :
       {Case{"within 1e-6 |f|", 5.3e-5, Verdict::Right}, Case{"ten times that", 7.1e-4, Verdict::Wrong}}) {
    SCOPED_TRACE(c.name);
    Outcome o;
    o.status = Outcome::Finished;
    o.rc = 0;
    o.x = {-3.0, -1.0 + c.gradient};
    o.lambda.assign(2, 0.0);
    o.obj = objValue(md, o.x.data());
    EXPECT_EQ(judge(md, st, o).verdict, c.verdict);
  }
}

// A square of weight 1e10: one unit in the last place of x moves its
// gradient by some 1e-5, above the stop tolerance, and no solver can land
// closer than that; a point a thousand units off is no optimum.
TEST(DifftestJudge, SteepSquareStationarityAllowsTheRoundingOfX) {
  Model md;
  std::string error;
  ASSERT_TRUE(
      parse("family steep\nseed 1\nkind optimal\nvar -inf inf 0 0 0\nvar -1 2 0 -3 0\n"
            "objatom sq 10000000000 | -2.2999999999999998 0:1\nfstar -6\nxstar 2.2999999999999998 2\n"
            "lamstar 0 3\n",
            &md, &error))
      << error;
  const Setting st;
  struct Case {
    const char* name;
    int ulps;  // of x0 above its centre
    Verdict verdict;
  };
  for (const Case& c :
       {Case{"one unit in the last place", 1, Verdict::Right}, Case{"a thousand", 1000, Verdict::Wrong}}) {
    SCOPED_TRACE(c.name);
    Outcome o;
    o.status = Outcome::Finished;
    o.rc = 0;
    double x0 = 2.3;
    for (int k = 0; k < c.ulps; ++k) x0 = std::nextafter(x0, 3.0);
    o.x = {x0, 2.0};
    o.lambda = {0.0, 3.0};
    o.obj = objValue(md, o.x.data());
    EXPECT_EQ(judge(md, st, o).verdict, c.verdict) << judge(md, st, o).detail;
  }
}

}  // namespace
