/*
 * Reads an LP in MPS format line by line into flat arrays and hands them to the independent check
 * as a Problem. Rows and columns are numbered in order of appearance, and name maps turn later
 * references into those numbers, so ROWS must come before COLUMNS, and both before the sections
 * that refer to them. Right-hand sides and ranges are only collected on the way, since the row
 * bounds depend on both and are worked out after the last line.
 */
#include "support/mps_lp.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <unordered_map>
#include <utility>

namespace check {

namespace {

std::vector<std::string> split(const std::string& line) {
  std::vector<std::string> out;
  size_t k = 0;
  while (k < line.size()) {
    while (k < line.size() && std::isspace(static_cast<unsigned char>(line[k]))) ++k;
    const size_t start = k;
    while (k < line.size() && !std::isspace(static_cast<unsigned char>(line[k]))) ++k;
    if (k > start) out.push_back(line.substr(start, k - start));
  }
  return out;
}

// The whole field must be used up by strtod, so 12abc is refused. NaN is refused as well, which
// keeps it free to mark a row without a range.
bool number(const std::string& s, double* v) {
  char* end = nullptr;
  *v = std::strtod(s.c_str(), &end);
  return !s.empty() && *end == '\0' && !std::isnan(*v);
}

// Anything at or past kInf becomes exactly kInf, the value the check takes as infinite.
double clampInf(double v) { return v >= kInf ? kInf : v <= -kInf ? -kInf : v; }

// The (row, value) pairs of an RHS or RANGES line; the set name is there
// when the field count is odd.
bool pairsOf(const std::vector<std::string>& f, std::vector<std::pair<std::string, double>>* out) {
  if (f.size() < 2 || f.size() > 5) return false;
  for (size_t p = f.size() % 2; p < f.size(); p += 2) {
    double v = 0.0;
    if (!number(f[p + 1], &v)) return false;
    out->push_back({f[p], clampInf(v)});
  }
  return true;
}

}  // namespace

MpsLp readMpsLp(const std::string& path) {
  MpsLp lp;
  std::ifstream in(path);
  if (!in) {
    lp.error = "cannot open " + path;
    return lp;
  }
  const double none = std::numeric_limits<double>::quiet_NaN();
  std::string objRow, section, line;
  std::vector<char> rowType;  // 'E', 'L', 'G' or 'N'
  std::vector<double> rhs, range;
  std::unordered_map<std::string, int> rowIndex, colIndex;
  // Returns a copy of lp with error set; n and m are still 0 then, so error has to be tested
  // first.
  const auto fail = [&](const std::string& why) {
    lp.error = why + ": " + line;
    return lp;
  };
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '*') continue;
    const std::vector<std::string> f = split(line);
    if (f.empty()) continue;
    // A name in the first column opens a section; data lines have to start with a blank or tab.
    if (line[0] != ' ' && line[0] != '\t') {
      section = f[0];
      if (section == "ENDATA") break;
      continue;
    }
    if (section == "ROWS") {
      if (f.size() != 2) return fail("bad ROWS line");
      // The first N row is the objective and gets no index; further N rows are kept as rows
      // without bounds.
      if (f[0] == "N" && objRow.empty()) {
        objRow = f[1];
        continue;
      }
      rowIndex[f[1]] = static_cast<int>(lp.rowNames.size());
      lp.rowNames.push_back(f[1]);
      const char t = f[0][0];
      rowType.push_back(t == 'L' || t == 'G' || t == 'N' ? t : 'E');
      rhs.push_back(0.0);
      range.push_back(none);
    } else if (section == "COLUMNS") {
      if (f.size() != 3 && f.size() != 5) return fail("bad COLUMNS line");
      if (f[1] == "'MARKER'") continue;
      // Lines of one column have to stand together, as only the latest name is compared.
      if (lp.colNames.empty() || lp.colNames.back() != f[0]) {
        colIndex[f[0]] = static_cast<int>(lp.colNames.size());
        lp.colNames.push_back(f[0]);
        lp.cost.push_back(0.0);
        lp.xlo.push_back(0.0);
        lp.xup.push_back(kInf);
      }
      const int j = static_cast<int>(lp.colNames.size()) - 1;
      for (size_t p = 1; p + 1 < f.size(); p += 2) {
        double v = 0.0;
        if (!number(f[p + 1], &v)) return fail("bad number");
        if (f[p] == objRow) {
          lp.cost[j] += v;
          continue;
        }
        const auto it = rowIndex.find(f[p]);
        if (it == rowIndex.end()) return fail("unknown row");
        lp.rows.push_back({it->second, j, v});
      }
    } else if (section == "RHS" || section == "RANGES") {
      std::vector<std::pair<std::string, double>> ps;
      if (!pairsOf(f, &ps)) return fail("bad " + section + " line");
      for (const auto& [row, v] : ps) {
        if (section == "RHS" && row == objRow) {
          // The objective is cost times x minus its RHS entry, hence the sign: an entry of 5 gives
          // a constant of -5.
          lp.objConst -= v;
          continue;
        }
        const auto it = rowIndex.find(row);
        if (it == rowIndex.end()) return fail("unknown row");
        (section == "RHS" ? rhs : range)[it->second] = v;
      }
    } else if (section == "BOUNDS") {
      // type [set] column [value]: without the set name a bound that takes
      // a value has three fields ending in a number, one that takes none two.
      const std::string type = f[0].substr(0, 2);
      const bool takesValue = type == "UP" || type == "LO" || type == "FX";
      double v = 0.0;
      size_t col = 2;
      // UP x1 4 has its column at field 1 and UP BND x1 4 at field 2; likewise FR x1 and FR BND
      // x1.
      if ((takesValue && f.size() == 3 && number(f[2], &v)) || (!takesValue && f.size() == 2)) col = 1;
      if (col >= f.size()) return fail("bad BOUNDS line");
      const auto it = colIndex.find(f[col]);
      if (it == colIndex.end()) return fail("unknown column");
      if (takesValue && (col + 1 >= f.size() || !number(f[col + 1], &v))) return fail("bad BOUNDS value");
      v = clampInf(v);
      const int j = it->second;
      if (type == "UP") {
        lp.xup[j] = v;
      } else if (type == "LO") {
        lp.xlo[j] = v;
      } else if (type == "FX") {
        lp.xlo[j] = lp.xup[j] = v;
      } else if (type == "FR") {
        lp.xlo[j] = -kInf;
        lp.xup[j] = kInf;
      } else if (type == "MI") {
        lp.xlo[j] = -kInf;
        lp.xup[j] = 0.0;
      } else if (type == "PL") {
        lp.xlo[j] = 0.0;
        lp.xup[j] = kInf;
      } else {
        return fail("bound type not read here");
      }
    }
  }
  lp.n = static_cast<int>(lp.colNames.size());
  lp.m = static_cast<int>(lp.rowNames.size());
  lp.clo.resize(lp.m);
  lp.cup.resize(lp.m);
  for (int i = 0; i < lp.m; ++i) {
    const char t = rowType[i];
    const double b = rhs[i], r = range[i];
    lp.clo[i] = t == 'E' || t == 'G' ? b : -kInf;
    lp.cup[i] = t == 'E' || t == 'L' ? b : kInf;
    if (std::isnan(r)) continue;
    // On an equality row the sign of the range picks the side: b = 10 with r = 3 gives [10, 13],
    // with r = -3 it gives [7, 10]. On L and G rows only its size counts: L with b = 10 and r = -4
    // gives [6, 10].
    if (t == 'E') (r > 0 ? lp.cup[i] : lp.clo[i]) = b + r;
    if (t == 'L') lp.clo[i] = b - std::fabs(r);
    if (t == 'G') lp.cup[i] = b + std::fabs(r);
  }
  return lp;
}

Problem problemOf(const MpsLp& lp) {
  return fromTerms(lp.n, lp.xlo, lp.xup, lp.clo, lp.cup, lp.objConst, lp.cost, {}, lp.rows, {});
}

}  // namespace check
