// Finite-difference gradients of callback blocks, run in parallel over the
// variables.
//
// Every variable is differenced by exactly one thread, on that thread's own
// copy of the point, and its quotients land only in the gradient and
// Jacobian entries of that variable; the arithmetic of a variable does not
// depend on which thread runs it, so the result is the same bits for any
// thread count.
#include "eval/finite_diff.h"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

#include "core/alloc.h"
#include "core/array_utils.h"
#include "core/fatal.h"
#include "core/numeric_constants.h"
#include "core/print.h"
#include "linalg/measures.h"
#include "model/model_store.h"
#include "eval/eval_layer.h"

namespace {

constexpr double kMachEps = kMachineEpsilon;
constexpr double kBoundsEqualTol = 2.0 * kMachineEpsilon;
constexpr double kCentralExponent = 0.333333;              // the exponent as tuned, deliberately not 1/3
constexpr double kHvRelStep = 1e-7;                        // relative move of a Hessian-vector difference

double finDiffLower(const UM_context* ctx, int j) {
  if (ctx->xLoBndsSaved != nullptr) return ctx->xLoBndsSaved[j];
  return ctx->xLoBnds != nullptr ? ctx->xLoBnds[j] : -ULM_INFINITY;
}

double finDiffUpper(const UM_context* ctx, int j) {
  if (ctx->xUpBndsSaved != nullptr) return ctx->xUpBndsSaved[j];
  return ctx->xUpBnds != nullptr ? ctx->xUpBnds[j] : ULM_INFINITY;
}

// Integer variables that may not be evaluated at fractional values.
bool steppedByOne(const UM_context* ctx, int j) {
  return ctx->mip_relaxable == opt::mip_relaxable::None && ctx->xTypes != nullptr && ctx->xTypes[j] != 0;
}

// The block's derivative entries grouped by variable: objective-gradient
// membership and the Jacobian (or residual-Jacobian) entries with their
// solver positions and rows.
struct BlockEntries {
  std::vector<char> inObjGrad;  // n flags
  std::vector<nnzint> start;    // n + 1 starts into pos and row
  std::vector<nnzint> pos;      // solver position of each entry
  std::vector<int32_t> row;     // constraint or residual of each entry
};

BlockEntries indexBlockEntries(const UM_context* ctx, const UMCB* cb, bool lsq) {
  const int32_t n = ctx->n;
  BlockEntries e;
  e.inObjGrad.assign(static_cast<size_t>(n), 0);
  if (!lsq && cb->evalObj != 0)
    for (int64_t i = 0; i < cb->nV; ++i) e.inObjGrad[static_cast<size_t>(cb->objGradIndexVars[i])] = 1;
  const int64_t count = lsq ? cb->rsdNnzJ : cb->nnzJ;
  const nnzint* blockPos = lsq ? cb->rsdJacPos : cb->jacPos;
  auto varOf = [&](nnzint p) {
    return lsq ? static_cast<int32_t>(ctx->rsdJacIndexVars[p]) : ctx->jacIndexVars[p];
  };
  auto rowOf = [&](nnzint p) {
    return lsq ? static_cast<int32_t>(ctx->rsdJacIndexRsds[p]) : ctx->jacIndexCons[p];
  };
  e.start.assign(static_cast<size_t>(n) + 1, 0);
  for (int64_t k = 0; k < count; ++k) ++e.start[static_cast<size_t>(varOf(blockPos[k])) + 1];
  for (int32_t j = 0; j < n; ++j) e.start[static_cast<size_t>(j) + 1] += e.start[static_cast<size_t>(j)];
  e.pos.resize(static_cast<size_t>(count));
  e.row.resize(static_cast<size_t>(count));
  std::vector<nnzint> next(e.start.begin(), e.start.end() - 1);
  for (int64_t k = 0; k < count; ++k) {
    const nnzint p = blockPos[k];
    const nnzint at = next[static_cast<size_t>(varOf(p))]++;
    e.pos[static_cast<size_t>(at)] = p;
    e.row[static_cast<size_t>(at)] = rowOf(p);
  }
  return e;
}

// One gradient computation of one block, shared by its threads.
struct FdRun {
  UM_context* ctx;
  const UMCB* cb;
  const double* x;
  int32_t n;
  int32_t count;  // values per evaluation: constraints, or residuals
  bool lsq;
  bool tracking;  // integer steps go through the best-point test
  double fBase = 0.0;
  std::vector<double> cBase;
  double* objGrad;
  double* jac;
  double* bestX;
  double* bestObj;
  double* bestC;
  void* userParams;
  BlockEntries entries;
  std::atomic<int> stop{0};
  std::atomic<int> evalError{0};
  std::mutex failureLock;
  std::exception_ptr failure;  // first failure thrown in a thread, thrown again after the region

  void recordFailure(std::exception_ptr e) {
    stop.store(1);
    std::lock_guard<std::mutex> lock(failureLock);
    if (!failure) failure = e;
  }
};

// One thread's work arrays, from the context's allocator.
class FdWork {
 public:
  explicit FdWork(FdRun& run) : ctx_(run.ctx) {
    ulm_malloc_double(ctx_, &xw, static_cast<uint64_t>(run.n));
    std::copy(run.x, run.x + run.n, xw);
    ulm_malloc_double(ctx_, &cA, static_cast<uint64_t>(run.count));
    ulm_malloc_double(ctx_, &cB, static_cast<uint64_t>(run.count));
    if (run.tracking) ulm_malloc_double(ctx_, &cFeas, static_cast<uint64_t>(ctx_->m));
  }
  ~FdWork() {
    ulm_free_double(&cFeas);
    ulm_free_double(&cB);
    ulm_free_double(&cA);
    ulm_free_double(&xw);
  }
  FdWork(const FdWork&) = delete;
  FdWork& operator=(const FdWork&) = delete;

  double* xw = nullptr;     // the thread's copy of the point
  double* cA = nullptr;     // values at the first perturbed point
  double* cB = nullptr;     // values at the second perturbed point
  double* cFeas = nullptr;  // full constraint values for the best-point test

 private:
  UM_context* ctx_;
};

// Moves one coordinate of the thread's point and always puts it back.
class Perturbation {
 public:
  Perturbation(double* xw, int j, double value) : xw_(xw), j_(j), old_(xw[j]) { xw_[j_] = value; }
  ~Perturbation() { xw_[j_] = old_; }
  Perturbation(const Perturbation&) = delete;
  Perturbation& operator=(const Perturbation&) = delete;
  double stored() const { return xw_[j_]; }

 private:
  double* xw_;
  int j_;
  double old_;
};

int evaluateBlockAt(FdRun& run, const double* point, double* f, double* c) {
  return callbackForFinDiffFC(run.ctx, run.cb, 0, point, nullptr, f, c, nullptr, nullptr, nullptr, nullptr,
                              run.userParams);
}

// Full objective and constraints of a point of the single block, tested
// against the bounds; a feasible improvement becomes the best point. Returns
// the full objective.
double bestPointTest(FdRun& run, double* cFeas, const double* point, double f, const double* cBlock) {
  UM_context* ctx = run.ctx;
  const int32_t m = ctx->m;
  std::copy(cBlock, cBlock + m, cFeas);
  double obj = f;
  addFCstructures(ctx, point, &obj, cFeas);
  std::exception_ptr failure;
#pragma omp critical(best)
  {
    try {
      double varViol = 0.0;
      double conViol = 0.0;
      const double feasErr = getFeaserr(ctx, run.n, m, point, ctx->xLoBnds, ctx->xUpBnds, cFeas, ctx->cLoBnds,
                                        ctx->cUpBnds, &varViol, &conViol);
      const bool better = ctx->modelHdr.objGoal == 1 ? obj > *run.bestObj : obj < *run.bestObj;
      if (feasErr <= ctx->feastol && better) {
        *run.bestObj = obj;
        std::copy(point, point + run.n, run.bestX);
        if (run.bestC != nullptr) std::copy(cFeas, cFeas + m, run.bestC);
        storeBestSolution(ctx, point, ctx->lambda, cFeas, ctx->objGrad, ctx->jac, feasErr, ctx->run.absOptError, obj);
      }
    } catch (...) {
      failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
  return obj;
}

// Lagrangian of the block at one point, for the error control.
double blockLagrangian(const FdRun& run, double f, const double* c) {
  const UM_context* ctx = run.ctx;
  double value = run.cb->evalObj != 0 ? f : 0.0;
  if (ctx->lambda != nullptr)
    for (int32_t i = 0; i < run.cb->nC; ++i) value += ctx->lambda[run.cb->indexCons[i]] * c[run.cb->indexCons[i]];
  return value;
}

void finiteDiffOnePass(FdRun& run, FdWork& work, int j) {
  if (run.stop.load() != 0) return;
  UM_context* ctx = run.ctx;
  const UMCB* cb = run.cb;
  if (cb->varInPattern != nullptr && cb->varInPattern[j] == 0) return;
  const double* x = run.x;
  const bool integral = steppedByOne(ctx, j);

  bool central = false;
  double h = 0.0;
  if (!integral) {
    central = cb->gradopt != opt::gradopt::Forward;
    h = getFinDiffDelta(ctx, cb, j, x, 1, central ? 0 : 1);
  } else {
    const double lo = finDiffLower(ctx, j);
    const double up = finDiffUpper(ctx, j);
    if (x[j] + 1.0 <= up) {
      central = x[j] - 1.0 >= lo;
      h = 1.0;
    } else {
      h = x[j] - 1.0 >= lo ? -1.0 : 0.0;
    }
    // Neither neighbour is admissible: no quotient exists for this variable.
    if (h == 0.0) return;
  }

  // Evaluates the block with x[j] moved to value (stored as *moved); the
  // neighbours of an integral variable may be the best point seen.
  auto evaluateMoved = [&](double value, double* f, double* c, double* moved) {
    Perturbation p(work.xw, j, value);
    if (moved != nullptr) *moved = p.stored();
    const int rc = evaluateBlockAt(run, work.xw, f, c);
    if (rc == 0 && integral && run.tracking) bestPointTest(run, work.cFeas, work.xw, *f, c);
    return rc;
  };
  auto failWith = [&](int rc) {
    if (rc == UM_RC_EVAL_ERR) run.evalError.store(1);
    run.stop.store(1);
  };

  double fLast = 0.0;
  double fRef = 0.0;
  const double* cLast = nullptr;
  const double* cRef = nullptr;
  double divisor = 0.0;
  bool oneSided = !central;

  if (central) {
    double fPlus = 0.0;
    double xPlus = 0.0;
    int rc = evaluateMoved(x[j] + h, &fPlus, work.cA, &xPlus);
    if (rc == UM_RC_EVAL_ERR && !integral) {
      oneSided = true;
    } else if (rc != 0) {
      failWith(rc);
      return;
    } else {
      const double h2 = integral ? -1.0 : getFinDiffDelta(ctx, cb, j, x, 2, 0);
      double fMinus = 0.0;
      double xMinus = 0.0;
      rc = evaluateMoved(x[j] + h2, &fMinus, work.cB, &xMinus);
      if (rc == UM_RC_EVAL_ERR && !integral) {
        oneSided = true;
      } else if (rc != 0) {
        failWith(rc);
        return;
      } else {
        fLast = fMinus;
        cLast = work.cB;
        fRef = fPlus;
        cRef = work.cA;
        divisor = xMinus - xPlus;
      }
    }
    // A failed side of a continuous variable falls back to a forward quotient.
    if (oneSided) h = getFinDiffDelta(ctx, cb, j, x, 1, 1);
  }

  if (oneSided) {
    double fPlus = 0.0;
    for (;;) {
      const int rc = evaluateMoved(x[j] + h, &fPlus, work.cA, nullptr);
      if (rc == 0) break;
      if (rc == UM_RC_EVAL_ERR && !integral && std::fabs(h) > kMachEps) {
        h /= 2.0;
        continue;
      }
      failWith(rc);
      return;
    }
    fLast = fPlus;
    cLast = work.cA;
    fRef = run.fBase;
    cRef = run.cBase.data();
    divisor = h;
    if (ctx->fdErrCtrl == 1) {
      const int64_t k = cb->cbIndex;
      ctx->fdLagValues[(run.n + 1) * k + j] = blockLagrangian(run, fPlus, work.cA);
      ctx->fdSteps[run.n * k + j] = h;
    }
  }

  if (run.stop.load() != 0) return;
  if (run.entries.inObjGrad[static_cast<size_t>(j)] != 0) run.objGrad[j] += (fLast - fRef) / divisor;
  for (nnzint e = run.entries.start[static_cast<size_t>(j)]; e < run.entries.start[static_cast<size_t>(j) + 1]; ++e) {
    const int32_t r = run.entries.row[static_cast<size_t>(e)];
    run.jac[run.entries.pos[static_cast<size_t>(e)]] += (cLast[r] - cRef[r]) / divisor;
  }
}

void printThreadLine(UM_context* ctx, int threads) {
  if (threads > 1)
    ulm_printf(ctx, "Ulmora performing finite-difference gradient computation in parallel with %i threads.\n",
               threads);
  else
    ulm_printf(ctx, "Ulmora performing finite-difference gradient computation with 1 thread.\n");
}

}  // namespace

double getFinDiffDelta(UM_context* ctx, const UMCB* cb, int j, const double* x, int dir, int oneSided) {
  double h = 0.0;
  if (ctx->findiff_relstepsize != 0.0) {
    h = ctx->findiff_relstepsize;
  } else {
    // Until a solve sets them, the start values of the noise estimates apply.
    const double eps = ctx->findiffErrBound > 0.0 ? ctx->findiffErrBound : kMachEps;
    const double mu = ctx->findiffCurvFactor > 0.0 ? ctx->findiffCurvFactor : 1.0;
    h = oneSided != 0 ? std::sqrt(eps / mu) : std::pow(eps, kCentralExponent);
  }
  if (cb != nullptr && cb->cbStepSizes != nullptr && cb->cbStepSizes[j] != 0.0) h = cb->cbStepSizes[j];
  const double xj = x[j];
  if (std::fabs(xj) > 1.0) h *= std::fabs(xj);
  if (oneSided == 0) return dir == 1 ? h : -h;

  if (ctx->honorBnds == nullptr || ctx->honorBnds[j] != 1) return h;
  const double lo = finDiffLower(ctx, j);
  const double up = finDiffUpper(ctx, j);
  const int kind = ctx->xBndTypes != nullptr ? ctx->xBndTypes[j] : 0;
  if (kind == 4 && equalFloats(lo, up, kBoundsEqualTol) != 0) return h;
  const bool hasUpper = kind == 2 || kind == 3 || kind == 4;
  const bool hasLower = kind == 1 || kind == 3 || kind == 4;

  if (hasUpper && h > 0.0 && xj + h > up) {
    if (kind == 2 || xj - h >= lo) {
      h = -h;
    } else {
      h = std::min(h, up - lo);
      while (h > 0.0) {
        if (xj + h <= up) break;
        if (xj - h >= lo) {
          h = -h;
          break;
        }
        h /= 2.0;
      }
    }
  }
  if (hasLower && h < 0.0 && xj + h < lo) {
    if (kind == 1 || xj - h <= up) {
      h = -h;
    } else {
      h = std::max(h, lo - up);
      while (h < 0.0) {
        if (xj - h <= up) {
          h = -h;
          break;
        }
        if (xj + h >= lo) break;
        h /= 2.0;
      }
    }
  }
  return h;
}

int computeFinDiffGACallback(UM_context* ctx, const UMCB* cb, const double* x, double* objGrad, double* jac,
                             double* bestX, double* bestObj, double* bestC, void* userParams) {
  const UMMOD* model = ctx->model;
  const int32_t n = ctx->n;
  const int32_t numBlocks = std::max(1, model->numCallbacks);
  const bool lsq = evalLeastSquares(ctx);

  FdRun run;
  run.ctx = ctx;
  run.cb = cb;
  run.x = x;
  run.n = n;
  run.lsq = lsq;
  run.count = lsq ? ctx->nR : ctx->m;
  // The best-point record needs the full constraints, which a residual
  // model does not have.
  run.tracking =
      ctx->isMip == 1 && ctx->mip_relaxable == opt::mip_relaxable::None && numBlocks == 1 && bestX != nullptr && !lsq;
  run.objGrad = objGrad;
  run.jac = jac;
  run.bestX = bestX;
  run.bestObj = bestObj;
  run.bestC = bestC;
  run.userParams = userParams;
  run.cBase.assign(static_cast<size_t>(run.count), 0.0);

  const int64_t k = cb->cbIndex;
  if (ctx->fdErrCtrl == 1) {
    // The per-solve set-up sizes these; a context without them gets them here.
    if (ctx->fdLagValues == nullptr)
      ulm_malloc_double(ctx, &ctx->fdLagValues, static_cast<uint64_t>(numBlocks) * static_cast<uint64_t>(n + 1));
    if (ctx->fdSteps == nullptr)
      ulm_malloc_double(ctx, &ctx->fdSteps, static_cast<uint64_t>(numBlocks) * static_cast<uint64_t>(n));
    std::fill(ctx->fdLagValues + (n + 1) * k, ctx->fdLagValues + (n + 1) * (k + 1), 0.0);
  }

  const int rc = evaluateBlockAt(run, x, &run.fBase, run.cBase.data());
  if (rc != 0) {
    if (rc == UM_RC_EVAL_ERR) ctx->returnCode = UM_RC_EVAL_ERR;
    ctx->requestCode = ULM_REQ_FINISHED;
    return 0;
  }
  if (ctx->fdErrCtrl == 1) ctx->fdLagValues[(n + 1) * k + n] = blockLagrangian(run, run.fBase, run.cBase.data());
  if (run.tracking) {
    std::vector<double> cFeas(static_cast<size_t>(ctx->m));
    ctx->obj = bestPointTest(run, cFeas.data(), x, run.fBase, run.cBase.data());
  }
  run.entries = indexBlockEntries(ctx, cb, lsq);

  const int threads = ctx->findiff_numthreads > 0 ? ctx->findiff_numthreads : std::max(1, ctx->threadCount);
  if (threads == 1) {
    if (ctx->findiffThreadMsgDone == 0) {
      ctx->findiffThreadMsgDone = 1;
      printThreadLine(ctx, 1);
    }
    FdWork work(run);
    for (int32_t j = 0; j < n; ++j) finiteDiffOnePass(run, work, j);
  } else {
#pragma omp parallel num_threads(threads)
    {
#pragma omp master
      {
        if (ctx->findiffThreadMsgDone == 0) {
          ctx->findiffThreadMsgDone = 1;
          printThreadLine(ctx, omp_get_num_threads());
        }
      }
      // Nothing may leave the region by an exception: a failure is kept
      // and thrown again once every thread is out.
      std::unique_ptr<FdWork> work;
      try {
        work = std::make_unique<FdWork>(run);
      } catch (...) {
        run.recordFailure(std::current_exception());
      }
#pragma omp for schedule(static)
      for (int32_t j = 0; j < n; ++j) {
        if (!work) continue;
        try {
          finiteDiffOnePass(run, *work, j);
        } catch (...) {
          run.recordFailure(std::current_exception());
        }
      }
    }
    if (run.failure) std::rethrow_exception(run.failure);
  }

  if (run.stop.load() != 0) {
    if (run.evalError.load() != 0) ctx->returnCode = UM_RC_EVAL_ERR;
    ctx->requestCode = ULM_REQ_FINISHED;
    return 0;
  }
  return 1;
}

void setxpv(UM_context* /*ctx*/, int n, const double* x, const double* v, double* xpv, double* eps) {
  // One step along v whose move of every component is at most kHvRelStep
  // of that component's scale max(1, |x_i|): a step of kHvRelStep along w_i
  // = v_i / max(1, |x_i|). Scaling by ||x|| instead lets one huge component
  // push the small ones far from x, where an exp term overflows and the
  // quotient is no derivative at all.
  double wMax = 0.0;
  for (int i = 0; i < n; ++i) wMax = std::max(wMax, std::fabs(v[i]) / std::max(1.0, std::fabs(x[i])));
  double step = kHvRelStep;
  if (wMax > 0.0) {
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
      const double t = v[i] / std::max(1.0, std::fabs(x[i])) / wMax;
      sum += t * t;
    }
    step = kHvRelStep / (wMax * std::sqrt(sum));
  }
  *eps = step;
  for (int i = 0; i < n; ++i) xpv[i] = x[i] + step * v[i];
}

int ULM_set_findiff_relstepsizes(UM_context* ctx, const double* relStepSizes) {
  if (ulm_magic_check(ctx, 0, "ULM_set_findiff_relstepsizes") != 0) return UM_RC_BAD_KCPTR;
  if (ctx->illegalCallLatch == 1) return UM_RC_ILLEGAL_CALL;
  if (ctx->problemInitialized == 0) {
    ulm_printf(ctx,
               "ERROR: Cannot call ULM_set_findiff_relstepsizes before ULM_init_problem/ULM_mip_init_problem.\n");
    return UM_RC_ILLEGAL_CALL;
  }
  if (ctx->solving == 1) {
    ulm_printf(ctx, "ERROR: Cannot call ULM_set_findiff_relstepsizes while solving.\n");
    return UM_RC_ILLEGAL_CALL;
  }
  return ulm_call_locked(ctx, [&] {
    if (relStepSizes == nullptr) {
      ulm_free_double(&ctx->relStepSizes);
      return 0;
    }
    // Checked before anything is stored: the call changes all or nothing.
    for (int32_t j = 0; j < ctx->n; ++j) {
      if (!std::isfinite(relStepSizes[j])) {
        ulm_printf(ctx, "ERROR: The relative step size relStepSizes[%d] passed to ULM_set_findiff_relstepsizes()\n", j);
        ulm_printf(ctx, "       is undefined.\n");
        return UM_RC_BAD_PARAMINPUT;
      }
    }
    ulm_malloc_double(ctx, &ctx->relStepSizes, static_cast<uint64_t>(ctx->n));
    std::copy(relStepSizes, relStepSizes + ctx->n, ctx->relStepSizes);
    return 0;
  });
}
