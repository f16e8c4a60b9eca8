// A reproducer as a self-contained C program of UM_ calls: the model's
// linear and quadratic structure as calls, its callback part (if any) as a
// small evaluator over tables, the options of the setting, the solve and
// the answer printed.
#pragma once

#include <string>

#include "differential/dt_model.h"
#include "differential/runner.h"

namespace dt {

std::string cProgram(const Model& md, const Setting& st);

}  // namespace dt
