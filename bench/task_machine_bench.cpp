// Overhead of the deterministic task machine: 10^5 trivial tasks (100 roots
// with 999 children each) on 1, 4 and 8 threads; prints the wall time per
// task, which is all machine work since the tasks do nothing.
#include <omp.h>

#include <chrono>
#include <cstdio>
#include <memory>

#include "treesearch/machine.h"

namespace {

constexpr int kRoots = 100;
constexpr int kChildren = 999;

class TrivialTask : public treesearch::AbstractTask {
 public:
  TrivialTask(treesearch::AbstractMachineGlobalData& global, bool root) : AbstractTask(global), root_(root) {
    task_info = new_task_info();
  }
  // All tasks, roots and children alike, target the same constant stamp, so none is set apart by
  // its time.
  int64_t get_targeted_time_stamp() const override { return 1; }
  void run() override {
    // Children stop here, which keeps the tree two levels deep; without this test each child would
    // spawn 999 more and the run would not end.
    if (!root_) return;
    for (int k = 0; k < kChildren; ++k) add_task(std::make_unique<TrivialTask>(machine, false));
  }

 private:
  bool root_;
};

class QuietMachine : public treesearch::AbstractMachineGlobalData {
 public:
  using AbstractMachineGlobalData::AbstractMachineGlobalData;
  void time_stamp_change_callback() override {}
};

}  // namespace

int main() {
  // omp_set_num_threads below changes the setting for later parallel regions, so the starting
  // value is kept to be put back after the loop.
  const int saved_team = omp_get_max_threads();
  std::printf("%8s %10s %12s %16s\n", "threads", "tasks", "seconds", "us per task");
  for (int threads : {1, 4, 8}) {
    omp_set_num_threads(threads);
    treesearch::AbstractMachineGlobalData::Parameters p;
    p.maximum_number_of_tasks_per_time_stamp = 1000;
    p.number_of_threads = threads;
    QuietMachine machine(p);
    // Roots are created and queued before the clock starts; the 99,900 children are created inside
    // run(), so their allocation and queueing are timed.
    for (int r = 0; r < kRoots; ++r) machine.add_task(nullptr, std::make_unique<TrivialTask>(machine, true));
    const auto start = std::chrono::steady_clock::now();
    machine.run();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const int64_t tasks = machine.get_number_of_finished_tasks();
    // Wall time, not summed over threads: 0.5 s for 100,000 tasks prints 5.000 at any thread
    // count.
    std::printf("%8d %10lld %12.4f %16.3f\n", threads, static_cast<long long>(tasks), seconds,
                1e6 * seconds / static_cast<double>(tasks));
    if (machine.get_failure_code() != 0) {
      std::printf("failure %d: %s\n", machine.get_failure_code(), machine.get_failure_message().c_str());
      return 1;
    }
  }
  omp_set_num_threads(saved_team);
  return 0;
}
