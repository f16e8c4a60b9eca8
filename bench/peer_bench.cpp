// Whole constrained solves against a peer interior-point solver built on
// MUMPS (the system's Ipopt, called through its C interface; this program
// alone links it). Every run goes in a child process of its own, so each
// gets its own peak resident size; the two solvers' runs alternate and the
// minimum time of the repetitions is printed with the largest peak.
//
//   ulmora_peer_bench [largest n, default 100000] [repetitions, default 3]
//                     [only=name,name: those problems alone] [from=smallest n, default 10000]
//                     [side=own or side=peer: that solver alone, for long runs]
//                     [name=value ...: further integer options of this library]
//
// Problems (those of ulmora_ip_bench with constraints), from n = 10^4:
//   banded  nonlinear banded equalities, quartic objective (1-D chain)
//   qp      convex QP with bounds and sparse inequalities
//   pde     elliptic optimal control on an N x N grid, tracking objective,
//           bounded control (n = 2 N^2)
//   transp  sparse capacitated transportation LP (8 arcs per sink)
// The last two are generated as arrays that both solvers read (LinQp in
// bench_problems.h); n is the nearest size the generator makes.
// Both solvers stop at 1e-6 (the peer's tol, this library's defaults); the
// iteration counts and objectives are printed to check that like is
// compared with like (and the objectives' relative difference). Time is
// that of the solve call alone.
#include <IpStdCInterface.h>
#include <sys/resource.h>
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
  double secs = 0.0;
  long peakKb = 0;
};

long peakKb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// ---- this library ----------------------------------------------------------------------

Outcome runOwn(Builder build, int n) {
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
    const auto t0 = std::chrono::steady_clock::now();
    o.rc = UM_solve(ctx);
    o.secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    UM_get_number_iters(ctx, &o.iters);
    UM_get_obj_value(ctx, &o.obj);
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

Outcome runPeer(const char* name, LinQp (*make)(int), int n) {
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
  data.n = n;
  SetIntermediateCallback(p, countIters);
  std::vector<double> x(n, 0.0);
  const auto t0 = std::chrono::steady_clock::now();
  o.rc = IpoptSolve(p, x.data(), nullptr, &o.obj, nullptr, nullptr, nullptr, &data);
  o.secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  o.iters = data.iters;
  FreeIpoptProblem(p);
  o.peakKb = peakKb();
  return o;
}

// ---- driver -----------------------------------------------------------------------------

// One run in a child process; its outcome comes back through a pipe.
Outcome inChild(bool own, const char* name, Builder build, LinQp (*make)(int), int n) {
  int fd[2];
  Outcome o;
  if (pipe(fd) != 0) return o;
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fd[0]);
    const Outcome r = own ? runOwn(build, n) : runPeer(name, make, n);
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

}  // namespace

int main(int argc, char** argv) {
  const long maxN = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 100000L;
  const int reps = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  std::string only, side;
  long minN = 10000;
  for (int a = 3; a < argc; ++a) {
    const char* eq = std::strchr(argv[a], '=');
    if (eq == nullptr) continue;
    const std::string key(argv[a], static_cast<size_t>(eq - argv[a]));
    if (key == "only") only = "," + std::string(eq + 1) + ",";
    else if (key == "from") minN = std::strtol(eq + 1, nullptr, 10);
    else if (key == "side") side = eq + 1;
    else extraOptions.emplace_back(key, std::atoi(eq + 1));
  }
  std::printf("%-7s %8s | %4s %5s %9s %16s %8s | %4s %5s %9s %16s %8s | %8s | %6s %6s\n", "problem", "n", "rc",
              "iters", "time [s]", "objective", "peak MB", "rc", "iters", "time [s]", "objective", "peak MB",
              "obj diff", "time", "memory");
  std::printf("%-7s %8s | %-56s | %-56s | %8s | %13s\n", "", "", "this library", "peer (Ipopt, MUMPS)", "relative",
              "ratio own/peer");
  const struct {
    const char* name;
    Builder build;
    LinQp (*make)(int);  // data the peer reads, for the generated families
  } problems[] = {{"banded", buildBanded, nullptr},
                  {"qp", buildQp, nullptr},
                  {"pde", buildPde, makePdeControl},
                  {"transp", buildTransportLp, makeTransportLp}};
  for (const auto& p : problems) {
    if (!only.empty() && only.find("," + std::string(p.name) + ",") == std::string::npos) continue;
    for (long n = minN; n <= maxN; n *= 10) {
      Outcome own, peer;
      own.secs = peer.secs = 1e300;
      for (int r = 0; r < reps; ++r) {
        const Outcome a = side != "peer" ? inChild(true, p.name, p.build, p.make, static_cast<int>(n)) : Outcome{};
        const Outcome b = side != "own" ? inChild(false, p.name, p.build, p.make, static_cast<int>(n)) : Outcome{};
        if (a.secs < own.secs) own = Outcome{a.n, a.rc, a.iters, a.obj, a.secs, std::max(own.peakKb, a.peakKb)};
        else own.peakKb = std::max(own.peakKb, a.peakKb);
        if (b.secs < peer.secs) peer = Outcome{b.n, b.rc, b.iters, b.obj, b.secs, std::max(peer.peakKb, b.peakKb)};
        else peer.peakKb = std::max(peer.peakKb, b.peakKb);
      }
      const double objDiff = std::fabs(own.obj - peer.obj) / std::max(1.0, std::fabs(peer.obj));
      std::printf("%-7s %8d | %4d %5d %9.3f %16.9e %8.1f | %4d %5d %9.3f %16.9e %8.1f | %8.1e | %6.2f %6.2f\n",
                  p.name, std::max(own.n, peer.n), own.rc, own.iters, own.secs, own.obj, own.peakKb / 1024.0, peer.rc, peer.iters,
                  peer.secs, peer.obj, peer.peakKb / 1024.0, objDiff, peer.secs > 0 ? own.secs / peer.secs : 0.0,
                  peer.peakKb > 0 ? static_cast<double>(own.peakKb) / peer.peakKb : 0.0);
      std::fflush(stdout);
    }
  }
  return 0;
}
