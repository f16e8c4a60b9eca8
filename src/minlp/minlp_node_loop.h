// The node loop the classic searches share (branch and bound, the hybrid
// search): one call of a resumable search is an object of a class derived
// from MinlpNodeLoop, with one member per state of its loop. The loop checks
// the ends every search has (a closed gap, the time limit, a stop asked for
// by a user routine) before each state, then runs the state's member.
//
// A search class provides:
//   int step();                     the member of the current state
//   bool stopsApply() const;        whether the ends are checked before it
//   MinlpNodeType* currentNode();   the node being processed
//   void releaseNode();             frees the node's solver instance when the search ends early
//   void debugText(const char*);    a line of the MIP debug log
//   void printFinalLine(double);    the node log's last line at the incumbent
//   int end(int rc);                marks the search finished; returns rc
#pragma once

#include <climits>
#include <cstdint>

#include "core/context.h"
#include "core/eval_bundle.h"
#include "minlp/minlp_bb.h"
#include "minlp/minlp_record.h"

// A step's code that is no result: the search goes on with its next state.
constexpr int kNodeLoopGoOn = INT_MIN;

template <class Search>
class MinlpNodeLoop {
 public:
  // Runs states until one of them, or an end, returns a result.
  int run() {
    Search& s = static_cast<Search&>(*this);
    for (;;) {
      int code = s.stopsApply() ? stopChecks() : kNodeLoopGoOn;
      if (code == kNodeLoopGoOn) code = s.step();
      if (code != kNodeLoopGoOn) return code;
    }
  }

 protected:
  MinlpNodeLoop(UM_context* context, MinlpType* record, const UmEvalBundle& bundle)
      : ctx(context), rec(record), a(bundle), x(bundle.x), lambda(bundle.lambda), obj(bundle.obj), c(bundle.c) {}

  // The ends checked before a state; kNodeLoopGoOn when none is reached.
  int stopChecks() {
    Search& s = static_cast<Search&>(*this);
    if (BBgapClosed(ctx, rec)) {
      const double inc = MINLPBgetIncumbentObj(rec);
      MINLPupdateSolutionInfo(rec, s.currentNode());
      s.releaseNode();
      s.debugText("Stopping because optimality gap is small enough.\n");
      if (BBfinalLineDue(ctx, rec)) s.printFinalLine(inc);
      MINLPBgetIncumbent(rec, obj, x, lambda, c);
      return s.end(0);
    }
    if (BBtimeLimitReached(ctx)) {
      s.releaseNode();
      return s.end(MINLPBhaveIncumbent(rec) ? UM_RC_TIME_LIMIT_FEAS : UM_RC_TIME_LIMIT_INFEAS);
    }
    if (rec->routineStop != 0) {
      s.releaseNode();
      return s.end(rec->routineStop);
    }
    return kNodeLoopGoOn;
  }

  UM_context* const ctx;  // the user's solver context; not owned
  MinlpType* const rec;   // mixed-integer record; not owned
  const UmEvalBundle& a;  // the caller's arrays, handed to every node solve
  double* const x;        // n: the point of the last solve
  double* const lambda;   // multipliers of the last solve
  double* const obj;      // objective of the last solve
  double* const c;        // constraint values of the last solve
  // Statistics of the last node solve.
  int32_t iters = 0;
  double absFeas = 0.0, relFeas = 0.0, absOpt = 0.0, relOpt = 0.0;
  float evalTime = 0.0f;
  int rc = 0;  // code of the last call
};
