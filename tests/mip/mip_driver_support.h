// Test-only initial tasks for solves through UM_solve with mip_method 1: a
// scripted task that reports whatever a test needs into the stamp data, put
// on the contexts a test solves.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "treesearch/abstract_task.h"
#include "mip/machine_global_data.h"
#include "mip/node.h"
#include "mip/solution.h"
#include "support/model_fixture.h"
#include "ulmora.h"

namespace mip_driver {

using ulmora::MachineGlobalData;
using TimeStampData = MachineGlobalData::TimeStampData;

class ScriptTask;
using Script = std::function<void(ScriptTask&)>;

class ScriptTask : public treesearch::AbstractTask {
 public:
  ScriptTask(MachineGlobalData& data, const Script& script_in) : AbstractTask(data), global(data), script(script_in) {
    task_info = new_task_info();
  }
  int64_t get_targeted_time_stamp() const override { return 1; }
  void run() override { script(*this); }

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
  const Script& script;  // owned by the ScriptedStart that made the task
};

// The scripted task as the first task of every search on the contexts it is
// used on (not of their nested searches); it must outlive their solves.
struct ScriptedStart {
  explicit ScriptedStart(Script script_in) : script(std::move(script_in)) {}
  void use(UM_context* ctx) {
    ctx->mipInitialTask = &ScriptedStart::make;
    ctx->mipInitialTaskData = this;
  }
  static std::unique_ptr<treesearch::AbstractTask> make(MachineGlobalData& data, void* self) {
    return std::make_unique<ScriptTask>(data, static_cast<ScriptedStart*>(self)->script);
  }
  Script script;
  ScriptedStart(const ScriptedStart&) = delete;
  ScriptedStart& operator=(const ScriptedStart&) = delete;
};

inline bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace mip_driver
