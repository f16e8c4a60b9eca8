// The multistart run record and the start points drawn from it.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "core/alloc.h"
#include "core/array_utils.h"
#include "core/fatal.h"
#include "core/numeric_constants.h"
#include "core/option_values.h"
#include "core/print.h"
#include "driver/multistart.h"

namespace {

// Builds and frees the shared record of a multistart run and draws the points its solves start
// from. initMultiStartMemory resolves limits and sizes from the context and must run before the
// first draw, because the draws read basePoint and failureLimit. generateNewStartPoint samples
// around the base point, or around the best point so far once evaluations keep failing, and then
// rounds integer variables. The random state is an argument, so the caller decides whether threads
// share one sequence.
constexpr double kFixedTol = 2.0 * kMachineEpsilon;

bool isFixed(double lo, double up) { return equalFloats(lo, up, kFixedTol) != 0; }

// The box of plus or minus B has the last word: with B 1000, lo 2000 and v 1500 the value goes to
// 2000 and then to 1000.
double clip(double v, double lo, double up, double B) {
  v = std::max(std::min(v, up), lo);
  return std::max(std::min(v, B), -B);
}

// Integer and binary variables of a mixed-integer context: into the bounds,
// then to the nearer integer that stays within them.
void roundIntegers(const UM_context* ctx, double* x) {
  for (int32_t j = 0; j < ctx->n; ++j) {
    const double lo = ctx->xLoBnds[j], up = ctx->xUpBnds[j];
    x[j] = std::max(std::min(x[j], up), lo);
    const int32_t t = ctx->xTypes != nullptr ? ctx->xTypes[j] : 0;
    if (t != 1 && t != 2) continue;
    const double fl = std::floor(x[j]), ce = std::ceil(x[j]);
    if (fl == ce) continue;
    // A tie goes down: 2.5 gives 2, or 3 if lo is above 2. With an upper bound of 2.9, 2.7 gives 2
    // because 3 would leave the bounds.
    if (ce - x[j] < x[j] - fl)
      x[j] = ce <= up ? ce : fl;
    else
      x[j] = fl >= lo ? fl : ce;
  }
}

void drawStandard(UM_context* ctx, const MultiStartMemory* rec, int* state, double* x) {
  const double B = ctx->bndrange, R = ctx->ms_startptrange, M = ctx->ms_maxbndrange;
  const double* tlo = ctx->xLoBndsTight != nullptr ? ctx->xLoBndsTight : ctx->xLoBnds;
  const double* tup = ctx->xUpBndsTight != nullptr ? ctx->xUpBndsTight : ctx->xUpBnds;
  for (int32_t i = 0; i < rec->n; ++i) {
    // A fixed variable uses up no random number.
    if (isFixed(tlo[i], tup[i])) {
      x[i] = tup[i];
      continue;
    }
    const double r = genRanNum(state);
    const double b = rec->basePoint[i];
    const double lo = ctx->xLoBnds[i], up = ctx->xUpBnds[i];
    if (R >= B) {
      if (tlo[i] > -B && tup[i] < B) {
        x[i] = tlo[i] + r * (tup[i] - tlo[i]);
        continue;
      }
      // At least one side is unbounded here. r below 0.5 draws below b, the rest above, and the
      // width is twice the room on that side, capped by M. With b 1, tlo 0, a large M and r 0.25,
      // w is 2 and x is 0.5.
      const double w = r < 0.5 ? std::min(2.0 * (b - tlo[i]), M) : std::min(2.0 * (tup[i] - b), M);
      x[i] = clip(b + (r - 0.5) * w, lo, up, B);
      continue;
    }
    const double d = tup[i] - tlo[i];
    if (R >= d) {
      x[i] = tlo[i] + r * d;
      continue;
    }
    // The box is wider than R, so the draw stays within R / 2 of the base point: b 50 in 0 to 100,
    // R 10, a larger M and r 0.9 give 54.
    const double cap = std::min(M, R);
    const double w = r < 0.5 ? std::min(2.0 * (b - tlo[i]), cap) : std::min(2.0 * (tup[i] - b), cap);
    x[i] = clip(b + (r - 0.5) * w, lo, up, B);
  }
}

void drawFocused(UM_context* ctx, const MultiStartMemory* rec, int32_t failures, int* state, double* x) {
  // The best point changes under mssol while other threads solve.
  std::vector<double> best(static_cast<size_t>(rec->n));
#pragma omp critical(mssol)
  std::copy(rec->bestX, rec->bestX + rec->n, best.begin());
  const double B = ctx->bndrange, R = ctx->ms_startptrange, M = ctx->ms_maxbndrange;
  // The spread shrinks as failures mount: 11 failures with a limit of 20 give 0.9, and the floor
  // is 0.2.
  const double f =
      2.0 * std::max(0.1, 1.0 - static_cast<double>(failures) / static_cast<double>(rec->failureLimit));
  for (int32_t i = 0; i < rec->n; ++i) {
    const double lo = ctx->xLoBnds[i], up = ctx->xUpBnds[i];
    if (isFixed(lo, up)) {
      x[i] = up;
      continue;
    }
    const double r = genRanNum(state);
    const double cap = (lo <= -B && up >= B) ? std::min(B, R) : std::min(M, R);
    x[i] = clip(best[static_cast<size_t>(i)] + (0.5 - r) * f * std::min(up - lo, cap), lo, up, B);
  }
}

}  // namespace

void initMultiStartMemory(UM_context* ctx, MultiStartMemory** handle) {
  auto* rec = new (std::nothrow) MultiStartMemory();
  if (rec == nullptr) throwAllocError(ctx);
  *handle = rec;
  // The handle is already set, so if an allocation below throws, the caller can release the
  // partial record with freeMultiStartMemory.
  const bool lsq = ctx->isLeastSquares != 0 && ctx->nR > 0;
  rec->leastSquares = lsq ? 1 : 0;
  rec->n = ctx->n;
  rec->m = lsq ? ctx->nR : ctx->m;
  rec->numLambda = lsq ? rec->n : rec->n + rec->m;

  // Resolved here, never written back into the caller's options.
  int32_t maxSolves = ctx->ms_maxsolves;
  // 3 variables give 30 solves, 50 give the ceiling of 100.
  if (maxSolves == 0) maxSolves = ctx->isMipNodeSubproblem ? 8 : std::min(10 * rec->n, 100);
  // A model without variables still gets its one solve.
  rec->maxSolves = std::max(maxSolves, 1);
  rec->numToSave = ctx->ms_num_to_save;
  if (ctx->ms_initpt_cluster != opt::ms_initpt_cluster::None && rec->numToSave == 0) rec->numToSave = rec->maxSolves;
  rec->deterministic = ctx->ms_deterministic;
  rec->outsub = ctx->ms_outsub;
  // 100 solves allow 20 failures; 10 solves would allow 2 and are raised to 3.
  rec->failureLimit = std::max(3, static_cast<int32_t>(0.2 * rec->maxSolves));

  const uint64_t n = static_cast<uint64_t>(rec->n);
  ulm_malloc_double(ctx, &rec->basePoint, n);
  ulm_malloc_double(ctx, &rec->bestX, n);
  ulm_malloc_double(ctx, &rec->bestLambda, static_cast<uint64_t>(rec->numLambda));
  ulm_malloc_double(ctx, &rec->bestC, static_cast<uint64_t>(rec->m));
  ulm_malloc_double(ctx, &rec->bestObjGrad, n);
  rec->repository = MSREPconstruct(ctx, rec->numToSave, 1, ctx->modelHdr.objGoal, rec->n, rec->m, ctx->ms_savetol);
  rec->cluster = MSCluster_construct(ctx, rec->repository, rec->maxSolves);
  if (ctx->x != nullptr && rec->n > 0) std::memcpy(rec->basePoint, ctx->x, n * sizeof(double));

  rec->bestObj = ctx->modelHdr.objGoal == 1 ? -ctx->objrange : ctx->objrange;
  rec->bestAbsFeasError = DBL_MAX;
  rec->bestFeasErrorScale = 1.0;
  rec->bestAbsOptError = DBL_MAX;
  rec->bestOptErrorScale = 1.0;
  rec->bestReturnCode = UM_RC_INFEAS_MULTISTART;
  rec->bestSolveNumber = 0;
  rec->bestSolveId = 0;
  // A deterministic draw increments this first, so drawn points are numbered from 2.
  rec->sharedCounter = 1;
}

void freeMultiStartMemory(UM_context* /*ctx*/, MultiStartMemory** handle) {
  MultiStartMemory* rec = *handle;
  if (rec == nullptr) return;
  ulm_free_double(&rec->basePoint);
  ulm_free_double(&rec->bestX);
  ulm_free_double(&rec->bestLambda);
  ulm_free_double(&rec->bestC);
  ulm_free_double(&rec->bestObjGrad);
  MSREPdestruct(&rec->repository);
  MSCluster_destruct(&rec->cluster);
  delete rec;
  *handle = nullptr;
}

void generateNewStartPoint(UM_context* ctx, MultiStartMemory* rec, int32_t failures, int* state, double* x) {
  // Past half the limit the search moves to the best point: with a limit of 20, from the eleventh
  // failure. Deterministic runs stay out, as the best point depends on which solves have finished.
  const bool focused = ctx->ms_deterministic == opt::ms_deterministic::No && failures > (rec->failureLimit + 1) / 2 &&
                       rec->numFeasible > 0;
  if (focused) {
    drawFocused(ctx, rec, failures, state, x);
  } else {
    drawStandard(ctx, rec, state, x);
    if (ctx->msInitptCallback != nullptr) {
      // The callback can change x in place, so the drawn point is kept for restoring after a
      // negative return.
      std::vector<double> saved(x, x + rec->n);
      const int rc = ctx->msInitptCallback(ctx, rec->numCompleted + 1, x, ctx->lambda, ctx->msInitptUserData);
      if (rc < 0) {
#pragma omp critical(msprint)
        {
          ulm_printf(ctx, "ERROR: User routine for ms_initpt_callback returned %d.\n", rc);
          ulm_printf(ctx, "       Using Ulmora generated start point for this solve.\n");
        }
        std::copy(saved.begin(), saved.end(), x);
      }
    }
  }
  // Comes last so that a point from the callback is also brought into bounds and rounded.
  if (ctx->isMip) roundIntegers(ctx, x);
}
