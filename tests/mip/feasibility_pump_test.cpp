// The feasibility pump: its two sub-problems, the flip and the perturbation
// of a rounded point, and whole runs of the task on a machine.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/alloc.h"
#include "core/timers.h"
#include "heuristic_run_support.h"
#include "hs71_fixture.h"
#include "mip/feasibility_pump.h"
#include "mip/search_run.h"
#include "mip/solution.h"
#include "support/capture.h"
#include "support/tolerance.h"
#include "ulmora.h"

namespace {

using ulmora::FeasibilityPumpTask;

using mip_test::IdleTask;

// A model as the user's context of a mixed-integer search: built with its
// variable types, solved once as a continuous model so that its arrays are
// loaded, then given its types back.
struct UserModel {
  UM_context* ctx = nullptr;
  PrintCapture out;

  UserModel(const std::vector<double>& lo, const std::vector<double>& up, const std::vector<int>& types,
            const std::function<int(UM_context*)>& rows, bool solve = true) {
    EXPECT_EQ(UM_new(&ctx), 0);
    EXPECT_EQ(UM_set_puts_callback(ctx, &PrintCapture::callback, &out), 0);
    const int n = static_cast<int>(lo.size());
    EXPECT_EQ(UM_add_vars(ctx, n, nullptr), 0);
    for (int j = 0; j < n; ++j) {
      EXPECT_EQ(UM_set_var_lobnd(ctx, j, lo[j]), 0);
      EXPECT_EQ(UM_set_var_upbnd(ctx, j, up[j]), 0);
    }
    EXPECT_EQ(rows(ctx), 0);
    if (solve) {
      EXPECT_EQ(UM_solve(ctx), 0) << out.text;
    }
    ulm_malloc_int(ctx, &ctx->xTypesOrig, static_cast<uint64_t>(n));
    if (ctx->mipIncumbentX == nullptr) ulm_malloc_double(ctx, &ctx->mipIncumbentX, static_cast<uint64_t>(n));
    for (int j = 0; j < n; ++j) ctx->xTypes[j] = ctx->xTypesOrig[j] = types[j];
    // Children take their time limits from the clocks of the search.
    startTimer(ctx->timers, ULM_WT_MIP);
    startTimerCPU(ctx->timers, ULM_CT_MIP);
  }
  ~UserModel() { EXPECT_EQ(UM_free(&ctx), 0); }
  UserModel(const UserModel&) = delete;
  UserModel& operator=(const UserModel&) = delete;
};

int add_row(UM_context* c, const std::vector<double>& coef, double lo, double up) {
  int row = -1;
  int rc = UM_add_con(c, &row);
  for (size_t j = 0; rc == 0 && j < coef.size(); ++j) {
    if (coef[j] != 0.0) rc = UM_add_con_linear_term(c, row, static_cast<int>(j), coef[j]);
  }
  if (rc == 0 && lo > -1e20) rc = UM_set_con_lobnd(c, row, lo);
  if (rc == 0 && up < 1e20) rc = UM_set_con_upbnd(c, row, up);
  return rc;
}

// Binaries b0, b1, a general integer z in [0, 10] (or a continuous one), a
// continuous y in [0, 10]: min y^2 + z subject to b0 + b1 + z <= 2.5.
std::unique_ptr<UserModel> sub_problem_model(int z_type) {
  return std::make_unique<UserModel>(std::vector<double>{0, 0, 0, 0}, std::vector<double>{1, 1, 10, 10},
                                     std::vector<int>{2, 2, z_type, 0}, [](UM_context* c) {
                                       int rc = add_row(c, {1, 1, 1, 0}, -1e30, 2.5);
                                       if (rc == 0) rc = UM_add_obj_quadratic_term(c, 3, 3, 1.0);
                                       if (rc == 0) rc = UM_add_obj_linear_term(c, 2, 1.0);
                                       return rc;
                                     });
}

// A pump task on a machine over a user model, with a results record started
// at a stamp of its own, for calling the task's operations directly.
struct TaskFixture {
  explicit TaskFixture(UM_context* user, std::vector<double> point,
                       std::shared_ptr<treesearch::AbstractNode> node = nullptr)
      : machine(user, ulmora::MachineGlobalData::Parameters()), parent(machine) {
    // Sub-solves get the time the mixed-integer solve has left.
    startTimerCPU(user->timers, ULM_CT_MIP);
    startTimer(user->timers, ULM_WT_MIP);
    parent.get_task_info().root_id = 3;
    parent.get_task_info().restart_id = 1;
    task = std::make_unique<FeasibilityPumpTask>(parent, std::move(node), 0, point.data());
    stamp = machine.new_time_stamp_data();
    data = std::make_unique<ulmora::UlmoraTask::DynamicData>(*task);
    data->time_stamp_data = stamp.get();
  }
  QuietMachine machine;
  IdleTask parent;
  std::unique_ptr<FeasibilityPumpTask> task;
  std::unique_ptr<treesearch::AbstractTimeStampData> stamp;
  std::unique_ptr<ulmora::UlmoraTask::DynamicData> data;
};

int count_cons(UM_context* c) {
  int m = -1;
  EXPECT_EQ(UM_get_number_cons(c, &m), 0);
  return m;
}

}  // namespace

TEST(FeasibilityPump, TaskIdPriorityAndJsonRecord) {
  auto model = sub_problem_model(1);
  TaskFixture t(model->ctx, {0.5, 0.5, 1.5, 3.0});
  EXPECT_EQ(t.task->get_string_id(), t.parent.get_string_id() + "_feaspump");
  EXPECT_EQ(t.task->get_targeted_time_stamp(), 2);
  EXPECT_EQ(t.task->get_priority(), (std::vector<double>{1.0, -1.0}));
  EXPECT_EQ(t.task->relaxation_point, (std::vector<double>{0.5, 0.5, 1.5, 3.0}));
  EXPECT_EQ(t.task->maximum_number_of_iterations, 100);
  EXPECT_EQ(t.task->get_extra_info(*t.data),
            "{\"ROOT_ID\": 3, \"RESTART_ID\": 1, \"SOLUTION_VALUE\": \"inf\", \"TYPE\": \"HEURISTIC\", \"NAME\": "
            "\"FEASIBILITY_PUMP\", \"NUMBER_OF_ITERATIONS\": 0}");
  t.data->solutions.push_back(
      std::make_shared<ulmora::Solution>(t.machine, std::vector<double>{1, 0, 1, 0}.data(), "FP"));
  t.task->number_of_iterations = 7;
  EXPECT_EQ(t.task->get_extra_info(*t.data),
            "{\"ROOT_ID\": 3, \"RESTART_ID\": 1, \"SOLUTION_VALUE\": \"1.000000\", \"TYPE\": \"HEURISTIC\", \"NAME\": "
            "\"FEASIBILITY_PUMP\", \"NUMBER_OF_ITERATIONS\": 7}");
  // Without a point the task keeps none.
  FeasibilityPumpTask bare(t.parent, nullptr, 0, nullptr);
  EXPECT_TRUE(bare.relaxation_point.empty());
}

TEST(FeasibilityPump, FixedChildFixesEveryIntegerAndStartsFromTheRelaxationPoint) {
  auto model = sub_problem_model(1);
  const std::vector<double> relaxation{0.5, 0.25, 1.5, 3.0};
  TaskFixture t(model->ctx, relaxation);
  const std::vector<double> rounded{1, 0, 1, 7};
  ulmora::UcPtr child = t.task->build_fixed_context(*t.data, rounded);
  UM_context* c = child.get();
  EXPECT_EQ(c->warmStart, 1);
  EXPECT_EQ(c->n, 4);
  EXPECT_EQ(count_cons(c), 1);
  const std::vector<double> lo{1, 0, 1, 0};
  const std::vector<double> up{1, 0, 1, 10};  // the continuous y keeps its bounds
  for (int j = 0; j < 4; ++j) {
    SCOPED_TRACE(j);
    EXPECT_EQ(c->xTypes[j], 0);
    EXPECT_EQ(c->xLoBnds[j], lo[j]);
    EXPECT_EQ(c->xUpBnds[j], up[j]);
    EXPECT_EQ(c->x[j], relaxation[j]);  // not the rounded point
  }
  // min y^2 + z with (b0, b1, z) = (1, 0, 1): 1 at y = 0.
  ASSERT_EQ(UM_solve(c), 0);
  EXPECT_PRED_FORMAT4(isNear, c->obj, 1.0, 1e-6, 1e-6);
  EXPECT_PRED_FORMAT4(isNear, c->x[3], 0.0, 1e-6, 0.0);
  EXPECT_LE(c->absFeasError, 1e-6);
}

// The distance child against its record: the record as the evaluation layer
// reads it, the child's sizes, and the nearest relaxation point by hand.
TEST(FeasibilityPump, DistanceChildMeasuresTheDistanceToTheRoundedPoint) {
  struct Case {
    const char* name;
    int z_type;                   // 1 general integer, 0 continuous
    std::vector<double> rounded;  // b0, b1, z, y
    double distance;              // min over b0 + b1 + z <= 2.5 of the distance
  };
  // Binaries at 1 count 1 - b, at 0 count b; |z - rounded| through a, b.
  const std::vector<Case> cases = {
      {"both binaries at 1, z at 3", 1, {1, 1, 3, 0}, 2.5},
      {"one binary at 0, z at 3", 1, {0, 1, 3, 0}, 1.5},
      {"a feasible rounded point", 1, {0, 0, 2, 0}, 0.0},
      {"binaries only", 0, {1, 1, 1.7, 0}, 0.0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    auto model = sub_problem_model(k.z_type);
    UM_context* user = model->ctx;
    const std::vector<double> relaxation{0.5, 0.5, 1.5, 3.0};
    TaskFixture t(user, relaxation);
    EvalWrapperType record{};
    record.nodeRef = reinterpret_cast<MinlpNodeType**>(&record);  // overwritten: the record is filled whole
    ulmora::UcPtr child = t.task->build_continuous_context(*t.data, k.rounded, record);
    UM_context* c = child.get();
    const int general = k.z_type == 1 ? 1 : 0;

    EXPECT_EQ(record.isAppProblem, 1);
    EXPECT_EQ(record.isFeasProblem, 0);
    EXPECT_EQ(record.isFixedInt, 0);
    EXPECT_EQ(record.isFeasPump, 1);
    EXPECT_EQ(record.isMpec, 0);
    EXPECT_EQ(record.appN, 4);
    EXPECT_EQ(record.appM, 1);
    EXPECT_EQ(record.appNnzJ, user->app_nnzJ);
    EXPECT_EQ(record.appNnzH, user->app_nnzH);
    EXPECT_EQ(record.subN, 4 + 2 * general);
    EXPECT_EQ(record.subM, 1 + general);
    EXPECT_EQ(record.subNnzJ, user->app_nnzJ + 3 * general);
    EXPECT_EQ(record.subNnzH, user->app_nnzH);
    EXPECT_EQ(record.parentUc, user);
    EXPECT_EQ(record.feasPumpTarget, k.rounded.data());
    EXPECT_EQ(record.nodeRef, nullptr);

    EXPECT_EQ(c->parentUserData, &record);
    EXPECT_EQ(c->subproblemType, 8);
    EXPECT_EQ(c->warmStart, 1);
    EXPECT_EQ(c->modelHdr.objGoal, 0);
    ASSERT_EQ(c->n, record.subN);
    EXPECT_EQ(count_cons(c), record.subM);
    for (int j = 0; j < c->n; ++j) {
      SCOPED_TRACE(j);
      EXPECT_EQ(c->xTypes[j], 0);
      EXPECT_EQ(c->x[j], j < 4 ? relaxation[j] : 0.0);
    }

    ASSERT_EQ(UM_solve(c), 0);
    const double* x = c->x;
    EXPECT_PRED_FORMAT4(isNear, c->obj, k.distance, 1e-6, 1e-6);
    EXPECT_LE(x[0] + x[1] + x[2], 2.5 + 1e-6);
    // The objective is the distance of the returned point, term by term.
    double own = 0.0;
    for (int j = 0; j < 2; ++j) own += k.rounded[j] == 0.0 ? x[j] : 1.0 - x[j];
    if (general == 1) {
      EXPECT_GE(x[4], -1e-8);
      EXPECT_GE(x[5], -1e-8);
      EXPECT_PRED_FORMAT4(isNear, x[2] - x[4] + x[5], k.rounded[2], 1e-6, 1e-6);
      EXPECT_PRED_FORMAT4(isNear, x[4] + x[5], std::fabs(x[2] - k.rounded[2]), 1e-6, 1e-6);
      own += x[4] + x[5];
    }
    EXPECT_PRED_FORMAT4(isNear, c->obj, own, 1e-9, 1e-9);
  }
}

TEST(FeasibilityPump, FailureTexts) {
  struct Case {
    const char* call;
    const char* text;
  };
  const std::vector<Case> cases = {
      {"UM_set_var_lobnd", "Failed in feasibility pump (UM_set_var_lobnd)"},
      {"UM_set_var_upbnd", "Failed in feasibility pump (UM_set_var_upbnd)"},
      {"UM_set_var_primal_init_values_all", "Failed in feasibility pump (UM_set_var_primal_init_values_all)"},
      {"UM_set_var_primal_init_value", "Failed in feasibility pump (UM_set_var_primal_init_value)"},
      {"UM_set_obj_goal",
       "Failed to set Feasibility Pump objective goal; function: 'UM_set_obj_goal'; ulmora_return_code: '-503'.'"},
      {"UM_add_vars",
       "Failed to add Feasibility Pump extra variable; function: 'UM_add_vars'; variable: '12'; "
       "ulmora_return_code: '-503'.'"},
      {"UM_add_con",
       "Failed to add Feasibility Pump extra constraint; function: 'UM_add_con'; variable: '12'; "
       "ulmora_return_code: '-503'.'"},
      {"UM_set_con_lobnd",
       "Failed to add Feasibility Pump extra constraint lower bound; function: 'UM_set_con_lobnd'; variable: "
       "'12'; ulmora_return_code: '-503'.'"},
      {"UM_set_con_upbnd",
       "Failed to add Feasibility Pump extra constraint upper bound; function: 'UM_set_con_upbnd'; variable: "
       "'12'; ulmora_return_code: '-503'.'"},
      {"UM_add_con_linear_term",
       "Failed to add Feasibility Pump extra constraint term; function: 'UM_add_con_linear_term'; variable: '12'; "
       "ulmora_return_code: '-503'.'"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.call);
    EXPECT_EQ(ulmora::feasibility_pump_failure_text(k.call, 12, -503), k.text);
  }

  // Two of them from real failing calls: an undefined rounded value.
  auto model = sub_problem_model(1);
  TaskFixture t(model->ctx, {0.5, 0.5, 1.5, 3.0});
  const std::vector<double> bad{0, 1, NAN, 0};
  try {
    EvalWrapperType record{};
    t.task->build_continuous_context(*t.data, bad, record);
    ADD_FAILURE() << "no throw";
  } catch (const std::runtime_error& e) {
    const std::string text = e.what();
    const std::string head =
        "Failed to add Feasibility Pump extra constraint lower bound; function: 'UM_set_con_lobnd'; variable: '2'; "
        "ulmora_return_code: '";
    EXPECT_EQ(text.substr(0, head.size()), head) << text;
    EXPECT_EQ(text.substr(text.size() - 3), "'.'");
  }
  const std::vector<double> bad_binary{NAN, 1, 1, 0};
  try {
    t.task->build_fixed_context(*t.data, bad_binary);
    ADD_FAILURE() << "no throw";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Failed in feasibility pump (UM_set_var_lobnd)");
  }
}

namespace {

// One context as both the user's (types) and the distance child (bounds and
// values): x holds the distance child's values.
struct MoveFixture {
  MoveFixture(const std::vector<int>& types, const std::vector<double>& lo, const std::vector<double>& up,
              const std::vector<double>& x)
      : model(lo, up, types, [](UM_context*) { return 0; }, false), t(model.ctx, std::vector<double>(lo.size(), 0.0)) {
    for (size_t j = 0; j < x.size(); ++j) model.ctx->x[j] = x[j];
  }
  UserModel model;
  TaskFixture t;
};

}  // namespace

TEST(FeasibilityPump, FlipMovesOneEntryTowardTheDistancePoint) {
  struct Case {
    const char* name;
    std::vector<int> types;
    std::vector<double> lo, up;
    std::vector<double> x;       // distance child's values
    std::vector<double> point;   // rounded point
    std::vector<double> result;  // after the flip
  };
  const std::vector<Case> cases = {
      {"a binary beats an integer at a larger distance", {1, 2}, {0, 0}, {5, 1}, {3.45, 0.2}, {3, 0}, {3, 1}},
      {"a binary chosen first keeps later integers out", {2, 1}, {0, 0}, {1, 5}, {0.9, 2.45}, {1, 2}, {0, 2}},
      {"equal distances keep the lowest index", {1, 1}, {0, 0}, {5, 5}, {3.3, 4.7}, {3, 5}, {4, 5}},
      {"the larger distance wins", {1, 1}, {0, 0}, {5, 5}, {3.1, 4.6}, {3, 5}, {3, 4}},
      {"between binaries too", {2, 2}, {0, 0}, {1, 1}, {0.1, 0.6}, {0, 1}, {0, 0}},
      {"a variable fixed by its bounds never moves", {1, 1}, {3, 0}, {3, 5}, {3.4, 2.1}, {3, 2}, {3, 3}},
      {"no candidate: unchanged", {1, 0, 1}, {3, 0, 0}, {3, 5, 5}, {3.4, 1.2, 2.0}, {3, 1.5, 2}, {3, 1.5, 2}},
      {"a move must stay inside the range", {1, 1}, {0, 0}, {4, 5}, {4.45, 1.2}, {4, 1}, {4, 2}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    MoveFixture f(k.types, k.lo, k.up, k.x);
    std::vector<double> point = k.point;
    f.t.task->flip(f.model.ctx, point);
    EXPECT_EQ(point, k.result);
  }
}

TEST(FeasibilityPump, FlipReadsTightenedBounds) {
  MoveFixture f({1, 1}, {0, 0}, {5, 5}, {3.45, 1.2});
  ulm_malloc_double(f.model.ctx, &f.model.ctx->xLoBndsTight, 2);
  ulm_malloc_double(f.model.ctx, &f.model.ctx->xUpBndsTight, 2);
  f.model.ctx->xLoBndsTight[0] = f.model.ctx->xUpBndsTight[0] = 3.0;  // fixed by presolve
  f.model.ctx->xLoBndsTight[1] = 0.0;
  f.model.ctx->xUpBndsTight[1] = 5.0;
  std::vector<double> point{3, 1};
  f.t.task->flip(f.model.ctx, point);
  EXPECT_EQ(point, (std::vector<double>{3, 2}));
}

// MT19937-64 seeded with 0 starts 2947667278772165694 (u = 0.160),
// 18301848765998365067 (0.992), 729919693006235833 (0.040),
// 11021831128136023278 (0.597), 10003392056472839596 (0.542),
// 1054412044467431918 (0.057), 11649642299870863663 (0.632),
// 7813497161378842344 (0.424). Entry j moves when
// max(u - 0.3, 0) + |r_j - x_j| > 0.5.
TEST(FeasibilityPump, PerturbationDrawsOneOutputPerMovableVariable) {
  struct Entry {
    int type;
    double lo, up, x, r, result;
  };
  const std::vector<Entry> entries = {
      {1, 0, 10, 2.7, 3, 3},    // u 0.160: 0.3 stays
      {1, 2, 2, 2.3, 2, 2},     // fixed by its bounds: no draw
      {1, 0, 10, 5.3, 5, 6},    // u 0.992: moves
      {0, 0, 10, 1.2, 1.5, 1.5},  // continuous: no draw
      {1, 0, 10, 4, 4, 4},      // at its value: no draw
      {2, 0, 1, 0.3, 0, 0},     // u 0.040: stays
      {1, 0, 4, 4.3, 4, 4},     // no room above: no draw
      {1, 0, 10, 6.7, 7, 6},    // u 0.597: moves
      {1, 0, 10, 0.8, 1, 1},    // u 0.542: 0.242 + 0.2 stays
      {1, 0, 10, 2.45, 2, 2},   // u 0.057: 0 + 0.45 stays
      {1, 0, 10, 2.55, 3, 2},   // u 0.632: 0.332 + 0.45 moves
  };
  std::vector<int> types;
  std::vector<double> lo, up, x, point, result;
  for (const Entry& e : entries) {
    types.push_back(e.type);
    lo.push_back(e.lo);
    up.push_back(e.up);
    x.push_back(e.x);
    point.push_back(e.r);
    result.push_back(e.result);
  }
  MoveFixture f(types, lo, up, x);
  std::mt19937_64 generator(0);
  f.t.task->generate_new_integral_point(f.model.ctx, generator, point);
  EXPECT_EQ(point, result);
  // Seven draws were taken: the next output is the eighth.
  EXPECT_EQ(generator(), 7813497161378842344ULL);
  std::mt19937_64 fresh(0);
  EXPECT_EQ(fresh(), 2947667278772165694ULL);
}

TEST(FeasibilityPump, CyclingComparesTheIntegerEntriesOnly) {
  MoveFixture f({1, 0, 2}, {0, 0, 0}, {5, 5, 1}, {0, 0, 0});
  const std::vector<std::vector<double>> visited{{1, 0.5, 0}, {2, 0.5, 1}};
  EXPECT_TRUE(f.t.task->is_cycling(visited, {2, 3.75, 1}));
  EXPECT_FALSE(f.t.task->is_cycling(visited, {1, 0.5, 1}));
  EXPECT_FALSE(f.t.task->is_cycling({}, {1, 0.5, 0}));
}

namespace {

// Queues one pump task on node with point when it runs.
class StarterTask : public ulmora::UlmoraTask {
 public:
  StarterTask(ulmora::MachineGlobalData& machine, std::shared_ptr<treesearch::AbstractNode> node,
              std::vector<double> point)
      : UlmoraTask(machine), node(std::move(node)), point(std::move(point)) {
    get_task_info().root_id = 0;
    get_task_info().restart_id = 1;
  }
  int64_t get_targeted_time_stamp() const override { return 1; }
  void run() override {
    add_task(std::make_unique<FeasibilityPumpTask>(*this, node, node ? -1 : 0, point.data()));
  }
  std::shared_ptr<treesearch::AbstractNode> node;
  std::vector<double> point;
};

struct PumpRun {
  int calls = -1;
  int successes = -1;
  std::string tag;  // of the best solution, empty without one
  std::vector<double> x;
  double objective = NAN;
  std::string extra;  // the pump's JSON record
  std::string id;
  int lazy_rows = -1;  // lazy-constraint rows merged into the stamp
};

enum class Place { Root, Child, None };

// Runs one pump from point on a machine with threads workers.
PumpRun run_pump(UM_context* user, Place place, const std::vector<double>& point, int threads = 1) {
  ulmora::MachineGlobalData::Parameters parameters;
  parameters.number_of_threads = threads;
  parameters.gantt_chart_prefix = "unused_";
  QuietMachine machine(user, parameters);
  std::shared_ptr<treesearch::AbstractNode> node;
  if (place != Place::None) {
    auto root = std::make_shared<ulmora::NodeNLPBB>();
    node = root;
    if (place == Place::Child) {
      auto child = std::make_shared<ulmora::NodeNLPBB>();
      child->father = root;
      child->depth = 1;
      child->decision = std::make_unique<ulmora::BranchingDecisionVariable>(0, 4.5, 0.0, 4.0);
      node = child;
    }
  }
  machine.add_task(nullptr, std::make_unique<StarterTask>(machine, node, point));
  machine.run();
  EXPECT_EQ(machine.get_failure_code(), 0) << machine.get_failure_message();
  PumpRun run;
  auto& d = machine.get_current_time_stamp_data();
  const auto& line = d.heuristic_statistics[ulmora::MachineGlobalData::FeasibilityPump];
  run.calls = static_cast<int>(line.calls);
  run.successes = static_cast<int>(line.successes);
  if (auto best = d.solution_pool->get_best_solution()) {
    const auto& s = static_cast<const ulmora::Solution&>(*best);
    run.tag = s.name;
    run.x = s.x;
    run.objective = s.objective;
    EXPECT_TRUE(s.feasible);
  }
  run.lazy_rows = static_cast<int>(d.lazy_constraints.size());
  for (const auto& row : machine.get_gantt_tasks()) {
    if (row.task.find("_feaspump") != std::string::npos) {
      run.extra = row.extra;
      run.id = row.task;
    }
  }
  return run;
}

std::string iterations(const PumpRun& run) {
  const std::string key = "\"NUMBER_OF_ITERATIONS\": ";
  const size_t at = run.extra.find(key);
  return at == std::string::npos ? std::string() : run.extra.substr(at + key.size());
}

// min -x - y, x^2 + y^2 <= 12.5, x integer in [0, 10], y in [0, 10].
std::unique_ptr<UserModel> disc_model() {
  return std::make_unique<UserModel>(std::vector<double>{0, 0}, std::vector<double>{10, 10}, std::vector<int>{1, 0},
                                     [](UM_context* c) {
                                       int row = -1;
                                       int rc = UM_add_con(c, &row);
                                       if (rc == 0) rc = UM_add_con_quadratic_term(c, row, 0, 0, 1.0);
                                       if (rc == 0) rc = UM_add_con_quadratic_term(c, row, 1, 1, 1.0);
                                       if (rc == 0) rc = UM_set_con_upbnd(c, row, 12.5);
                                       if (rc == 0) rc = UM_add_obj_linear_term(c, 0, -1.0);
                                       if (rc == 0) rc = UM_add_obj_linear_term(c, 1, -1.0);
                                       return rc;
                                     });
}

// min x + y, x integer in [0, 5], y in [0, ymax], x + y in [lo, up].
std::unique_ptr<UserModel> line_model(double ymax, double lo, double up) {
  return std::make_unique<UserModel>(std::vector<double>{0, 0}, std::vector<double>{5, ymax}, std::vector<int>{1, 0},
                                     [lo, up](UM_context* c) {
                                       int rc = add_row(c, {1, 1}, lo, up);
                                       if (rc == 0) rc = UM_add_obj_linear_term(c, 0, 1.0);
                                       if (rc == 0) rc = UM_add_obj_linear_term(c, 1, 1.0);
                                       return rc;
                                     });
}

}  // namespace

// From (2.5, 2.5) the rounded point (3, 2.5) leaves y = sqrt(3.5) feasible:
// the first fixed solve ends the pump.
TEST(FeasibilityPump, FeasibleFirstFixedSolveEndsThePump) {
  auto model = disc_model();
  for (Place place : {Place::Root, Place::Child, Place::None}) {
    SCOPED_TRACE(static_cast<int>(place));
    const PumpRun run = run_pump(model->ctx, place, {2.5, 2.5});
    EXPECT_EQ(run.tag, place == Place::None ? "RFP" : "FP");
    ASSERT_EQ(run.x.size(), 2u);
    EXPECT_EQ(run.x[0], 3.0);
    EXPECT_PRED_FORMAT4(isNear, run.x[1], std::sqrt(3.5), 1e-6, 1e-6);
    EXPECT_PRED_FORMAT4(isNear, run.objective, -3.0 - std::sqrt(3.5), 1e-6, 1e-6);
    EXPECT_EQ(run.calls, 1);
    EXPECT_EQ(run.successes, 1);
    EXPECT_EQ(iterations(run), "1}");
  }
}

// x + y >= 2.6 with y <= 0.5: the rounding 2 of 2.2 is infeasible and the
// nearest relaxation point x = 2.1 rounds back to 2. The first iteration
// neither flips (that would reach 3 one iteration early) nor tests cycling
// (that would end the pump away from the root); the second flips to 3,
// which the third iteration's fixed solve accepts: objective 3 at (3, 0).
TEST(FeasibilityPump, RepeatedRoundingIsFlipped) {
  auto model = line_model(0.5, 2.6, 1e30);
  for (Place place : {Place::Root, Place::Child, Place::None}) {
    SCOPED_TRACE(static_cast<int>(place));
    const PumpRun run = run_pump(model->ctx, place, {2.2, 0.0});
    EXPECT_EQ(run.tag, place == Place::None ? "RFP" : "FP");
    ASSERT_EQ(run.x.size(), 2u);
    EXPECT_EQ(run.x[0], 3.0);
    EXPECT_PRED_FORMAT4(isNear, run.objective, 3.0, 1e-6, 1e-6);
    EXPECT_EQ(run.successes, 1);
    EXPECT_EQ(iterations(run), "3}");
  }
}

// x + y = 2.3 with y <= 0.2 has no integer point: 2 (infeasible), flipped to
// 3 (infeasible), whose nearest point 2.3 rounds back to the visited 2. The
// pump ends there with nothing, at the root after its perturbations too.
TEST(FeasibilityPump, CycleEndsThePumpWithoutSolution) {
  auto model = line_model(0.2, 2.3, 2.3);
  for (Place place : {Place::Root, Place::Child, Place::None}) {
    SCOPED_TRACE(static_cast<int>(place));
    const PumpRun run = run_pump(model->ctx, place, {2.2, 0.0});
    EXPECT_TRUE(run.tag.empty());
    EXPECT_EQ(run.calls, 1);
    EXPECT_EQ(run.successes, 0);
    EXPECT_EQ(iterations(run), "3}");
    EXPECT_NE(run.extra.find("\"SOLUTION_VALUE\": \"inf\""), std::string::npos) << run.extra;
  }
}

TEST(FeasibilityPump, RunsRepeatAcrossThreadCounts) {
  auto model = line_model(0.5, 2.6, 1e30);
  const PumpRun first = run_pump(model->ctx, Place::Root, {2.2, 0.0}, 1);
  for (int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    const PumpRun again = run_pump(model->ctx, Place::Root, {2.2, 0.0}, threads);
    EXPECT_EQ(again.x, first.x);
    EXPECT_EQ(again.extra, first.extra);
  }
}


// On a linear model the distance child must still be solved for the
// distance: min |x - 2| over x + y >= 2.6, y <= 0.5 is 0.1 at x = 2.1, not
// what a presolve that reads the model's own objective x + y leaves.
TEST(FeasibilityPump, DistanceChildOfALinearModel) {
  auto model = line_model(0.5, 2.6, 1e30);
  TaskFixture t(model->ctx, {2.2, 0.0});
  EvalWrapperType record{};
  const std::vector<double> rounded{2, 0};
  ulmora::UcPtr child = t.task->build_continuous_context(*t.data, rounded, record);
  ASSERT_EQ(UM_solve(child.get()), 0);
  EXPECT_PRED_FORMAT4(isNear, child->obj, 0.1, 1e-6, 1e-6);
  EXPECT_PRED_FORMAT4(isNear, child->x[0], 2.1, 1e-6, 1e-6);
  EXPECT_PRED_FORMAT4(isNear, child->x[1], 0.5, 1e-6, 1e-6);
}

namespace {

// Adds x <= 2 to a child whose point violates it.
int cap_x_at_two(UM_context* child, const double* x, const double*, void* calls) {
  ++*static_cast<int*>(calls);
  if (x[0] <= 2.0 + 1e-9) return 0;
  int row = -1;
  UM_add_con(child, &row);
  UM_add_con_linear_term(child, row, 0, 1.0);
  UM_set_con_upbnd(child, row, 2.0);
  return 0;
}

}  // namespace

// The lazy row x <= 2 cuts off the first fixed point (3, sqrt(3.5)): the
// fixed child is built again with the row, turns infeasible, and the
// distance child (which carries the row too) leads to x = 2, where the
// disc's optimum (2, sqrt(8.5)) is found.
TEST(FeasibilityPump, LazyRowsReachEverySubProblem) {
  auto model = disc_model();
  int calls = 0;
  ASSERT_EQ(UM_set_mip_lazyconstraints_callback(model->ctx, cap_x_at_two, &calls), 0);
  const PumpRun run = run_pump(model->ctx, Place::Root, {2.5, 2.5});
  EXPECT_EQ(run.tag, "FP");
  ASSERT_EQ(run.x.size(), 2u);
  EXPECT_EQ(run.x[0], 2.0);
  EXPECT_PRED_FORMAT4(isNear, run.objective, -2.0 - std::sqrt(8.5), 1e-6, 1e-6);
  EXPECT_GE(calls, 2);
  EXPECT_EQ(run.lazy_rows, 1);
}

namespace {

void pump_alone(UM_context* ctx) { UM_set_int_param_by_name(ctx, "mip_heuristic_feaspump", 1); }

std::vector<heuristic_run::Observed> tagged(const heuristic_run::Run& run, const std::string& tag) {
  std::vector<heuristic_run::Observed> out;
  for (const auto& s : run.solutions) {
    if (s.tag == tag) out.push_back(s);
  }
  return out;
}

}  // namespace

// The pump alone in whole searches: every optimum stays, every solution of
// the search passes the fixture's own check and none beats the optimum, and
// a second run pumps through the same points.
TEST(FeasibilityPumpSearch, FixturesKeepTheirOptimaAndRepeat) {
  for (const models::MipFixture& f : heuristic_run::solvable_fixtures()) {
    for (int threads : {1, 4}) {
      SCOPED_TRACE(std::string(f.name) + ", threads " + std::to_string(threads));
      const heuristic_run::Run first = heuristic_run::solve(f, threads, pump_alone);
      heuristic_run::expect_optimum_and_sound_solutions(f, first, heuristic_run::maximises(f));
      EXPECT_GE(heuristic_run::heuristic_line(first.out, "Feasibility pump").calls, 0) << first.out;
      const heuristic_run::Run second = heuristic_run::solve(f, threads, pump_alone);
      EXPECT_EQ(second.x, first.x);
      EXPECT_EQ(second.nodes, first.nodes);
      // With four workers a pump still running when the search ends stops
      // wherever it is; what it hands in then never counts.
      if (threads == 1) {
        const auto a = tagged(first, "FP");
        const auto b = tagged(second, "FP");
        ASSERT_EQ(a.size(), b.size());
        for (size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a[i].x, b[i].x);
      }
      const heuristic_run::Line la = heuristic_run::heuristic_line(first.out, "Feasibility pump");
      const heuristic_run::Line lb = heuristic_run::heuristic_line(second.out, "Feasibility pump");
      EXPECT_EQ(la.calls, lb.calls);
      EXPECT_EQ(la.successes, lb.successes);
    }
  }
}

// (e): the root point is near (2.5, 2.5); its rounding fixes x at 3 (or 2),
// where the fixed solve is feasible at once.
TEST(FeasibilityPumpSearch, DiscFixtureFindsItsPointAtTheRoot) {
  models::MipFixture disc;
  for (const models::MipFixture& f : models::mip_fixtures()) {
    if (std::string(f.name).rfind("e:", 0) == 0) disc = f;
  }
  ASSERT_TRUE(disc.build);
  const heuristic_run::Run run = heuristic_run::solve(disc, 1, pump_alone);
  const heuristic_run::Line line = heuristic_run::heuristic_line(run.out, "Feasibility pump");
  EXPECT_GE(line.calls, 1) << run.out;
  EXPECT_GE(line.successes, 1) << run.out;
  const auto pumped = tagged(run, "FP");
  ASSERT_FALSE(pumped.empty());
  const double first = pumped.front().objective;
  EXPECT_TRUE(near(first, -3.0 - std::sqrt(3.5), 1e-6, 1e-6) || near(first, disc.optimum, 1e-6, 1e-6)) << first;
  EXPECT_NEAR(run.objective, disc.optimum, 1e-6);
  EXPECT_TRUE(mip_test::answer_is_optimal(disc, run));

  const heuristic_run::Run off = heuristic_run::solve(disc, 1);
  EXPECT_EQ(heuristic_run::heuristic_line(off.out, "Feasibility pump").calls, -1) << off.out;
  EXPECT_EQ(heuristic_run::count_tag(off, "FP"), 0);
}

TEST(FeasibilityPumpSearch, KnapsackCallsThePump) {
  const models::MipFixture f = heuristic_run::knapsack20();
  const heuristic_run::Run run = heuristic_run::solve(f, 1, pump_alone);
  heuristic_run::expect_optimum_and_sound_solutions(f, run, true);
  EXPECT_GE(heuristic_run::heuristic_line(run.out, "Feasibility pump").calls, 1) << run.out;
}
