// Pieces of the classic branch and bound on hand-built records: the
// pseudo-cost table, the children a branch creates and the 32-bit
// truncation of the node cutting-plane test.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "core/alloc.h"
#include "minlp/minlp_bb.h"
#include "minlp/minlp_branch.h"
#include "minlp/minlp_gub.h"
#include "minlp/minlp_node.h"
#include "minlp/minlp_pseudocosts.h"
#include "minlp/minlp_record.h"
#include "minlp/minlp_round.h"
#include "minlp/minlp_strong_branch.h"
#include "minlp/minlp_tree.h"
#include "support/model_fixture.h"
#include "support/tolerance.h"

namespace {

// Variables 0, 1, 3 integer, 2 continuous, 4 binary.
struct Table {
  // Declared before pc so that the context outlives the table: the destructor body frees pc first,
  // and m is torn down after it.
  ModelFixture m{5};
  MinlpPseudoCostsType* pc = nullptr;
  Table() {
    const int types[5] = {1, 1, 0, 1, 2};
    EXPECT_EQ(UM_set_var_types_all(m, types), 0);
    pc = PseudoCostsConstruct(m.ctx);
    const double g[5] = {-3, 0.5, 7, 1, 2};
    // The expected return is 5, the full variable count, although variable 2 is continuous and
    // gets no starting value.
    EXPECT_EQ(PseudoCostsInit(pc, m.ctx, g), 5);
  }
  ~Table() { PseudoCostsDestruct(pc); }
};

TEST(PseudoCosts, StartFromTheGradientOfIntegerVariables) {
  Table t;
  // The start value is the gradient's magnitude in both directions, so -3 gives 3. Continuous
  // variable 2 ignores its gradient of 7 and keeps -1, the mark for no value; the average also
  // stays at -1 until something is observed.
  EXPECT_EQ(PseudoCostsGetValue(t.pc, 0, PSEUDO_DOWN), 3.0);
  EXPECT_EQ(PseudoCostsGetValue(t.pc, 0, PSEUDO_UP), 3.0);
  EXPECT_EQ(PseudoCostsGetValue(t.pc, 2, PSEUDO_UP), -1.0);
  EXPECT_EQ(t.pc->average, -1.0);
}

TEST(PseudoCosts, FirstObservationFillsEveryUnobservedIntegerDirection) {
  Table t;
  // The observation replaces the gradient start instead of blending with it: variable 3 began at 1
  // and now reads exactly 2.
  EXPECT_EQ(PseudoCostsUpdateSB(t.m.ctx, 3, PSEUDO_DOWN, t.pc, 2.0), 2.0);
  for (const int j : {0, 1, 3, 4}) {
    SCOPED_TRACE(j);
    EXPECT_EQ(PseudoCostsGetValue(t.pc, j, PSEUDO_DOWN), 2.0);
    EXPECT_EQ(PseudoCostsGetValue(t.pc, j, PSEUDO_UP), 2.0);
  }
  EXPECT_EQ(PseudoCostsGetValue(t.pc, 2, PSEUDO_DOWN), -1.0);
  EXPECT_EQ(PseudoCostsGetValue(t.pc, 2, PSEUDO_UP), -1.0);
  // Only the observed direction is counted. The directions that were merely filled stay at zero,
  // so they still pass as unobserved.
  EXPECT_EQ(PseudoCostsGetCount(t.pc, 3, PSEUDO_DOWN), 1);
  EXPECT_EQ(PseudoCostsGetCount(t.pc, 3, PSEUDO_UP), 0);
}

TEST(PseudoCosts, RepeatedObservationsAverage) {
  Table t;
  PseudoCostsUpdateSB(t.m.ctx, 0, PSEUDO_DOWN, t.pc, 1.0);
  PseudoCostsUpdateSB(t.m.ctx, 0, PSEUDO_DOWN, t.pc, 3.0);
  // (1 + 3) / 2 = 2. The gradient start of 3 carries no weight; counted as a third sample it would
  // give 7 / 3.
  EXPECT_EQ(PseudoCostsGetValue(t.pc, 0, PSEUDO_DOWN), 2.0);
  EXPECT_EQ(PseudoCostsGetCount(t.pc, 0, PSEUDO_DOWN), 2);
}

TEST(PseudoCosts, ScoreWeighsTheSmallerSideTwice) {
  Table t;
  // Written straight into the table to give the two sides different values. The down side costs 4
  // * 0.25 = 1 and the up side 1 * 0.75 = 0.75, so the score is 2 * 0.75 + 1 = 2.5. Swapped
  // distances would give 3.5.
  t.pc->downValue[4] = 4.0;
  t.pc->upValue[4] = 1.0;
  // x = 2.25: up distance 0.75, down distance 0.25.
  EXPECT_PRED_FORMAT4(isNear, PseudoCostsGetScore(t.pc, 4, 0.75, 0.25), 2.5, 1e-15, 0.0);
}

// A store with a root and the driver fields branching reads.
struct Brancher {
  ModelFixture m;
  FILE* log = std::tmpfile();
  MinlpTreeType* tree = nullptr;
  std::vector<double> lo, up, relax;
  MinlpType rec{};
  explicit Brancher(int n, int type) : m(n), lo(static_cast<size_t>(n), 0.0), up(static_cast<size_t>(n), 10.0),
                                        relax(static_cast<size_t>(n), 0.0) {
    std::vector<int> types(static_cast<size_t>(n), type);
    EXPECT_EQ(UM_set_var_types_all(m, types.data()), 0);
    m.ctx->mip_branchrule = opt::mip_branchrule::MostFrac;
    tree = TREEconstruct(m.ctx, opt::mip_selectrule::DepthFirst, 1, log, 0, 0, 0, 0, 0);
    // rec borrows the context, the tree and the vectors' storage. Tests may change elements of lo,
    // up and relax in place, but resizing a vector or copying the struct would leave these
    // pointers aimed at the wrong memory.
    rec.context = m.ctx;
    rec.tree = tree;
    rec.varLoBnds = lo.data();
    rec.varUpBnds = up.data();
    rec.relaxationX = relax.data();
    rec.mipDebug = 1;
    rec.debugFile = log;
  }
  ~Brancher() {
    // The GUB tests declare their record after the Brancher, so it is already destroyed here. The
    // pointer is dropped before the tree and the context are taken down.
    m.ctx->gubRecord = nullptr;
    TREEdestruct(tree, 0);
    if (log != nullptr) std::fclose(log);
  }
  MinlpNodeType* root() { return TREEgetRootNode(tree); }
  std::string logText() {
    std::string text;
    // C requires a reposition between writing and reading one stream, and rewind provides it.
    // Reading to EOF leaves the position at the end again.
    std::rewind(log);
    for (int ch = std::fgetc(log); ch != EOF; ch = std::fgetc(log)) text.push_back(static_cast<char>(ch));
    return text;
  }
};

TEST(ClassicBranching, TwoWaySplitsKeepEveryIntegerValue) {
  struct Case {
    const char* name;
    double v, upper;
    double downLo, downUp, upLo, upUp;
  };
  // A fractional value splits at floor and ceiling. An integral value v normally goes to the down
  // child, with v + 1 opening the up child. At the upper bound that would leave the up child
  // empty, [4, 3], so the split moves one lower: [0, 2] and [3, 3].
  const Case cases[] = {
      {"fractional 2.5 in [0, 10]", 2.5, 10, 0, 2, 3, 10},
      {"integral 3 in [0, 10]", 3.0, 10, 0, 3, 4, 10},
      {"integral 3 at the upper bound of [0, 3]", 3.0, 3, 0, 2, 3, 3},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    Brancher b(1, 1);
    // Changed before branching; rec.varUpBnds points at this same storage, so the new bound is
    // seen.
    b.up[0] = tc.upper;
    branchAndCreate1VChildren(&b.rec, 0, b.root(), tc.v);
    const MinlpNodeType* down = NODEgetChild1(b.root());
    const MinlpNodeType* upChild = NODEgetChild2(b.root());
    ASSERT_NE(down, nullptr);
    ASSERT_NE(upChild, nullptr);
    EXPECT_EQ(NODEgetBranchDir1V(down), PSEUDO_DOWN);
    EXPECT_EQ(NODEgetVarLoBnd(down, b.lo.data(), 0), tc.downLo);
    EXPECT_EQ(NODEgetVarUpBnd(down, b.up.data(), 0), tc.downUp);
    EXPECT_EQ(NODEgetBranchDir1V(upChild), PSEUDO_UP);
    EXPECT_EQ(NODEgetVarLoBnd(upChild, b.lo.data(), 0), tc.upLo);
    EXPECT_EQ(NODEgetVarUpBnd(upChild, b.up.data(), 0), tc.upUp);
    EXPECT_NE(b.logText().find("New child 1"), std::string::npos);
  }
}

TEST(ClassicBranching, DirectionDecidesWhichChildEntersTheListFirst) {
  for (const int dir : {opt::mip_selectdir::Down, opt::mip_selectdir::Up}) {
    SCOPED_TRACE(dir);
    Brancher b(1, 1);
    b.m.ctx->mip_selectdir = dir;
    branchAndCreate1VChildren(&b.rec, 0, b.root(), 2.5);
    ASSERT_EQ(b.tree->activeNext, 2);
    // Slot 0 of the active list holds the child entered first. The preferred direction enters
    // last: with Down, the up child (child 2) comes first.
    const MinlpNodeType* first = TREEgetNodeBySlot(b.tree, b.tree->activeList[0]);
    EXPECT_EQ(first, dir == opt::mip_selectdir::Down ? NODEgetChild2(b.root()) : NODEgetChild1(b.root()));
  }
}

TEST(ClassicBranching, PriorityPicksTheBranchedVariable) {
  Brancher b(3, 1);
  std::vector<int32_t> prio = {0, 0, 5};
  // The context only borrows this array, which is destroyed before b, so the pointer and its flag
  // are cleared below. The branching check is an EXPECT, so a failure still reaches that reset.
  b.m.ctx->xPriorities = prio.data();
  b.m.ctx->modelHdr.xPrioritiesSet = 1;
  const double x[3] = {0.5, 1.5, 2.1};  // most fractional would be 0 or 1
  EXPECT_EQ(MINLPBmakeNewBranch(&b.rec, x, b.root()), 0);
  b.m.ctx->xPriorities = nullptr;
  b.m.ctx->modelHdr.xPrioritiesSet = 0;
  EXPECT_EQ(NODEgetBranchDec1V(NODEgetChild1(b.root())), 2);
}

TEST(ClassicBranching, EqualityGubSplitsAlternatingAroundTheFractionalMembers) {
  Brancher b(5, 2);
  std::vector<int32_t> isInequality{0}, conNumber{0}, size{5}, order{0}, start{0, 5}, vars{0, 1, 2, 3, 4};
  // One equality group. start holds offsets into vars, so group 0 covers positions 0 up to but not
  // including 5.
  MinlpGubType gub{1, isInequality.data(), conNumber.data(), size.data(), order.data(), start.data(), vars.data()};
  b.m.ctx->gubRecord = &gub;
  b.m.ctx->mip_gub_branch = opt::mip_gub_branch::Yes;
  // The side flips after each fractional member: 0 and 1 go to A, 2 and 3 to B, 4 back to A. Each
  // side then sums to 0.5, so forcing either one to 1 and the other to 0 cuts this point off in
  // both children.
  const double x[5] = {0, 0.5, 0, 0.5, 0};
  ASSERT_EQ(testAndBranchGUB(&b.rec, x, b.root()), 1);
  const MinlpNodeType* second = NODEgetChild2(b.root());
  ASSERT_NE(second, nullptr);
  // The second child sums A = members 1, 2, 5 to one and B = 3, 4 to zero.
  EXPECT_EQ(std::vector<int32_t>(second->gubOneVars, second->gubOneVars + second->numGubOneVars),
            (std::vector<int32_t>{0, 1, 4}));
  EXPECT_EQ(std::vector<int32_t>(second->gubZeroVars, second->gubZeroVars + second->numGubZeroVars),
            (std::vector<int32_t>{2, 3}));
  const MinlpNodeType* first = NODEgetChild1(b.root());
  // The first child swaps the roles: B's two members sum to one and A's three are zero.
  EXPECT_EQ(first->numGubOneVars, 2);
  EXPECT_EQ(first->numGubZeroVars, 3);
}

TEST(ClassicBranching, GubWithOneFractionalMemberIsNotSplit) {
  Brancher b(4, 2);
  std::vector<int32_t> isInequality{0}, conNumber{0}, size{4}, order{0}, start{0, 4}, vars{0, 1, 2, 3};
  MinlpGubType gub{1, isInequality.data(), conNumber.data(), size.data(), order.data(), start.data(), vars.data()};
  b.m.ctx->gubRecord = &gub;
  b.m.ctx->mip_gub_branch = opt::mip_gub_branch::Yes;
  const double x[4] = {0, 0.5, 0, 0};
  // Zero reports that no split was made, and the root must be left without children.
  EXPECT_EQ(testAndBranchGUB(&b.rec, x, b.root()), 0);
  EXPECT_EQ(NODEgetChild1(b.root()), nullptr);
}

TEST(ClassicSearch, TruncationToInt32TestsTheRangeFirst) {
  EXPECT_EQ(BBtruncateToInt32(2.7), 2);
  EXPECT_EQ(BBtruncateToInt32(-5.5), -5);
  EXPECT_EQ(BBtruncateToInt32(0.5), 0);
  // Truncation goes toward zero, and converting a double outside the int range is undefined in
  // C++, hence the range test. The largest int passes and one more gives 0. The bound is
  // symmetric: -2147483648 would fit but also gives 0.
  EXPECT_EQ(BBtruncateToInt32(2147483647.0), 2147483647);
  EXPECT_EQ(BBtruncateToInt32(2147483648.0), 0);
  EXPECT_EQ(BBtruncateToInt32(-2147483648.0), 0);
  EXPECT_EQ(BBtruncateToInt32(1e300), 0);
}

}  // namespace

namespace {

// x0 integer in [0, 10], x1 continuous; one row x0 + x1 >= 3.4 whose
// structure is lent to the context for the rounding rule.
struct Rounding {
  ModelFixture m{2};
  MinlpRoundType* round = nullptr;
  std::vector<int32_t> rows{0, 0}, cols{0, 1};
  std::vector<double> cLo{3.4}, cUp{1e20}, xLo{0, 0}, xUp{10, 10};
  int32_t* saved[2];
  double* savedB[4];
  nnzint savedNnz;
  int32_t savedM;
  Rounding() {
    const int types[2] = {1, 0};
    EXPECT_EQ(UM_set_var_types_all(m, types), 0);
    UM_context* c = m.ctx;
    saved[0] = c->jacIndexCons;
    saved[1] = c->jacIndexVars;
    savedB[0] = c->cLoBnds;
    savedB[1] = c->cUpBnds;
    savedB[2] = c->xLoBnds;
    savedB[3] = c->xUpBnds;
    savedNnz = c->app_nnzJ;
    savedM = c->m;
    // The lent pointers, the nonzero count and the row count must agree with each other and be in
    // place before ROUNDconstruct receives the context.
    c->jacIndexCons = rows.data();
    c->jacIndexVars = cols.data();
    c->cLoBnds = cLo.data();
    c->cUpBnds = cUp.data();
    c->xLoBnds = xLo.data();
    c->xUpBnds = xUp.data();
    c->app_nnzJ = 2;
    c->m = 1;
    round = ROUNDconstruct(c, 0, nullptr);
  }
  ~Rounding() {
    // The rounding record goes first, while the lent arrays are still installed. The context then
    // gets its own pointers back, because the vectors here are destroyed before m.
    ROUNDdestruct(round);
    UM_context* c = m.ctx;
    c->jacIndexCons = saved[0];
    c->jacIndexVars = saved[1];
    c->cLoBnds = savedB[0];
    c->cUpBnds = savedB[1];
    c->xLoBnds = savedB[2];
    c->xUpBnds = savedB[3];
    c->app_nnzJ = savedNnz;
    c->m = savedM;
  }
  double rounded(double x0, double x1) {
    const double x[2] = {x0, x1};
    ROUNDstart(x, round);
    // The row value and its derivatives must match the lent structure: entries (0, 0) and (0, 1),
    // both with coefficient 1.
    const double c[1] = {x0 + x1};
    const double jac[2] = {1.0, 1.0};
    double out[2] = {0, 0};
    roundToIntegers(round, c, jac, out);
    EXPECT_EQ(out[1], x1);  // continuous values stay
    return out[0];
  }
};

TEST(ClassicRounding, RoundsAwayFromNearlyActiveRows) {
  struct Case {
    const char* name;
    double x0, x1, want;
  };
  // In the third case the row is 2.4 + 1 = 3.4, exactly its lower bound; rounding down would give
  // 3 and break it, so x0 goes to 3. In the second and fourth cases the row is at 7.5 and 7.4, far
  // above 3.4, and does not influence the choice.
  const Case cases[] = {
      {"close to an integer", 2.995, 5.0, 3.0},
      {"no nearly active row, tie goes down", 2.5, 5.0, 2.0},
      {"row at its lower bound pushes up", 2.4, 1.0, 3.0},
      {"row far from its bound, nearer integer", 2.4, 5.0, 2.0},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    Rounding r;
    EXPECT_EQ(r.rounded(tc.x0, tc.x1), tc.want);
  }
}

}  // namespace

namespace {

// Strong-branching candidates on a root whose stored relaxation solution is
// x = (2.4, 0.5, 3, 1.7); variables 0, 1, 3 integer, 2 integral already.
struct Strong {
  Brancher b{4, 1};
  MinlpPseudoCostsType* pc = nullptr;
  MinlpStrongBranchType* sb = nullptr;
  explicit Strong(int rule, int candlim = 128) {
    // Overrides the most-fractional rule set by Brancher, before the table and the
    // strong-branching record are built. The default limit of 128 is far above the eight
    // directions available.
    b.m.ctx->mip_branchrule = rule;
    b.m.ctx->mip_strong_candlim = candlim;
    pc = PseudoCostsConstruct(b.m.ctx);
    const double g[4] = {1, 1, 1, 1};
    PseudoCostsInit(pc, b.m.ctx, g);
    sb = SBconstruct(b.m.ctx, 0, nullptr);
    store({2.4, 0.5, 3.0, 1.7});
  }
  // The root's stored relaxation solution, written as a solve leaves it.
  void store(const std::vector<double>& x) {
    MinlpNodeType* root = b.root();
    ulm_malloc_double(b.m.ctx, &root->relaxSol, 4);
    for (int j = 0; j < 4; ++j) root->relaxSol[j] = x[static_cast<size_t>(j)];
    root->relaxSolN = 4;
    root->relaxObj = 1.0;
    root->haveRelaxSol = 1;
  }
  ~Strong() {
    SBdestruct(sb);
    PseudoCostsDestruct(pc);
  }
  std::vector<int> candidates() const {
    std::vector<int> out;
    // Direction e belongs to variable e / 2, even for down and odd for up. A negative score marks
    // a direction that is no candidate.
    for (int e = 0; e < 8; ++e)
      if (sb->score[e] >= 0.0) out.push_back(e);
    return out;
  }
};

TEST(ClassicStrongBranching, CandidatesAreFractionalIntegerDirections) {
  Strong s(opt::mip_branchrule::Strong);
  ASSERT_EQ(SBstart(s.pc, s.b.root(), s.sb), 1);
  // Entries 4 and 5 are absent because variable 2 already sits at 3.
  EXPECT_EQ(s.candidates(), (std::vector<int>{0, 1, 2, 3, 6, 7}));
  // Taken from the end of the increasing order: the best score first.
  EXPECT_EQ(s.sb->pos, 7);
  EXPECT_GE(s.sb->score[s.sb->order[7]], s.sb->score[s.sb->order[0]]);
}

TEST(ClassicStrongBranching, PseudoCostRuleTriesOnlyUnobservedDirections) {
  Strong s(opt::mip_branchrule::Pseudocost);
  // The first update also fills the values of all other directions, so a filled value must not
  // count as observed. Left over are 3 (variable 1 up) and 6 and 7 (variable 3).
  PseudoCostsUpdateSB(s.b.m.ctx, 0, PSEUDO_DOWN, s.pc, 1.0);
  PseudoCostsUpdateSB(s.b.m.ctx, 0, PSEUDO_UP, s.pc, 1.0);
  PseudoCostsUpdateSB(s.b.m.ctx, 1, PSEUDO_DOWN, s.pc, 1.0);
  ASSERT_EQ(SBstart(s.pc, s.b.root(), s.sb), 1);
  EXPECT_EQ(s.candidates(), (std::vector<int>{3, 6, 7}));
}

TEST(ClassicStrongBranching, CandidateLimitCountsDirections) {
  Strong s(opt::mip_branchrule::Strong, 1);
  ASSERT_EQ(SBstart(s.pc, s.b.root(), s.sb), 1);
  // Set by hand to use up the limit of 1 while six candidates remain. SBnext must then stop before
  // trying a direction, which is why one zeroed array can fill all the vector arguments.
  s.sb->evaluated = 2;  // two directions are one candidate's worth
  double dummy[8] = {0};
  EXPECT_EQ(SBnext(s.sb, &s.b.rec, s.pc, s.b.root(), nullptr, dummy, dummy, 0, dummy, dummy, dummy, dummy, dummy,
                   dummy, nullptr, dummy, dummy, dummy, dummy),
            -1);
  EXPECT_EQ(s.sb->state, SB_FINISHED);
}

TEST(ClassicStrongBranching, NodeWithoutFractionalValuesEndsAtOnce) {
  Strong s(opt::mip_branchrule::Strong);
  s.store({2, 0, 3, 1});
  // SBstart still returns 1 with nothing to try; the end shows only when SBnext returns -1.
  ASSERT_EQ(SBstart(s.pc, s.b.root(), s.sb), 1);
  EXPECT_TRUE(s.candidates().empty());
  double dummy[8] = {0};
  EXPECT_EQ(SBnext(s.sb, &s.b.rec, s.pc, s.b.root(), nullptr, dummy, dummy, 0, dummy, dummy, dummy, dummy, dummy,
                   dummy, nullptr, dummy, dummy, dummy, dummy),
            -1);
}

}  // namespace
