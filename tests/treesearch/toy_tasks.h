// Toy tasks and a quiet toy machine for the task machine tests.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "treesearch/machine.h"

namespace toy {

// A solution that is better when its value is smaller; ties by tag.
class ToySolution : public treesearch::AbstractSolution {
 public:
  ToySolution(int value, int tag) : value(value), tag(tag) {}
  bool operator<(const treesearch::AbstractSolution& other) const override {
    const auto& o = static_cast<const ToySolution&>(other);
    return value != o.value ? value < o.value : tag < o.tag;
  }
  int value;
  int tag;
};

struct ToyDynamicData : treesearch::TaskDynamicData {
  int64_t seen_processed = -1;  // processed-node count of the start stamp, as the task read it
};

class ToyTask;
using Body = std::function<void(ToyTask&)>;

class ToyTask : public treesearch::AbstractTask {
 public:
  ToyTask(treesearch::AbstractMachineGlobalData& machine, int64_t offset, Body body = {},
          std::vector<double> priority = {})
      : AbstractTask(machine), offset_(offset), body_(std::move(body)), priority_(std::move(priority)) {
    task_info = new_task_info();
  }
  int64_t get_targeted_time_stamp() const override { return offset_; }
  std::vector<double> get_priority() const override { return priority_; }
  std::unique_ptr<treesearch::TaskDynamicData> new_dynamic_data() override {
    return std::make_unique<ToyDynamicData>();
  }
  std::string get_extra_info(const treesearch::TaskDynamicData& data) const override {
    return "seen=" + std::to_string(static_cast<const ToyDynamicData&>(data).seen_processed);
  }
  void run() override {
    auto& dynamic = static_cast<ToyDynamicData&>(machine.get_task_dynamic_data(*this));
    dynamic.seen_processed = dynamic.time_stamp_data->number_of_processed_nodes;
    if (body_) {
      body_(*this);
    }
  }
  // Adds a child; returns it, still owned by the machine.
  ToyTask* spawn(int64_t offset, Body body = {}, std::vector<double> priority = {}) {
    auto child = std::make_unique<ToyTask>(machine, offset, std::move(body), std::move(priority));
    ToyTask* raw = child.get();
    add_task(std::move(child));
    return raw;
  }
  // Depth * 10 + child index: unlike the id of a task registered by a
  // running task, it does not depend on which of two concurrent tasks
  // registered first.
  int64_t key() const { return get_node()->depth * 10 + get_node()->child_index; }
  // Reports one processed node, its key as statistics and one solution.
  void report(int value) {
    const int64_t id = key();
    machine.update_next_targeted_time_stamp_data(*this, [id, value](treesearch::AbstractTimeStampData& data) {
      ++data.number_of_processed_nodes;
      data.sum_statistic += static_cast<double>(id);
      data.maximum_statistic = std::max<int64_t>(data.maximum_statistic, id);
      data.solution_pool->add(std::make_shared<ToySolution>(value, static_cast<int>(id)));
    });
  }

 private:
  int64_t offset_;
  Body body_;
  std::vector<double> priority_;
};

// What the machine carried into each stamp.
struct StampRecord {
  int64_t stamp;
  int64_t processed;
  int64_t maximum;
  double sum;
  std::vector<int> pool_values;
  bool operator==(const StampRecord& o) const {
    return stamp == o.stamp && processed == o.processed && maximum == o.maximum && sum == o.sum &&
           pool_values == o.pool_values;
  }
};

class ToyMachine : public treesearch::AbstractMachineGlobalData {
 public:
  using AbstractMachineGlobalData::AbstractMachineGlobalData;
  void time_stamp_change_callback() override {}
  void merge_time_stamp_datas() override {
    const auto& next = get_next_time_stamp_data();
    StampRecord record{current_time_stamp_ + 1, next.number_of_processed_nodes, next.maximum_statistic,
                       next.sum_statistic, {}};
    for (const auto& s : next.solution_pool->get_solutions()) {
      record.pool_values.push_back(static_cast<const ToySolution&>(*s).value);
    }
    stamps.push_back(record);
  }
  std::vector<StampRecord> stamps;  // written at advances, under the machine's lock or before the workers
};

inline treesearch::AbstractMachineGlobalData::Parameters parameters(int64_t threads, int64_t quota,
                                                                    std::string prefix = "") {
  treesearch::AbstractMachineGlobalData::Parameters p;
  p.maximum_number_of_tasks_per_time_stamp = quota;
  p.time_limit = 1e9;
  p.number_of_threads = threads;
  p.gantt_chart_prefix = std::move(prefix);
  return p;
}

}  // namespace toy
