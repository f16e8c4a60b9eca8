// Whole constrained solves against a peer interior-point solver built on
// MUMPS (the system's Ipopt, called through its C interface; this program
// alone links it). Every run goes in a child process of its own, so each
// gets its own peak resident size; the two solvers' runs alternate and the
// minimum processor time and the minimum wall time of the repetitions are
// printed with the largest peak, then their ratios own/peer.
//
//   ulmora_peer_bench [largest n, default 100000] [repetitions, default 3]
//                     [only=name,name: those problems alone] [from=smallest n, default 1000]
//                     [side=own or side=peer: that solver alone, for long runs]
//                     [shares=0: no profiled runs] [name=value ...: further integer options of
//                     this library, e.g. numthreads=4 or linsolver=6]
//
// Problems (those of ulmora_ip_bench with constraints, and a random LP):
//   banded  nonlinear banded equalities, quartic objective (1-D chain)
//   qp      convex QP with bounds and sparse inequalities
//   pde     elliptic optimal control on an N x N grid, tracking objective,
//           bounded control (n = 2 N^2)
//   transp  sparse capacitated transportation LP (8 arcs per sink)
//   lp      random sparse LP with a manufactured optimum, m = 3n/5 rows,
//           the rows of a column near its place
//   lpscat  the same with rows anywhere (at most n = 10^4: the factors of
//           both solvers are of dense order m)
// The last four are generated as arrays that both solvers read (LinQp in
// bench_problems.h); n is the nearest size the generator makes.
// Both solvers stop at 1e-6 (the peer's tol, this library's defaults); the
// iteration counts and objectives are printed to check that like is
// compared with like (and the objectives' relative difference). Times are
// those of the solve call alone; processor time is that of every thread of
// the process.
//
// Shares: as many more runs of each solver as the repetitions, with its own
// profile on (this library's debug profile, the peer's timing statistics),
// give the percentages of the solve's time spent in the symbolic analysis,
// the numeric factorisation and the solves of the linear systems (wall time
// here, processor time for the peer, whose statistics count its MUMPS
// factorisations inside the solves), and the wall seconds of the linear
// solver beside the wall seconds of the whole solve of the same run (the run
// of the shortest solve): here the analyses, factorisations and solves of
// the KKT and augmented systems, for the peer the augmented system's solver
// (its MUMPS calls with the copy of the matrix into MUMPS's triplets; the
// factorisations are counted nowhere else).
// OpenBLAS runs one thread unless OPENBLAS_NUM_THREADS is set.
#include <IpStdCInterface.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "bench_problems.h"
#include "ulmora.h"

namespace {

std::vector<std::pair<std::string, int>> extraOptions;

struct Outcome {
  int n = 0;  // size the generator made
  int rc = -1;
  int iters = 0;
  double obj = 0.0;
  double secs = 0.0;     // wall
  double cpu = 0.0;      // processor time of all threads
  long peakKb = 0;
  double share[3] = {};  // profiled run: % of the wall time in analysis, factorisation, solves
  double linWall = 0.0;  // profiled run: wall seconds in the linear solver
  double profWall = 0.0;  // profiled run: wall seconds of the whole solve
};

long peakKb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

double cpuNow() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         1e-6 * static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

// Wall and processor time of one call.
struct Clock {
  std::chrono::steady_clock::time_point wall0 = std::chrono::steady_clock::now();
  double cpu0 = cpuNow();
  void stop(Outcome& o) const {
    o.secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    o.cpu = cpuNow() - cpu0;
  }
};

// Seconds after the first number-like field past the name of a profile line.
double secondsOf(const std::string& line, size_t from) {
  size_t v = from;
  while (v < line.size() && (line[v] == '.' || line[v] == ' ' || line[v] == ':')) ++v;
  double sec = 0.0;
  return std::sscanf(line.c_str() + v, "%lf", &sec) == 1 ? sec : 0.0;
}

// Wall seconds of a line of the peer's statistics ("cpu (sys: s wall: w)").
double wallOf(const std::string& line) {
  const size_t w = line.find("wall:");
  double sec = 0.0;
  return w != std::string::npos && std::sscanf(line.c_str() + w + 5, "%lf", &sec) == 1 ? sec : 0.0;
}

// Shares of a profile: lines naming a phase add to its sum; total is the
// wall time of the solve. The linear solver's wall seconds: the sum of the
// phases, or the line linName where the profile has one (the peer's, whose
// wall seconds follow its processor seconds, as do those of the total).
void sharesFromFile(const std::string& path, const char* const names[3][2], const char* totalName, const char* linName,
                    Outcome& o) {
  FILE* f = std::fopen(path.c_str(), "r");
  if (f == nullptr) return;
  char buf[512];
  double sum[3] = {}, total = 0.0;
  while (std::fgets(buf, sizeof buf, f) != nullptr) {
    const char* b = buf;
    while (*b == ' ') ++b;  // nested lines are indented
    const std::string l(b);
    for (int k = 0; k < 3; ++k)
      for (int a = 0; a < 2; ++a)
        if (names[k][a] != nullptr && l.rfind(names[k][a], 0) == 0)
          sum[k] += secondsOf(l, std::strlen(names[k][a]));
    if (l.rfind(totalName, 0) == 0) {
      total = secondsOf(l, std::strlen(totalName));
      o.profWall = linName != nullptr ? wallOf(l) : total;
    }
    if (linName != nullptr && l.rfind(linName, 0) == 0) o.linWall = wallOf(l);
  }
  std::fclose(f);
  std::remove(path.c_str());
  for (int k = 0; k < 3; ++k) o.share[k] = total > 0.0 ? 100.0 * sum[k] / total : 0.0;
  if (linName == nullptr) o.linWall = sum[0] + sum[1] + sum[2];
}

std::string profileDir(const char* side) {
  std::string d = "/tmp/ulmora_peer_bench_" + std::to_string(getpid()) + "_" + side;
  mkdir(d.c_str(), 0700);
  return d;
}

// ---- this library ----------------------------------------------------------------------

Outcome runOwn(Builder build, int n, bool profiled) {
  Outcome o;
  UM_context* ctx = nullptr;
  if (UM_new(&ctx) != 0) return o;
  int size = n;
  std::vector<int> h1, h2;
  o.rc = build(ctx, size, h1, h2);
  o.n = size;
  if (o.rc == 0) {
    UM_set_int_param_by_name(ctx, "algorithm", 1);
    UM_set_int_param_by_name(ctx, "outlev", 0);
    UM_set_int_param_by_name(ctx, "maxit", 3000);
    for (const auto& e : extraOptions) UM_set_int_param_by_name(ctx, e.first.c_str(), e.second);
    std::string dir;
    if (profiled) {
      dir = profileDir("own");
      // The run's log goes to the working directory: the profile's, in this
      // child process alone.
      if (chdir(dir.c_str()) != 0) std::perror("chdir");
      UM_set_int_param_by_name(ctx, "debug", 1);
      UM_set_int_param_by_name(ctx, "outlev", 1);
      UM_set_int_param_by_name(ctx, "outmode", 1);
      UM_set_char_param_by_name(ctx, "outdir", (dir + "/").c_str());
    }
    const Clock clock;
    o.rc = UM_solve(ctx);
    clock.stop(o);
    UM_get_number_iters(ctx, &o.iters);
    UM_get_obj_value(ctx, &o.obj);
    if (profiled) {
      UM_free(&ctx);  // closes the profile
      static const char* const names[3][2] = {{"KKT Analyze time/count", "AUG Analyze time/count"},
                                              {"KKT Factorization time/count", "AUG Factorization time/count"},
                                              {"KKT Backsolve time/count", "AUG Backsolve time/count"}};
      sharesFromFile(dir + "/udbg_profileIP.log", names, "Total solution time (real)", nullptr, o);
      std::system(("rm -rf " + dir).c_str());
    }
  }
  UM_free(&ctx);
  o.peakKb = peakKb();
  return o;
}

// ---- the peer ---------------------------------------------------------------------------

struct PeerData {
  int n = 0;
  int iters = 0;
  const LinQp* lp = nullptr;  // data of a generated family
};

Bool bandedF(Index n, Number* x, Bool, Number* f, UserDataPtr) {
  double s = 0.0;
  for (int i = 0; i < n; ++i) s += (x[i] - 0.5) * (x[i] - 0.5) + 0.1 * x[i] * x[i] * x[i] * x[i];
  *f = s;
  return 1;
}
Bool bandedGradF(Index n, Number* x, Bool, Number* g, UserDataPtr) {
  for (int i = 0; i < n; ++i) g[i] = 2.0 * (x[i] - 0.5) + 0.4 * x[i] * x[i] * x[i];
  return 1;
}
Bool bandedG(Index, Number* x, Bool, Index m, Number* g, UserDataPtr) {
  for (int r = 0; r < m; ++r) {
    const int k = 2 * r;
    g[r] = x[k] + 2.0 * x[k + 1] + x[k + 2] + 0.1 * (x[k] * x[k] + x[k + 2] * x[k + 2]);
  }
  return 1;
}
Bool bandedJac(Index, Number* x, Bool, Index m, Index, Index* iRow, Index* jCol, Number* v, UserDataPtr) {
  for (int r = 0; r < m; ++r) {
    const int k = 2 * r;
    if (v == nullptr) {
      for (int d = 0; d < 3; ++d) {
        iRow[3 * r + d] = r;
        jCol[3 * r + d] = k + d;
      }
    } else {
      v[3 * r] = 1.0 + 0.2 * x[k];
      v[3 * r + 1] = 2.0;
      v[3 * r + 2] = 1.0 + 0.2 * x[k + 2];
    }
  }
  return 1;
}
Bool bandedHess(Index n, Number* x, Bool, Number sigma, Index m, Number* lambda, Bool, Index, Index* iRow,
                Index* jCol, Number* v, UserDataPtr) {
  if (v == nullptr) {
    for (int i = 0; i < n; ++i) iRow[i] = jCol[i] = i;
    return 1;
  }
  for (int i = 0; i < n; ++i) v[i] = sigma * (2.0 + 1.2 * x[i] * x[i]);
  for (int r = 0; r < m; ++r) {
    v[2 * r] += 0.2 * lambda[r];
    v[2 * r + 2] += 0.2 * lambda[r];
  }
  return 1;
}

Bool qpF(Index n, Number* x, Bool, Number* f, UserDataPtr) {
  double s = 0.0;
  for (int i = 0; i < n; ++i) s += x[i] * x[i] - x[i] - (i + 1 < n ? x[i] * x[i + 1] : 0.0);
  *f = s;
  return 1;
}
Bool qpGradF(Index n, Number* x, Bool, Number* g, UserDataPtr) {
  for (int i = 0; i < n; ++i) g[i] = 2.0 * x[i] - 1.0 - (i > 0 ? x[i - 1] : 0.0) - (i + 1 < n ? x[i + 1] : 0.0);
  return 1;
}
Bool qpG(Index, Number* x, Bool, Index m, Number* g, UserDataPtr) {
  for (int r = 0; r < m; ++r) g[r] = x[3 * r] + x[3 * r + 1] + x[3 * r + 2];
  return 1;
}
Bool qpJac(Index, Number*, Bool, Index m, Index, Index* iRow, Index* jCol, Number* v, UserDataPtr) {
  for (int r = 0; r < m; ++r)
    for (int d = 0; d < 3; ++d) {
      if (v == nullptr) {
        iRow[3 * r + d] = r;
        jCol[3 * r + d] = 3 * r + d;
      } else {
        v[3 * r + d] = 1.0;
      }
    }
  return 1;
}
Bool qpHess(Index n, Number*, Bool, Number sigma, Index, Number*, Bool, Index, Index* iRow, Index* jCol, Number* v,
            UserDataPtr) {
  int k = 0;
  for (int i = 0; i < n; ++i) {
    if (v == nullptr) {
      iRow[k] = jCol[k] = i;
    } else {
      v[k] = 2.0 * sigma;
    }
    ++k;
    if (i + 1 < n) {
      if (v == nullptr) {
        iRow[k] = i + 1;
        jCol[k] = i;
      } else {
        v[k] = -sigma;
      }
      ++k;
    }
  }
  return 1;
}

// Generated families: a quadratic objective and linear rows read from LinQp.
Bool linQpF(Index n, Number* x, Bool, Number* f, UserDataPtr user) {
  const LinQp& p = *static_cast<PeerData*>(user)->lp;
  double s = 0.0;
  for (int i = 0; i < n; ++i) s += p.c[i] * x[i];
  for (size_t t = 0; t < p.qv.size(); ++t) s += p.qv[t] * x[p.q1[t]] * x[p.q2[t]];
  *f = s;
  return 1;
}
Bool linQpGradF(Index n, Number* x, Bool, Number* g, UserDataPtr user) {
  const LinQp& p = *static_cast<PeerData*>(user)->lp;
  for (int i = 0; i < n; ++i) g[i] = p.c[i];
  for (size_t t = 0; t < p.qv.size(); ++t) {
    const int a = p.q1[t], b = p.q2[t];
    if (a == b) {
      g[a] += 2.0 * p.qv[t] * x[a];
    } else {
      g[a] += p.qv[t] * x[b];
      g[b] += p.qv[t] * x[a];
    }
  }
  return 1;
}
Bool linQpG(Index, Number* x, Bool, Index m, Number* g, UserDataPtr user) {
  const LinQp& p = *static_cast<PeerData*>(user)->lp;
  std::fill(g, g + m, 0.0);
  for (size_t t = 0; t < p.av.size(); ++t) g[p.ar[t]] += p.av[t] * x[p.ac[t]];
  return 1;
}
Bool linQpJac(Index, Number*, Bool, Index, Index, Index* iRow, Index* jCol, Number* v, UserDataPtr user) {
  const LinQp& p = *static_cast<PeerData*>(user)->lp;
  for (size_t t = 0; t < p.av.size(); ++t) {
    if (v == nullptr) {
      iRow[t] = p.ar[t];
      jCol[t] = p.ac[t];
    } else {
      v[t] = p.av[t];
    }
  }
  return 1;
}
Bool linQpHess(Index, Number*, Bool, Number sigma, Index, Number*, Bool, Index, Index* iRow, Index* jCol, Number* v,
               UserDataPtr user) {
  const LinQp& p = *static_cast<PeerData*>(user)->lp;
  for (size_t t = 0; t < p.qv.size(); ++t) {
    if (v == nullptr) {
      iRow[t] = p.q1[t];
      jCol[t] = p.q2[t];
    } else {
      v[t] = sigma * (p.q1[t] == p.q2[t] ? 2.0 : 1.0) * p.qv[t];
    }
  }
  return 1;
}

Bool countIters(Index, Index iter, Number, Number, Number, Number, Number, Number, Number, Number, Index,
                UserDataPtr user) {
  static_cast<PeerData*>(user)->iters = iter;
  return 1;
}

double peerBound(double b) { return std::max(-1e20, std::min(1e20, b)); }

Outcome runPeer(const char* name, LinQp (*make)(int), int n, bool profiled) {
  Outcome o;
  PeerData data;
  LinQp lp;
  IpoptProblem p = nullptr;
  const bool qp = std::strcmp(name, "qp") == 0;
  if (make != nullptr) {
    lp = make(n);
    n = lp.n;
    data.lp = &lp;
    std::vector<double> xl(lp.xl), xu(lp.xu), gl(lp.gl), gu(lp.gu);
    for (auto* v : {&xl, &xu, &gl, &gu})
      for (double& b : *v) b = peerBound(b);
    p = CreateIpoptProblem(n, xl.data(), xu.data(), lp.m, gl.data(), gu.data(), static_cast<Index>(lp.av.size()),
                           static_cast<Index>(lp.qv.size()), 0, linQpF, linQpG, linQpGradF, linQpJac, linQpHess);
  } else {
    const int m = qp ? n / 3 : numBandedCons(n);
    std::vector<double> xl(n, qp ? 0.0 : -1e20), xu(n, qp ? 10.0 : 1e20);
    std::vector<double> gl(m, 1.0), gu(m, qp ? 1e20 : 1.0);
    const int nnzH = qp ? 2 * n - 1 : n;
    p = CreateIpoptProblem(n, xl.data(), xu.data(), m, gl.data(), gu.data(), 3 * m, nnzH, 0, qp ? qpF : bandedF,
                           qp ? qpG : bandedG, qp ? qpGradF : bandedGradF, qp ? qpJac : bandedJac,
                           qp ? qpHess : bandedHess);
  }
  o.n = n;
  if (p == nullptr) return o;
  AddIpoptIntOption(p, const_cast<char*>("print_level"), 0);
  AddIpoptStrOption(p, const_cast<char*>("sb"), const_cast<char*>("yes"));
  AddIpoptNumOption(p, const_cast<char*>("tol"), 1e-6);
  AddIpoptIntOption(p, const_cast<char*>("max_iter"), 3000);
  if (qp || make != nullptr) {
    AddIpoptStrOption(p, const_cast<char*>("hessian_constant"), const_cast<char*>("yes"));
    AddIpoptStrOption(p, const_cast<char*>("jac_c_constant"), const_cast<char*>("yes"));
    AddIpoptStrOption(p, const_cast<char*>("jac_d_constant"), const_cast<char*>("yes"));
  }
  std::string file;
  if (profiled) {
    file = profileDir("peer") + "/ipopt.out";
    AddIpoptStrOption(p, const_cast<char*>("output_file"), const_cast<char*>(file.c_str()));
    AddIpoptIntOption(p, const_cast<char*>("file_print_level"), 5);
    AddIpoptStrOption(p, const_cast<char*>("print_timing_statistics"), const_cast<char*>("yes"));
  }
  data.n = n;
  SetIntermediateCallback(p, countIters);
  std::vector<double> x(n, 0.0);
  const Clock clock;
  o.rc = IpoptSolve(p, x.data(), nullptr, &o.obj, nullptr, nullptr, nullptr, &data);
  clock.stop(o);
  o.iters = data.iters;
  FreeIpoptProblem(p);
  if (profiled) {
    static const char* const names[3][2] = {{"LinearSystemSymbolicFactorization", nullptr},
                                            {"LinearSystemFactorization", nullptr},
                                            {"LinearSystemBackSolve", nullptr}};
    // The statistics give processor seconds first; the wall time follows.
    sharesFromFile(file, names, "OverallAlgorithm", "StdAugSystemSolverMultiSolve", o);
    rmdir(file.substr(0, file.rfind('/')).c_str());
  }
  o.peakKb = peakKb();
  return o;
}

// ---- driver -----------------------------------------------------------------------------

// One run in a child process; its outcome comes back through a pipe.
Outcome inChild(bool own, const char* name, Builder build, LinQp (*make)(int), int n, bool profiled = false) {
  int fd[2];
  Outcome o;
  if (pipe(fd) != 0) return o;
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fd[0]);
    const Outcome r = own ? runOwn(build, n, profiled) : runPeer(name, make, n, profiled);
    const ssize_t w = write(fd[1], &r, sizeof r);
    close(fd[1]);
    _exit(w == static_cast<ssize_t>(sizeof r) ? 0 : 1);
  }
  close(fd[1]);
  if (pid > 0) {
    if (read(fd[0], &o, sizeof o) != static_cast<ssize_t>(sizeof o)) o = Outcome{};
    int status = 0;
    waitpid(pid, &status, 0);
  }
  close(fd[0]);
  return o;
}

// Keeps the smaller time of each kind and the largest peak.
void merge(Outcome& best, const Outcome& r, bool first) {
  if (first) {
    best = r;
    return;
  }
  if (r.cpu < best.cpu) {
    const double secs = best.secs;
    const long peak = best.peakKb;
    best = r;
    best.secs = std::min(secs, r.secs);
    best.peakKb = std::max(peak, r.peakKb);
  } else {
    best.secs = std::min(best.secs, r.secs);
    best.peakKb = std::max(best.peakKb, r.peakKb);
  }
}

double ratio(double a, double b) { return b > 0.0 ? a / b : 0.0; }

LinQp makeLp(int n) { return makeRandomLp(n, kLpBand); }
LinQp makeScatteredLp(int n) { return makeRandomLp(n, 0); }

}  // namespace

int main(int argc, char** argv) {
  // OpenBLAS threads spin while they wait, which on a loaded machine costs
  // both solvers more than it gains: one BLAS thread unless the caller says
  // otherwise (the variable is read when the library loads, hence the
  // restart).
  if (std::getenv("OPENBLAS_NUM_THREADS") == nullptr) {
    setenv("OPENBLAS_NUM_THREADS", "1", 1);
    execv("/proc/self/exe", argv);
  }
  const long maxN = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 100000L;
  const int reps = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  std::string only, side;
  long minN = 1000;
  bool shares = true;
  for (int a = 3; a < argc; ++a) {
    const char* eq = std::strchr(argv[a], '=');
    if (eq == nullptr) continue;
    const std::string key(argv[a], static_cast<size_t>(eq - argv[a]));
    if (key == "only") only = "," + std::string(eq + 1) + ",";
    else if (key == "from") minN = std::strtol(eq + 1, nullptr, 10);
    else if (key == "side") side = eq + 1;
    else if (key == "shares") shares = std::atoi(eq + 1) != 0;
    else extraOptions.emplace_back(key, std::atoi(eq + 1));
  }
  std::printf(
      "%-6s %7s | %4s %4s %8s %8s %15s %7s | %4s %4s %8s %8s %15s %7s | %7s | %5s %5s %5s | %-14s %-14s | "
      "%15s %15s %5s\n",
      "family", "n", "rc", "its", "cpu [s]", "wall [s]", "objective", "peak MB", "rc", "its", "cpu [s]", "wall [s]",
      "objective", "peak MB", "obj rel", "cpu", "wall", "mem", "own ana/fac/sol", "peer ana/fac/sol", "own lin/all [s]",
      "peer lin/all [s]", "lin");
  std::printf("%-14s | %-58s | %-58s | %7s | %17s | %-29s | %s\n", "", "this library", "peer (Ipopt 3.11, MUMPS)",
              "diff", "ratio own/peer", "% of the solve in the lin. systems",
              "wall, profiled runs: linear solver / solve, ratio");
  const struct {
    const char* name;
    Builder build;
    LinQp (*make)(int);  // data the peer reads, for the generated families
    long largest;        // largest n of the family
  } problems[] = {{"banded", buildBanded, nullptr, 100000000L},
                  {"qp", buildQp, nullptr, 100000000L},
                  {"pde", buildPde, makePdeControl, 100000000L},
                  {"transp", buildTransportLp, makeTransportLp, 100000000L},
                  {"lp", buildRandomLp, makeLp, 100000000L},
                  {"lpscat", buildScatteredLp, makeScatteredLp, 10000L}};
  for (const auto& p : problems) {
    if (!only.empty() && only.find("," + std::string(p.name) + ",") == std::string::npos) continue;
    for (long n = minN; n <= std::min(maxN, p.largest); n *= 10) {
      Outcome own, peer;
      for (int r = 0; r < reps; ++r) {
        const Outcome a = side != "peer" ? inChild(true, p.name, p.build, p.make, static_cast<int>(n)) : Outcome{};
        const Outcome b = side != "own" ? inChild(false, p.name, p.build, p.make, static_cast<int>(n)) : Outcome{};
        merge(own, a, r == 0);
        merge(peer, b, r == 0);
      }
      // The profiled run of the shortest solve gives each side's shares.
      Outcome ownProf, peerProf;
      for (int r = 0; shares && r < reps; ++r) {
        const Outcome a = side != "peer" ? inChild(true, p.name, p.build, p.make, static_cast<int>(n), true) : Outcome{};
        const Outcome b = side != "own" ? inChild(false, p.name, p.build, p.make, static_cast<int>(n), true) : Outcome{};
        if (r == 0 || a.profWall < ownProf.profWall) ownProf = a;
        if (r == 0 || b.profWall < peerProf.profWall) peerProf = b;
      }
      for (int k = 0; k < 3; ++k) {
        own.share[k] = ownProf.share[k];
        peer.share[k] = peerProf.share[k];
      }
      const double objDiff = std::fabs(own.obj - peer.obj) / std::max(1.0, std::fabs(peer.obj));
      char ownShare[32], peerShare[32];
      std::snprintf(ownShare, sizeof ownShare, "%.0f/%.0f/%.0f", own.share[0], own.share[1], own.share[2]);
      std::snprintf(peerShare, sizeof peerShare, "%.0f/%.0f/%.0f", peer.share[0], peer.share[1], peer.share[2]);
      char ownLin[32], peerLin[32];
      std::snprintf(ownLin, sizeof ownLin, "%.3f/%.3f", ownProf.linWall, ownProf.profWall);
      std::snprintf(peerLin, sizeof peerLin, "%.3f/%.3f", peerProf.linWall, peerProf.profWall);
      std::printf(
          "%-6s %7d | %4d %4d %8.3f %8.3f %15.8e %7.1f | %4d %4d %8.3f %8.3f %15.8e %7.1f | %7.1e | %5.2f "
          "%5.2f %5.2f | %-14s %-14s | %15s %15s %5.2f\n",
          p.name, std::max(own.n, peer.n), own.rc, own.iters, own.cpu, own.secs, own.obj,
          static_cast<double>(own.peakKb) / 1024.0, peer.rc, peer.iters, peer.cpu, peer.secs, peer.obj,
          static_cast<double>(peer.peakKb) / 1024.0, objDiff, ratio(own.cpu, peer.cpu), ratio(own.secs, peer.secs),
          ratio(static_cast<double>(own.peakKb), static_cast<double>(peer.peakKb)), ownShare, peerShare, ownLin,
          peerLin, ratio(ownProf.linWall, peerProf.linWall));
      std::fflush(stdout);
    }
  }
  return 0;
}
