// One solve of a model under one setting, through the UM_ API, and the
// pool of child processes that runs many of them: each solve in its own
// fork with a wall-time limit, its answer sent back through a pipe.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "differential/dt_model.h"

namespace dt {

struct Setting {
  int algorithm = 0;  // 0 auto, 1-5
  int presolve = 1;
  int start = 0;      // 1: the model's start point is given
  int form = 0;       // 0 structure (callbacks only for atoms that are not squares), 1 one callback block
  int dense = 0;      // callback patterns: 0 the exact sparsity, 1 dense
  int hessopt = 1;
  int mipMethod = 0;  // mixed-integer models: 1, 2 or 4
  int threads = 1;
  int maximise = 0;   // the twin max -f
};

std::string settingText(const Setting& st);
bool parseSetting(const std::string& text, Setting* st, std::string* error);

struct Outcome {
  enum Status { Finished, Crashed, TimedOut, NoAnswer };
  Status status = NoAnswer;
  int signal = 0;          // Crashed
  int rc = 0;              // the code of UM_solve
  std::string buildCall;   // a model-building call that failed, with its code
  double obj = 0.0;
  std::vector<double> x, lambda, c;  // c empty when the getter failed
  std::string exitLine;    // the last "EXIT" line the solve printed
  double seconds = 0.0;
};

// Builds and solves in this process; echo prints the library's output.
Outcome solveHere(const Model& md, const Setting& st, bool echo);

struct Job {
  uint64_t id = 0;
  std::shared_ptr<const Model> model;
  Setting setting;
};

// Runs the jobs next() hands out, up to `jobs` children at a time, each
// limited to timeout processor seconds per thread of its setting (and six
// times that in wall time); done() receives each outcome
// (in completion order). The calling process never enters the library, so
// a fork never copies its threads.
void runPool(const std::function<bool(Job*)>& next, const std::function<void(const Job&, const Outcome&)>& done,
             int jobs, double timeout);

}  // namespace dt
