// The parallel search's solve entry through UM_solve with mip_method 1,
// driven by scripted initial tasks: return codes and EXIT lines, failures
// that end cleanly, the thread count, the report and the JSON record.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <cjson/cJSON.h>

#include "core/fatal.h"
#include "core/thread_controls.h"
#include "mip_driver_support.h"
#include "mip/ulmora_task.h"
#include "mip_models.h"
#include "support/tolerance.h"

using mip_driver::has;
using mip_driver::ScriptedStart;
using mip_driver::ScriptTask;
using mip_driver::TimeStampData;

namespace {

// Hands back the library's return code. Most option lambdas below drop it, while the test bodies
// compare it with 0.
int set_int(UM_context* ctx, const char* name, int value) { return UM_set_int_param_by_name(ctx, name, value); }

// The MIQP with the tree search on one thread.
struct MiqpSolve {
  ModelFixture model;
  // Uses EXPECT rather than ASSERT, because ASSERT returns from the enclosing function with a
  // value and does not compile in a constructor. Options a test sets later override the ones
  // chosen here.
  MiqpSolve() {
    mip_models::build_miqp(model);
    EXPECT_EQ(set_int(model, "mip_method", 1), 0);
    EXPECT_EQ(set_int(model, "mip_numthreads", 1), 0);
  }
};

// A file that cannot be opened gives an empty string, not an error; the caller notices when
// cJSON_Parse then returns null.
std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

// Runs a scripted search per case on a fresh model and compares the solve's code, part of its
// output and, where one is expected, the incumbent. The scripts steer the outcome with three
// things: the root's bound, the numbers of processed and open nodes, and a point given as
// incumbent.
TEST(MipDriver, ReturnCodesFromWhatTheTasksReport) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    std::function<void(UM_context*)> options;
    mip_driver::Script script;
    int code;
    // Looked up as a substring, so a case may give just the start of a line, as "EXIT: Optimal
    // solution found" does.
    const char* exit;
    std::vector<double> incumbent;  // empty: none
  };
  // Objective (2.0 - 2.6)^2 + (1.3 - 1.3)^2 = 0.36, the very bound that the "gap closed" case
  // gives its root.
  const std::vector<double> optimum = {2.0, 1.3};
  const std::vector<double> other = {3.0, 0.5};  // objective 0.8
  const std::vector<Case> cases = {
      {"bound +inf without incumbent: infeasible", nullptr, [inf](ScriptTask& t) { t.root(inf); }, -200,
       "EXIT: Problem appears to be infeasible.\n", {}},
      {"node limit without incumbent", [](UM_context* c) { set_int(c, "mip_maxnodes", 1); },
       [](ScriptTask& t) { t.root(0.0, 1, 2); }, -416, "EXIT: Node limit reached. No integer feasible point found.\n",
       {}},
      {"node limit with incumbent", [](UM_context* c) { set_int(c, "mip_maxnodes", 1); },
       [other](ScriptTask& t) {
         // One processed node meets the limit of 1, and the two nodes still open keep the search
         // from counting as exhausted.
         t.root(0.0, 1, 2);
         t.incumbent(other);
       },
       -406, "EXIT: Node limit reached. Integer feasible point found.\n", other},
      {"first integer point", [](UM_context* c) { set_int(c, "mip_terminate", 1); },
       [other](ScriptTask& t) {
         // With two nodes open and a bound of 0.0 below the point's 0.8, neither exhaustion nor a
         // closed gap can end this search; the first incumbent must.
         t.root(0.0, 1, 2);
         t.incumbent(other);
       },
       -404, "EXIT: Terminating at first integer feasible point.\n", other},
      {"node callback stops the search",
       [](UM_context* c) {
         // The callback's negative return value is expected to come back unchanged as the result
         // of UM_solve.
         UM_set_mip_node_callback(c, [](UM_context*, const double*, const double*, void*) { return -504; }, nullptr);
       },
       [](ScriptTask& t) { t.root(0.0, 1, 2); }, -504, "EXIT: Termination by user.\n", {}},
      {"out of memory reported by a task", nullptr,
       [](ScriptTask& t) { t.report([](TimeStampData& d) { d.out_of_memory = true; }); }, -503,
       "EXIT: Not enough memory available to solve problem.\n", {}},
      {"incumbent, nodes exhausted with a gap, convex 0", [](UM_context* c) { set_int(c, "convex", 0); },
       [other](ScriptTask& t) {
         // No open nodes are left, yet the bound 0.0 stays below the incumbent's 0.8. With convex
         // 0 this unproved gap ends in -403.
         t.root(0.0);
         t.incumbent(other);
       },
       -403, "EXIT: All nodes have been explored. Integer feasible point found.\n", other},
      {"incumbent, nodes exhausted with a gap, convex 1", [](UM_context* c) { set_int(c, "convex", 1); },
       [other](ScriptTask& t) {
         // The same report as in the case before; the option convex 1 alone turns the result from
         // -403 into -1.
         t.root(0.0);
         t.incumbent(other);
       },
       -1, "EXIT: Termination code -1.\n      Ulmora could not solve the problem.\n", other},
      {"gap closed", nullptr,
       [optimum](ScriptTask& t) {
         t.root(0.36);
         t.incumbent(optimum);
       },
       0, "EXIT: Optimal solution found", optimum},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The task keeps a reference to the function stored in this object, and the context keeps a
    // pointer to the object itself, so it has to live until UM_solve returns.
    ScriptedStart script(c.script);
    MiqpSolve s;
    script.use(s.model);
    // Applied after the MiqpSolve constructor, so a case's options win over the defaults set
    // there.
    if (c.options) c.options(s.model);
    EXPECT_EQ(UM_solve(s.model), c.code);
    EXPECT_TRUE(has(s.model.out.text, c.exit)) << s.model.out.text;
    double x[2] = {-1.0, -1.0};
    if (!c.incumbent.empty()) {
      ASSERT_EQ(UM_get_mip_incumbent_x(s.model, x), 0);
      EXPECT_TRUE(near(x[0], c.incumbent[0]) && near(x[1], c.incumbent[1]));
      double obj = 0.0;
      ASSERT_EQ(UM_get_obj_value(s.model, &obj), 0);
      // The objective is worked out again by hand from the expected point: for (3.0, 0.5) it is
      // 0.4^2 + 0.8^2 = 0.16 + 0.64 = 0.8. This checks that the solve left the incumbent's value,
      // not the bound, as the objective.
      const double expected = (c.incumbent[0] - 2.6) * (c.incumbent[0] - 2.6) + (c.incumbent[1] - 1.3) * (c.incumbent[1] - 1.3);
      EXPECT_TRUE(near(obj, expected, 1e-12, 1e-12));
    }
  }
}

namespace {

void solved_to_optimum(ScriptTask& t) {
  t.root(0.36);
  t.incumbent({2.0, 1.3});
}

std::string write_temp(const std::string& name, const std::string& text) {
  const std::string path = ::testing::TempDir() + name;
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before its path is handed to a solve.
  std::ofstream(path) << text;
  return path;
}

}  // namespace

// Each case fails or interrupts one solve, then checks that the context still answers a query, and
// finally solves again on it with a script that would succeed. The second solve need not succeed:
// after the -503 and -505 cases it is refused with -515, whereas after an exception reported as
// -600 or a SIGINT it returns 0.
TEST(MipDriver, FailuresEndCleanlyAndLeaveTheContextUsable) {
  struct Case {
    const char* name;
    std::function<void(UM_context*)> options;
    mip_driver::Script script;
    int code;
    std::vector<const char*> lines;  // in the output, in any order
    int next_code;                   // of the next UM_solve on the same context
  };
  const std::string ref_dir = ::testing::TempDir();
  // Names the reference file by a relative path, so it is looked for in the working directory and
  // not beside this options file.
  const std::string missing_options = write_temp("missing_ref.json", "{\"MIP\": {\"SolutionPathMiplib\": \"ref.sol\"}}");
  const std::string bad_ref = write_temp("bad_ref.sol", "a b c\nx1 2\nx2 oops\n");
  const std::string bad_options =
      write_temp("bad_ref.json", "{\"MIP\": {\"SolutionPathUlmora\": \"" + bad_ref + "\"}}");
  // A ref.sol left in the working directory would make the open succeed and the case fail. The
  // result is ignored because the file is normally absent.
  std::remove("ref.sol");
  // Directories where the debug files would go: no file of that name can be
  // opened for writing, whoever runs the test.
  const std::string blocked_dir = ::testing::TempDir() + "ulmora_blocked_outdir/";
  // The empty name comes first because it creates the parent directory that the other two need.
  // Directories left by an earlier run make mkdir fail harmlessly, so its result is not checked.
  for (const char* sub : {"", "udbg_mip.log", "udbg_mip_gantt_tasks.csv"}) {
    ::mkdir((blocked_dir + sub).c_str(), 0755);
  }
  const std::vector<Case> cases = {
      {"a task throws std::runtime_error",
       nullptr,
       [](ScriptTask&) { throw std::runtime_error("scripted failure"); },
       -600,
       {"ERROR: The tree search failed: scripted failure\n",
        "EXIT: Internal Error.  Please notify support@ulmora.example.\n"},
       0},
      {"a task raises the fatal out-of-memory failure",
       nullptr,
       [](ScriptTask& t) { throwAllocError(t.user()); },
       -503,
       {"ERROR: Not enough memory.\n", "EXIT: Not enough memory available to solve problem.\n"},
       -515},
      {"a task runs out of memory",
       nullptr,
       [](ScriptTask&) { throw std::bad_alloc(); },
       -503,
       {"ERROR: Not enough memory.\n", "EXIT: Not enough memory available to solve problem.\n"},
       -515},
      {"debug files that cannot be written",
       [blocked_dir](UM_context* c) {
         set_int(c, "mip_debug", 1);
         UM_set_char_param_by_name(c, "outdir", blocked_dir.c_str());
       },
       solved_to_optimum,
       -505,
       {"*** Could not open 'udbg_mip.log' for output.\n", "udbg_mip_gantt_tasks.csv\".\n",
        "EXIT: Fatal Error, ULM_RC = -505.  Please check the User Manual.\n"},
       -515},
      {"missing reference file",
       [missing_options](UM_context* c) { UM_set_char_param_by_name(c, "debugoptionsname", missing_options.c_str()); },
       solved_to_optimum,
       -505,
       {"Unable to open file \"ref.sol\".\n"},
       -515},
      {"malformed reference file",
       [bad_options](UM_context* c) { UM_set_char_param_by_name(c, "debugoptionsname", bad_options.c_str()); },
       solved_to_optimum,
       -600,
       {"line 3: unreadable value \"oops\" of variable 1"},
       -600},
      {"SIGINT raised from a task",
       nullptr,
       [](ScriptTask& t) {
         // Two open nodes and no incumbent leave the search unfinished, so the expected -504 has
         // to come from the signal.
         t.root(0.0, 1, 2);
         // The handler runs on this thread before raise returns. Under the default action SIGINT
         // would kill the test process, so the case depends on the solve having its own handler
         // installed while tasks run.
         std::raise(SIGINT);
       },
       -504,
       {"EXIT: Termination by user.\n"},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MiqpSolve s;
    if (c.options) c.options(s.model);
    ScriptedStart script(c.script);
    script.use(s.model);
    EXPECT_EQ(UM_solve(s.model), c.code);
    for (const char* line : c.lines) EXPECT_TRUE(has(s.model.out.text, line)) << line << "\n" << s.model.out.text;
    int n = 0;
    EXPECT_EQ(UM_get_number_vars(s.model, &n), 0);
    EXPECT_EQ(n, 2);
    // Replaces the failing script on the context but leaves the case's options in place. That is
    // why the malformed reference file gives -600 a second time: its name is still set.
    ScriptedStart next(solved_to_optimum);
    next.use(s.model);
    EXPECT_EQ(UM_solve(s.model), c.next_code);
  }
}

// Checks the thread count through the line the search prints. A positive mip_numthreads is used as
// given; with 0 the count follows the processors, 4 giving 4 threads, while multistart on 16 gives
// 8.
TEST(MipDriver, ThreadCountOfTheSearch) {
  struct Case {
    const char* name;
    int mip_numthreads, ms_enable, processors;
    const char* line;
  };
  const Case cases[] = {
      {"mip_numthreads 3", 3, 0, 0, "Ulmora using Branch and Bound method with 3 threads.\n"},
      {"one thread", 1, 0, 0, "Ulmora using Branch and Bound method with 1 thread.\n"},
      {"multistart on 16 processors: 8 multistart threads", 0, 1, 16,
       "Ulmora using Branch and Bound method with 8 threads.\n"},
      {"automatic on 4 processors", 0, 0, 4, "Ulmora using Branch and Bound method with 4 threads.\n"},
  };
  ScriptedStart script(solved_to_optimum);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MiqpSolve s;
    script.use(s.model);
    // Replaces the machine's real processor count, so the automatic cases give the same answer
    // wherever the test runs.
    ulm_test_set_processor_count(s.model, c.processors);
    // Needed in the automatic cases too, since MiqpSolve has already set one thread.
    EXPECT_EQ(set_int(s.model, "mip_numthreads", c.mip_numthreads), 0);
    EXPECT_EQ(set_int(s.model, "ms_enable", c.ms_enable), 0);
    EXPECT_EQ(UM_solve(s.model), 0);
    EXPECT_TRUE(has(s.model.out.text, c.line)) << s.model.out.text;
  }
}

// Feeds known numbers into the stamp data and looks for them in both the printed statistics and
// the JSON record, so a swapped or dropped field shows up as a wrong number.
TEST(MipDriver, ReportAndNlpbbRecord) {
  ScriptedStart script([](ScriptTask& t) {
    solved_to_optimum(t);
    t.report([](TimeStampData& d) {
      // Expected as HighestNodeDepth 3 in the record, although the root's own report carries depth
      // 0.
      d.maximum_statistic = 3;
      d.root_cut_rounds = 2;
      // Filled by position, so the order of the struct's fields matters. The record shows 4, 3, 2,
      // 1 for the root and 6, 5, 4 for the tree; the third and eighth entries do not appear in it.
      // The short printed table shows the tree's 6 / 5, not the root's 4 / 3 or the sums.
      d.cut_infos[ulmora::Probing] = {4, 3, 0, 2, 1, 6, 5, 0, 4, 0.0};
      d.cut_infos[ulmora::Gomory].tree_added = 9;  // switched off: not reported
    });
  });
  MiqpSolve s;
  script.use(s.model);
  const std::string json = ::testing::TempDir() + "ulmora_nlpbb.json";
  // Removes the record of an earlier run, which could otherwise be read in place of one this solve
  // failed to write.
  std::remove(json.c_str());
  ASSERT_EQ(set_int(s.model, "out_jsoninfo", 1), 0);
  ASSERT_EQ(UM_set_char_param_by_name(s.model, "out_jsonname", json.c_str()), 0);
  // With these families off and probing on, the record's "Cuts" object must hold exactly one
  // entry.
  for (const char* cuts : {"mip_knapsack", "mip_clique", "mip_mir", "mip_zerohalf", "mip_gomory", "mip_liftproject",
                           "mip_cut_flowcover"}) {
    ASSERT_EQ(set_int(s.model, cuts, 0), 0) << cuts;
  }
  ASSERT_EQ(set_int(s.model, "mip_cut_probing", 2), 0);
  ASSERT_EQ(set_int(s.model, "mip_restart", 0), 0);
  ASSERT_EQ(UM_solve(s.model), 0);

  const std::string& out = s.model.out.text;
  for (const char* line : {"\nFinal Statistics for MIP\n------------------------\n",
                           "Final bound value                   =  3.60000000000000e-01\n",
                           "# of root cutting plane rounds      =  2\n", "# of nodes processed                =  1 (",
                           "Cuts statistics (gen / add)\n---------------------------\n",
                           "Probing cuts                        =  6 / 5\n",
                           "Heuristics statistics (calls / successes / time)\n"}) {
    EXPECT_TRUE(has(out, line)) << line << "\n" << out;
  }
  // Gomory was given tree_added 9 by the script, so its absence shows that the option, not the
  // counts, decides what is printed.
  EXPECT_FALSE(has(out, "Gomory cuts"));

  cJSON* root = cJSON_Parse(read_file(json).c_str());
  ASSERT_NE(root, nullptr);
  const cJSON* nlpbb = cJSON_GetObjectItemCaseSensitive(root, "NLPBB");
  ASSERT_NE(nlpbb, nullptr);
  EXPECT_EQ(cJSON_GetObjectItemCaseSensitive(nlpbb, "Status")->valuedouble, 0.0);
  EXPECT_EQ(cJSON_GetObjectItemCaseSensitive(nlpbb, "NumberOfNodes")->valuedouble, 1.0);
  EXPECT_EQ(cJSON_GetObjectItemCaseSensitive(nlpbb, "HighestNodeDepth")->valuedouble, 3.0);
  // The scripted root is reported at restart stage 1, yet this must read 0: the search's first
  // tree is not counted as a restart.
  EXPECT_EQ(cJSON_GetObjectItemCaseSensitive(nlpbb, "NumberOfRestarts")->valuedouble, 0.0);
  const cJSON* cuts = cJSON_GetObjectItemCaseSensitive(nlpbb, "Cuts");
  ASSERT_NE(cuts, nullptr);
  EXPECT_EQ(cJSON_GetArraySize(cuts), 1);
  const cJSON* probing = cJSON_GetObjectItemCaseSensitive(cuts, "Probing");
  ASSERT_NE(probing, nullptr);
  const char* keys[] = {"RootGenerated", "RootAdded", "RootActive", "RootActiveEnd",
                        "TreeGenerated", "TreeAdded", "TreeActive"};
  const double values[] = {4, 3, 2, 1, 6, 5, 4};
  // Must hold before the loop below, which indexes two arrays of seven entries by position. cJSON
  // keeps members in file order, so the loop checks the order of the keys as well as their values.
  ASSERT_EQ(cJSON_GetArraySize(probing), 7);
  int k = 0;
  for (const cJSON* item = probing->child; item != nullptr; item = item->next, ++k) {
    EXPECT_STREQ(item->string, keys[k]);
    EXPECT_EQ(item->valuedouble, values[k]);
  }
  // The series of the search starts at 1.
  EXPECT_NE(cJSON_GetObjectItemCaseSensitive(root, "Bound1"), nullptr);
  EXPECT_NE(cJSON_GetObjectItemCaseSensitive(root, "Solution1"), nullptr);
  EXPECT_EQ(cJSON_GetObjectItemCaseSensitive(root, "Solution0"), nullptr);
  cJSON_Delete(root);
}

// The script reports cuts but no relaxation solves, so the averages in the long table have a zero
// divisor. They must print as 0.000000, where a plain floating-point division of 5 by 0 would
// print inf and 0 by 0 nan.
TEST(MipDriver, LongCutTableShowsZeroAveragesWithoutRelaxationSolves) {
  ScriptedStart script([](ScriptTask& t) {
    solved_to_optimum(t);
    t.report([](TimeStampData& d) { d.cut_infos[ulmora::Probing] = {4, 3, 5, 2, 1, 6, 5, 7, 4, 0.0}; });
  });
  MiqpSolve s;
  script.use(s.model);
  ASSERT_EQ(set_int(s.model, "outlev", 4), 0);
  ASSERT_EQ(set_int(s.model, "mip_cut_probing", 1), 0);
  ASSERT_EQ(UM_solve(s.model), 0);
  const std::string& out = s.model.out.text;
  EXPECT_TRUE(has(out, "Cuts statistics   - root: gen / add / in / act / end\n")) << out;
  EXPECT_TRUE(has(out, "Probing cuts                        =  4 / 3 / 0.000000 / 0.000000 / 1\n"
                       "                                       6 / 5 / 0.000000 / 0.000000\n"))
      << out;
  EXPECT_FALSE(has(out, "inf")) << out;
  EXPECT_FALSE(has(out, "nan")) << out;
}

// The node callback runs inside UM_solve and calls a setter on the context it is given. The setter
// must return -515 at once, since waiting for the running solve to end would block that same solve
// forever.
TEST(MipDriver, LockingCallFromTheNodeCallbackIsRefusedNotDeadlocked) {
  ScriptedStart script(solved_to_optimum);
  MiqpSolve s;
  script.use(s.model);
  // Static because the callback is a plain function pointer, so its lambda cannot capture a local
  // variable.
  static int refused = 0;
  // A static keeps its value when the test is repeated in one process; without the reset an old
  // -515 could hide a callback that did not run.
  refused = 0;
  ASSERT_EQ(UM_set_mip_node_callback(
                s.model,
                [](UM_context* ctx, const double*, const double*, void*) {
                  refused = UM_set_int_param_by_name(ctx, "mip_maxnodes", 5);
                  // Returning 0 lets the search go on, so the refused call must not disturb the
                  // solve, which still ends with 0.
                  return 0;
                },
                nullptr),
            0);
  EXPECT_EQ(UM_solve(s.model), 0);
  EXPECT_EQ(refused, -515);
}

namespace {

// A task of restart stage 1 of root 0 that closes the search at the optimum.
class GatedTask : public ulmora::UlmoraTask {
 public:
  explicit GatedTask(ulmora::MachineGlobalData& data) : UlmoraTask(data) {}
  int64_t get_targeted_time_stamp() const override { return 1; }
  // Reports the optimum and takes back the open node that the test's script announced, leaving the
  // search with nothing open and its bound equal to the incumbent's 0.36.
  void run() override {
    auto& global = get_global_data();
    auto root = std::static_pointer_cast<ulmora::NodeNLPBB>(global.create_root(0, 1));
    root->bound = 0.36;
    const double x[2] = {2.0, 1.3};
    auto s = std::make_shared<ulmora::Solution>(global, x, "GATED");
    machine.update_next_targeted_time_stamp_data(*this, [s](treesearch::AbstractTimeStampData& d) {
      auto& t = static_cast<TimeStampData&>(d);
      t.solution_pool->add(s);
      // The next stamp's record holds changes that the merge adds to the current totals, so it may
      // still be empty here. An entry made here starts with zero counts, and stage -1 is replaced
      // two lines below.
      if (t.branch_and_bound_infos.empty()) t.branch_and_bound_infos.push_back({0, 0, 0, -1});
      // A change of -1, not a new total: the script's 1 open node plus -1 gives 0. Subtracting
      // also keeps whatever another task has already reported for this stamp.
      t.branch_and_bound_infos[0].open_nodes -= 1;
      t.branch_and_bound_infos[0].restart_stage = 1;
    });
  }
};

}  // namespace

TEST(MipDriver, TaskHeldBackForARestartThatCannotComeStillRuns) {
  // Root 0 reports an open node at stage 0 that no task will ever process;
  // the stage-1 task waits for it until nothing else can move.
  ScriptedStart script([](ScriptTask& t) {
    // The four values are processed nodes, open nodes, depth and restart stage: an open node at
    // stage 0 shuts the queue's gate for tasks of stage 1.
    t.report([](TimeStampData& d) { d.branch_and_bound_infos.push_back({0, 1, 0, 0}); });
    auto gated = std::make_unique<GatedTask>(t.global);
    // These two ids are what the gate compares: root 0 is still at stage 0 with a node open, so a
    // task marked restart 1 is held back.
    gated->get_task_info().root_id = 0;
    gated->get_task_info().restart_id = 1;
    t.add_task(std::move(gated));
  });
  // Being stalled has to be recognised both by a lone thread and when several threads are idle
  // together.
  for (int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    MiqpSolve s;
    script.use(s.model);
    ASSERT_EQ(set_int(s.model, "mip_numthreads", threads), 0);
    EXPECT_EQ(UM_solve(s.model), 0) << s.model.out.text;
    double x[2] = {0.0, 0.0};
    ASSERT_EQ(UM_get_mip_incumbent_x(s.model, x), 0);
    // Exact comparison is fine here, because the point is handed over by the task and not computed
    // by a solver.
    EXPECT_EQ(x[0], 2.0);
    EXPECT_EQ(x[1], 1.3);
  }
}
