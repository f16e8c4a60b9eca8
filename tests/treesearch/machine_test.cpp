// The deterministic task machine on toy task graphs.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/fatal.h"
#include "toy_tasks.h"

using toy::ToyMachine;
using toy::ToyTask;

namespace {

// Runs small graphs of tasks through the task machine and checks the schedule it records, the
// statistics it carries from stamp to stamp, and how a run ends on failure, SIGINT or a stuck task
// manager. The repeatability tests build one 14-node graph, run it, read the semicolon-separated
// chart files back into a GanttRun and compare the columns that must not depend on timing. Later
// tests query the machine object directly. Root tasks are added before run(), and each test builds
// its own machines; the SIGINT test also changes the process-wide signal handler and puts it back
// at its end.
std::vector<std::vector<std::string>> read_rows(const std::string& file, std::string* header) {
  std::ifstream in(file);
  std::vector<std::vector<std::string>> rows;
  std::string line;
  // The header is taken off first so that it is not counted as a row. If the file did not open,
  // this read and the loop below fail at once, so the caller gets no rows and an untouched header.
  std::getline(in, *header);
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::stringstream stream(line);
    std::string field;
    while (std::getline(stream, field, ';')) fields.push_back(field);
    // getline gives no field after a final separator: "a;b;" yields only a and b. This adds the
    // empty third field, so an empty last column keeps its position.
    if (!line.empty() && line.back() == ';') fields.push_back("");
    rows.push_back(fields);
  }
  return rows;
}

void pause_for(int64_t id, int pattern) {
  // Maps ids 0 to 4 to slots 0, 2, 4, 1, 3 under pattern 0 and to the mirror image 4, 2, 0, 3, 1
  // otherwise. Tasks that sleep longest under one pattern sleep least under the other, so
  // concurrent tasks tend to finish in a different order, with sleeps from 0 to 1200 microseconds.
  const int64_t slot = pattern == 0 ? (id * 37) % 5 : 4 - (id * 37) % 5;
  std::this_thread::sleep_for(std::chrono::microseconds(300 * slot));
}

// Two roots: one spreads children (one of which moves its target ahead) and
// grandchildren, the other makes a two-predecessor join.
void add_toy_graph(ToyMachine& machine, int pattern) {
  machine.add_task(nullptr, std::make_unique<ToyTask>(machine, 1, [pattern](ToyTask& root) {
    root.report(3);
    for (int i = 0; i < 3; ++i) {
      // The middle child asks for an offset of 2 and later adds 1, so on several threads it ends
      // three stamps after its start. Its siblings ask for 1.
      root.spawn(i == 1 ? 2 : 1, [pattern, i](ToyTask& child) {
        pause_for(child.get_node()->id, pattern);
        child.report(i + 5);
        if (i == 1) {
          child.get_machine().change_targeted_time_stamp(child, 1);
        }
        for (int g = 0; g < 2; ++g) {
          child.spawn(1, [pattern](ToyTask& grandchild) {
            pause_for(grandchild.get_node()->id, pattern);
            // The two grandchildren of a child have keys 20 and 21, so they report the values 0
            // and 1.
            grandchild.report(static_cast<int>(grandchild.key() % 4));
          });
        }
      });
    }
  }));
  machine.add_task(nullptr, std::make_unique<ToyTask>(machine, 1, [pattern](ToyTask& root) {
    root.report(7);
    auto a = std::make_unique<ToyTask>(root.get_machine(), 1, [pattern](ToyTask& t) {
      pause_for(t.get_node()->id, pattern);
      t.report(2);
    });
    // With an offset of 3 against 1, b is the later of the two predecessors and decides when the
    // join can start.
    auto b = std::make_unique<ToyTask>(root.get_machine(), 3, [](ToyTask& t) { t.report(9); });
    auto join = std::make_unique<ToyTask>(root.get_machine(), 1, [](ToyTask& t) { t.report(1); });
    // Predecessors are linked while a and b still own their tasks. After the moves below both
    // pointers are null, and dereferencing them would be undefined.
    join->add_predecessor(*a);
    join->add_predecessor(*b);
    root.add_task(std::move(a));
    root.add_task(std::move(b));
    root.add_task(std::move(join));
  }));
}

// What one run leaves behind, held by value so that it outlives the machine. The rows come from
// the chart file, the stamps from the machine's own records.
struct GanttRun {
  std::vector<std::vector<std::string>> rows;
  std::string tasks_header, changes_header;
  std::vector<toy::StampRecord> stamps;
};

// Both runs of a comparison need different names, since the name becomes part of the path of the
// chart files. The quota of 2 tasks per stamp is smaller than the graph is wide, so the order in
// which tasks are drawn shows in the schedule.
GanttRun run_toy_graph(int64_t threads, int pattern, const std::string& name) {
  const std::string prefix = ::testing::TempDir() + "ulmora_gantt_" + name;
  ToyMachine machine(toy::parameters(threads, 2, prefix));
  add_toy_graph(machine, pattern);
  machine.run();
  EXPECT_EQ(machine.get_failure_code(), 0);
  // 14 is 2 roots, 3 children, 6 grandchildren, and the two predecessors with their join.
  EXPECT_EQ(machine.get_number_of_finished_tasks(), 14);
  GanttRun result;
  result.rows = read_rows(prefix + "_tasks.csv", &result.tasks_header);
  read_rows(prefix + "_time_stamp_changes.csv", &result.changes_header);
  result.stamps = machine.stamps;
  return result;
}

// Everything but START, END and THREAD.
std::vector<std::vector<std::string>> schedule_columns(const GanttRun& run) {
  std::vector<std::vector<std::string>> out;
  for (const auto& row : run.rows) {
    // The positions follow the header: 2, 3 and 4 are the two clock times and the thread, which
    // may differ between equal schedules. at() throws on a row that is too short instead of
    // reading past its end.
    out.push_back({row.at(0), row.at(1), row.at(5), row.at(6), row.at(7), row.at(8), row.at(9)});
  }
  return out;
}

// Returns a pointer into run.rows, valid as long as the run lives and its rows stay unchanged, or
// null when no row has that node id. Callers assert on null before reading columns.
const std::vector<std::string>* find_row(const GanttRun& run, const std::string& node_id) {
  for (const auto& row : run.rows) {
    if (row.at(7) == node_id) return &row;
  }
  return nullptr;
}

}  // namespace

TEST(TaskMachine, RunsRepeatForAThreadCount) {
  // The thread count is the same and only the sleep pattern differs, so any difference in the
  // compared columns would come from timing.
  const GanttRun first = run_toy_graph(4, 0, "repeat_a");
  const GanttRun second = run_toy_graph(4, 1, "repeat_b");
  EXPECT_EQ(first.tasks_header,
            "TASK;POSITION;START;END;THREAD;TIME_STAMP;TARGETED_TIME_STAMP;NODE_ID;FATHER_NODE_ID;EXTRA");
  EXPECT_EQ(first.changes_header, "TIME_STAMP;START");
  ASSERT_EQ(first.rows.size(), 14u);
  EXPECT_EQ(schedule_columns(first), schedule_columns(second));
  EXPECT_EQ(first.stamps, second.stamps);
  // Roots have no father; the moved child ends two stamps after its start + 2.
  const auto* root = find_row(first, "0");
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->at(8), "");
  const auto* moved = find_row(first, "0_1");
  ASSERT_NE(moved, nullptr);
  // The 3 is the requested offset of 2 plus the increment of 1 made while the task ran.
  EXPECT_EQ(std::stoll(moved->at(6)), std::stoll(moved->at(5)) + 3);
  EXPECT_EQ(moved->at(8), "0");
  // Every report reached the last stamp: 14 nodes; keys 0, 0, 3 x (10, 11,
  // 12) and three pairs (20, 21).
  ASSERT_FALSE(first.stamps.empty());
  EXPECT_EQ(first.stamps.back().processed, 14);
  // The largest key belongs to a second grandchild: depth 2 times 10, plus child index 1.
  EXPECT_EQ(first.stamps.back().maximum, 21);
  // The two groups at depth 1 give 33 each and the three grandchild pairs 41 each: 66 + 123 = 189.
  // Small integers are exact in a double, so comparing for equality is sound.
  EXPECT_EQ(first.stamps.back().sum, 189.0);
  // Ten distinct (value, key) pairs: the grandchildren's three (0, 20) and
  // three (1, 21) count once each.
  EXPECT_EQ(first.stamps.back().pool_values, (std::vector<int>{0, 1, 1, 2, 3, 5, 6, 7, 7, 9}));
}

TEST(TaskMachine, OneThreadTargetsTheNextStampOnThreadZero) {
  const GanttRun run = run_toy_graph(1, 0, "one_thread");
  ASSERT_EQ(run.rows.size(), 14u);
  for (const auto& row : run.rows) {
    SCOPED_TRACE(row.at(0));
    EXPECT_EQ(row.at(4), "0");
    // This holds for the tasks that ask for offsets of 2 and 3 as well: with one thread the
    // requested offset does not show in the recorded target.
    EXPECT_EQ(std::stoll(row.at(6)), std::stoll(row.at(5)) + 1);
  }
  EXPECT_EQ(schedule_columns(run), schedule_columns(run_toy_graph(1, 1, "one_thread_b")));
}

TEST(TaskMachine, UnopenableGanttPrefixThrowsAfterTheRun) {
  ToyMachine machine(toy::parameters(4, 2, "/nonexistent-ulmora-dir/gantt"));
  add_toy_graph(machine, 0);
  try {
    // The charts are written after the tasks have run, so a bad prefix shows up only as an
    // exception from this call, and the finished count below is still complete.
    machine.run();
    FAIL() << "run() did not throw";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Unable to open file \"/nonexistent-ulmora-dir/gantt_tasks.csv\".");
  }
  EXPECT_EQ(machine.get_number_of_finished_tasks(), 14);
}

TEST(TaskMachine, EdgeCases) {
  struct Case {
    std::string name;
    std::function<void()> check;
  };
  // The checks are void lambdas, so a failed ASSERT inside one leaves only that lambda, and the
  // loop goes on to the next case.
  const std::vector<Case> cases = {
      {"a target of 0 is refused and takes no id",
       [] {
         ToyMachine machine(toy::parameters(4, 1));
         try {
           machine.add_task(nullptr, std::make_unique<ToyTask>(machine, 0));
           ADD_FAILURE() << "add_task accepted a target of 0";
         } catch (const std::invalid_argument& e) {
           const std::string text = e.what();
           // rfind with start position 0 can match only at the beginning, which makes this a
           // prefix test. The text between this prefix and the ending checked below is left open.
           EXPECT_EQ(text.rfind("A task can only target time stamps greater or equal to its starting time stamp "
                                "+ 1. Added task ",
                                0),
                     0u);
           EXPECT_NE(text.find(" targets its starting time stamp + 0."), std::string::npos);
         }
         auto task = std::make_unique<ToyTask>(machine, 1);
         ToyTask* raw = task.get();
         machine.add_task(nullptr, std::move(task));
         // The first accepted task gets id 0, so the refused one before it used none up. The raw
         // pointer is still valid because the machine owns the task and has not run it.
         EXPECT_EQ(raw->get_node()->id, 0);
       }},
      {"a child of a task targeting s + 3 starts at s + 3 on idle threads",
       [] {
         ToyMachine machine(toy::parameters(4, 4, ::testing::TempDir() + "ulmora_gantt_edge_wait"));
         machine.add_task(nullptr, std::make_unique<ToyTask>(machine, 3, [](ToyTask& t) { t.spawn(1); }));
         // A chain that keeps the clock moving through stamps 1 and 2.
         machine.add_task(nullptr, std::make_unique<ToyTask>(machine, 1, [](ToyTask& t) {
           // This chain starts at stamps 0, 1, 2 and 3, while the other root starts at 0 and
           // targets 3. Its child 0_0 must therefore wait for stamp 3 although threads and quota
           // are free. Together the two roots make the six rows checked below.
           t.spawn(1, [](ToyTask& c) { c.spawn(1, [](ToyTask& g) { g.spawn(1); }); });
         }));
         machine.run();
         const auto& rows = machine.get_gantt_tasks();
         ASSERT_EQ(rows.size(), 6u);
         for (const auto& row : rows) {
           if (row.node_id == "0_0") {
             EXPECT_EQ(row.time_stamp, 3);
           }
           if (row.node_id == "1_0_0") {
             EXPECT_EQ(row.time_stamp, 2);
           }
         }
       }},
      {"a join starts at the later predecessor's target",
       [] {
         ToyMachine machine(toy::parameters(4, 10, ::testing::TempDir() + "ulmora_gantt_edge_join"));
         machine.add_task(nullptr, std::make_unique<ToyTask>(machine, 1, [](ToyTask& root) {
           auto a = std::make_unique<ToyTask>(root.get_machine(), 1);
           auto b = std::make_unique<ToyTask>(root.get_machine(), 3);
           auto join = std::make_unique<ToyTask>(root.get_machine(), 1);
           join->add_predecessor(*a);
           join->add_predecessor(*b);
           // b is added before a, so b becomes 0_0, a becomes 0_1 and the join 0_2. The later
           // predecessor is thus not the one added last.
           root.add_task(std::move(b));
           root.add_task(std::move(a));
           root.add_task(std::move(join));
         }));
         machine.run();
         const auto& rows = machine.get_gantt_tasks();
         ASSERT_EQ(rows.size(), 4u);
         EXPECT_EQ(rows[3].node_id, "0_2");
         EXPECT_EQ(rows[3].time_stamp, 4);  // b started at 1 and targeted 4
       }},
      {"a stamp whose quota fell to 0 draws nothing",
       [] {
         // With a quota of 1, the first task starts at stamp 0 and moves its target from 1 to 2.
         // Nothing is drawn at stamp 1, and the second task starts at 2.
         ToyMachine machine(toy::parameters(4, 1, ::testing::TempDir() + "ulmora_gantt_edge_quota"));
         machine.add_task(nullptr, std::make_unique<ToyTask>(machine, 1, [](ToyTask& t) {
           t.get_machine().change_targeted_time_stamp(t, 1);
         }));
         machine.add_task(nullptr, std::make_unique<ToyTask>(machine, 1));
         machine.run();
         const auto& rows = machine.get_gantt_tasks();
         ASSERT_EQ(rows.size(), 2u);
         EXPECT_EQ(rows[0].targeted_time_stamp, 2);
         EXPECT_EQ(rows[1].time_stamp, 2);
       }},
      {"moving the target does nothing on one thread",
       [] {
         // The same two tasks as in the case before, with one thread: the target stays at 1 and
         // the second task starts at 1.
         ToyMachine machine(toy::parameters(1, 1, ::testing::TempDir() + "ulmora_gantt_edge_one"));
         machine.add_task(nullptr, std::make_unique<ToyTask>(machine, 1, [](ToyTask& t) {
           t.get_machine().change_targeted_time_stamp(t, 1);
         }));
         machine.add_task(nullptr, std::make_unique<ToyTask>(machine, 1));
         machine.run();
         const auto& rows = machine.get_gantt_tasks();
         ASSERT_EQ(rows.size(), 2u);
         EXPECT_EQ(rows[0].targeted_time_stamp, 1);
         EXPECT_EQ(rows[1].time_stamp, 1);
       }},
      {"an increment of 0 is refused",
       [] {
         ToyMachine machine(toy::parameters(4, 1));
         std::string message;
         // The exception is caught inside the body, so it does not end the task as a failure and
         // the code stays 0. The message is captured by reference and outlives the run.
         machine.add_task(nullptr, std::make_unique<ToyTask>(machine, 1, [&message](ToyTask& t) {
           try {
             t.get_machine().change_targeted_time_stamp(t, 0);
           } catch (const std::invalid_argument& e) {
             message = e.what();
           }
         }));
         machine.run();
         EXPECT_EQ(message,
                   "A task can only change for a targeted time stamps greater or equal to its current targeted "
                   "time stamp + 1. Task 0 changed its targeted time stamp to its current time stamp + 0.");
         EXPECT_EQ(machine.get_failure_code(), 0);
       }},
      {"a missing stamp is out of range",
       [] {
         ToyMachine machine(toy::parameters(1, 1));
         try {
           machine.get_time_stamp_data(7);
           ADD_FAILURE() << "no exception";
         } catch (const std::out_of_range& e) {
           EXPECT_STREQ(e.what(), "'get_time_stamp_data' called for time stamp '7' but doesn't contain it.");
         }
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.check();
  }
}

TEST(TaskMachine, FailuresEndTheRunCleanly) {
  struct Case {
    std::string name;
    std::function<void()> fail_first;   // body of child 0
    std::function<void()> fail_second;  // body of child 2, or empty
    // The expected code: the cases use -600 for a runtime error, and -503 for a failed allocation
    // as well as for the UlmFatal that carries that number itself.
    int code;
    std::string text;
  };
  // The text of bad_alloc differs between standard libraries, so the expected string is taken from
  // an instance. UlmFatal is thrown with a code alone, and its message is expected to be empty.
  const std::vector<Case> cases = {
      {"runtime error", [] { throw std::runtime_error("toy failure"); }, {}, -600, "toy failure"},
      {"library fatal error", [] { throw UlmFatal{-503}; }, {}, -503, ""},
      {"allocation failure", [] { throw std::bad_alloc(); }, {}, -503, std::bad_alloc().what()},
      {"the failure of the lowest position wins", [] { throw std::runtime_error("first"); },
       [] { throw std::bad_alloc(); }, -600, "first"},
  };
  for (const Case& c : cases) {
    for (int64_t threads : {1, 4}) {
      SCOPED_TRACE(c.name + ", threads " + std::to_string(threads));
      // The quota of 10 leaves room for all three children in one stamp on four threads, so
      // children 0 and 2 can fail side by side.
      ToyMachine machine(toy::parameters(threads, 10, ::testing::TempDir() + "ulmora_gantt_failure"));
      machine.add_task(nullptr, std::make_unique<ToyTask>(machine, 1, [&c](ToyTask& root) {
        for (int i = 0; i < 3; ++i) {
          root.spawn(1, [&c, i](ToyTask& child) {
            if (i == 0) c.fail_first();
            // An empty std::function must be tested before the call, because calling it throws
            // bad_function_call, which would be a second failure.
            if (i == 2 && c.fail_second) c.fail_second();
            child.spawn(1);
          });
        }
      }));
      machine.run();
      EXPECT_EQ(machine.get_failure_code(), c.code);
      EXPECT_EQ(machine.get_failure_message(), c.text);
      EXPECT_TRUE(machine.needs_to_end());
      // The root starts at stamp 0 and child 0 fails at stamp 1. Children that did not fail may
      // still spawn tasks, but these would start at 2 or later and must not appear.
      for (const auto& row : machine.get_gantt_tasks()) {
        EXPECT_LE(row.time_stamp, 1) << row.node_id << " started after the failure";
      }
      // The process goes on: a second machine runs to completion.
      ToyMachine after(toy::parameters(threads, 10));
      after.add_task(nullptr, std::make_unique<ToyTask>(after, 1, [](ToyTask& t) { t.spawn(1); }));
      after.run();
      EXPECT_EQ(after.get_failure_code(), 0);
      EXPECT_EQ(after.get_number_of_finished_tasks(), 2);
    }
  }
}

namespace {
// Atomic because raise() runs the handler on the calling thread, which may be a worker, while the
// test body resets and reads the counter.
std::atomic<int> host_sigints{0};
void host_handler(int) { host_sigints.fetch_add(1); }
}  // namespace

TEST(TaskMachine, SigintEndsTheRunAndLeavesTheHostsHandler) {
  struct sigaction host {};
  host.sa_handler = host_handler;
  sigemptyset(&host.sa_mask);
  struct sigaction saved {};
  // The host's handler is installed before any machine exists, so it is the one the machine finds
  // and has to leave in place. The previous handler is kept for the end of the test.
  ASSERT_EQ(sigaction(SIGINT, &host, &saved), 0);
  for (int64_t threads : {1, 4}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    host_sigints.store(0);
    ToyMachine machine(toy::parameters(threads, 10, ::testing::TempDir() + "ulmora_gantt_sigint"));
    machine.add_task(nullptr, std::make_unique<ToyTask>(machine, 1, [](ToyTask& t) {
      raise(SIGINT);
      raise(SIGINT);  // the second goes to the host's handler
      t.spawn(1);
    }));
    machine.run();
    EXPECT_TRUE(machine.terminated_by_sigint());
    // The task spawns a child after the signals, but only the root has a row, so the child never
    // started.
    EXPECT_EQ(machine.get_gantt_tasks().size(), 1u);
    EXPECT_EQ(host_sigints.load(), 1);
    struct sigaction now {};
    // A null new action only queries the current handler and changes nothing.
    ASSERT_EQ(sigaction(SIGINT, nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler, &host_handler);

    ToyMachine after(toy::parameters(threads, 10));
    after.add_task(nullptr, std::make_unique<ToyTask>(after, 1, [](ToyTask& t) { t.spawn(1); }));
    after.run();
    // A machine built after an interrupted one starts without the interrupt, so its two tasks run
    // to the end.
    EXPECT_FALSE(after.terminated_by_sigint());
    EXPECT_EQ(after.get_number_of_finished_tasks(), 2);
  }
  sigaction(SIGINT, &saved, nullptr);
}

namespace {
// Holds its tasks but never hands one out.
class WithholdingManager : public treesearch::AbstractMachineTaskManager {
 public:
  int64_t get_number_of_tasks() override { return static_cast<int64_t>(tasks_.size()); }
  void add_task(std::unique_ptr<treesearch::AbstractTask> task) override { tasks_.push_back(std::move(task)); }
  // Returning null while get_number_of_tasks() is above 0 is the contradiction under test: work is
  // reported but can never be drawn.
  std::unique_ptr<treesearch::AbstractTask> pop_best_task() override { return nullptr; }

 private:
  std::vector<std::unique_ptr<treesearch::AbstractTask>> tasks_;
};
class WithholdingMachine : public ToyMachine {
 public:
  using ToyMachine::ToyMachine;
  // A virtual call from a base constructor would not reach this override, so the machine has to
  // create its manager after construction.
  std::unique_ptr<treesearch::AbstractMachineTaskManager> create_task_manager() override {
    return std::make_unique<WithholdingManager>();
  }
};
}  // namespace

TEST(TaskMachine, ManagerThatWithholdsItsTasksEndsTheRunInsteadOfHanging) {
  for (int64_t threads : {1, 4}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    WithholdingMachine machine(toy::parameters(threads, 4));
    machine.add_task(nullptr, std::make_unique<ToyTask>(machine, 1));
    machine.run();
    // The run ends with a failure code and a message although no task body ran, on the
    // single-threaded path as well as with workers.
    EXPECT_EQ(machine.get_failure_code(), -600);
    EXPECT_NE(machine.get_failure_message().find("gave none"), std::string::npos) << machine.get_failure_message();
    EXPECT_EQ(machine.get_number_of_started_tasks(), 0);
  }
}
