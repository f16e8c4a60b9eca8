// Solutions of the mixed-integer search: feasibility verdicts, order,
// storing, and construction from solved contexts and bare points.
#include "mip/solution.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <stdexcept>
#include <vector>

#include "treesearch/toy_tasks.h"
#include "hs71_fixture.h"
#include "support/tolerance.h"

using ulmora::Solution;

namespace {

const double kNan = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

}  // namespace

// The first five cases pass error 0.0, so integrality alone can refuse the point; the last five
// use type 0, so the integer test is off and the error against the tolerances decides.
TEST(MipSolution, FeasibilityVerdicts) {
  Hs71Fixture f;
  UM_context* ctx = f.ctx;
  QuietMachine machine(ctx, f.parameters());
  struct Case {
    const char* name;
    int32_t type1;       // type of variable 1
    double x1;           // its value (the others sit at 2)
    bool lp;             // isLP, with variable 1 fixed at its value
    double feas_error;
    double feastol, feastolabs;
    bool feasible;
  };
  const std::vector<Case> cases = {
      {"integer at 2.5 is fractional", 1, 2.5, false, 0.0, 1e-6, 1e-3, false},
      {"integer at 3 + 1e-9 is integral", 1, 3.0 + 1e-9, false, 0.0, 1e-6, 1e-3, true},
      {"binary at NaN is fractional", 2, kNan, false, 0.0, 1e-6, 1e-3, false},
      {"LP: a fixed integer at 2.5 is not tested", 1, 2.5, true, 0.0, 1e-6, 1e-3, true},
      {"not an LP: a fixed integer at 2.5 is", 1, 2.5, false, 0.0, 1e-6, 1e-3, false},
      {"error 5e-7 within feastol 1e-6", 0, 2.5, false, 5e-7, 1e-6, 1e-3, true},
      {"error 2e-6 beyond feastol 1e-6", 0, 2.5, false, 2e-6, 1e-6, 1e-3, false},
      {"feastolabs caps the scaled tolerance", 0, 2.5, false, 5e-3, 1e-2, 1e-3, false},
      {"error 5000: tol = min(5e-3, 1e-3)", 0, 2.5, false, 5000.0, 1e-6, 1e-3, false},
      {"error 0.9 within the scaled tolerance", 0, 2.5, false, 0.9, 1.0, 1.0, true},
  };
  // Lies between the two offsets tried: 3 + 1e-9 is 1e-9 from an integer and passes, while 2.5 is
  // 0.5 away and does not.
  ctx->mip_integer_tol = 1e-8;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ctx->xTypes[1] = c.type1;
    ctx->pclass.isLP = c.lp ? 1 : 0;
    // The isLP case pins variable 1 with equal bounds at 2.5; the others leave [1, 5], where 2.5
    // is an interior value.
    ctx->xLoBnds[1] = c.lp ? c.x1 : 1.0;
    ctx->xUpBnds[1] = c.lp ? c.x1 : 5.0;
    // Both tolerances matter: an error of 5e-3 is under feastol 1e-2 but over feastolabs 1e-3, and
    // the point is refused, so the smaller limit decides.
    ctx->feastol = c.feastol;
    ctx->feastolabs = c.feastolabs;
    const double x[4] = {2.0, c.x1, 2.0, 2.0};
    const double cv[2] = {30.0, 40.0};
    // Built after the context fields are set, because the verdict is judged against them. The row
    // values 30 and 40 satisfy both HS71 rows, so a refusal in the type 0 cases comes from the
    // error passed in, not from the rows.
    Solution s(machine, x, cv, 1.0, c.feas_error, 0.0, "T");
    EXPECT_EQ(s.feasible, c.feasible);
  }
}

TEST(MipSolution, Order) {
  Hs71Fixture f;
  QuietMachine machine(f.ctx, f.parameters());
  // Row values and errors are the same zeros for each solution made here, which leaves the
  // objective and the point as the things that can order two of them.
  auto make = [&machine](double objective, std::vector<double> point) {
    const double cv[2] = {0.0, 0.0};
    return Solution(machine, point.data(), cv, objective, 0.0, 0.0, "T");
  };
  struct Case {
    const char* name;
    int goal;
    double obj_a;
    std::vector<double> x_a;
    double obj_b;
    std::vector<double> x_b;
    bool a_less, b_less;
  };
  const std::vector<double> p = {1, 2, 3, 4};
  // Each pair is compared in both directions, so false/false means equivalent. The NaN rows matter
  // because a plain < on NaN is false both ways: NaN would then be equivalent to 1 and to 2 while
  // 1 sorts before 2, which is no valid order for a sorted container.
  const std::vector<Case> cases = {
      {"minimising: 1 before 2", 0, 1.0, p, 2.0, p, true, false},
      {"maximising: 2 before 1", 1, 1.0, p, 2.0, p, false, true},
      {"equal objectives: points lexicographically", 0, 1.0, {0, 1, 0, 0}, 1.0, {0, 2, 0, 0}, true, false},
      {"equal objectives and points: equivalent", 0, 1.0, p, 1.0, p, false, false},
      {"finite before NaN, minimising", 0, 1e300, p, kNan, p, true, false},
      {"finite before NaN, maximising", 1, -1e300, p, kNan, p, true, false},
      {"finite before -inf when minimising", 0, 5.0, p, -kInf, p, true, false},
      {"two NaN objectives: by the points", 0, kNan, {0, 1, 0, 0}, kNan, {0, 2, 0, 0}, true, false},
      {"a NaN entry comes after numbers", 0, 1.0, {0, 9, 0, 0}, 1.0, {0, kNan, 0, 0}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The goal belongs to the context, not to the solutions, so it is set before the pair is made
    // and compared.
    f.ctx->modelHdr.objGoal = c.goal;
    const Solution a = make(c.obj_a, c.x_a);
    const Solution b = make(c.obj_b, c.x_b);
    EXPECT_EQ(a < b, c.a_less);
    EXPECT_EQ(b < a, c.b_less);
  }
  f.ctx->modelHdr.objGoal = 0;
}

TEST(MipSolution, APointFoundTwiceIsKeptTheSameWhicheverArrivesFirst) {
  // Two routes (threads) to one point may differ in the sign of a zero; the
  // pool keeps the first of equal points, so the result must not show which.
  Hs71Fixture f;
  QuietMachine machine(f.ctx, f.parameters());
  const double cv[2] = {0.0, -0.0};
  const std::vector<double> plus = {1.0, 0.0, 2.0, 0.0}, minus = {1.0, -0.0, 2.0, -0.0};
  // Adds the same two solutions in either order and returns the survivor. A pool of size 1
  // afterwards shows that 0.0 and -0.0 count as the same point and the same objective.
  auto best = [&](bool minus_first) {
    treesearch::SolutionPool pool(machine, 10);
    const auto a = std::make_shared<Solution>(machine, plus.data(), cv, 0.0, 0.0, 0.0, "A");
    const auto b = std::make_shared<Solution>(machine, minus.data(), cv, -0.0, 0.0, 0.0, "B");
    pool.add(minus_first ? b : a);
    pool.add(minus_first ? a : b);
    EXPECT_EQ(pool.get_solutions().size(), 1u);
    return std::static_pointer_cast<Solution>(pool.get_best_solution());
  };
  const auto first = best(false), second = best(true);
  ASSERT_EQ(first->x.size(), second->x.size());
  // Bytes are compared because 0.0 == -0.0 holds for doubles; an elementwise == would pass even if
  // the two survivors differed in the sign of a zero.
  EXPECT_EQ(std::memcmp(first->x.data(), second->x.data(), first->x.size() * sizeof(double)), 0);
  EXPECT_EQ(std::memcmp(first->c.data(), second->c.data(), first->c.size() * sizeof(double)), 0);
  EXPECT_FALSE(std::signbit(first->objective) || std::signbit(second->objective));
}

TEST(MipSolution, NonFiniteObjectivesNeverCorruptAPool) {
  Hs71Fixture f;
  QuietMachine machine(f.ctx, f.parameters());
  std::vector<std::shared_ptr<treesearch::AbstractSolution>> entries;
  // Thirteen objectives, eight of them finite, for a pool that holds ten: the eight finite ones
  // must fit and two places are left for non-finite ones.
  const std::vector<double> objectives = {3.0, kNan, 1.0, kInf, 2.0, kNan, -kInf, 0.5, kNan, 4.0, 1.0, 6.0, 7.0};
  for (size_t k = 0; k < objectives.size(); ++k) {
    // The second coordinate separates equal objectives: the two entries at 1.0 have k = 2 and k =
    // 10, hence coordinates 2 and 1, and both stay. The NaN entries k = 5 and k = 8 share
    // coordinate 2 and are equivalent.
    const std::vector<double> x = {1.0, static_cast<double>(k % 3), 1.0, 1.0};
    const double cv[2] = {0.0, 0.0};
    entries.push_back(std::make_shared<Solution>(machine, x.data(), cv, objectives[k], 0.0, 0.0, "T"));
  }
  // Returns the pool's ranking as raw pointers. They outlive the local pool because entries still
  // owns the solutions.
  auto content = [&machine](const std::vector<std::shared_ptr<treesearch::AbstractSolution>>& order) {
    treesearch::SolutionPool pool(machine, 10);
    for (const auto& s : order) pool.add(s);
    std::vector<const treesearch::AbstractSolution*> out;
    for (const auto& s : pool.get_solutions()) out.push_back(s.get());
    return out;
  };
  const auto reference = content(entries);
  // The ten best: the nine finite values first, in order, then a non-finite one.
  ASSERT_EQ(reference.size(), 10u);
  std::vector<double> kept;
  for (const auto* s : reference) kept.push_back(static_cast<const Solution*>(s)->objective);
  const std::vector<double> finite = {0.5, 1.0, 1.0, 2.0, 3.0, 4.0, 6.0, 7.0};
  EXPECT_TRUE(std::equal(finite.begin(), finite.end(), kept.begin()));
  for (size_t k = finite.size(); k < kept.size(); ++k) EXPECT_FALSE(std::isfinite(kept[k]));
  // A fixed seed makes a failing trial repeatable with the same standard library.
  std::mt19937 generator(7);
  for (int trial = 0; trial < 50; ++trial) {
    auto order = entries;
    std::shuffle(order.begin(), order.end(), generator);
    const auto got = content(order);
    ASSERT_EQ(got.size(), reference.size());
    // Ranks are compared by order and not by pointer: of two equivalent entries the pool keeps
    // whichever came first, and that changes with the shuffle.
    for (size_t k = 0; k < got.size(); ++k) {
      // Same class of equivalent solutions at every rank.
      EXPECT_FALSE(*got[k] < *reference[k]) << "trial " << trial << " rank " << k;
      EXPECT_FALSE(*reference[k] < *got[k]) << "trial " << trial << " rank " << k;
    }
  }
}

TEST(MipSolution, StoreWritesTheIncumbentAndOnlyFinalResultsWhenAsked) {
  Hs71Fixture f;
  UM_context* ctx = f.ctx;
  QuietMachine machine(ctx, f.parameters());
  const double x[4] = {1.0, 2.0, 3.0, 4.0};
  const double cv[2] = {24.0, 30.0};
  // The row values belong to the point: 1*2*3*4 = 24 and 1+4+9+16 = 30. The objective and both
  // errors are exact binary fractions, so the checks below can use plain equality.
  const Solution s(machine, x, cv, 9.5, 0.25, 0.125, "T");
  // The fixture has already solved the context, so these copies hold real results that the first
  // store could overwrite.
  const std::vector<double> x_before(ctx->x, ctx->x + 4);
  const std::vector<double> c_before(ctx->c, ctx->c + 2);
  const double obj_before = ctx->obj;
  const double feas_before = ctx->absFeasError;
  const double opt_before = ctx->run.absOptError;

  // The call with false has to come first: after the call with true the old results are gone and
  // their survival could no longer be checked.
  s.store(ctx, false);
  EXPECT_EQ(ctx->mipResult.incumbentExists, 1);
  EXPECT_EQ(ctx->mipResult.incumbentObj, 9.5);
  EXPECT_EQ(std::vector<double>(ctx->mipIncumbentX, ctx->mipIncumbentX + 4), std::vector<double>(x, x + 4));
  EXPECT_EQ(ctx->obj, obj_before);
  EXPECT_EQ(std::vector<double>(ctx->x, ctx->x + 4), x_before);
  EXPECT_EQ(std::vector<double>(ctx->c, ctx->c + 2), c_before);
  EXPECT_EQ(ctx->absFeasError, feas_before);
  EXPECT_EQ(ctx->run.absOptError, opt_before);

  s.store(ctx, true);
  EXPECT_EQ(ctx->obj, 9.5);
  EXPECT_EQ(std::vector<double>(ctx->x, ctx->x + 4), std::vector<double>(x, x + 4));
  EXPECT_EQ(std::vector<double>(ctx->c, ctx->c + 2), std::vector<double>(cv, cv + 2));
  EXPECT_EQ(ctx->absFeasError, 0.25);
  EXPECT_EQ(ctx->run.absOptError, 0.125);
}

TEST(MipSolution, FromASolvedContext) {
  Hs71Fixture f;
  ASSERT_EQ(f.solve_rc, 0);
  QuietMachine machine(f.ctx, f.parameters());
  const Solution s(machine, f.ctx, "INIT");
  EXPECT_PRED_FORMAT4(isNear, s.objective, 17.0140173, 1e-6, 1e-7);
  expectAllNear(s.x, f.md.xstar, 1e-5, 1e-5);
  ASSERT_EQ(s.c.size(), 2u);
  // The product constraint is active at the optimum; the sphere is an equality.
  EXPECT_PRED_FORMAT4(isNear, s.c[0], 25.0, 1e-5, 1e-6);
  EXPECT_PRED_FORMAT4(isNear, s.c[1], 40.0, 1e-5, 1e-6);
  EXPECT_LE(s.feasibility_error, 1e-6);
  EXPECT_LE(s.optimality_error, 1e-5);
  EXPECT_TRUE(s.feasible);
  EXPECT_EQ(s.name, "INIT");

  // An optimality error that is not a number cannot be read back.
  f.ctx->run.absOptError = kNan;
  try {
    Solution broken(machine, f.ctx, "INIT");
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Failed to construct solution (UM_get_abs_opt_error) (INIT)");
  }
}

TEST(MipSolution, FromABarePoint) {
  Hs71Fixture f;
  UM_context* ctx = f.ctx;
  QuietMachine machine(ctx, f.parameters());
  // Building from a bare point evaluates the model through the user's context, so its return and
  // request codes are noted here and compared after each construction.
  const int return_code = ctx->returnCode;
  const int request_code = ctx->requestCode;
  struct Case {
    const char* name;
    std::vector<double> x;
    double violation;  // largest bound violation, by hand
  };
  // In the last case the sphere is 0.25 + 3 = 3.25, which is 36.75 short of 40. That exceeds the
  // product's shortfall of 25 - 0.5 = 24.5 and the bound's 0.5, and the largest one is what
  // counts.
  const std::vector<Case> cases = {
      {"the published minimiser", f.md.xstar, 0.0},
      {"the start point: the product 25 holds, the sphere 52 is 12 above 40", {1, 5, 5, 1}, 12.0},
      {"below the variable bounds", {0.5, 1, 1, 1}, 40.0 - 3.25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Solution s(machine, c.x.data(), "B");
    double obj = 0.0;
    std::vector<double> cv;
    // The reference values come from the test model's own evaluation, not from the context under
    // test.
    models::evalModel(f.md, c.x.data(), &obj, cv);
    EXPECT_PRED_FORMAT4(isNear, s.objective, obj, 1e-12, 1e-12);
    expectAllNear(s.c, cv, 1e-12, 1e-12);
    EXPECT_PRED_FORMAT4(isNear, s.feasibility_error, c.violation, 1e-6, 1e-9);
    // A bare point has no solve behind it, so its optimality error is 0 whatever the point.
    EXPECT_EQ(s.optimality_error, 0.0);
    EXPECT_EQ(s.feasible, c.violation == 0.0 || s.feasibility_error <= 1e-6);
    // The caller's call state is left as it was.
    EXPECT_EQ(ctx->returnCode, return_code);
    EXPECT_EQ(ctx->requestCode, request_code);
  }
}

// Workers of one machine build solutions from bare points at the same time;
// the user context's counters and scratch arrays are shared by all of them.
TEST(MipSolutionThreads, BarePointsOnFourWorkers) {
  Hs71Fixture f;
  UM_context* ctx = f.ctx;
  // The solve's thread set-up chose the default team size; the workers'
  // region takes that default, so four are asked for here and the size
  // found is put back afterwards.
  struct TeamSize {
    // The member initialiser runs before the constructor body, so the old size is read before it
    // is replaced. Being declared before the machine, this object also restores it after the
    // machine is gone.
    int saved = omp_get_max_threads();
    TeamSize() { omp_set_num_threads(4); }
    ~TeamSize() { omp_set_num_threads(saved); }
  } team_size;
  QuietMachine machine(ctx, f.parameters(4, 8));
  // The fixture's own solve has already counted evaluations, so the check at the end uses the
  // difference.
  const int evaluations_before = ctx->stats.numFCevals;
  std::atomic<int> wrong{0};
  constexpr int kTasks = 8;
  constexpr int kPointsPerTask = 50;
  for (int t = 0; t < kTasks; ++t) {
    // The tasks run in machine.run(), after this loop has ended, so t is captured by value; a
    // reference to it would dangle. The other captures are locals of the test and still live then.
    machine.add_task(nullptr, std::make_unique<toy::ToyTask>(machine, 1, [&, t](toy::ToyTask& task) {
      // No lock of the machine is taken between the evaluations of one task.
      std::vector<std::shared_ptr<Solution>> built;
      for (int k = 0; k < kPointsPerTask; ++k) {
        const std::vector<double> x = {1.0 + 0.1 * t, 1.0 + 0.08 * k, 2.0, 1.5};
        built.push_back(std::make_shared<Solution>(machine, x.data(), "B"));
      }
      for (const auto& s : built) {
        double obj = 0.0;
        std::vector<double> cv;
        models::evalModel(f.md, s->x.data(), &obj, cv);
        // The check runs after the task's fifty constructions, so an array shared between workers
        // and overwritten meanwhile would show up as a wrong value. The counter is atomic because
        // several workers may raise it.
        if (!near(s->objective, obj) || !near(s->c[0], cv[0]) || !near(s->c[1], cv[1])) ++wrong;
      }
      task.get_machine().update_next_targeted_time_stamp_data(task, [&built](treesearch::AbstractTimeStampData& data) {
        for (const auto& s : built) data.solution_pool->add(s);
      });
    }));
  }
  machine.run();
  EXPECT_EQ(machine.get_failure_code(), 0);
  EXPECT_EQ(wrong.load(), 0);
  // One evaluation per point gives 8 * 50 = 400; a lost update of the shared counter would leave
  // the difference lower.
  EXPECT_EQ(ctx->stats.numFCevals - evaluations_before, kTasks * kPointsPerTask);
  const auto best = machine.get_current_time_stamp_data().solution_pool->get_best_solution();
  ASSERT_NE(best, nullptr);
  // The HS71 objective x0*x3*(x0+x1+x2) + x2 grows with x0 and x1 here, so the least value is at t
  // = 0, k = 0: 1.5 * 4 + 2 = 8, with x0 exactly 1.0.
  EXPECT_EQ(static_cast<const Solution&>(*best).x[0], 1.0);
}
