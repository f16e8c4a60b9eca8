// Every solution that the searches on a context hand to their pools, through
// the context's test-only observer.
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

  // From now on, the solutions of the searches on ctx (not those of nested
  // searches on other contexts); ctx must not outlive the log.
  void watch(UM_context* ctx) {
    ctx->mipSolutionObserver = &SolutionLog::observe;
    ctx->mipSolutionObserverData = this;
  }

  static void observe(const void* solution, void* data) {
    const auto& s = *static_cast<const ulmora::Solution*>(solution);
    auto* log = static_cast<SolutionLog*>(data);
    std::lock_guard<std::mutex> lock(log->mutex);
    log->seen.push_back({s.name, s.x, s.objective});
  }
};
