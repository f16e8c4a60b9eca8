// Iteration counts of the interior-point algorithms on the classic model
// table (Hock-Schittkowski, Moré-Garbow-Hillstrom and small LPs/QPs) with
// default options: per model the return code, the iterations and whether
// the published optimum (or the table's documented other local minimum) was
// reached; per setting the pass rate (overall and per collection) and the
// median iteration count over the solved models. Reported, not asserted.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "models/model_table.h"
#include "table_solve.h"

namespace {

struct Setting {
  const char* name;
  int algorithm;
  int hessopt;  // 0: the default
};

bool atOptimum(const models::Model& md, double obj) {
  const auto at = [&](double f) { return std::fabs(obj - f) <= 1e-6 * std::max(1.0, std::fabs(f)); };
  return at(md.fstar) || (!std::isnan(md.otherFstar) && at(md.otherFstar));
}

}  // namespace

int main() {
  const std::vector<models::Model> table = models::modelTable();
  const Setting settings[] = {{"direct", 1, 0}, {"cg", 2, 0}, {"direct lbfgs", 1, 6}};
  for (const Setting& st : settings) {
    std::printf("== algorithm %d%s (%s)\n", st.algorithm, st.hessopt ? ", hessopt lbfgs" : "", st.name);
    std::vector<int> iters;
    int runs = 0, solved = 0;
    // per collection, by the model's source: Hock-Schittkowski, Moré-Garbow-Hillstrom
    int hsRuns = 0, hsSolved = 0, mghRuns = 0, mghSolved = 0;
    for (const models::Model& md : table) {
      if (st.hessopt != 0 && (!md.hasCallback() || md.isLsq())) continue;
      TableSolve r;
      if (!solveTableModel(md, st.algorithm, st.hessopt, r)) return 1;
      const int code = r.code, it = r.iters;
      const bool ok = code == 0 && atOptimum(md, r.obj);
      ++runs;
      const bool hs = md.source.find("Hock") != std::string::npos;
      const bool mgh = md.source.find("Garbow") != std::string::npos;
      hsRuns += hs;
      hsSolved += hs && ok;
      mghRuns += mgh;
      mghSolved += mgh && ok;
      if (ok) {
        ++solved;
        iters.push_back(it);
      }
      std::printf("%-24s rc %5d  iters %5d  %s\n", md.name.c_str(), code, it, ok ? "solved" : "NOT SOLVED");
    }
    double median = 0.0;
    if (!iters.empty()) {
      std::sort(iters.begin(), iters.end());
      const size_t k = iters.size();
      median = k % 2 ? iters[k / 2] : 0.5 * (iters[k / 2 - 1] + iters[k / 2]);
    }
    std::printf("solved %d of %d (%.1f%%), median iterations of the solved %.1f\n", solved, runs,
                runs ? 100.0 * solved / runs : 0.0, median);
    std::printf("Hock-Schittkowski %d of %d (%.1f%%), Moré-Garbow-Hillstrom %d of %d (%.1f%%)\n\n", hsSolved, hsRuns,
                hsRuns ? 100.0 * hsSolved / hsRuns : 0.0, mghSolved, mghRuns, mghRuns ? 100.0 * mghSolved / mghRuns : 0.0);
  }
  return 0;
}
