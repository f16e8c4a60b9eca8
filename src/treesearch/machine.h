// The deterministic task machine: runs tasks on a fixed number of workers
// under a logical clock of time stamps, so that which task starts at which
// stamp, with which position, and what it sees depend only on the number of
// threads. Wall-clock time only ends a run.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "treesearch/abstract_task.h"
#include "treesearch/solution_pool.h"
#include "treesearch/task_manager.h"

namespace treesearch {

// Data of one time stamp: written only by the tasks that target it (under the
// machine's mutex) and by the carry-over from the previous stamp, read-only
// once the clock has reached it. Merges must not depend on their order.
struct AbstractTimeStampData {
  explicit AbstractTimeStampData(AbstractMachineGlobalData& machine);
  virtual ~AbstractTimeStampData() = default;

  std::unique_ptr<SolutionPool> solution_pool;  // best solutions at the stamp, owned
  int64_t number_of_processed_nodes = 0;        // summed at the advance
  int64_t number_of_created_nodes = 0;          // summed at the advance
  int64_t maximum_statistic = 0;                // maximum at the advance
  double sum_statistic = 0.0;                   // summed at the advance
  int64_t maximum_number_of_tasks = 0;          // draw quota; lowered when a task moves its target away
  int64_t number_of_running_started_tasks = 0;  // running tasks started here; keep the data alive
  int64_t number_of_targeting_tasks = 0;        // running tasks targeting the stamp
  int64_t number_of_started_tasks = 0;          // tasks started at the stamp
};

class AbstractMachineGlobalData {
 public:
  struct Parameters {
    int64_t maximum_number_of_tasks_per_time_stamp = 1;  // draw quota of every stamp (at least 1)
    double time_limit = 1e300;                           // seconds after construction
    int64_t number_of_threads = 1;                       // workers; 1 runs in the calling thread
    std::string gantt_chart_prefix;                      // empty: no Gantt bookkeeping
  };

  struct RunningTaskData {
    std::unique_ptr<AbstractTask> task;             // the running task
    int64_t start_time_stamp = -1;                  // stamp it started at
    int64_t targeted_time_stamp = 0;                // stamp receiving its results
    int64_t position = -1;                          // rank in the start order
    int64_t thread_id = -1;                         // worker number
    std::chrono::system_clock::time_point start_time;
    std::unique_ptr<TaskDynamicData> dynamic_data;  // the task's result record
  };

  struct NotYetAvailableTaskData {
    std::unique_ptr<AbstractTask> task;  // the waiting task
    int64_t available_time_stamp = -1;   // earliest stamp of release
    int64_t number_of_predecessors = -1; // predecessors not yet ended
  };

  struct GanttTask {
    std::string task;  // the task's string id
    int64_t position = 0;
    double start = 0.0;  // seconds since construction
    double end = 0.0;
    int64_t thread = 0;
    int64_t time_stamp = 0;
    int64_t targeted_time_stamp = 0;  // final target, set at the end
    std::string node_id;
    std::string father_node_id;  // empty without father
    std::string extra;
  };

  explicit AbstractMachineGlobalData(const Parameters& parameters);
  AbstractMachineGlobalData(const AbstractMachineGlobalData&) = delete;
  AbstractMachineGlobalData& operator=(const AbstractMachineGlobalData&) = delete;

  virtual std::unique_ptr<AbstractMachineTaskManager> create_task_manager();
  virtual ~AbstractMachineGlobalData();
  virtual std::unique_ptr<AbstractTimeStampData> new_time_stamp_data();
  virtual void merge_time_stamp_datas() {}
  virtual void time_stamp_change_callback();
  virtual void merge_time_stamp_datas_0();
  virtual void merge_tasks();
  // Called with the mutex held when nothing runs, nothing is drawn and tasks
  // are left: may draw tasks for the current stamp that the task manager
  // held back. True when it drew any; otherwise the run fails.
  virtual bool draw_when_stalled() { return false; }

  // Runs the machine to its end. A failure inside a worker ends the run
  // cleanly: run returns and get_failure_code() tells the code. Only the
  // Gantt output may throw (std::runtime_error), after the workers ended.
  void run();
  void add_task(AbstractTask* father, std::unique_ptr<AbstractTask> task);
  void update_next_targeted_time_stamp_data(const AbstractTask& task,
                                            const std::function<void(AbstractTimeStampData&)>& callback);
  void change_targeted_time_stamp(const AbstractTask& task, int64_t increment);
  bool needs_to_end() const;
  static bool terminated_by_sigint();
  double get_elapsed_time() const;
  double get_total_time() const { return get_elapsed_time(); }

  AbstractTimeStampData& get_current_time_stamp_data();
  AbstractTimeStampData& get_next_time_stamp_data();
  AbstractTimeStampData& get_time_stamp_data(int64_t time_stamp);
  TaskDynamicData& get_task_dynamic_data(const AbstractTask& task);
  int64_t get_task_position(const AbstractTask& task);
  int64_t get_task_thread_id(const AbstractTask& task);
  RunningTaskData& get_running_task_data(const AbstractTask& task);
  NotYetAvailableTaskData& get_not_yet_available_task_data(const AbstractTask& task);
  int64_t get_number_of_remaining_tasks() const;
  bool have_all_tasks_terminated() const;
  // No task runs, none is drawn for the current stamp, yet tasks are left:
  // nothing can advance the clock any more.
  bool is_stalled() const;
  void write_gantt_chart_output() const;

  const Parameters& get_parameters() const { return parameters_; }
  int64_t get_current_time_stamp() const { return current_time_stamp_; }
  int64_t get_number_of_started_tasks() const { return number_of_started_tasks_; }
  int64_t get_number_of_finished_tasks() const { return number_of_finished_tasks_; }
  const std::vector<GanttTask>& get_gantt_tasks() const { return gantt_tasks_; }
  const std::vector<std::pair<int64_t, double>>& get_time_stamp_changes() const {
    return time_stamp_changes_;
  }
  // 0 unless a worker failed: then the code of the failure of the task with
  // the lowest position (-503 memory, -600 internal, or a fatal code).
  int get_failure_code() const { return failure_code_; }
  // Text of that failure, for one "ERROR: " line of the caller.
  const std::string& get_failure_message() const { return failure_message_; }

 protected:
  Parameters parameters_;
  int64_t current_time_stamp_ = -1;
  std::chrono::system_clock::time_point start_time_;
  std::unordered_map<int64_t, std::unique_ptr<AbstractTimeStampData>> time_stamp_datas_;
  int64_t next_task_id_ = 0;
  std::unordered_map<int64_t, std::unique_ptr<NotYetAvailableTaskData>> not_yet_available_tasks_;
  std::unique_ptr<AbstractMachineTaskManager> task_manager_;
  std::vector<std::unique_ptr<AbstractTask>> current_time_stamp_tasks_;  // best last
  std::unordered_map<int64_t, std::unique_ptr<RunningTaskData>> running_task_datas_;
  int64_t number_of_running_tasks_ = 0;
  int64_t number_of_finished_tasks_ = 0;
  int64_t number_of_started_tasks_ = 0;  // also the next start position
  // Wall-clock profiling totals, seconds.
  double task_time_ = 0.0;
  double scheduling_time_ = 0.0;
  double finish_time_ = 0.0;
  double merge_time_stamp_datas_time_ = 0.0;
  double merge_time_stamp_datas_0_time_ = 0.0;
  double time_stamp_change_callback_time_ = 0.0;
  double merge_tasks_time_ = 0.0;
  double change_targeted_time_ = 0.0;
  std::vector<GanttTask> gantt_tasks_;                        // one row per start, by position
  std::vector<std::pair<int64_t, double>> time_stamp_changes_;  // advances made by workers
  std::condition_variable condition_variable_;
  std::atomic<bool> end_{false};  // the run must end (SIGINT, time limit, failure)
  mutable std::mutex mutex_;

 private:
  void start_new_thread(int64_t thread_id);
  AbstractTask* start_task(int64_t thread_id);
  // Called with -1 when a task ends, with an increment >= 1 to move its target.
  void finish_targeted_time_stamp(const AbstractTask& task, int64_t increment);
  void advance_time_stamp();
  void ensure_time_stamp_datas(int64_t last);
  double seconds_since_start(std::chrono::system_clock::time_point t) const;
  void record_failure(int64_t position, int code, const std::string& message);

  int failure_code_ = 0;
  std::string failure_message_;
  int64_t failure_position_ = -1;
};

}  // namespace treesearch
