// Every solution that the searches of a test hand to their pools, through
// the machine's test-only observer.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "mip/machine_global_data.h"
#include "mip/solution.h"

struct SeenSolution {
  std::string tag;  // source tag
  std::vector<double> x;
  double objective;
};

struct SolutionLog {
  std::mutex mutex;
  std::vector<SeenSolution> seen;
  // When set, only the solutions of searches on this context (not those of
  // nested searches on other contexts).
  const UM_context* user = nullptr;

  static void observe(const ulmora::Solution& s, void* data) {
    auto* log = static_cast<SolutionLog*>(data);
    if (log->user != nullptr && s.global_data.get_context() != log->user) return;
    std::lock_guard<std::mutex> lock(log->mutex);
    log->seen.push_back({s.name, s.x, s.objective});
  }
};

// Observes the searches started while it lives.
struct ObserverRegistration {
  explicit ObserverRegistration(SolutionLog& log) {
    ulmora::MachineGlobalData::register_solution_observer(&SolutionLog::observe, &log);
  }
  ~ObserverRegistration() { ulmora::MachineGlobalData::register_solution_observer(nullptr, nullptr); }
  ObserverRegistration(const ObserverRegistration&) = delete;
  ObserverRegistration& operator=(const ObserverRegistration&) = delete;
};
