// The MILP suite against Cbc, in the same run: the 25 MIPLIB 3 instances of
// bench/data/miplib3 and generated structured models whose optimum this
// program certifies by enumeration or dynamic programming (set partitioning,
// uncapacitated facility location, uncapacitated lot sizing, single-source
// fixed-charge network flow). Per model: the `cbc` program on one thread, and
// this library's default solve (the tree search) on each thread count asked
// for; the return code, objective, whether the returned point passes the
// independent check of the test support (rows, bounds, integrality) and
// reaches the reference optimum, nodes, wall and processor time, nodes per
// second (of wall and of processor time), LP iterations per LP solve, and,
// from the library's final statistics, the share of the wall
// time in sub-solves (LP or NLP; strong branching's shown apart as well), in
// building and freeing the node tasks' relaxation contexts, in cut rounds, in
// heuristic tasks (rounding included), and in the machine itself (the wall
// time outside all of these: task set-up, merges, queues, waits and the rest
// of the node tasks' own work). Then solved
// counts, the time ratios against Cbc (wall and processor) over the models
// Cbc solves, and the speed-up of each thread count over one thread on the
// models that take more than 10 s on one.
//
// Cbc runs as the Debian `cbc` binary (coinor-cbc; bench/miplib_bench.sh
// installs it); nothing of it is linked here.
//
//   ulmora_miplib_bench [dir=DATA] [only=a,b,...] [skip=a,b,...] [jobs=N]
//                       [threads=1,2,4,8] [maxtime=S, default 120] [cbc=0|1]
//                       [generated=0|1] [keep=1: leave the decompressed and
//                       generated files in the temporary directory]
//
// The time limit is processor time (Cbc's -seconds counts it too); a run
// also stops at four times the limit in wall time.
// jobs runs up to N cores' worth of runs at once; a run on T threads gets T
// cores of its own.
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/context.h"
#include "child_run.h"
#include "support/gzip_file.h"
#include "support/mps_lp.h"
#include "support/solution_check.h"
#include "ulmora.h"

namespace {

namespace fs = std::filesystem;

using bench::now;

double gapOf(double obj, double fstar) { return std::fabs(obj - fstar) / std::max(1.0, std::fabs(fstar)); }

// --- the independent check -----------------------------------------------------------

// Names of the columns between integer markers, in file order.
std::set<std::string> integerColumns(const std::string& file) {
  std::set<std::string> out;
  std::ifstream in(file);
  std::string line;
  bool columns = false, inside = false;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '*') continue;
    if (line[0] != ' ') {
      columns = line.rfind("COLUMNS", 0) == 0;
      continue;
    }
    if (!columns) continue;
    std::istringstream f(line);
    std::string a, b, c;
    f >> a >> b >> c;
    if (b == "'MARKER'") {
      inside = c == "'INTORG'";
      continue;
    }
    if (inside) out.insert(a);
  }
  return out;
}

// The file with its integer bound types (BV, UI, LI) written as the plain
// UP and LO bounds the test reader takes; integrality comes from the markers
// and, for those columns, from the integer bound types.
std::string plainBoundsCopy(const std::string& file, std::set<std::string>* integer) {
  const std::string out = file + ".check";
  std::ifstream in(file);
  std::ofstream os(out);
  std::string line;
  bool bounds = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] != ' ' && line[0] != '*') bounds = line.rfind("BOUNDS", 0) == 0;
    if (bounds && !line.empty() && line[0] == ' ') {
      std::istringstream f(line);
      std::vector<std::string> w;
      for (std::string x; f >> x;) w.push_back(x);
      if (!w.empty() && (w[0] == "BV" || w[0] == "UI" || w[0] == "LI")) {
        // type set column [value]; BV without a value means [0, 1].
        const std::string column = w.size() >= 3 ? w[2] : w[1];
        integer->insert(column);
        if (w[0] == "BV") {
          os << " LO " << (w.size() >= 3 ? w[1] : "BND") << " " << column << " 0\n";
          os << " UP " << (w.size() >= 3 ? w[1] : "BND") << " " << column << " 1\n";
        } else {
          os << " " << (w[0] == "UI" ? "UP" : "LO");
          for (size_t k = 1; k < w.size(); ++k) os << " " << w[k];
          os << "\n";
        }
        continue;
      }
    }
    os << line << "\n";
  }
  return out;
}

// "ok", or what is wrong with the incumbent of ctx as a point of the file's model.
std::string checkPoint(UM_context* ctx, const std::string& file, double fstar) {
  std::set<std::string> ints = integerColumns(file);
  const check::MpsLp lp = check::readMpsLp(plainBoundsCopy(file, &ints));
  if (!lp.error.empty()) return "unread(" + lp.error + ")";
  check::Problem pb = check::problemOf(lp);
  pb.types.assign(static_cast<size_t>(lp.n), 0);
  for (int j = 0; j < lp.n; ++j)
    if (ints.count(lp.colNames[static_cast<size_t>(j)]) != 0) pb.types[static_cast<size_t>(j)] = 1;
  int n = 0;
  UM_get_number_vars(ctx, &n);
  if (n != lp.n) return "size";
  const check::Answer ans = check::readIncumbent(ctx, n, 0);
  const check::Report rep = check::checkAnswer(pb, ans);
  if (!rep.ok()) return "FAULT";
  if (gapOf(rep.f, fstar) > 1e-4) return "NOTOPT";
  return "ok";
}

// --- child mode: one solve of this library -------------------------------------------

struct Captured {
  std::string text;
};

int capture(const char* s, void* data) {
  static_cast<Captured*>(data)->text += s;
  return 0;
}

// The number in parentheses (seconds) after the label, or 0.
double secondsAfter(const std::string& text, const char* label) {
  const size_t at = text.rfind(label);
  if (at == std::string::npos) return 0.0;
  const size_t open = text.find('(', at), end = text.find('\n', at);
  if (open == std::string::npos || open > end) return 0.0;
  return std::atof(text.c_str() + open + 1);
}

// Sum of the heuristic lines "name =  calls / successes / time s".
double heuristicSeconds(const std::string& text) {
  const size_t at = text.rfind("Heuristics statistics");
  if (at == std::string::npos) return 0.0;
  std::istringstream lines(text.substr(at));
  std::string line;
  double sum = 0.0;
  std::getline(lines, line);
  std::getline(lines, line);
  while (std::getline(lines, line) && !line.empty()) {
    const size_t slash = line.rfind('/');
    if (slash != std::string::npos) sum += std::atof(line.c_str() + slash + 1);
  }
  return sum;
}

int childSolve(const char* file, int threads, double maxtime, double fstar) {
  UM_context* ctx = nullptr;
  if (UM_new(&ctx) != 0) return 1;
  Captured out;
  UM_set_puts_callback(ctx, capture, &out);
  int rc = UM_load_mps_file(ctx, file);
  double obj = NAN;
  int nodes = 0;
  std::string verdict = "none";
  if (rc == 0) {
    UM_set_int_param_by_name(ctx, "numthreads", threads);
    UM_set_int_param_by_name(ctx, "mip_numthreads", threads);
    // Processor time, as Cbc counts it: on a busy machine a wall-clock limit
    // would cut the runs that got fewer cycles. The wall clock stops a run
    // that waits far longer than it computes.
    UM_set_double_param_by_name(ctx, "mip_maxtime_cpu", maxtime);
    UM_set_double_param_by_name(ctx, "mip_maxtime_real", 4.0 * maxtime);
    rc = UM_solve(ctx);
    UM_get_mip_incumbent_obj(ctx, &obj);
    UM_get_mip_number_nodes(ctx, &nodes);
    if (std::isfinite(obj) && std::fabs(obj) < 1e20) verdict = checkPoint(ctx, file, fstar);
  } else {
    rc = 1000 + rc;  // a read failure
  }
  const std::string& t = out.text;
  std::printf("RESULT %d %.17g %d %s %.6f %.6f %.6f %.6f %d %d %.6f %.6f\n", rc, obj, nodes, verdict.c_str(),
              secondsAfter(t, "# of nodes processed"), secondsAfter(t, "# of subproblems processed"),
              secondsAfter(t, "# of strong branching evaluations"), heuristicSeconds(t), ctx->stats.numLPIters,
              ctx->stats.numLPSubproblems, ctx->stats.mipChildSetupTime, ctx->stats.mipCutRoundTime);
  UM_free(&ctx);
  return 0;
}

// --- running a child -----------------------------------------------------------------

using bench::Run;
using bench::runPinned;
using bench::self;


// --- generated models ----------------------------------------------------------------

// A model written as MPS: minimise cost x subject to rows, binaries or
// continuous columns with bounds.
struct Mps {
  struct Col {
    std::string name;
    double cost = 0.0, lo = 0.0, up = 1e30;
    bool integer = false;
    std::vector<std::pair<int, double>> entries;
  };
  std::vector<std::pair<char, double>> rows;  // sense (E, L, G) and right-hand side
  std::vector<Col> cols;
  int addRow(char sense, double rhs) {
    rows.push_back({sense, rhs});
    return static_cast<int>(rows.size()) - 1;
  }
  int addCol(const std::string& name, double cost, double lo, double up, bool integer) {
    cols.push_back({name, cost, lo, up, integer, {}});
    return static_cast<int>(cols.size()) - 1;
  }
  void add(int row, int col, double v) { cols[static_cast<size_t>(col)].entries.push_back({row, v}); }
  // Fixed-field MPS (names of at most 8 characters), which every reader takes.
  void write(const std::string& path, const std::string& name) const {
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr) return;
    std::fprintf(f, "NAME          %s\nROWS\n N  OBJ\n", name.c_str());
    for (size_t i = 0; i < rows.size(); ++i) std::fprintf(f, " %c  R%zu\n", rows[i].first, i);
    std::fprintf(f, "COLUMNS\n");
    bool inside = false;
    auto entry = [&](const char* column, const std::string& row, double v) {
      std::fprintf(f, "    %-8s  %-8s  %.12g\n", column, row.c_str(), v);
    };
    for (const Col& c : cols) {
      if (c.integer != inside) {
        std::fprintf(f, "    MARKER                 'MARKER'                 %s\n", c.integer ? "'INTORG'" : "'INTEND'");
        inside = c.integer;
      }
      entry(c.name.c_str(), "OBJ", c.cost);
      for (const auto& [r, v] : c.entries) entry(c.name.c_str(), "R" + std::to_string(r), v);
    }
    if (inside) std::fprintf(f, "    MARKER                 'MARKER'                 'INTEND'\n");
    std::fprintf(f, "RHS\n");
    for (size_t i = 0; i < rows.size(); ++i)
      if (rows[i].second != 0.0) entry("RHS", "R" + std::to_string(i), rows[i].second);
    std::fprintf(f, "BOUNDS\n");
    for (const Col& c : cols) {
      if (c.lo != 0.0) std::fprintf(f, " LO BND       %-8s  %.12g\n", c.name.c_str(), c.lo);
      if (c.up < 1e30) std::fprintf(f, " UP BND       %-8s  %.12g\n", c.name.c_str(), c.up);
    }
    std::fprintf(f, "ENDATA\n");
    std::fclose(f);
  }
};

struct Generated {
  std::string name;
  Mps model;
  double optimum = 0.0;
};

// Set partitioning: rows to cover exactly once by columns of 2 to 5 rows;
// a hidden partition keeps it feasible. The optimum by depth-first search
// on the first uncovered row.
Generated setPartitioning(int m, int n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<std::vector<int>> cols;
  std::vector<double> cost;
  std::vector<int> perm(static_cast<size_t>(m));
  for (int i = 0; i < m; ++i) perm[static_cast<size_t>(i)] = i;
  std::shuffle(perm.begin(), perm.end(), rng);
  for (int at = 0; at < m;) {
    const int len = std::min(m - at, 2 + static_cast<int>(rng() % 3));
    cols.emplace_back(perm.begin() + at, perm.begin() + at + len);
    at += len;
  }
  while (static_cast<int>(cols.size()) < n) {
    const int len = 2 + static_cast<int>(rng() % 4);
    std::set<int> s;
    while (static_cast<int>(s.size()) < len) s.insert(static_cast<int>(rng() % static_cast<unsigned>(m)));
    cols.emplace_back(s.begin(), s.end());
  }
  for (const auto& c : cols) cost.push_back(static_cast<double>(3 * c.size() + rng() % 10));
  Generated g;
  g.name = "gen_spp" + std::to_string(seed);
  for (int i = 0; i < m; ++i) g.model.addRow('E', 1.0);
  for (size_t j = 0; j < cols.size(); ++j) {
    const int col = g.model.addCol("x" + std::to_string(j), cost[j], 0.0, 1.0, true);
    for (const int r : cols[j]) g.model.add(r, col, 1.0);
  }
  std::vector<std::vector<int>> byRow(static_cast<size_t>(m));
  for (size_t j = 0; j < cols.size(); ++j)
    for (const int r : cols[j]) byRow[static_cast<size_t>(r)].push_back(static_cast<int>(j));
  // Each column's cost spread evenly over its rows: the cheapest share of
  // every uncovered row bounds what covering the rest costs.
  std::vector<double> cheapest(static_cast<size_t>(m), 1e300);
  for (size_t j = 0; j < cols.size(); ++j)
    for (const int r : cols[j])
      cheapest[static_cast<size_t>(r)] =
          std::min(cheapest[static_cast<size_t>(r)], cost[j] / static_cast<double>(cols[j].size()));
  std::vector<char> covered(static_cast<size_t>(m), 0);
  double best = 1e300;
  std::function<void(double)> dfs = [&](double sofar) {
    double rest = 0.0;
    for (int i = 0; i < m; ++i)
      if (!covered[static_cast<size_t>(i)]) rest += cheapest[static_cast<size_t>(i)];
    if (sofar + rest >= best - 1e-9) return;
    int row = -1;
    size_t fewest = SIZE_MAX;  // branch on the row with the fewest columns
    for (int i = 0; i < m; ++i)
      if (!covered[static_cast<size_t>(i)] && byRow[static_cast<size_t>(i)].size() < fewest) {
        row = i;
        fewest = byRow[static_cast<size_t>(i)].size();
      }
    if (row < 0) {
      best = sofar;
      return;
    }
    for (const int j : byRow[static_cast<size_t>(row)]) {
      bool fits = true;
      for (const int r : cols[static_cast<size_t>(j)]) fits = fits && !covered[static_cast<size_t>(r)];
      if (!fits) continue;
      for (const int r : cols[static_cast<size_t>(j)]) covered[static_cast<size_t>(r)] = 1;
      dfs(sofar + cost[static_cast<size_t>(j)]);
      for (const int r : cols[static_cast<size_t>(j)]) covered[static_cast<size_t>(r)] = 0;
    }
  };
  dfs(0.0);
  g.optimum = best;
  return g;
}

// Uncapacitated facility location, strong formulation: the optimum over
// every non-empty set of open facilities, each customer at its cheapest one.
Generated facilityLocation(int nf, int nc, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<double> fx(static_cast<size_t>(nf)), fy(static_cast<size_t>(nf)), cx(static_cast<size_t>(nc)),
      cy(static_cast<size_t>(nc)), open(static_cast<size_t>(nf));
  std::uniform_real_distribution<double> u(0.0, 100.0);
  for (int f = 0; f < nf; ++f) {
    fx[static_cast<size_t>(f)] = std::round(u(rng));
    fy[static_cast<size_t>(f)] = std::round(u(rng));
    open[static_cast<size_t>(f)] = 150.0 + static_cast<double>(rng() % 150);
  }
  for (int c = 0; c < nc; ++c) {
    cx[static_cast<size_t>(c)] = std::round(u(rng));
    cy[static_cast<size_t>(c)] = std::round(u(rng));
  }
  std::vector<std::vector<double>> d(static_cast<size_t>(nf), std::vector<double>(static_cast<size_t>(nc)));
  for (int f = 0; f < nf; ++f)
    for (int c = 0; c < nc; ++c)
      d[static_cast<size_t>(f)][static_cast<size_t>(c)] =
          std::round(std::hypot(fx[static_cast<size_t>(f)] - cx[static_cast<size_t>(c)],
                                fy[static_cast<size_t>(f)] - cy[static_cast<size_t>(c)]));
  Generated g;
  g.name = "gen_ufl" + std::to_string(seed);
  std::vector<int> y;
  for (int f = 0; f < nf; ++f) y.push_back(g.model.addCol("y" + std::to_string(f), open[static_cast<size_t>(f)], 0, 1, true));
  for (int c = 0; c < nc; ++c) {
    const int assign = g.model.addRow('E', 1.0);
    for (int f = 0; f < nf; ++f) {
      const int x = g.model.addCol("x" + std::to_string(f) + "_" + std::to_string(c),
                                   d[static_cast<size_t>(f)][static_cast<size_t>(c)], 0.0, 1.0, false);
      g.model.add(assign, x, 1.0);
      const int link = g.model.addRow('L', 0.0);
      g.model.add(link, x, 1.0);
      g.model.add(link, y[static_cast<size_t>(f)], -1.0);
    }
  }
  double best = 1e300;
  for (unsigned mask = 1; mask < (1u << nf); ++mask) {
    double cost = 0.0;
    for (int f = 0; f < nf; ++f)
      if (mask & (1u << f)) cost += open[static_cast<size_t>(f)];
    for (int c = 0; c < nc; ++c) {
      double cheapest = 1e300;
      for (int f = 0; f < nf; ++f)
        if (mask & (1u << f)) cheapest = std::min(cheapest, d[static_cast<size_t>(f)][static_cast<size_t>(c)]);
      cost += cheapest;
    }
    best = std::min(best, cost);
  }
  g.optimum = best;
  return g;
}

// Uncapacitated lot sizing of independent items over T periods, big-M
// set-up rows: the optimum is the sum of each item's Wagner-Whitin value.
Generated lotSizing(int items, int periods, unsigned seed) {
  std::mt19937 rng(seed);
  Generated g;
  g.name = "gen_lot" + std::to_string(seed);
  double total = 0.0;
  for (int k = 0; k < items; ++k) {
    std::vector<double> dem(static_cast<size_t>(periods)), setup(static_cast<size_t>(periods)),
        unit(static_cast<size_t>(periods)), hold(static_cast<size_t>(periods));
    for (int t = 0; t < periods; ++t) {
      dem[static_cast<size_t>(t)] = static_cast<double>(rng() % 40);
      setup[static_cast<size_t>(t)] = 50.0 + static_cast<double>(rng() % 100);
      unit[static_cast<size_t>(t)] = 1.0 + static_cast<double>(rng() % 3);
      hold[static_cast<size_t>(t)] = 1.0 + static_cast<double>(rng() % 2);
    }
    const std::string p = "i" + std::to_string(k) + "_";
    int prevStock = -1;
    for (int t = 0; t < periods; ++t) {
      double rest = 0.0;
      for (int s = t; s < periods; ++s) rest += dem[static_cast<size_t>(s)];
      const int y = g.model.addCol(p + "y" + std::to_string(t), setup[static_cast<size_t>(t)], 0, 1, true);
      const int x = g.model.addCol(p + "x" + std::to_string(t), unit[static_cast<size_t>(t)], 0, 1e30, false);
      const int s = g.model.addCol(p + "s" + std::to_string(t), hold[static_cast<size_t>(t)], 0, 1e30, false);
      const int balance = g.model.addRow('E', dem[static_cast<size_t>(t)]);  // s[t-1] + x - s = d
      g.model.add(balance, x, 1.0);
      g.model.add(balance, s, -1.0);
      if (prevStock >= 0) g.model.add(balance, prevStock, 1.0);
      const int link = g.model.addRow('L', 0.0);  // x <= rest * y
      g.model.add(link, x, 1.0);
      g.model.add(link, y, -rest);
      prevStock = s;
    }
    // f[t]: least cost of periods t.. with no stock entering t.
    std::vector<double> f(static_cast<size_t>(periods) + 1, 0.0);
    for (int t = periods - 1; t >= 0; --t) {
      // Demands of t.. with no stock: period t must produce unless its demand is 0.
      double best = dem[static_cast<size_t>(t)] == 0.0 ? f[static_cast<size_t>(t) + 1] : 1e300;
      for (int e = t; e < periods; ++e) {  // produce in t for t..e
        double cost = setup[static_cast<size_t>(t)];
        for (int s = t; s <= e; ++s) {
          cost += unit[static_cast<size_t>(t)] * dem[static_cast<size_t>(s)];
          for (int h = t; h < s; ++h) cost += hold[static_cast<size_t>(h)] * dem[static_cast<size_t>(s)];
        }
        best = std::min(best, cost + f[static_cast<size_t>(e) + 1]);
      }
      f[static_cast<size_t>(t)] = best;
    }
    total += f[0];
  }
  g.optimum = total;
  return g;
}

// Single-source fixed-charge flow on a layered directed graph, arcs of
// capacity the total demand: given the open arcs every sink takes its
// shortest path, so the optimum is a minimum over the sets of open arcs.
Generated fixedChargeFlow(int layers, int width, unsigned seed) {
  std::mt19937 rng(seed);
  struct Arc {
    int from, to;
    double fixed, unit;
  };
  const int nodes = 1 + layers * width;  // node 0 the source
  std::vector<Arc> arcs;
  auto id = [&](int layer, int k) { return 1 + layer * width + k; };
  for (int k = 0; k < width; ++k)
    arcs.push_back({0, id(0, k), 20.0 + static_cast<double>(rng() % 40), 1.0 + static_cast<double>(rng() % 4)});
  for (int l = 0; l + 1 < layers; ++l)
    for (int a = 0; a < width; ++a)
      for (int b = 0; b < width; ++b)
        if (a == b || rng() % 3 == 0)
          arcs.push_back(
              {id(l, a), id(l + 1, b), 20.0 + static_cast<double>(rng() % 40), 1.0 + static_cast<double>(rng() % 4)});
  std::vector<double> demand(static_cast<size_t>(nodes), 0.0);
  double total = 0.0;
  for (int k = 0; k < width; ++k) {
    demand[static_cast<size_t>(id(layers - 1, k))] = 5.0 + static_cast<double>(rng() % 10);
    total += demand[static_cast<size_t>(id(layers - 1, k))];
  }
  for (int l = 0; l + 1 < layers; ++l)
    if (rng() % 2 == 0) {
      const int v = id(l, static_cast<int>(rng() % static_cast<unsigned>(width)));
      demand[static_cast<size_t>(v)] = 3.0 + static_cast<double>(rng() % 5);
      total += demand[static_cast<size_t>(v)];
    }
  Generated g;
  g.name = "gen_fcnf" + std::to_string(seed);
  for (int v = 0; v < nodes; ++v) g.model.addRow('E', v == 0 ? -total : demand[static_cast<size_t>(v)]);
  for (size_t a = 0; a < arcs.size(); ++a) {
    const int y = g.model.addCol("y" + std::to_string(a), arcs[a].fixed, 0, 1, true);
    const int x = g.model.addCol("f" + std::to_string(a), arcs[a].unit, 0, 1e30, false);
    g.model.add(arcs[a].from, x, -1.0);  // inflow - outflow = demand
    g.model.add(arcs[a].to, x, 1.0);
    const int link = g.model.addRow('L', 0.0);
    g.model.add(link, x, 1.0);
    g.model.add(link, y, -total);
  }
  const size_t na = arcs.size();
  double best = 1e300;
  std::vector<double> dist(static_cast<size_t>(nodes));
  for (uint64_t mask = 1; mask < (uint64_t{1} << na); ++mask) {
    double cost = 0.0;
    for (size_t a = 0; a < na; ++a)
      if (mask & (uint64_t{1} << a)) cost += arcs[a].fixed;
    if (cost >= best) continue;
    std::fill(dist.begin(), dist.end(), 1e300);
    dist[0] = 0.0;
    for (size_t a = 0; a < na; ++a)  // arcs go layer by layer: one pass
      if ((mask & (uint64_t{1} << a)) && dist[static_cast<size_t>(arcs[a].from)] < 1e300)
        dist[static_cast<size_t>(arcs[a].to)] =
            std::min(dist[static_cast<size_t>(arcs[a].to)], dist[static_cast<size_t>(arcs[a].from)] + arcs[a].unit);
    for (int v = 1; v < nodes && cost < best; ++v)
      if (demand[static_cast<size_t>(v)] > 0.0) cost += demand[static_cast<size_t>(v)] * dist[static_cast<size_t>(v)];
    best = std::min(best, cost);
  }
  g.optimum = best;
  return g;
}

// The generated models by name, made only when asked for.
std::vector<std::pair<std::string, std::function<Generated()>>> generatedModels() {
  return {{"gen_spp1", [] { return setPartitioning(30, 200, 1); }},
          {"gen_spp2", [] { return setPartitioning(40, 300, 2); }},
          {"gen_ufl3", [] { return facilityLocation(14, 60, 3); }},
          {"gen_ufl4", [] { return facilityLocation(16, 80, 4); }},
          {"gen_lot5", [] { return lotSizing(6, 24, 5); }},
          {"gen_lot6", [] { return lotSizing(10, 30, 6); }},
          {"gen_fcnf7", [] { return fixedChargeFlow(4, 3, 7); }},
          {"gen_fcnf8", [] { return fixedChargeFlow(5, 3, 8); }}};
}

// --- data ----------------------------------------------------------------------------

std::vector<std::pair<std::string, double>> readOptima(const std::string& dir) {
  std::vector<std::pair<std::string, double>> out;
  std::ifstream in(dir + "/optima.txt");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream f(line);
    std::string name;
    double v = 0.0;
    if (f >> name >> v) out.push_back({name, v});
  }
  return out;
}

std::vector<std::string> listOf(const std::string& s) {
  std::vector<std::string> out;
  std::stringstream ss(s);
  std::string item;
  while (std::getline(ss, item, ',')) out.push_back(item);
  return out;
}

// --- one model -----------------------------------------------------------------------

struct Outcome {
  bool ran = false;
  int rc = -9999;            // this library's code; 1000 + code for a read failure
  std::string status;        // Cbc's word for the end, or the check's verdict
  double obj = NAN;
  int nodes = 0;
  double secs = 0.0, cpu = 0.0;
  double nodeTime = 0.0, solveTime = 0.0, strongTime = 0.0, heurTime = 0.0;  // library statistics
  double setupTime = 0.0, cutTime = 0.0;  // node relaxation contexts built and freed; cut rounds
  int lpIterations = 0, lpSolves = 0;  // of every sub-solve, strong branching's and heuristics' included
  bool cbc = false;
  double fstar = NAN;
  bool solved() const {
    if (!ran || !(gapOf(obj, fstar) <= 1e-4)) return false;
    return cbc ? status == "optimal" : rc == 0 && status == "ok";
  }
};

struct Row {
  std::string model;
  std::string file;
  double fstar = 0.0;
  Outcome cbc;
  std::map<int, Outcome> own;  // by thread count
};

Outcome own(const Row& row, int threads, double maxtime, const std::vector<int>& cores) {
  const Run r = runPinned({self(), "solve", row.file, std::to_string(threads), std::to_string(maxtime),
                           std::to_string(row.fstar)},
                          cores, threads);
  Outcome o;
  o.ran = true;
  o.fstar = row.fstar;
  o.secs = r.secs;
  o.cpu = r.cpu;
  const size_t at = r.out.rfind("RESULT ");
  char verdict[64] = "crash";
  if (at == std::string::npos || std::sscanf(r.out.c_str() + at, "RESULT %d %lf %d %63s %lf %lf %lf %lf %d %d %lf %lf",
                                             &o.rc, &o.obj, &o.nodes, verdict, &o.nodeTime, &o.solveTime, &o.strongTime,
                                             &o.heurTime, &o.lpIterations, &o.lpSolves, &o.setupTime, &o.cutTime) < 4)
    o.status = "crash";
  else
    o.status = verdict;
  return o;
}

Outcome cbc(const Row& row, double maxtime, const std::vector<int>& cores) {
  const Run r = runPinned({"cbc", row.file, "-threads", "1", "-seconds", std::to_string(maxtime), "-solve", "-quit"},
                          cores, 1);
  Outcome o;
  o.ran = true;
  o.cbc = true;
  o.fstar = row.fstar;
  o.secs = r.secs;
  o.cpu = r.cpu;
  o.status = "other";
  std::istringstream lines(r.out);
  std::string line;
  while (std::getline(lines, line)) {
    double v = 0.0;
    int k = 0;
    if (line.rfind("Result - Optimal solution found", 0) == 0) o.status = "optimal";
    else if (line.rfind("Result - Stopped on time", 0) == 0) o.status = "timeout";
    else if (line.rfind("Result - Problem proven infeasible", 0) == 0) o.status = "infeasible";
    else if (std::sscanf(line.c_str(), "Objective value: %lf", &v) == 1) o.obj = v;
    else if (std::sscanf(line.c_str(), "Enumerated nodes: %d", &k) == 1) o.nodes = k;
  }
  return o;
}

double quantile(std::vector<double> v, double q) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  const double pos = q * static_cast<double>(v.size() - 1);
  const size_t lo = static_cast<size_t>(std::floor(pos));
  const size_t hi = std::min(lo + 1, v.size() - 1);
  return v[lo] + (pos - static_cast<double>(lo)) * (v[hi] - v[lo]);
}

double share(double part, double whole) { return whole > 0.0 ? 100.0 * part / whole : 0.0; }

void printRow(const Row& row, const std::vector<int>& threads) {
  std::printf("%-12s %14.10g | %-8s %8.2f %8d |", row.model.c_str(), row.fstar, row.cbc.status.c_str(),
              row.cbc.secs, row.cbc.nodes);
  for (const int t : threads) {
    const auto it = row.own.find(t);
    if (it == row.own.end()) continue;
    const Outcome& o = it->second;
    std::printf(" %5d %-7s %8.2f %8.2f %8d %8.1f %8.1f %7.1f |", o.rc, o.status.c_str(), o.secs, o.cpu, o.nodes,
                o.nodes / std::max(o.secs, 1e-9), o.nodes / std::max(o.cpu, 1e-9),
                o.lpIterations / std::max(1.0, static_cast<double>(o.lpSolves)));
  }
  const auto one = row.own.find(threads.front());
  if (one != row.own.end()) {
    const Outcome& o = one->second;
    // Node tasks hold their relaxation solves, the set-up and teardown of
    // their contexts and the cut rounds; strong branching and the heuristics
    // run as tasks of their own. The rest is the machine's.
    // The library's timers are wall clocks: the shares are of the wall time.
    const double machine = std::max(0.0, o.secs - o.nodeTime - o.setupTime - o.cutTime - o.strongTime - o.heurTime);
    std::printf(" %5.1f %5.1f %5.1f %5.1f %5.1f %5.1f", share(o.solveTime, o.secs), share(o.strongTime, o.secs),
                share(o.setupTime, o.secs), share(o.cutTime, o.secs), share(o.heurTime, o.secs),
                share(machine, o.secs));
  }
  std::printf("\n");
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 6 && std::strcmp(argv[1], "solve") == 0)
    return childSolve(argv[2], std::atoi(argv[3]), std::atof(argv[4]), std::atof(argv[5]));

  std::string dir = ULMORA_MIPLIB_BENCH_DIR;
  std::vector<std::string> only, skip;
  std::vector<int> threads = {1, 2, 4, 8};
  int jobs = 1;
  bool withCbc = true, withGenerated = true, keep = false;
  double maxtime = 120.0;
  for (int a = 1; a < argc; ++a) {
    const std::string arg = argv[a];
    const size_t eq = arg.find('=');
    const std::string key = arg.substr(0, eq), value = eq == std::string::npos ? "" : arg.substr(eq + 1);
    if (key == "dir") dir = value;
    else if (key == "only") only = listOf(value);
    else if (key == "skip") skip = listOf(value);
    else if (key == "jobs") jobs = std::max(1, std::atoi(value.c_str()));
    else if (key == "maxtime") maxtime = std::atof(value.c_str());
    else if (key == "cbc") withCbc = value != "0";
    else if (key == "generated") withGenerated = value != "0";
    else if (key == "keep") keep = value != "0";
    else if (key == "threads") {
      threads.clear();
      for (const std::string& t : listOf(value)) threads.push_back(std::max(1, std::atoi(t.c_str())));
    } else {
      std::fprintf(stderr, "unknown argument %s\n", arg.c_str());
      return 2;
    }
  }
  if (threads.empty()) threads = {1};
  if (withCbc && std::system("command -v cbc >/dev/null 2>&1") != 0) {
    std::fprintf(stderr, "cbc not found: run bench/miplib_bench.sh, which installs coinor-cbc\n");
    return 2;
  }
  const fs::path tmp = fs::temp_directory_path() / ("ulmora_miplib_bench_" + std::to_string(getpid()));
  fs::create_directories(tmp);
  const auto wanted = [&](const std::string& model) {
    return (only.empty() || std::find(only.begin(), only.end(), model) != only.end()) &&
           std::find(skip.begin(), skip.end(), model) == skip.end();
  };

  std::vector<Row> rows;
  for (const auto& [model, fstar] : readOptima(dir)) {
    if (!wanted(model)) continue;
    const std::string file = check::gunzipOnce(dir + "/" + model + ".mps.gz", tmp.string(), model + ".mps");
    if (file.empty()) {
      std::fprintf(stderr, "cannot decompress %s\n", model.c_str());
      continue;
    }
    rows.push_back({model, file, fstar, {}, {}});
  }
  if (withGenerated) {
    for (const auto& [name, make] : generatedModels()) {
      if (!wanted(name)) continue;
      Generated g = make();
      const std::string file = (tmp / (g.name + ".mps")).string();
      g.model.write(file, g.name);
      rows.push_back({g.name, file, g.optimum, {}, {}});
    }
  }

  cpu_set_t allowed;
  sched_getaffinity(0, sizeof allowed, &allowed);
  std::vector<int> cores;
  for (int c = 0; c < CPU_SETSIZE && static_cast<int>(cores.size()) < jobs; ++c)
    if (CPU_ISSET(c, &allowed)) cores.push_back(c);
  std::printf("machine: %u hardware threads; load average at start:", std::thread::hardware_concurrency());
  if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
    char buf[128] = {0};
    if (std::fgets(buf, sizeof buf, f) != nullptr) std::printf(" %s", buf);
    std::fclose(f);
  }
  std::printf("time limit %.0f s per run; %zu models; cores used %zu\n\n", maxtime, rows.size(), cores.size());

  // One phase per program and thread count; in a phase the runs share the
  // cores, each run on a block of its own.
  struct Phase {
    int threads;  // 0: cbc
  };
  std::vector<Phase> phases;
  if (withCbc) phases.push_back({0});
  for (const int t : threads) phases.push_back({t});
  for (const Phase& phase : phases) {
    const int width = std::max(1, phase.threads);
    const size_t slots = std::max<size_t>(1, cores.size() / static_cast<size_t>(width));
    std::atomic<size_t> next{0};
    std::vector<std::thread> workers;
    for (size_t s = 0; s < slots; ++s) {
      std::vector<int> block;
      for (size_t c = s * static_cast<size_t>(width); c < (s + 1) * static_cast<size_t>(width); ++c)
        block.push_back(cores[c % cores.size()]);
      workers.emplace_back([&, block] {
        for (size_t k = next++; k < rows.size(); k = next++) {
          if (phase.threads == 0) rows[k].cbc = cbc(rows[k], maxtime, block);
          else rows[k].own[phase.threads] = own(rows[k], phase.threads, maxtime, block);
        }
      });
    }
    for (std::thread& w : workers) w.join();
    std::fprintf(stderr, "phase %s done\n", phase.threads == 0 ? "cbc" : std::to_string(phase.threads).c_str());
  }

  std::printf("%-12s %14s | %-8s %8s %8s |", "model", "optimum", "cbc", "secs", "nodes");
  for (const int t : threads)
    std::printf(" %5s %-7s %8s %8s %8s %8s %8s %7s |", ("T" + std::to_string(t)).c_str(), "check", "secs", "cpu",
                "nodes", "nodes/s", "n/cpu-s", "LPit/LP");
  std::printf(" %% of T%d wall: solves (sb) setup cuts heur machine\n", threads.front());
  for (const Row& row : rows) printRow(row, threads);

  std::printf("\n");
  int cbcSolved = 0;
  for (const Row& row : rows) cbcSolved += row.cbc.solved();
  std::printf("models %zu; solved (optimum within 1e-4, checked): cbc %d", rows.size(), cbcSolved);
  for (const int t : threads) {
    int solved = 0;
    for (const Row& row : rows) solved += row.own.at(t).solved();
    std::printf(", T%d %d", t, solved);
  }
  std::printf("\n");
  if (withCbc) {
    const int t = threads.front();
    int missed = 0;
    for (const Row& row : rows) missed += row.cbc.solved() && !row.own.at(t).solved();
    for (const bool cpu : {false, true}) {
      std::vector<double> ratios;
      std::string worst;
      double worstRatio = 0.0;
      for (const Row& row : rows) {
        const Outcome& o = row.own.at(t);
        if (!row.cbc.solved()) continue;
        // A miss counts at the time limit.
        const double mine = o.solved() ? (cpu ? o.cpu : o.secs) : maxtime;
        const double r = mine / std::max(cpu ? row.cbc.cpu : row.cbc.secs, 1e-3);
        ratios.push_back(r);
        if (r > worstRatio) {
          worstRatio = r;
          worst = row.model;
        }
      }
      std::printf("T%d / cbc %s time over the %zu models cbc solves (%d missed, counted at the limit): quartiles "
                  "%.2f / median %.2f / %.2f; worst %s (%.2f)\n",
                  t, cpu ? "processor" : "wall", ratios.size(), missed, quantile(ratios, 0.25), quantile(ratios, 0.5),
                  quantile(ratios, 0.75), worst.c_str(), worstRatio);
    }
  }
  if (threads.size() > 1) {
    const int base = threads.front();
    for (size_t k = 1; k < threads.size(); ++k) {
      std::vector<double> ups;
      for (const Row& row : rows) {
        const Outcome& one = row.own.at(base);
        const Outcome& many = row.own.at(threads[k]);
        if (one.secs > 10.0 && one.solved() && many.solved()) ups.push_back(one.secs / many.secs);
      }
      std::printf("wall speed-up T%d / T%d on the %zu models over 10 s on T%d that both solve: min %.2f / median "
                  "%.2f / max %.2f\n",
                  threads[k], base, ups.size(), base, ups.empty() ? NAN : *std::min_element(ups.begin(), ups.end()),
                  quantile(ups, 0.5), ups.empty() ? NAN : *std::max_element(ups.begin(), ups.end()));
    }
  }
  std::error_code ec;
  if (keep) std::printf("files kept in %s\n", tmp.c_str());
  else fs::remove_all(tmp, ec);
  return 0;
}
