// Shared parts of the fake external LP libraries (fake_cplex.cpp,
// fake_gorvat.cpp): the call log, the test script and an LP answered by Clp.
// Each fake is its own shared library, so each has its own copy of this state.
#pragma once

#include "ClpSimplex.hpp"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace fakelp {

struct Script {
  std::mutex mutex;
  std::string log;                      // one line per call, in order
  int nextStatus = 0;                   // non-zero: the next status query answers it
  std::map<std::string, int> failNext;  // routine -> code its next call returns
};

inline Script& script() {
  static Script s;
  return s;
}

inline void logCall(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
inline void logCall(const char* fmt, ...) {
  char line[512];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(line, sizeof line, fmt, ap);
  va_end(ap);
  std::lock_guard<std::mutex> lock(script().mutex);
  script().log += line;
  script().log += '\n';
}

// The code the named routine returns this time (0 unless scripted).
inline int scriptedFailure(const char* routine) {
  std::lock_guard<std::mutex> lock(script().mutex);
  auto it = script().failNext.find(routine);
  if (it == script().failNext.end()) return 0;
  const int code = it->second;
  script().failNext.erase(it);
  return code;
}

inline int takeScriptedStatus() {
  std::lock_guard<std::mutex> lock(script().mutex);
  const int s = script().nextStatus;
  script().nextStatus = 0;
  return s;
}

// The test-only entry: "reset", "log" (returns the log), "status" (the next
// status query answers value), "fail" (the next call of routine returns value).
inline const char* control(const char* command, const char* routine, int value) {
  std::lock_guard<std::mutex> lock(script().mutex);
  if (std::strcmp(command, "reset") == 0) {
    script().log.clear();
    script().nextStatus = 0;
    script().failNext.clear();
  } else if (std::strcmp(command, "status") == 0) {
    script().nextStatus = value;
  } else if (std::strcmp(command, "fail") == 0) {
    script().failNext[routine] = value;
  }
  return script().log.c_str();
}

inline double toClpBound(double b) {
  if (b >= 1e20) return COIN_DBL_MAX;
  if (b <= -1e20) return -COIN_DBL_MAX;
  return b;
}

// An LP held by a fake: rows of sense 'E', 'G' or 'L' with right-hand sides.
struct Lp {
  ClpSimplex model;
  std::vector<char> sense;
  std::vector<double> rhs;
  std::map<int, long long> intControls;
  std::map<int, double> dblControls;
  int lastStatus = 0;  // Clp's status of the last solve
  int iterations = 0;

  Lp() { model.setLogLevel(0); }

  void load(int ncols, int nrows, const char* rowSense, const double* rhsIn, const double* obj,
            const long long* start, const int* count, const int* rowInd, const double* val, const double* lb,
            const double* ub) {
    std::vector<CoinBigIndex> st(static_cast<size_t>(ncols) + 1);
    std::vector<int> len(static_cast<size_t>(ncols));
    for (int j = 0; j < ncols; ++j) {
      st[j] = static_cast<CoinBigIndex>(start[j]);
      len[j] = count[j];
    }
    st[ncols] = ncols > 0 ? st[ncols - 1] + len[ncols - 1] : 0;
    std::vector<double> cl(ncols), cu(ncols), rl(nrows), ru(nrows);
    for (int j = 0; j < ncols; ++j) {
      cl[j] = toClpBound(lb[j]);
      cu[j] = toClpBound(ub[j]);
    }
    sense.assign(rowSense, rowSense + nrows);
    rhs.assign(rhsIn, rhsIn + nrows);
    setRowBounds(rl.data(), ru.data());
    model.loadProblem(ncols, nrows, st.data(), rowInd, val, len.data(), cl.data(), cu.data(), obj, rl.data(),
                      ru.data());
  }

  void setRowBounds(double* rl, double* ru) const {
    for (size_t i = 0; i < sense.size(); ++i) {
      rl[i] = sense[i] == 'L' ? -COIN_DBL_MAX : rhs[i];
      ru[i] = sense[i] == 'G' ? COIN_DBL_MAX : rhs[i];
    }
  }

  void changeRhs(int cnt, const int* idx, const double* values) {
    for (int k = 0; k < cnt; ++k) rhs[idx[k]] = values[k];
    std::vector<double> rl(sense.size()), ru(sense.size());
    setRowBounds(rl.data(), ru.data());
    for (size_t i = 0; i < sense.size(); ++i) {
      model.setRowLower(static_cast<int>(i), rl[i]);
      model.setRowUpper(static_cast<int>(i), ru[i]);
    }
  }

  void solve(bool primal) {
    const int before = model.numberIterations();
    (void)before;
    if (primal)
      model.primal();
    else
      model.dual();
    lastStatus = model.status();
    iterations = model.numberIterations();
  }

  // Slack of each row: right-hand side minus activity.
  void slacks(double* out) const {
    const double* act = model.getRowActivity();
    for (size_t i = 0; i < rhs.size(); ++i) out[i] = rhs[i] - act[i];
  }

  // Basis codes: columns 0 lower, 1 basic, 2 upper, 3 free; rows 0 nonbasic, 1 basic.
  void basis(int* cstat, int* rstat) {
    for (int j = 0; j < model.numberColumns(); ++j) {
      switch (model.getColumnStatus(j)) {
        case ClpSimplex::basic: cstat[j] = 1; break;
        case ClpSimplex::atUpperBound: cstat[j] = 2; break;
        case ClpSimplex::isFree:
        case ClpSimplex::superBasic: cstat[j] = 3; break;
        default: cstat[j] = 0;
      }
    }
    for (int i = 0; i < model.numberRows(); ++i) rstat[i] = model.getRowStatus(i) == ClpSimplex::basic ? 1 : 0;
  }
};

}  // namespace fakelp
