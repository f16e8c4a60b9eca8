// Gantt files of a run: one row per started task and one per clock advance.
#include <fstream>

#include "treesearch/file_open_error.h"
#include "treesearch/machine.h"

namespace treesearch {

// Throws instead of returning a failed stream, whose writes would be lost silently.
static std::ofstream open_truncated(const std::string& name) {
  std::ofstream file(name, std::ios::out | std::ios::trunc);
  if (!file) {
    throw FileOpenError(name);
  }
  return file;
}

void AbstractMachineGlobalData::write_gantt_chart_output() const {
  // An empty prefix turns the files off; the machine tests the same prefix before it records any
  // row.
  if (parameters_.gantt_chart_prefix.empty()) {
    return;
  }
  {
    std::ofstream tasks = open_truncated(parameters_.gantt_chart_prefix + "_tasks.csv");
    tasks << "TASK;POSITION;START;END;THREAD;TIME_STAMP;TARGETED_TIME_STAMP;NODE_ID;FATHER_NODE_ID;EXTRA"
          << std::endl;
    // Rows stand in start order. A task that never finished lacks the values filled in at its end.
    for (const GanttTask& row : gantt_tasks_) {
      tasks << row.task << ';' << row.position << ';' << row.start << ';' << row.end << ';' << row.thread << ';'
            << row.time_stamp << ';' << row.targeted_time_stamp << ';' << row.node_id << ';' << row.father_node_id
            << ';' << row.extra << std::endl;
    }
  }
  std::ofstream changes = open_truncated(parameters_.gantt_chart_prefix + "_time_stamp_changes.csv");
  changes << "TIME_STAMP;START" << std::endl;
  // Only advances made while finishing or retargeting a task are listed, not the one that opens
  // stamp 0.
  for (const auto& change : time_stamp_changes_) {
    changes << change.first << ';' << change.second << std::endl;
  }
}

}  // namespace treesearch
