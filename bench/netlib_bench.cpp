// The Netlib LP set against Clp, in the same run: for every model the
// process wall time (MPS read included, one core) of this library's default
// interior point (algorithm 1) and active-set method (algorithm 3) and of
// the `clp` program, the codes and the distance from the reference optimum,
// and the median and quartiles of the time ratios over the models both
// solve; then the read times of the largest files (fit2d, maros-r7).
//
// Clp runs as the Debian `clp` binary (coinor-clp; bench/netlib_bench.sh
// installs it); nothing of it is linked here.
//
//   ulmora_netlib_bench [dir=DATA] [only=a,b,...] [skip=a,b,...] [jobs=N]
//                       [reps=R: repetitions of the read timings, default 5]
//                       [maxtime=S: time limit of one solve, default 300]
//                       [clock=cpu: processor time of each process instead of
//                        wall time, for a busy machine] [as=0: no active set]
//
// jobs runs N models at once, each process pinned to a core of its own; a
// model's three runs share that core, one after the other.
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_run.h"
#include "ulmora.h"

namespace {

namespace fs = std::filesystem;

// Processor time instead of wall time (clock=cpu).
bool useCpu = false;

using bench::now;

double cpuNow() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

// --- child modes ---------------------------------------------------------------------

int childSolve(const char* file, int algorithm, double maxtime) {
  UM_context* ctx = nullptr;
  if (UM_new(&ctx) != 0) return 1;
  UM_set_int_param_by_name(ctx, "outlev", 0);
  int rc = UM_load_mps_file(ctx, file);
  double obj = 0.0;
  int iters = 0;
  if (rc == 0) {
    UM_set_int_param_by_name(ctx, "algorithm", algorithm);
    UM_set_int_param_by_name(ctx, "numthreads", 1);
    UM_set_double_param_by_name(ctx, "maxtime_real", maxtime);
    rc = UM_solve(ctx);
    UM_get_obj_value(ctx, &obj);
    UM_get_number_iters(ctx, &iters);
  } else {
    rc = 1000 + rc;  // a read failure
  }
  std::printf("%d %.17g %d\n", rc, obj, iters);
  UM_free(&ctx);
  return 0;
}

// The fastest of reps loads of the file, each into a new context: wall
// and processor time.
int childRead(const char* file, int reps) {
  double best = 1e300, bestCpu = 1e300;
  for (int r = 0; r < reps; ++r) {
    UM_context* ctx = nullptr;
    if (UM_new(&ctx) != 0) return 1;
    UM_set_int_param_by_name(ctx, "outlev", 0);
    const double t0 = now(), c0 = cpuNow();
    const int rc = UM_load_mps_file(ctx, file);
    best = std::min(best, now() - t0);
    bestCpu = std::min(bestCpu, cpuNow() - c0);
    UM_free(&ctx);
    if (rc != 0) return 1;
  }
  std::printf("%.6f %.6f\n", best, bestCpu);
  return 0;
}

// --- running a child -----------------------------------------------------------------

using bench::Run;
using bench::self;

// One core, one thread.
Run runPinned(const std::vector<std::string>& argv, int core) { return bench::runPinned(argv, {core}, 1); }


// --- data --------------------------------------------------------------------------

bool gunzip(const std::string& in, const std::string& out) {
  gzFile gz = gzopen(in.c_str(), "rb");
  if (gz == nullptr) return false;
  std::ofstream os(out, std::ios::binary);
  std::vector<char> buf(1 << 16);
  int got = 0;
  while ((got = gzread(gz, buf.data(), static_cast<unsigned>(buf.size()))) > 0) os.write(buf.data(), got);
  gzclose(gz);
  return got == 0 && os.good();
}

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
  int rc = -9999;       // this library's code; 1000 + code for a read failure
  int iters = 0;        // this library's iterations
  std::string status;   // Clp's word for the end
  double obj = NAN;
  double secs = 0.0;
  double gap = NAN;     // relative distance from the reference optimum
  bool solved() const { return gap <= 1e-6 && (rc == 0 || status == "optimal"); }
};

struct Row {
  std::string model;
  double fstar = 0.0;
  Outcome own[2];  // algorithms 1 and 3
  Outcome clp;
};

double gapOf(double obj, double fstar) { return std::fabs(obj - fstar) / std::max(1.0, std::fabs(fstar)); }

Outcome own(const std::string& file, int algorithm, double maxtime, double fstar, int core) {
  const Run r = runPinned({self(), "solve", file, std::to_string(algorithm), std::to_string(maxtime)}, core);
  Outcome o;
  o.secs = useCpu ? r.cpu : r.secs;
  if (std::sscanf(r.out.c_str(), "%d %lf %d", &o.rc, &o.obj, &o.iters) >= 2) o.gap = gapOf(o.obj, fstar);
  return o;
}

Outcome clp(const std::string& file, double maxtime, double fstar, int core) {
  const Run r = runPinned({"clp", file, "-seconds", std::to_string(maxtime), "-solve", "-quit"}, core);
  Outcome o;
  o.secs = useCpu ? r.cpu : r.secs;
  o.status = "other";
  std::istringstream lines(r.out);
  std::string line;
  while (std::getline(lines, line)) {
    double v = 0.0;
    if (std::sscanf(line.c_str(), "Optimal objective %lf", &v) == 1) {
      o.status = "optimal";
      o.obj = v;
    } else if (line.find("infeasible") != std::string::npos && line.rfind("Primal", 0) == 0) {
      o.status = "infeasible";
    } else if (line.rfind("Stopped", 0) == 0) {
      o.status = "stopped";
    }
  }
  if (!std::isnan(o.obj)) o.gap = gapOf(o.obj, fstar);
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

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 5 && std::strcmp(argv[1], "solve") == 0)
    return childSolve(argv[2], std::atoi(argv[3]), std::atof(argv[4]));
  if (argc >= 4 && std::strcmp(argv[1], "read") == 0) return childRead(argv[2], std::atoi(argv[3]));

  std::string dir = ULMORA_NETLIB_DIR;
  std::vector<std::string> only, skip;
  int jobs = 1, reps = 5;
  bool activeSet = true;
  double maxtime = 300.0;
  for (int a = 1; a < argc; ++a) {
    const std::string arg = argv[a];
    const size_t eq = arg.find('=');
    const std::string key = arg.substr(0, eq), value = eq == std::string::npos ? "" : arg.substr(eq + 1);
    if (key == "dir") dir = value;
    else if (key == "only") only = listOf(value);
    else if (key == "skip") skip = listOf(value);
    else if (key == "jobs") jobs = std::max(1, std::atoi(value.c_str()));
    else if (key == "reps") reps = std::max(1, std::atoi(value.c_str()));
    else if (key == "maxtime") maxtime = std::atof(value.c_str());
    else if (key == "clock")
      useCpu = value == "cpu";
    else if (key == "as")
      activeSet = value != "0";
    else {
      std::fprintf(stderr, "unknown argument %s\n", arg.c_str());
      return 2;
    }
  }
  if (std::system("command -v clp >/dev/null 2>&1") != 0) {
    std::fprintf(stderr, "clp not found: run bench/netlib_bench.sh, which installs coinor-clp\n");
    return 2;
  }
  const fs::path tmp = fs::temp_directory_path() / ("ulmora_netlib_bench_" + std::to_string(getpid()));
  fs::create_directories(tmp);

  std::vector<Row> rows;
  for (const auto& [model, fstar] : readOptima(dir)) {
    if (!only.empty() && std::find(only.begin(), only.end(), model) == only.end()) continue;
    if (std::find(skip.begin(), skip.end(), model) != skip.end()) continue;
    const std::string file = (tmp / (model + ".mps")).string();
    if (!gunzip(dir + "/" + model + ".mps.gz", file)) {
      std::fprintf(stderr, "cannot decompress %s\n", model.c_str());
      continue;
    }
    rows.push_back({model, fstar, {}, {}});
  }

  // The allowed cores, one per job.
  cpu_set_t allowed;
  sched_getaffinity(0, sizeof allowed, &allowed);
  std::vector<int> cores;
  for (int c = 0; c < CPU_SETSIZE && static_cast<int>(cores.size()) < jobs; ++c)
    if (CPU_ISSET(c, &allowed)) cores.push_back(c);
  // A first run of each program on each core, untimed: the first start of
  // a program reads it from disk.
  if (!rows.empty()) {
    const std::string first = (tmp / (rows.front().model + ".mps")).string();
    for (const int core : cores) {
      own(first, 1, maxtime, rows.front().fstar, core);
      clp(first, maxtime, rows.front().fstar, core);
    }
  }
  std::atomic<size_t> next{0};
  std::mutex printLock;
  std::printf("%-10s %-9s | %6s %9s %5s %8s | %6s %9s %5s %8s | %-8s %9s %8s | %6s %6s\n", "model", "optimum",
              "ip rc", "gap", "its", "secs", "as rc", "gap", "its", "secs", "clp", "gap", "secs", "ip/clp", "as/clp");
  std::vector<std::thread> workers;
  for (const int core : cores) {
    workers.emplace_back([&, core] {
      for (size_t k = next++; k < rows.size(); k = next++) {
        Row& row = rows[k];
        const std::string file = (tmp / (row.model + ".mps")).string();
        row.own[0] = own(file, 1, maxtime, row.fstar, core);
        if (activeSet) row.own[1] = own(file, 3, maxtime, row.fstar, core);
        row.clp = clp(file, maxtime, row.fstar, core);
        std::lock_guard<std::mutex> lock(printLock);
        std::printf("%-10s %9.3g | %6d %9.2e %5d %8.3f | %6d %9.2e %5d %8.3f | %-8s %9.2e %8.3f | %6.2f %6.2f\n",
                    row.model.c_str(), row.fstar, row.own[0].rc, row.own[0].gap, row.own[0].iters, row.own[0].secs,
                    row.own[1].rc, row.own[1].gap, row.own[1].iters, row.own[1].secs, row.clp.status.c_str(),
                    row.clp.gap, row.clp.secs, row.own[0].secs / row.clp.secs, row.own[1].secs / row.clp.secs);
        std::fflush(stdout);
      }
    });
  }
  for (std::thread& w : workers) w.join();

  std::printf("\n");
  int clpSolved = 0;
  for (const Row& row : rows) clpSolved += row.clp.solved();
  std::printf("models %zu; solved at 1e-6 with code 0 / optimal: clp %d", rows.size(), clpSolved);
  const char* names[2] = {"interior point (algorithm 1)", "active set (algorithm 3)"};
  for (int a = 0; a < 2; ++a) {
    int solved = 0;
    for (const Row& row : rows) solved += row.own[a].solved();
    std::printf(", %s %d", a == 0 ? "ip" : "as", solved);
  }
  std::printf("\n");
  for (int a = 0; a < 2; ++a) {
    std::vector<double> ratios;
    std::string worst;
    double worstRatio = 0.0;
    for (const Row& row : rows) {
      if (!row.own[a].solved() || !row.clp.solved()) continue;
      const double r = row.own[a].secs / row.clp.secs;
      ratios.push_back(r);
      if (r > worstRatio) {
        worstRatio = r;
        char buf[160];
        std::snprintf(buf, sizeof buf, "%s %.3f s against %.3f s", row.model.c_str(), row.own[a].secs, row.clp.secs);
        worst = buf;
      }
    }
    std::printf("%s / clp over the %zu models both solve: quartiles %.2f / median %.2f / %.2f; worst %s (%.2f)\n",
                names[a], ratios.size(), quantile(ratios, 0.25), quantile(ratios, 0.5), quantile(ratios, 0.75),
                worst.c_str(), worstRatio);
  }

  // Reading the largest files, the fastest of reps: the load call in
  // process (wall and processor time; Clp reports the processor time of its
  // import), and a whole process that only reads, less the same process on
  // afiro (a file of 32 columns), which leaves the read without the start.
  std::printf("\nreading, fastest of %d   own call: wall    cpu | clp import cpu |"
              " own process less afiro | clp process less afiro | process ratio\n", reps);
  const int core = cores.empty() ? 0 : cores[0];
  const auto processTime = [&](const std::vector<std::string>& command) {
    double best = 1e300;
    for (int r = 0; r < reps; ++r) best = std::min(best, runPinned(command, core).secs);
    return best;
  };
  const std::string afiro = (tmp / "afiro.mps").string();
  if (!fs::exists(afiro)) gunzip(dir + "/afiro.mps.gz", afiro);
  const double ownBase = processTime({self(), "read", afiro, "1"});
  const double clpBase = processTime({"clp", afiro, "-quit"});
  for (const char* model : {"fit2d", "maros-r7"}) {
    const std::string file = (tmp / (std::string(model) + ".mps")).string();
    if (!fs::exists(file) && !gunzip(dir + "/" + model + ".mps.gz", file)) continue;
    const Run inProcess = runPinned({self(), "read", file, std::to_string(reps)}, core);
    double ownCall = 0.0, ownCallCpu = 0.0;
    std::sscanf(inProcess.out.c_str(), "%lf %lf", &ownCall, &ownCallCpu);
    double clpImport = 1e300;
    for (int r = 0; r < reps; ++r) {
      const Run c = runPinned({"clp", file, "-quit"}, core);
      const size_t at = c.out.find("imported from");
      const size_t in = c.out.find(" in ", at == std::string::npos ? 0 : at);
      if (at != std::string::npos && in != std::string::npos)
        clpImport = std::min(clpImport, std::atof(c.out.c_str() + in + 4));
    }
    const double ownProc = processTime({self(), "read", file, "1"}) - ownBase;
    const double clpProc = processTime({"clp", file, "-quit"}) - clpBase;
    std::printf("%-24s %12.3f %6.3f | %14.3f | %22.3f | %22.3f | %6.2f\n", model, ownCall, ownCallCpu, clpImport,
                ownProc, clpProc, ownProc / clpProc);
  }
  std::error_code ec;
  fs::remove_all(tmp, ec);
  return 0;
}
