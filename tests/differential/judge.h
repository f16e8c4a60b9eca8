// The verdict on one run, from the model's data and its certain answer
// alone: right, wrong success, false failure, crash or hang.
#pragma once

#include <string>

#include "differential/dt_model.h"
#include "differential/runner.h"
#include "support/solution_check.h"

namespace dt {

// NotRepeatable: the same model and setting on several threads gave another
// answer the second time.
enum class Verdict { Right, Wrong, FalseFailure, Crash, Hang, NotRepeatable };

const char* verdictName(Verdict v);

struct Judgement {
  Verdict verdict = Verdict::Right;
  std::string message;  // what went wrong, without numbers (the grouping key); a wrong success
                        // whose every measure is within 10x its tolerance says so
  std::string detail;   // the check's findings and the objective, with numbers
  // Wrong only through the objective, off the optimum by more than 1e-6
  // but at most 1e-5 (relative): counted apart.
  bool objectiveOnlyNear = false;
  // A false failure the library documents: why (else empty).
  std::string documented;
};

// The objective tolerance against the certain optimum, relative to
// max(1, |f*|).
constexpr double kObjTol = 1e-6;

Judgement judge(const Model& md, const Setting& st, const Outcome& o);

// The run's point, row values, objective and multipliers as the check reads them.
check::Answer answerOf(const Outcome& o);

}  // namespace dt
