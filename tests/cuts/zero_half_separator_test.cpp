// The 0-1/2 cut separator: parity problem, odd cycles, tabu search, and the
// validity of its cuts on random small integer problems.
#include "cuts/zero_half_separator.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <queue>
#include <random>
#include <thread>
#include <vector>

#include "core/alloc.h"
#include "cut_validity.h"
#include "cuts/zero_half_internal.h"
#include "ulmora.h"

namespace {

struct Row {
  std::vector<int> idx;
  std::vector<int> val;
  char sense;
  int rhs;
};

// Keeps a problem as readable rows and as the flat arrays the separator reads. The ZhIlp from
// ilp() points into this object's vectors, so the Problem must outlive it and must not change
// while it is in use.
struct Problem {
  std::vector<int> lb, ub;
  std::vector<Row> rows;
  std::vector<double> x;

  // Flat arrays in the separator's layout.
  std::vector<int32_t> beg, cnt, ind, val, rhs;
  std::vector<char> sense;
  // Clears everything first, so that a second call on the same problem, as the repeat runs below
  // make, does not append the rows twice. beg is taken before the row's entries go in and is
  // therefore the offset of its first entry.
  void flatten() {
    beg.clear(), cnt.clear(), ind.clear(), val.clear(), rhs.clear(), sense.clear();
    for (const Row& r : rows) {
      beg.push_back(static_cast<int32_t>(ind.size()));
      cnt.push_back(static_cast<int32_t>(r.idx.size()));
      ind.insert(ind.end(), r.idx.begin(), r.idx.end());
      val.insert(val.end(), r.val.begin(), r.val.end());
      rhs.push_back(r.rhs);
      sense.push_back(r.sense);
    }
  }
  ZhIlp ilp() {
    flatten();
    return ZhIlp{static_cast<int>(rows.size()), static_cast<int>(lb.size()), static_cast<int>(ind.size()),
                 beg.data(), cnt.data(), ind.data(), val.data(), lb.data(), ub.data(), rhs.data(), sense.data(),
                 x.data()};
  }
};

struct Result {
  // The tests below expect 1 when cuts come back, 0 when there are none and -1 when the point
  // violates a row.
  int rc = 0;
  std::vector<cutcheck::Cut> cuts;  // dense
};

// Runs the separator once and unpacks its sparse cuts into dense vectors. The problem is not const
// because ilp() rewrites its flat arrays. The output arrays start as null pointers and are owned
// by the caller after the call, so they are freed here once the cuts are copied.
Result separate(UM_context* ctx, Problem& pb) {
  const ZhIlp in = pb.ilp();
  int cnum = 0, cnz = 0;
  int32_t *cbeg = nullptr, *ccnt = nullptr, *cind = nullptr, *cval = nullptr, *crhs = nullptr;
  char* csense = nullptr;
  Result r;
  r.rc = sep_012_cut(ctx, in.mr, in.mc, in.mnz, in.mtbeg, in.mtcnt, in.mtind, in.mtval, in.vlb, in.vub, in.mrhs,
                     in.msense, in.xstar, 0, &cnum, &cnz, &cbeg, &ccnt, &cind, &cval, &crhs, &csense);
  for (int k = 0; k < cnum; ++k) {
    cutcheck::Cut c{std::vector<double>(pb.lb.size(), 0.0), static_cast<double>(crhs[k])};
    EXPECT_EQ(csense[k], 'L');
    // Columns that the cut does not name keep the 0.0 from the construction of c.a.
    for (int e = cbeg[k]; e < cbeg[k] + ccnt[k]; ++e) c.a[static_cast<size_t>(cind[e])] = cval[e];
    r.cuts.push_back(c);
  }
  ulm_free_int(&cbeg), ulm_free_int(&ccnt), ulm_free_int(&cind), ulm_free_int(&cval), ulm_free_int(&crhs);
  ulm_free_char(&csense);
  return r;
}

struct Ctx {
  UM_context* ctx = ULM_new();
  ~Ctx() { ULM_free(&ctx); }
};

// The three pair rows of a triangle at 0.5 each. With 'G' the first row is stored with both its
// coefficients and its right side negated, so the problem is the same and both forms must give the
// same cut.
Problem triangle(char firstSense) {
  Problem pb;
  pb.lb = {0, 0, 0};
  pb.ub = {1, 1, 1};
  pb.x = {0.5, 0.5, 0.5};
  if (firstSense == 'G')
    pb.rows.push_back({{0, 1}, {-1, -1}, 'G', -1});  // x1 + x2 <= 1 written as >=
  else
    pb.rows.push_back({{0, 1}, {1, 1}, 'L', 1});
  pb.rows.push_back({{1, 2}, {1, 1}, 'L', 1});
  pb.rows.push_back({{0, 2}, {1, 1}, 'L', 1});
  return pb;
}

TEST(ZeroHalfSeparator, TriangleGivesTheCliqueCut) {
  Ctx c;
  for (char s : {'L', 'G'}) {
    SCOPED_TRACE(s);
    Problem pb = triangle(s);
    const Result r = separate(c.ctx, pb);
    ASSERT_EQ(r.rc, 1);
    ASSERT_EQ(r.cuts.size(), 1u);
    EXPECT_EQ(r.cuts[0].a, (std::vector<double>{1, 1, 1}));
    EXPECT_EQ(r.cuts[0].rhs, 1.0);
    // The activity is 1.5 against a right side of 1.
    EXPECT_DOUBLE_EQ(cutcheck::activity(r.cuts[0], pb.x) - r.cuts[0].rhs, 0.5);
  }
}

TEST(ZeroHalfSeparator, ParityProblemCases) {
  {
    // A column at a bound leaves the parity row, and its coefficient times that bound moves to the
    // right side. In the first row x1 = 0 leaves 1, which is odd; in the second x2 = 1 turns 2
    // into 1, also odd. Both rows keep columns 2 and 3 only.
    SCOPED_TRACE("a column at 0 is removed, a column at 1 flips the parity");
    Problem pb;
    pb.lb = {0, 0, 0, 0};
    pb.ub = {1, 1, 1, 1};
    pb.x = {0.0, 1.0, 0.5, 0.5};
    pb.rows.push_back({{0, 2, 3}, {1, 1, 1}, 'L', 1});  // x1 at 0: parity stays odd
    pb.rows.push_back({{1, 2, 3}, {1, 1, 1}, 'L', 2});  // x2 at 1 flips even to odd
    const ZhIlp in = pb.ilp();
    ZhParityIlp p;
    ASSERT_EQ(get_parity_ilp(in, &p), 0);
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(p.mtcnt[i], 2);
      EXPECT_EQ(p.mtind[p.mtbeg[i]], 2);
      EXPECT_EQ(p.mtind[p.mtbeg[i] + 1], 3);
      EXPECT_EQ(p.mrhs[i], 1);
    }
  }
  {
    // Rows with odd coefficients on the same columns and an odd right side are the same parity
    // row, so (1, 1) and (3, -1) collide. At the point (0.25, 0.5, 0.5) the first pair has
    // activities 0.75 and 0.25, hence slacks 0.25 and 0.75, and row 0 survives. In the last pair
    // both activities are 1 and both slacks 0, so row 3 gives way to row 4.
    SCOPED_TRACE("duplicate parity rows: the smaller slack stays, the later on ties");
    Problem pb;
    pb.lb = {0, 0, 0};
    pb.ub = {3, 3, 3};
    pb.x = {0.25, 0.5, 0.5};
    pb.rows.push_back({{0, 1}, {1, 1}, 'L', 1});   // slack 0.25
    pb.rows.push_back({{0, 1}, {3, -1}, 'L', 1});  // same parity row, slack 0.75
    pb.rows.push_back({{0, 2}, {1, 1}, 'L', 3});   // slack 2.25: out by its slack
    pb.rows.push_back({{1, 2}, {1, 1}, 'L', 1});   // slack 0
    pb.rows.push_back({{1, 2}, {3, -1}, 'L', 1});  // slack 0 as well: the later stays
    const ZhIlp in = pb.ilp();
    ZhParityIlp p;
    ASSERT_EQ(get_parity_ilp(in, &p), 0);
    EXPECT_EQ(p.row_to_delete, (std::vector<int16_t>{0, 1, 1, 1, 0}));
  }
  {
    SCOPED_TRACE("a point violating a row by more than 1e-6 gives -1 and no cut");
    Ctx c;
    Problem pb = triangle('L');
    pb.x = {0.5, 0.5 + 2e-6, 0.5};
    const Result r = separate(c.ctx, pb);
    EXPECT_EQ(r.rc, -1);
    EXPECT_TRUE(r.cuts.empty());
    // An excess of 5e-7 is within the tolerance, so the same triangle separates as usual.
    pb.x = {0.5, 0.5 + 5e-7, 0.5};
    EXPECT_EQ(separate(c.ctx, pb).rc, 1);
  }
}

// Three rows x_i + x_j <= 3 over columns far from their bounds form one odd
// triangle whose weight is the sum of the row slacks: 1 is still used, 1.0001
// (arc lengths 2500 + 2500 + 5001) is not.
struct ArcList {
  // The arcs leaving node v occupy positions firstArc[v] up to, but not including, firstArc[v + 1]
  // of head and length, so firstArc has one entry more than there are nodes.
  std::vector<int64_t> firstArc, length;
  std::vector<int32_t> head;
};

// A counting sort by tail: the counts go one slot to the right, and the running sum turns them
// into start positions. Tails 0, 0, 1, 2 on four nodes give firstArc {0, 2, 3, 4, 4}. The sort
// keeps the input order among arcs of one tail, which the test of equal labels relies on.
ArcList makeArcs(int nv, const std::vector<std::array<int64_t, 3>>& arcs) {  // {tail, head, length}
  ArcList g;
  g.firstArc.assign(static_cast<size_t>(nv) + 1, 0);
  for (const auto& a : arcs) ++g.firstArc[static_cast<size_t>(a[0]) + 1];
  for (int v = 0; v < nv; ++v) g.firstArc[v + 1] += g.firstArc[v];
  g.head.resize(arcs.size());
  g.length.resize(arcs.size());
  // The write positions advance in a copy, because firstArc itself must keep the starts.
  std::vector<int64_t> fill(g.firstArc.begin(), g.firstArc.end() - 1);
  for (const auto& a : arcs) {
    const auto k = static_cast<size_t>(fill[static_cast<size_t>(a[0])]++);
    g.head[k] = static_cast<int32_t>(a[1]);
    g.length[k] = a[2];
  }
  return g;
}

// Distances against a heap Dijkstra on random graphs with lengths 0 to
// 10000 (labels cross many fine and coarse blocks); every parent lies on a
// shortest path.
TEST(ZeroHalfShortestPaths, TwoLevelBucketsMatchAHeapDijkstra) {
  std::mt19937 gen(5);
  for (int inst = 0; inst < 200; ++inst) {
    SCOPED_TRACE(inst);
    const int nv = 2 + static_cast<int>(gen() % 60);
    std::vector<std::array<int64_t, 3>> arcs;
    const int na = static_cast<int>(gen() % static_cast<unsigned>(4 * nv));
    for (int k = 0; k < na; ++k) {
      // Every fourth instance draws lengths from 0 to 2 only, which brings in many ties and arcs
      // of length zero.
      const int64_t len = (inst % 4 == 0) ? static_cast<int64_t>(gen() % 3) : static_cast<int64_t>(gen() % 10001);
      arcs.push_back({static_cast<int64_t>(gen() % nv), static_cast<int64_t>(gen() % nv), len});
    }
    const ArcList g = makeArcs(nv, arcs);
    std::vector<int64_t> dist;
    std::vector<int32_t> parent;
    zhBucketDijkstra(g.firstArc, g.head, g.length, 0, 10000, &dist, &parent);
    // The whole vectors are compared below, so the reference must mark unreached nodes with the
    // same value as zhBucketDijkstra.
    std::vector<int64_t> ref(static_cast<size_t>(nv), 1073741823);
    using Entry = std::pair<int64_t, int>;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> heap;
    ref[0] = 0;
    heap.push({0, 0});
    while (!heap.empty()) {
      const auto [d, v] = heap.top();
      heap.pop();
      // The heap cannot lower an entry in place, so a node is pushed again whenever its label
      // improves. An entry larger than the current label is such a leftover and is dropped.
      if (d > ref[v]) continue;
      for (int64_t a = g.firstArc[v]; a < g.firstArc[v + 1]; ++a)
        if (d + g.length[a] < ref[g.head[a]]) heap.push({ref[g.head[a]] = d + g.length[a], g.head[a]});
    }
    EXPECT_EQ(dist, ref);
    // The source is its own parent; -1 is kept for nodes that were not reached.
    EXPECT_EQ(parent[0], 0);
    for (int v = 1; v < nv; ++v) {
      if (ref[v] == 1073741823) {
        EXPECT_EQ(parent[v], -1);
        continue;
      }
      // Several shortest paths may exist, so the parent is not compared with one particular node.
      // It is enough that some arc from the parent to v closes the distance exactly.
      bool onPath = false;
      for (int64_t a = g.firstArc[parent[v]]; a < g.firstArc[parent[v] + 1]; ++a)
        onPath = onPath || (g.head[a] == v && ref[parent[v]] + g.length[a] == ref[v]);
      EXPECT_TRUE(onPath) << "node " << v;
    }
  }
}

// Two equally short routes: the node queued first keeps the label, whether
// the labels wait in a fine bucket (length 5) or in a coarse one (length
// 500) before they are scanned.
TEST(ZeroHalfShortestPaths, EqualLabelsAreScannedInArrivalOrder) {
  for (int64_t len : {5, 500}) {
    SCOPED_TRACE(len);
    // The arc to node 2 is listed before the arc to node 1, so node 2 is labelled and scanned
    // first. It gives node 3 the label 2 * len, and the equal label through node 1 must not
    // replace it: the parent stays 2.
    const ArcList g = makeArcs(4, {{0, 2, len}, {0, 1, len}, {1, 3, len}, {2, 3, len}});
    std::vector<int64_t> dist;
    std::vector<int32_t> parent;
    zhBucketDijkstra(g.firstArc, g.head, g.length, 0, 10000, &dist, &parent);
    EXPECT_EQ(dist, (std::vector<int64_t>{0, len, len, 2 * len}));
    EXPECT_EQ(parent, (std::vector<int32_t>{0, 0, 0, 2}));
  }
}

TEST(ZeroHalfSeparator, OddCycleWeightLimit) {
  for (const double s13 : {0.5, 0.5 + 1.0 / 8192.0}) {
    SCOPED_TRACE(s13);
    Problem pb;
    pb.lb = {0, 0, 0};
    pb.ub = {3, 3, 3};
    // total is the sum of the three variables, half the sum of the wanted pair activities; each
    // variable is total minus the pair it is not in. With s13 = 0.5, total is 4 and x is (1.25,
    // 1.5, 1.25), so the slacks are 0.25, 0.25 and 0.5 and add up to exactly 1. The other case
    // adds 1/8192, a power of two, so no rounding blurs the step over the limit.
    const double total = (2.75 + 2.75 + (3.0 - s13)) / 2.0;
    pb.x = {total - 2.75, total - (3.0 - s13), total - 2.75};
    pb.rows = {{{0, 1}, {1, 1}, 'L', 3}, {{1, 2}, {1, 1}, 'L', 3}, {{0, 2}, {1, 1}, 'L', 3}};
    const ZhIlp in = pb.ilp();
    ZhParityIlp p;
    ASSERT_EQ(get_parity_ilp(in, &p), 0);
    const auto w = zhOddCycleWeights(p, in, 0);
    if (s13 == 0.5) {
      ASSERT_FALSE(w.empty());
      EXPECT_EQ(w[0], 1.0);
    } else {
      EXPECT_TRUE(w.empty());
    }
  }
}

TEST(ZeroHalfSeparator, AtMostOneHundredCuts) {
  Ctx c;
  Problem pb;
  for (int t = 0; t < 150; ++t) {  // 150 disjoint triangles, one cut each
    const int b = 3 * t;
    for (int k = 0; k < 3; ++k) {
      pb.lb.push_back(0);
      pb.ub.push_back(1);
      pb.x.push_back(0.5);
    }
    pb.rows.push_back({{b, b + 1}, {1, 1}, 'L', 1});
    pb.rows.push_back({{b + 1, b + 2}, {1, 1}, 'L', 1});
    pb.rows.push_back({{b, b + 2}, {1, 1}, 'L', 1});
  }
  const Result r = separate(c.ctx, pb);
  EXPECT_EQ(r.rc, 1);
  // The 50 remaining triangles are violated just as much, so it is the cap that ends the list, not
  // a lack of cuts.
  EXPECT_EQ(r.cuts.size(), 100u);
}

// Too many fractional columns for the pair-indexed graph: no cut for the
// call, no allocation of gigabytes. Fewer columns of the same kind separate.
TEST(ZeroHalfSeparator, OversizedGraphGivesNoCut) {
  Ctx c;
  // The extra columns occur in no row, so the triangle's cut exists in both runs and only the size
  // of the graph differs. The large run must return 0, no cuts, rather than the -1 of a violated
  // row.
  for (const int extra : {100, 4100}) {
    SCOPED_TRACE(extra);
    Problem pb = triangle('L');
    for (int k = 0; k < extra; ++k) {
      pb.lb.push_back(0);
      pb.ub.push_back(1);
      pb.x.push_back(0.5);
    }
    const Result r = separate(c.ctx, pb);
    EXPECT_EQ(r.rc, extra == 100 ? 1 : 0);
  }
}

// A distance of 8 - 5 = 3 is still refused and 9 - 5 = 4 is allowed, so it must exceed the period.
// When it grows, 20 becomes 22 and 3 becomes 4, but 10 stays at 10 for m = 12. When it shrinks, 40
// becomes 36 and 5 becomes 4. No case goes below 3.
TEST(ZeroHalfTabu, PeriodAndMoveRules) {
  EXPECT_FALSE(tabu_move_allowed(5, 8, 3));
  EXPECT_TRUE(tabu_move_allowed(5, 9, 3));
  struct Case {
    int p, m, want;
  };
  for (const Case& k : {Case{3, 10, 4}, Case{20, 30, 22}, Case{10, 12, 10}, Case{3, 4, 3}, Case{3, 3, 3}}) {
    SCOPED_TRACE(::testing::Message() << "increase " << k.p << " m " << k.m);
    EXPECT_EQ(increase_prohib_period(k.p, k.m), k.want);
  }
  for (const Case& k : {Case{40, 0, 36}, Case{5, 0, 4}, Case{3, 0, 3}}) {
    SCOPED_TRACE(::testing::Message() << "decrease " << k.p);
    EXPECT_EQ(decrease_prohib_period(k.p), k.want);
  }
}

TEST(ZeroHalfTabu, OneRowRestartsEveryIterationAndStopsAtOneHundred) {
  Problem pb;
  pb.lb = {0, 0};
  pb.ub = {1, 1};
  pb.x = {0.5, 0.5};
  pb.rows.push_back({{0, 1}, {1, 1}, 'L', 1});
  const ZhIlp in = pb.ilp();
  ZhParityIlp p;
  ASSERT_EQ(get_parity_ilp(in, &p), 0);
  ZhTabuStats st;
  const auto cuts = tabu_012(p, in, &st);
  EXPECT_EQ(st.iterations, 100);
  EXPECT_EQ(st.restarts, 100);
  EXPECT_TRUE(cuts.empty());
}

// Random small problems at random fractional points inside their rows.
struct RandomCase {
  Problem pb;
  cutcheck::IntegerFixture fx;
};

// Draws 2 to 8 integer variables with bounds inside 0 to 3 and 1 to 6 rows with coefficients from
// -3 to 3. The small box lets the fixture enumerate its integer points. The point lies between 5
// and 95 percent of each range, so no column sits at a bound. The result follows from the
// generator's state alone, so adding or moving a draw changes all later cases.
RandomCase randomCase(std::mt19937& gen) {
  RandomCase rc;
  Problem& pb = rc.pb;
  const int n = 2 + static_cast<int>(gen() % 7), m = 1 + static_cast<int>(gen() % 6);
  for (int j = 0; j < n; ++j) {
    const int lo = static_cast<int>(gen() % 2), hi = lo + 1 + static_cast<int>(gen() % (3 - lo));
    pb.lb.push_back(lo);
    pb.ub.push_back(hi);
    pb.x.push_back(lo + (hi - lo) * std::uniform_real_distribution<double>(0.05, 0.95)(gen));
  }
  for (int i = 0; i < m; ++i) {
    Row r;
    for (int j = 0; j < n; ++j) {
      const int v = static_cast<int>(gen() % 7) - 3;
      if (v != 0 && gen() % 3 != 0) {
        r.idx.push_back(j);
        r.val.push_back(v);
      }
    }
    double act = 0.0;
    for (size_t k = 0; k < r.idx.size(); ++k) act += r.val[k] * pb.x[static_cast<size_t>(r.idx[k])];
    // The right side is rounded away from the activity, so the point satisfies the row. An
    // activity of 1.4 with room 1 gives <= 3 or >= 0. The random test depends on this when it
    // rules out the return value -1.
    const int room = static_cast<int>(gen() % 2);
    if (gen() % 3 == 0) {
      r.sense = 'G';
      r.rhs = static_cast<int>(std::floor(act)) - room;
    } else {
      r.sense = 'L';
      r.rhs = static_cast<int>(std::ceil(act)) + room;
    }
    pb.rows.push_back(r);
  }
  rc.fx.lo = pb.lb;
  rc.fx.up = pb.ub;
  for (const Row& r : pb.rows) {
    // The fixture gets its own dense copy with one finite side per row, so the validity check does
    // not depend on the separator's flat arrays.
    cutcheck::LinearRow lr{std::vector<double>(static_cast<size_t>(n), 0.0), -HUGE_VAL, HUGE_VAL};
    for (size_t k = 0; k < r.idx.size(); ++k) lr.a[static_cast<size_t>(r.idx[k])] = r.val[k];
    (r.sense == 'G' ? lr.lo : lr.up) = r.rhs;
    rc.fx.rows.push_back(lr);
  }
  return rc;
}

TEST(ZeroHalfSeparator, RandomCutsAreValidAndCutOffThePoint) {
  Ctx c;
  std::mt19937 gen(1218);
  int withCuts = 0;
  for (int inst = 0; inst < 1000; ++inst) {
    SCOPED_TRACE(inst);
    RandomCase rc = randomCase(gen);
    const Result r = separate(c.ctx, rc.pb);
    ASSERT_NE(r.rc, -1);
    if (r.cuts.empty()) continue;
    ++withCuts;
    // Without integer points every inequality is valid, so there is nothing to check.
    if (!rc.fx.integerPoints().empty()) {
      EXPECT_TRUE(cutcheck::cutsAreValid(rc.fx, r.cuts));
    }
    for (const auto& cut : r.cuts) EXPECT_GT(cutcheck::activity(cut, rc.pb.x) - cut.rhs, 1e-6);
    // A second run on the same context must give the same cuts in the same order, which would fail
    // if a call left state behind that steers the next one.
    const Result again = separate(c.ctx, rc.pb);
    ASSERT_EQ(again.cuts.size(), r.cuts.size());
    for (size_t k = 0; k < r.cuts.size(); ++k) {
      EXPECT_EQ(again.cuts[k].a, r.cuts[k].a);
      EXPECT_EQ(again.cuts[k].rhs, r.cuts[k].rhs);
    }
  }
  EXPECT_GT(withCuts, 100);  // the check above must have seen many cuts
}

TEST(ZeroHalfSeparator, FourThreadsGetTheSameCuts) {
  std::mt19937 gen(99);
  std::vector<RandomCase> cases;
  for (int k = 0; k < 200; ++k) cases.push_back(randomCase(gen));
  std::vector<std::vector<std::vector<cutcheck::Cut>>> got(4);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      Ctx c;
      // Each thread needs its own copies, since separate() rewrites the flat arrays inside the
      // problem. It also writes to its own element of got only, and got is read after the joins,
      // so no lock is needed.
      std::vector<RandomCase> mine = cases;
      for (auto& rc : mine) got[static_cast<size_t>(t)].push_back(separate(c.ctx, rc.pb).cuts);
    });
  for (auto& th : threads) th.join();
  size_t total = 0;
  for (size_t k = 0; k < cases.size(); ++k) {
    total += got[0][k].size();
    for (int t = 1; t < 4; ++t) {
      ASSERT_EQ(got[static_cast<size_t>(t)][k].size(), got[0][k].size());
      for (size_t q = 0; q < got[0][k].size(); ++q) {
        EXPECT_EQ(got[static_cast<size_t>(t)][k][q].a, got[0][k][q].a);
        EXPECT_EQ(got[static_cast<size_t>(t)][k][q].rhs, got[0][k][q].rhs);
      }
    }
  }
  EXPECT_GT(total, 0u);
}

}  // namespace
