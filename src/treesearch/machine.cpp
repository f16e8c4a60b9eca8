/*
 * Runs tasks on worker threads against a logical clock of time stamps. Registered tasks wait until
 * their predecessors have ended and the clock has reached their stamp; the task manager then takes
 * them and yields a batch for each stamp. Workers start tasks from that batch, and the last result
 * due at the next stamp lets the clock advance once the batch is used up, folding one stamp's data
 * into the next. One mutex guards this shared state and is released while a task runs. Failures
 * end the run through end_, and the one with the lowest position is kept.
 */
#include "treesearch/machine.h"

#include <omp.h>

#include <algorithm>
#include <iostream>
#include <new>
#include <stdexcept>

#include "core/fatal.h"
#include "treesearch/sigint.h"

namespace treesearch {

namespace {

using Clock = std::chrono::system_clock;

// Bounds how long a waiting worker can miss an interrupt or the time limit, since neither of them
// notifies the condition variable.
constexpr std::chrono::milliseconds kWaitSlice(50);

double seconds_between(Clock::time_point from, Clock::time_point to) {
  return static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(to - from).count()) / 1e9;
}

std::string refused_increment_text(int64_t id, int64_t increment) {
  return "A task can only change for a targeted time stamps greater or equal to its current targeted time "
         "stamp + 1. Task " +
         std::to_string(id) + " changed its targeted time stamp to its current time stamp + " +
         std::to_string(increment) + ".";
}

// A task has a node only after add_task(), so this throws for a task that was never registered.
int64_t node_id(const AbstractTask& task) {
  if (!task.get_node()) {
    throw std::logic_error("Get 'nullptr' from task->get_node().");
  }
  return task.get_node()->id;
}

}  // namespace

// Each stamp has its own copy of the task quota, because a running task that moves its target
// lowers the quota of the stamp it leaves.
AbstractTimeStampData::AbstractTimeStampData(AbstractMachineGlobalData& machine)
    : solution_pool(std::make_unique<SolutionPool>(machine, 10)),
      maximum_number_of_tasks(machine.get_parameters().maximum_number_of_tasks_per_time_stamp) {}

AbstractMachineGlobalData::AbstractMachineGlobalData(const Parameters& parameters)
    : parameters_(parameters), start_time_(Clock::now()) {
  time_stamp_datas_.reserve(10);
  not_yet_available_tasks_.reserve(10);
  running_task_datas_.reserve(10);
}

AbstractMachineGlobalData::~AbstractMachineGlobalData() = default;

std::unique_ptr<AbstractMachineTaskManager> AbstractMachineGlobalData::create_task_manager() {
  return std::make_unique<BfsMachineTaskManager>(*this);
}

std::unique_ptr<AbstractTimeStampData> AbstractMachineGlobalData::new_time_stamp_data() {
  return std::make_unique<AbstractTimeStampData>(*this);
}

double AbstractMachineGlobalData::seconds_since_start(Clock::time_point t) const {
  return seconds_between(start_time_, t);
}

double AbstractMachineGlobalData::get_elapsed_time() const { return seconds_since_start(Clock::now()); }

// Only the flag value 1 stops the run, while terminated_by_sigint() reports every nonzero value.
bool AbstractMachineGlobalData::needs_to_end() const { return end_.load() || sigint_flag.load() == 1; }

bool AbstractMachineGlobalData::terminated_by_sigint() { return sigint_flag.load() != 0; }

// The caller holds the mutex. Several workers can fail in one run, and the lowest position wins
// whatever the order of arrival: after failures at positions 7, 4 and 9, the one at 4 is kept.
void AbstractMachineGlobalData::record_failure(int64_t position, int code, const std::string& message) {
  if (failure_code_ == 0 || position < failure_position_) {
    failure_code_ = code;
    failure_message_ = message;
    failure_position_ = position;
  }
  end_.store(true);
}

// Runs body; an exception becomes a recorded failure at the given position.
// The caller holds the mutex in lock, or not; it is held while recording.
template <class Body>
static bool run_guarded(std::unique_lock<std::mutex>& lock, Body&& body,
                        const std::function<void(int, const std::string&)>& record) {
  int code = 0;
  std::string message;
  try {
    body();
    return true;
  } catch (const UlmFatal& fatal) {
    // Only the code is taken from this exception, so the recorded message stays empty.
    code = fatal.code;
  } catch (const std::bad_alloc& e) {
    // This handler has to stand before the one for std::exception, which is a base of bad_alloc
    // and would catch it first.
    code = -503;
    message = e.what();
  } catch (const std::exception& e) {
    code = -600;
    message = e.what();
  } catch (...) {
    code = -600;
    message = "unknown exception";
  }
  // A body that failed inside a task's run() had released the mutex, so it is taken again here. It
  // is still held on return, which is why callers test owns_lock() before they unlock.
  try {
    if (!lock.owns_lock()) {
      lock.lock();
    }
    record(code, message);
  } catch (...) {
    // Recording takes no memory but the message copy; losing the text is all that can happen.
  }
  return false;
}

// Tasks without a father are registered before this call. It opens stamp 0, lets the workers run
// until no task is left or the run must end, reports once more, and writes the Gantt files even
// after a failure.
void AbstractMachineGlobalData::run() {
  SigintScope sigint_scope;
  std::unique_lock<std::mutex> lock(mutex_, std::defer_lock);
  // Position -1 ranks before every task, so a failure while starting up is not replaced by a later
  // one.
  auto record_at_start = [this](int code, const std::string& message) { record_failure(-1, code, message); };
  const bool started = run_guarded(
      lock,
      [this] {
        // The manager must exist before the first advance, which hands it the tasks that are ready
        // at stamp 0.
        task_manager_ = create_task_manager();
        // Stamp -1 runs no task. It is there because an advance merges the current stamp into the
        // next and needs both records.
        time_stamp_datas_[-1] = new_time_stamp_data();
        time_stamp_datas_[0] = new_time_stamp_data();
        advance_time_stamp();
      },
      record_at_start);
  if (lock.owns_lock()) {
    lock.unlock();
  }

  if (started) {
    // Each loop iteration below is a whole worker that returns only when the run is over. If
    // OpenMP supplies fewer threads than iterations, one thread runs several workers in turn, and
    // the later ones find the run over and leave.
    const int64_t threads = parameters_.number_of_threads;
    if (threads <= 1) {
      start_new_thread(0);
    } else {
#pragma omp parallel for schedule(static)
      for (int64_t thread_id = 0; thread_id < threads; ++thread_id) {
        start_new_thread(thread_id);
      }
    }
  }

  if (!end_.load()) {
    auto record_at_end = [this](int code, const std::string& message) {
      // The number of started tasks is larger than any task's position, so this failure ranks
      // behind those of tasks.
      record_failure(number_of_started_tasks_, code, message);
    };
    run_guarded(
        lock,
        [this] {
          // When all tasks have ended there is no next stamp and the loop does nothing. Stamps can
          // remain when the workers left on an interrupt before end_ was set; their data is folded
          // forward so that the last callback sees the totals.
          while (time_stamp_datas_.count(current_time_stamp_ + 1) != 0) {
            advance_time_stamp();
          }
          const auto t0 = Clock::now();
          time_stamp_change_callback();
          time_stamp_change_callback_time_ += seconds_between(t0, Clock::now());
        },
        record_at_end);
    if (lock.owns_lock()) {
      lock.unlock();
    }
  }

  // This call is outside run_guarded(), so a FileOpenError reaches the caller of run() as an
  // exception and not as a recorded failure.
  if (!parameters_.gantt_chart_prefix.empty()) {
    write_gantt_chart_output();
  }
}

// One worker: each pass takes at most one task, runs it and finishes it. The body is guarded
// because an exception must not leave the OpenMP parallel region, which would terminate the
// program.
void AbstractMachineGlobalData::start_new_thread(int64_t thread_id) {
  for (;;) {
    const auto t0 = Clock::now();
    std::unique_lock<std::mutex> lock(mutex_);
    int64_t position = -1;
    bool leave = false;
    auto record = [this, &position](int code, const std::string& message) {
      // Once a task has been picked, its own position ranks the failure. Before that, the failure
      // ranks behind the tasks started so far.
      record_failure(position >= 0 ? position : number_of_started_tasks_, code, message);
      condition_variable_.notify_all();
    };
    const bool ok = run_guarded(
        lock,
        [&] {
          if (have_all_tasks_terminated()) {
            leave = true;
            return;
          }
          // Wakes now and then: a SIGINT or the time limit must end the run
          // even while no task finishes.
          while (!condition_variable_.wait_for(lock, kWaitSlice, [this] {
            // An empty batch is no reason to leave, since a running task may still advance the
            // clock and release more work.
            return !current_time_stamp_tasks_.empty() || needs_to_end() || have_all_tasks_terminated() ||
                   is_stalled();
          })) {
            if (get_elapsed_time() > parameters_.time_limit) {
              // The next test of the wait condition sees end_ and lets this worker out.
              end_.store(true);
            }
          }
          if (is_stalled()) {
            // Nothing runs and nothing was drawn: no clock advance can come.
            // The state is the same whatever the timing, so what is drawn now is too.
            if (!draw_when_stalled()) {
              // Carrying on would spin: is_stalled() would stay true, the wait would return at
              // once each time, and the time limit checked in its loop would not be reached.
              throw std::logic_error("The task manager holds tasks but gave none while no task runs.");
            }
            condition_variable_.notify_all();
          }
          if (needs_to_end() || have_all_tasks_terminated()) {
            leave = true;
            return;
          }
          if (current_time_stamp_tasks_.empty()) {
            return;  // woken without work: wait again
          }
          // Read before start_task() raises the counter, so it equals the position stored in the
          // task's record.
          position = number_of_started_tasks_;
          AbstractTask* task = start_task(thread_id);
          // Measured from the top of this pass, so the wait for the mutex and for work is
          // included.
          scheduling_time_ += seconds_between(t0, Clock::now());
          // Other workers can only start or finish tasks while this one runs if the mutex is free.
          // The task's own calls to add_task() and finish_targeted_time_stamp() lock it too, and a
          // std::mutex must not be locked twice by one thread.
          lock.unlock();
          task->run();
          finish_targeted_time_stamp(*task, -1);
        },
        record);
    if (!ok || leave) {
      if (lock.owns_lock()) {
        lock.unlock();
      }
      // Each leaving worker wakes another, which finds the same end condition and passes the
      // signal on.
      condition_variable_.notify_one();
      return;
    }
  }
}

// Moves the best task of the batch into the running records and books it at its start and target
// stamps. The caller holds the mutex. The returned pointer is owned by the record and stays valid
// until the task finishes.
AbstractTask* AbstractMachineGlobalData::start_task(int64_t thread_id) {
  if (!current_time_stamp_tasks_.back()) {
    throw std::logic_error("Get 'nullptr' from current_time_stamp_tasks_.");
  }
  const int64_t id = node_id(*current_time_stamp_tasks_.back());
  if (running_task_datas_.count(id) != 0) {
    throw std::logic_error("'running_task_datas_' already contains id '" + std::to_string(id) + ".");
  }
  auto running = std::make_unique<RunningTaskData>();
  running->task = std::move(current_time_stamp_tasks_.back());
  current_time_stamp_tasks_.pop_back();
  AbstractTask* task = running->task.get();
  RunningTaskData& data = *running;
  running_task_datas_.emplace(id, std::move(running));

  data.position = number_of_started_tasks_;
  data.start_time_stamp = current_time_stamp_;
  data.thread_id = thread_id;
  data.start_time = Clock::now();
  data.dynamic_data = task->new_dynamic_data();
  // The task keeps this raw pointer for its whole run, so the data of its start stamp must not be
  // erased before it ends.
  data.dynamic_data->time_stamp_data = &get_time_stamp_data(current_time_stamp_);
  const int64_t offset = task->get_targeted_time_stamp();
  // With a single thread each task is due at the very next stamp, whatever offset it asks for.
  // With more threads, a task started at stamp 3 with offset 2 is due at stamp 5.
  data.targeted_time_stamp = current_time_stamp_ + (parameters_.number_of_threads == 1 ? 1 : offset);
  ensure_time_stamp_datas(data.targeted_time_stamp);

  AbstractTimeStampData& current = get_time_stamp_data(current_time_stamp_);
  ++current.number_of_running_started_tasks;
  ++current.number_of_started_tasks;
  // While this count is above 0 the clock cannot reach that stamp.
  ++get_time_stamp_data(data.targeted_time_stamp).number_of_targeting_tasks;
  ++number_of_started_tasks_;
  ++number_of_running_tasks_;

  if (!parameters_.gantt_chart_prefix.empty()) {
    GanttTask row;
    row.task = task->get_string_id();
    row.position = data.position;
    row.start = seconds_since_start(data.start_time);
    row.thread = thread_id;
    row.time_stamp = data.start_time_stamp;
    const auto& node = task->get_node();
    row.node_id = node->get_string_id();
    row.father_node_id = node->father ? node->father->get_string_id() : std::string();
    // One row is added for each started task, in step with the position, so
    // finish_targeted_time_stamp() can use the position as the row's index.
    gantt_tasks_.push_back(std::move(row));
  }
  return task;
}

// Leaves no gap up to last, because the clock moves one stamp at a time and stops at the first one
// without data. At stamp 3 with last 6, whichever of 4, 5 and 6 are missing are created.
void AbstractMachineGlobalData::ensure_time_stamp_datas(int64_t last) {
  for (int64_t stamp = current_time_stamp_ + 1; stamp <= last; ++stamp) {
    if (time_stamp_datas_.count(stamp) == 0) {
      time_stamp_datas_[stamp] = new_time_stamp_data();
    }
  }
}

// Gives up a task's claim on its targeted stamp. An increment of -1 means that the task has ended;
// 1 or more moves the target that many stamps further. Either can remove the last claim on the
// next stamp, so the clock is advanced here, by the calling worker.
void AbstractMachineGlobalData::finish_targeted_time_stamp(const AbstractTask& task, int64_t increment) {
  const auto t0 = Clock::now();
  std::unique_lock<std::mutex> lock(mutex_);
  RunningTaskData& running = get_running_task_data(task);
  if (increment != -1 && increment < 1) {
    throw std::invalid_argument(
        "A task can only change for a targeted time stamps greater or equal to its current targeted time "
        "stamp + 1. Task " +
        std::to_string(node_id(task)) + " started at time stamp " + std::to_string(running.start_time_stamp) +
        " targets its starting time stamp + " +
        std::to_string(running.targeted_time_stamp - running.start_time_stamp) +
        " and changed its targeted time stamp to its current time stamp + " + std::to_string(increment) + ".");
  }
  --get_time_stamp_data(running.targeted_time_stamp).number_of_targeting_tasks;

  const bool gantt = !parameters_.gantt_chart_prefix.empty();
  if (increment == -1) {
    const auto now = Clock::now();
    task_time_ += seconds_between(running.start_time, now);
    if (gantt) {
      GanttTask& row = gantt_tasks_.at(static_cast<size_t>(running.position));
      row.targeted_time_stamp = running.targeted_time_stamp;
      row.extra = task.get_extra_info(*running.dynamic_data);
      row.end = seconds_since_start(now);
    }
    for (AbstractTask* successor : task.get_successors()) {
      if (successor == nullptr) {
        throw std::logic_error("A task successor cannot be 'nullptr'.");
      }
      // The successor must be registered and still waiting, otherwise the lookup throws. It cannot
      // have been released earlier, since this task still counts among its predecessors.
      NotYetAvailableTaskData& waiting = get_not_yet_available_task_data(*successor);
      --waiting.number_of_predecessors;
      // A successor waits for the latest target of its predecessors: targets 4 and 6 make it
      // available at stamp 6, even if both tasks end sooner.
      waiting.available_time_stamp = std::max(waiting.available_time_stamp, running.targeted_time_stamp);
    }
    // The counters come before the erase below, which also destroys the record that running refers
    // to.
    --get_time_stamp_data(running.start_time_stamp).number_of_running_started_tasks;
    --number_of_running_tasks_;
    ++number_of_finished_tasks_;
    // Destroys the task and its dynamic data.
    running_task_datas_.erase(node_id(task));
  } else {
    // The task goes on running past the stamp it was due at, so that stamp may draw one task
    // fewer. With target 4 and increment 2, stamp 4 loses one place and the new target is 6.
    --get_time_stamp_data(running.targeted_time_stamp).maximum_number_of_tasks;
    running.targeted_time_stamp += increment;
    ensure_time_stamp_datas(running.targeted_time_stamp);
    ++get_time_stamp_data(running.targeted_time_stamp).number_of_targeting_tasks;
  }

  // Each stamp reached gets its own callback, and once the machine must end
  // the clock stays put: how many stamps one finishing task passes depends on
  // which other tasks happen to have finished, so an end decided by the
  // callback would otherwise fall on a stamp chosen by timing, and the data of
  // later stamps would take in the results of tasks still running at the end.
  int64_t advances = 0;
  bool interrupted = false;
  // Tasks drawn for the current stamp must all have been started, and no running task may still
  // owe results to the next one. A long task that targets a later stamp does not hold the clock
  // back until then.
  while (!end_.load() && current_time_stamp_tasks_.empty() &&
         time_stamp_datas_.count(current_time_stamp_ + 1) != 0 &&
         time_stamp_datas_.at(current_time_stamp_ + 1)->number_of_targeting_tasks == 0) {
    advance_time_stamp();
    ++advances;
    if (gantt) {
      time_stamp_changes_.emplace_back(current_time_stamp_, get_elapsed_time());
    }
    if (sigint_flag.load() == 1 || get_elapsed_time() > parameters_.time_limit) {
      break;
    }
    const auto t1 = Clock::now();
    // The callback runs with the mutex held, so it must not call methods that lock it, such as
    // add_task().
    time_stamp_change_callback();
    time_stamp_change_callback_time_ += seconds_between(t1, Clock::now());
  }

  if (sigint_flag.load() == 1 || get_elapsed_time() > parameters_.time_limit) {
    end_.store(true);
    interrupted = true;
  }
  if (!interrupted && advances > 0) {
    for (auto it = time_stamp_datas_.begin(); it != time_stamp_datas_.end();) {
      // Older stamps stay as long as a task started there is running, because its dynamic data
      // points to them.
      if (it->first < current_time_stamp_ && it->second->number_of_running_started_tasks == 0) {
        it = time_stamp_datas_.erase(it);
      } else {
        ++it;
      }
    }
  }
  finish_time_ += seconds_between(t0, Clock::now());
  const bool ended = end_.load();
  lock.unlock();
  // Workers wait for a new batch or for the end, and only these two outcomes can give them
  // something to do.
  if (advances > 0 || ended) {
    condition_variable_.notify_all();
  }
}

// The order is fixed: the data merge reads the current stamp and the one after it, so it comes
// before the increment, while merge_tasks() compares with the new stamp and uses its quota. The
// next stamp's data must already exist.
void AbstractMachineGlobalData::advance_time_stamp() {
  auto t0 = Clock::now();
  merge_time_stamp_datas_0();
  auto t1 = Clock::now();
  merge_time_stamp_datas_0_time_ += seconds_between(t0, t1);
  merge_time_stamp_datas();
  t0 = Clock::now();
  merge_time_stamp_datas_time_ += seconds_between(t1, t0);
  ++current_time_stamp_;
  merge_tasks();
  merge_tasks_time_ += seconds_between(t0, Clock::now());
}

// Carries everything known at the current stamp into the next. The node counts are running totals:
// 10 processed so far and 3 booked at the next stamp make 13 there.
void AbstractMachineGlobalData::merge_time_stamp_datas_0() {
  AbstractTimeStampData& current = get_time_stamp_data(current_time_stamp_);
  AbstractTimeStampData& next = get_time_stamp_data(current_time_stamp_ + 1);
  // Once every task started at the stamp has ended, nothing reads its pool
  // again: into an empty pool it moves whole, the same set that adding its
  // solutions one by one makes.
  if (current.number_of_running_started_tasks == 0 && next.solution_pool->get_solutions().empty() &&
      current.solution_pool->get_capacity() == next.solution_pool->get_capacity()) {
    std::swap(current.solution_pool, next.solution_pool);
  } else {
    // Tasks started at this stamp may still read its pool, so the solutions are added to the next
    // pool and the old one is left as it is.
    for (const auto& solution : current.solution_pool->get_solutions()) {
      next.solution_pool->add(solution);
    }
  }
  next.maximum_statistic = std::max(next.maximum_statistic, current.maximum_statistic);
  next.number_of_processed_nodes += current.number_of_processed_nodes;
  next.number_of_created_nodes += current.number_of_created_nodes;
  next.sum_statistic += current.sum_statistic;
}

void AbstractMachineGlobalData::merge_tasks() {
  std::vector<std::unique_ptr<AbstractTask>> released;
  for (auto it = not_yet_available_tasks_.begin(); it != not_yet_available_tasks_.end();) {
    // Both conditions are needed: the predecessors have ended, and the clock has reached the stamp
    // at which their results, or those of the father, are due.
    if (it->second->number_of_predecessors == 0 && it->second->available_time_stamp <= current_time_stamp_) {
      released.push_back(std::move(it->second->task));
      it = not_yet_available_tasks_.erase(it);
    } else {
      ++it;
    }
  }
  std::sort(released.begin(), released.end(), [](const auto& a, const auto& b) {
    return std::less<const AbstractTask::TaskNode*>()(a->get_node().get(), b->get_node().get());
  });
  for (auto& task : released) {
    task_manager_->add_task(std::move(task));
  }
  // The quota limits how many tasks are drawn for one stamp; the rest stay in the manager for
  // later stamps.
  const int64_t quota = get_time_stamp_data(current_time_stamp_).maximum_number_of_tasks;
  while (static_cast<int64_t>(current_time_stamp_tasks_.size()) < quota && task_manager_->get_number_of_tasks() > 0) {
    std::unique_ptr<AbstractTask> task = task_manager_->pop_best_task();
    // The manager may hold tasks and still give none. The clock then goes on as running tasks
    // finish, and start_new_thread() deals with the case where none runs.
    if (!task) {
      break;
    }
    current_time_stamp_tasks_.push_back(std::move(task));
  }
  // Tasks are started from the back of the list. Drawn as A, B, C with A the best, they are stored
  // as C, B, A, so A starts first.
  std::reverse(current_time_stamp_tasks_.begin(), current_time_stamp_tasks_.end());
}

// Registers a task as waiting, either without a father or as a child of a running task. All checks
// come before the first change to shared state, so a refused task uses up no id and no child
// index.
void AbstractMachineGlobalData::add_task(AbstractTask* father, std::unique_ptr<AbstractTask> task) {
  if (!task) {
    throw std::logic_error("Input task must not be 'nullptr'.");
  }
  std::lock_guard<std::mutex> lock(mutex_);
  const int64_t offset = task->get_targeted_time_stamp();
  if (offset < 1) {
    const std::string who = father != nullptr && father->get_node()
                                ? "(child " + std::to_string(father->get_node()->number_of_children) + " of task " +
                                      father->get_node()->get_string_id() + ")"
                                : std::string("(without father)");
    throw std::invalid_argument(
        "A task can only target time stamps greater or equal to its starting time stamp + 1. Added task " + who +
        " targets its starting time stamp + " + std::to_string(offset) + ".");
  }
  // Without a father a task is available from stamp 0, so the next merge_tasks() can release it.
  int64_t available_time_stamp = 0;
  std::shared_ptr<AbstractTask::TaskNode> father_node;
  if (father != nullptr) {
    father_node = father->get_node();
    auto running = father_node ? running_task_datas_.find(father_node->id) : running_task_datas_.end();
    // The id alone is not enough; the record must also hold this very object.
    if (running == running_task_datas_.end() || running->second->task.get() != father) {
      const std::string father_string_id = father_node ? father_node->get_string_id() : std::string();
      const std::string task_string_id =
          father_node ? father_string_id + "_" + std::to_string(father_node->number_of_children) : std::string();
      throw std::logic_error("The father of a task must be a currently running task. Task '" + task_string_id +
                             "', id: '" + std::to_string(next_task_id_) + "'. Father: '" + father_string_id +
                             "' id '" + (father_node ? std::to_string(father_node->id) : std::string("-1")) +
                             "'.");
    }
    // A child waits for the stamp at which its father's results are due: a father started at stamp
    // 3 and due at 5 has children released at 5 at the earliest.
    available_time_stamp = running->second->targeted_time_stamp;
  }
  const int64_t id = next_task_id_;
  if (not_yet_available_tasks_.count(id) != 0) {
    throw std::logic_error("'not_yet_available_tasks_' already contains id '" + std::to_string(id) + ".");
  }
  auto node = std::make_shared<AbstractTask::TaskNode>();
  node->id = id;
  node->father = father_node;
  if (father_node) {
    node->depth = father_node->depth + 1;
    node->child_index = father_node->number_of_children;
  }
  auto waiting = std::make_unique<NotYetAvailableTaskData>();
  waiting->available_time_stamp = available_time_stamp;
  // The count is copied here, so predecessors declared after registration would not be waited for.
  waiting->number_of_predecessors = task->get_number_of_predecessors();
  task->set_node(node);
  waiting->task = std::move(task);
  not_yet_available_tasks_.emplace(id, std::move(waiting));
  // Nothing can fail from here on.
  ++next_task_id_;
  if (father_node) {
    ++father_node->number_of_children;
  }
}

// Lets a running task book its results at the stamp where they are due, so tasks see them only
// once the clock gets there. The callback runs under the mutex and must not call methods that lock
// it.
void AbstractMachineGlobalData::update_next_targeted_time_stamp_data(
    const AbstractTask& task, const std::function<void(AbstractTimeStampData&)>& callback) {
  if (!callback) {
    throw std::bad_function_call();
  }
  std::lock_guard<std::mutex> lock(mutex_);
  callback(get_time_stamp_data(get_running_task_data(task).targeted_time_stamp));
}

void AbstractMachineGlobalData::change_targeted_time_stamp(const AbstractTask& task, int64_t increment) {
  if (increment < 1) {
    throw std::invalid_argument(refused_increment_text(task.get_node() ? task.get_node()->id : -1, increment));
  }
  // With one thread the target always stays the next stamp, so there is nothing to move. The
  // increment is checked first, so a bad value is refused with any number of threads.
  if (parameters_.number_of_threads == 1) {
    return;
  }
  const auto t0 = Clock::now();
  finish_targeted_time_stamp(task, increment);
  // Locked only now, because finish_targeted_time_stamp() takes and releases the mutex itself.
  std::lock_guard<std::mutex> lock(mutex_);
  change_targeted_time_ += seconds_between(t0, Clock::now());
}

AbstractTimeStampData& AbstractMachineGlobalData::get_current_time_stamp_data() {
  return get_time_stamp_data(current_time_stamp_);
}

// Throws when no task has targeted a stamp beyond the current one, since stamps are created on
// demand.
AbstractTimeStampData& AbstractMachineGlobalData::get_next_time_stamp_data() {
  return get_time_stamp_data(current_time_stamp_ + 1);
}

AbstractTimeStampData& AbstractMachineGlobalData::get_time_stamp_data(int64_t time_stamp) {
  auto it = time_stamp_datas_.find(time_stamp);
  if (it == time_stamp_datas_.end()) {
    throw std::out_of_range("'get_time_stamp_data' called for time stamp '" + std::to_string(time_stamp) +
                            "' but doesn't contain it.");
  }
  return *it->second;
}

// The reference outlives the lock and stays valid until the task finishes, when its record is
// destroyed.
TaskDynamicData& AbstractMachineGlobalData::get_task_dynamic_data(const AbstractTask& task) {
  std::lock_guard<std::mutex> lock(mutex_);
  return *get_running_task_data(task).dynamic_data;
}

int64_t AbstractMachineGlobalData::get_task_position(const AbstractTask& task) {
  std::lock_guard<std::mutex> lock(mutex_);
  return get_running_task_data(task).position;
}

int64_t AbstractMachineGlobalData::get_task_thread_id(const AbstractTask& task) {
  std::lock_guard<std::mutex> lock(mutex_);
  return get_running_task_data(task).thread_id;
}

// Does not lock; the caller holds the mutex. It throws once the task has finished, because its
// record is gone.
AbstractMachineGlobalData::RunningTaskData& AbstractMachineGlobalData::get_running_task_data(
    const AbstractTask& task) {
  const int64_t id = node_id(task);
  auto it = running_task_datas_.find(id);
  if (it == running_task_datas_.end()) {
    throw std::invalid_argument("'get_running_task_data' called for task with id '" + std::to_string(id) +
                                "' and string id '" + task.get_string_id() + "' which is not running.");
  }
  return *it->second;
}

AbstractMachineGlobalData::NotYetAvailableTaskData& AbstractMachineGlobalData::get_not_yet_available_task_data(
    const AbstractTask& task) {
  const int64_t id = node_id(task);
  auto it = not_yet_available_tasks_.find(id);
  if (it == not_yet_available_tasks_.end()) {
    throw std::invalid_argument("'get_not_yet_available_task_data' called for task with id '" +
                                std::to_string(id) + "' and string id '" + task.get_string_id() +
                                "' which is not waiting.");
  }
  return *it->second;
}

// Adds up the four places a task can be in: waiting, held by the manager, drawn for the current
// stamp, or running. Before run() creates the manager, its share is 0.
int64_t AbstractMachineGlobalData::get_number_of_remaining_tasks() const {
  const int64_t managed = task_manager_ ? task_manager_->get_number_of_tasks() : 0;
  return static_cast<int64_t>(not_yet_available_tasks_.size()) + managed +
         static_cast<int64_t>(current_time_stamp_tasks_.size()) + static_cast<int64_t>(running_task_datas_.size());
}

bool AbstractMachineGlobalData::is_stalled() const {
  return number_of_running_tasks_ == 0 && current_time_stamp_tasks_.empty() && !have_all_tasks_terminated() &&
         !end_.load();
}

// A next stamp that still exists can hold results not yet merged, so the end of the last task
// alone is not enough.
bool AbstractMachineGlobalData::have_all_tasks_terminated() const {
  return get_number_of_remaining_tasks() == 0 && time_stamp_datas_.count(current_time_stamp_ + 1) == 0;
}

// Reports progress for the stamp just reached. The node counts are totals since the start, as each
// advance adds the earlier ones: 12 created and 9 processed leave 3 unprocessed.
void AbstractMachineGlobalData::time_stamp_change_callback() {
  const AbstractTimeStampData& data = get_current_time_stamp_data();
  const int64_t managed = task_manager_ ? task_manager_->get_number_of_tasks() : 0;
  std::cout << "Pass to time stamp " << current_time_stamp_ << "; Time: " << get_elapsed_time() << "." << std::endl;
  std::cout << "Tasks -" << " Not yet: " << not_yet_available_tasks_.size() << "; Task manager: " << managed
            << "; Current: " << current_time_stamp_tasks_.size() << "; Running: " << number_of_running_tasks_
            << "; Finished: " << number_of_finished_tasks_ << "." << std::endl;
  std::cout << "Nodes -" << " Created nodes: " << data.number_of_created_nodes
            << "; Processed nodes: " << data.number_of_processed_nodes
            << "; Unprocessed nodes: " << data.number_of_created_nodes - data.number_of_processed_nodes << "."
            << std::endl;
}

}  // namespace treesearch
