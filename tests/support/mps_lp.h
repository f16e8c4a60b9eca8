// A small reader of LP files in MPS, written for the tests apart from the
// library's reader, so that a test can check the library's answer against
// the file itself. It takes the files of the public LP sets: ROWS, COLUMNS,
// RHS, RANGES and BOUNDS, names without blanks, the set names present or
// left out. Integer markers and quadratic sections are not read.
#pragma once

#include <string>
#include <vector>

#include "support/solution_check.h"

namespace check {

struct MpsLp {
  std::string error;                   // empty when the file was read
  int n = 0;                           // columns
  int m = 0;                           // rows other than the objective row
  std::vector<double> xlo, xup;        // n bounds, +-kInf when infinite
  std::vector<double> clo, cup;        // m bounds
  double objConst = 0.0;               // minus the RHS entry of the objective row
  std::vector<double> cost;            // n objective coefficients
  std::vector<Entry> rows;             // coefficients of the rows
  std::vector<std::string> colNames;   // n
  std::vector<std::string> rowNames;   // m
};

MpsLp readMpsLp(const std::string& path);

// The LP as a problem of the independent check (minimisation).
Problem problemOf(const MpsLp& lp);

}  // namespace check
