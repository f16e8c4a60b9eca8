// Test-only initial tasks for solves through UM_solve with mip_method 1: a
// scripted task that reports whatever a test needs into the stamp data, and
// the registration of its factory for the duration of a test.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "mip/machine_global_data.h"
#include "mip/node.h"
#include "mip/solution.h"
#include "support/model_fixture.h"
#include "treesearch/abstract_task.h"
#include "ulmora.h"

namespace mip_driver {

using ulmora::MachineGlobalData;
using TimeStampData = MachineGlobalData::TimeStampData;

class ScriptTask;
using Script = std::function<void(ScriptTask&)>;

// What the next initial task runs; set by ScriptRegistration.
inline Script& current_script() {
  static Script script;
  return script;
}

class ScriptTask : public treesearch::AbstractTask {
 public:
  explicit ScriptTask(MachineGlobalData& data) : AbstractTask(data), global(data) { task_info = new_task_info(); }
  int64_t get_targeted_time_stamp() const override { return 1; }
  void run() override { current_script()(*this); }

  UM_context* user() const { return global.get_context(); }
  void report(const std::function<void(TimeStampData&)>& body) {
    machine.update_next_targeted_time_stamp_data(
        *this, [&body](treesearch::AbstractTimeStampData& d) { body(static_cast<TimeStampData&>(d)); });
  }
  // Root 0 (restart slot 1) with the given bound, reported processed with
  // `open` nodes left.
  std::shared_ptr<ulmora::NodeNLPBB> root(double bound, int64_t processed = 1, int64_t open = 0) {
    auto node = std::static_pointer_cast<ulmora::NodeNLPBB>(global.create_root(0, 1));
    node->bound = bound;
    report([processed, open](TimeStampData& d) { d.branch_and_bound_infos.push_back({processed, open, 0, 1}); });
    return node;
  }
  // A solution at the point x of the user's model, evaluated there.
  void incumbent(const std::vector<double>& x) {
    auto s = std::make_shared<ulmora::Solution>(global, x.data(), "TEST");
    report([s](TimeStampData& d) { d.solution_pool->add(s); });
  }

  MachineGlobalData& global;
};

inline std::unique_ptr<treesearch::AbstractTask> make_script_task(MachineGlobalData& data) {
  return std::make_unique<ScriptTask>(data);
}

// Registers the scripted initial task while it lives.
struct ScriptRegistration {
  explicit ScriptRegistration(Script script) : previous(MachineGlobalData::get_initial_task_factory()) {
    current_script() = std::move(script);
    MachineGlobalData::register_initial_task(&make_script_task);
  }
  ~ScriptRegistration() {
    MachineGlobalData::register_initial_task(previous);
    current_script() = nullptr;
  }
  MachineGlobalData::InitialTaskFactory previous;  // put back at the end
  ScriptRegistration(const ScriptRegistration&) = delete;
  ScriptRegistration& operator=(const ScriptRegistration&) = delete;
};

inline bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace mip_driver
