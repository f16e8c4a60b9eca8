// Feasibility-pump and complementarity heuristic at the root.
#include "minlp/minlp_heuristic.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/alloc.h"
#include "core/array_utils.h"
#include "core/numeric_constants.h"
#include "core/owner.h"
#include "core/print.h"
#include "core/sorting.h"
#include "linalg/measures.h"
#include "eval/eval_layer.h"
#include "minlp/minlp_node.h"
#include "minlp/minlp_node_builders.h"
#include "minlp/minlp_node_solve.h"
#include "minlp/minlp_record.h"
#include "ulmora.h"

namespace {

// START leads to ROUND, then TEST. A rounded point that passes goes straight to BUILD_FIXED;
// otherwise BUILD and SOLVE run a subproblem, which leads to BUILD_FIXED when nearly integral and
// back to ROUND when not. SOLVE_FIXED ends in DONE or in another ROUND.
enum : int32_t {
  HEUR_START = 0,
  HEUR_ROUND = 1,
  HEUR_TEST = 2,
  HEUR_BUILD = 3,
  HEUR_SOLVE = 4,
  HEUR_BUILD_FIXED = 5,
  HEUR_SOLVE_FIXED = 6,
  HEUR_DONE = 7,
};

// Largest error at which a rounded point, or a subproblem solution's
// distance to integrality, is accepted.
constexpr double kAcceptTol = 1e-4;
constexpr double kSameTol = kMachineEpsilon;

bool isIntegerVar(const UM_context* ctx, int j) { return ctx->xTypes[j] == 1 || ctx->xTypes[j] == 2; }

// Integer values of the integer variables (floor on a tie), clipped to the
// model's bounds; continuous values are only clipped.
void roundPoint(const UM_context* ctx, const double* v, double* r) {
  for (int j = 0; j < ctx->n; ++j) {
    double value = v[j];
    if (isIntegerVar(ctx, j)) {
      int k = 0;
      // A value within mip_integer_tol of an integer snaps to it first, so the floor and ceiling
      // choice only sees truly fractional values: 2.5 becomes 2, 2.7 becomes 3 and -2.5 becomes
      // -3.
      if (isNumberIntegral(&k, ctx->mip_integer_tol, value) != 0) {
        value = static_cast<double>(k);
      } else {
        const double lo = std::floor(value), hi = std::ceil(value);
        value = value - lo <= hi - value ? lo : hi;
      }
    }
    if (value < ctx->xLoBnds[j]) value = ctx->xLoBnds[j];
    if (value > ctx->xUpBnds[j]) value = ctx->xUpBnds[j];
    r[j] = value;
  }
}

// Continuous variables are ignored: two points with the same integers count as the same, because
// they would lead to the same fixed-integer problem.
bool sameOnIntegers(const UM_context* ctx, const double* a, const double* b) {
  for (int j = 0; j < ctx->n; ++j)
    if (isIntegerVar(ctx, j) && equalFloats(a[j], b[j], kSameTol) == 0) return false;
  return true;
}

// Whether r equals, on the integer variables, a stored rounded point other
// than the latest.
bool isStoredPoint(const MinlpHeuristicType* heur, const double* r) {
  for (int k = 0; k < heur->historySize; ++k) {
    // The latest slot is skipped because r usually is that slot and would match itself; null slots
    // have not been used yet.
    if (k == heur->historyPos || heur->history[k] == nullptr) continue;
    if (sameOnIntegers(heur->ctx, r, heur->history[k])) return true;
  }
  return false;
}

// Distance of the subproblem solution x to integrality.
double integralityDistance(const MinlpHeuristicType* h, const double* x, double subObj) {
  const UM_context* ctx = h->ctx;
  // In pump mode the subproblem's own objective serves as the distance, so subObj must be the
  // value from that solve and not the model's objective.
  if (ctx->mip_heuristic_feaspump == opt::mip_heuristic_feaspump::On) return std::fabs(subObj);
  if (ctx->mip_heuristic_mpec == opt::mip_heuristic_mpec::On) {
    double d = 0.0;
    // The worst binary decides: values 0.2 and 0.9 are 0.2 and 0.1 away from 0 or 1, which gives
    // 0.2.
    for (int j = 0; j < ctx->n; ++j)
      if (ctx->xTypes[j] == 2) d = std::fmax(d, std::fmin(std::fabs(x[j]), std::fabs(1.0 - x[j])));
    return d;
  }
  return 0.0;
}

// Has to cope with a record that was only partly built, hence the test on history before its slots
// are read. The node is released with the same pool flag it was allocated with.
void freeParts(MinlpHeuristicType* h) {
  NODEdestruct(&h->node, 1, h->usePools);
  if (h->history != nullptr)
    for (int k = h->historySize - 1; k >= 0; --k) ulm_free_double(&h->history[k]);
  ulm_free_any(&h->history);
  ulm_free_double(&h->roundedResid);
  ulm_free_double(&h->roundedCons);
  ulm_free_double(&h->relaxedX);
}

}  // namespace

MinlpHeuristicType* HEURconstruct(UM_context* ctx, int mipDebug, FILE* debugFile, int outLevel, int objGoal,
                                  int outSub, int /*useWarmStarts*/, int isMilp, int numIntegerVars,
                                  int numBinaryVars, int useCuts) {
  // Every later allocation hangs off this owned record, so leaving early hands all of it to
  // HEURdestruct; release() passes ownership to the caller only once the node is ready.
  UmOwner owner(static_cast<MinlpHeuristicType*>(nullptr), &HEURdestruct);
  ulm_malloc_typed(ctx, owner.slot(), 1);
  MinlpHeuristicType* h = owner.get();
  h->ctx = ctx;
  h->state = HEUR_START;
  h->historyPos = -1;
  h->historySize = HEUR_HISTORY_SIZE;
  h->numIntVars = numIntegerVars;
  h->numBinVars = numBinaryVars;
  h->outlevel = outLevel;
  h->mipDebug = mipDebug;
  h->debugFile = debugFile;
  h->usePools = useCuts;
  h->perturbState = 0;
  ulm_malloc_double(ctx, &h->relaxedX, static_cast<uint64_t>(ctx->n));
  // Only the array of pointers is made here. Its slots must start as null, since HEURnext
  // allocates a point when it finds a null slot and the repeat checks skip null ones.
  void* ring = nullptr;
  ulm_malloc(ctx, &ring, sizeof(double*) * HEUR_HISTORY_SIZE);
  h->history = static_cast<double**>(ring);
  if (ctx->m > 0) ulm_malloc_double(ctx, &h->roundedCons, static_cast<uint64_t>(ctx->m));
  // Its presence later tells HEURnext to send the evaluated values here instead of to roundedCons.
  if (evalLeastSquares(ctx)) ulm_malloc_double(ctx, &h->roundedResid, static_cast<uint64_t>(ctx->nR));
  h->node = NODEconstruct(ctx, -1, mipDebug, debugFile, isMilp);
  NODEallocateForUse(ctx, h->node, nullptr, objGoal, outSub, useCuts);
  return owner.release();
}

void HEURdestruct(MinlpHeuristicType* heur) {
  if (heur == nullptr) return;
  freeParts(heur);
  void* block = heur;
  ulm_free(&block);
}

MinlpNodeType* HEURgetNode(MinlpHeuristicType* heur) { return heur->node; }

int HEURgetIterCount(const MinlpHeuristicType* heur) { return heur->iter; }

void flipRoundedElements(MinlpHeuristicType* heur, int* cursor) {
  const UM_context* ctx = heur->ctx;
  const int n = ctx->n;
  double* r = heur->history[heur->historyPos];
  const double* v = heur->relaxedX;
  std::vector<double> target(static_cast<size_t>(n)), score(static_cast<size_t>(n));
  std::vector<int> order(static_cast<size_t>(n));
  std::vector<char> hasTarget(static_cast<size_t>(n), 0);
  for (int j = 0; j < n; ++j) {
    const double lo = ctx->xLoBnds[j], up = ctx->xUpBnds[j];
    const bool upOk = r[j] + 1.0 <= up, downOk = r[j] - 1.0 >= lo;
    // Prefers the neighbour on the relaxed point's side, and takes the other one when a bound
    // blocks it. With v = 2.4, r = 2 and bounds 0..5 the target is 3 and the score 0.6. A variable
    // with no room either way, such as a fixed one, gets no target.
    if (upOk && (!downOk || v[j] >= r[j])) {
      target[j] = r[j] + 1.0;
      hasTarget[j] = 1;
    } else if (downOk && (!upOk || v[j] < r[j])) {
      target[j] = r[j] - 1.0;
      hasTarget[j] = 1;
    }
    score[j] = hasTarget[j] ? std::fabs(v[j] - target[j]) : 100.0;
    order[j] = j;
  }
  // Orders the variables by score so that the cheapest moves come first. target and hasTarget stay
  // indexed by variable, so they are read through order.
  quicksort(score.data(), order.data(), 0, n - 1);
  // Resuming from the cursor makes successive calls move different variables. A binary with v =
  // 0.6 and r = 1 scores 0.6; once flipped to 0 it scores 0.4 and sorts earlier, behind the
  // advanced cursor, so the next call does not simply undo the move.
  int pos = *cursor;
  // Continuous variables are ranked too but passed over here. If no candidate is left, the cursor
  // ends at n and the point stays as it was.
  while (pos < n) {
    const int j = order[pos++];
    if (isIntegerVar(ctx, j) && hasTarget[j]) {
      r[j] = target[j];
      break;
    }
  }
  *cursor = pos;
}

void perturbStoredPoint(MinlpHeuristicType* heur, const double* rounded) {
  const UM_context* ctx = heur->ctx;
  double* r = heur->history[heur->historyPos];
  if (!isStoredPoint(heur, r)) return;
  const double* v = heur->relaxedX;
  // splitmix64: the same moves on every platform for the same run.
  auto draw = [heur] {
    // The generator's state lives in the record, so successive calls continue one sequence instead
    // of repeating the same draws.
    uint64_t z = (heur->perturbState += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  };
  // If all 100 tries hit stored points, the last try stays in the slot and the search carries on
  // with it.
  for (int t = 0; t < 100; ++t) {
    for (int j = 0; j < ctx->n; ++j) {
      // Each try starts again from the plain rounding, so moves do not add up and an integer
      // variable ends at most one unit away from it.
      r[j] = rounded[j];
      if (!isIntegerVar(ctx, j)) continue;
      // A variable far from the relaxed point moves more often; one the
      // relaxed point leaves integral still moves now and then, either way,
      // since a pump whose points all move toward the relaxed point can
      // only come back to them.
      const double rho = static_cast<double>(draw()) / 18446744073709551616.0 - 0.3;
      // rho is spread over -0.3 to 0.7. A variable at distance 0 moves only when rho exceeds 0.5,
      // about 20% of the time; at distance 0.4 it needs rho above 0.1, about 60%.
      if (std::max(rho, 0.0) + std::fabs(rounded[j] - v[j]) <= 0.5) continue;
      double step = v[j] > rounded[j] ? 1.0 : v[j] < rounded[j] ? -1.0 : ((draw() >> 63) != 0 ? 1.0 : -1.0);
      // A step that would leave the bounds is reversed, and the next line drops it if that side is
      // blocked as well, so a fixed variable never moves.
      if (rounded[j] + step > ctx->xUpBnds[j] || rounded[j] + step < ctx->xLoBnds[j]) step = -step;
      if (rounded[j] + step <= ctx->xUpBnds[j] && rounded[j] + step >= ctx->xLoBnds[j]) r[j] = rounded[j] + step;
    }
    if (!isStoredPoint(heur, r)) return;
  }
}

// Runs the state machine until one iteration has a result. The state stays in heur between calls,
// so a call after an ordinary -1, or after a 0 that does not end the search, resumes at ROUND with
// the relaxed point last stored. x is both the input of the first call and the work array of every
// step, and it carries the point back to the caller.
int HEURnext(MinlpHeuristicType* heur, MinlpNodeType* node, MinlpLinConsType* rootCuts, const UmEvalBundle& a,
             double* absFeas, double* relFeas, double* absOpt, double* relOpt) {
  double* const x = a.x;
  double* const lambda = a.lambda;
  double* const obj = a.obj;
  double* const objGrad = a.objGrad;
  double* const jac = a.jac;
  double* const hess = a.hess;
  double* const hessVector = a.hessVector;
  void* const userParams = a.userParams;
  UM_context* ctx = heur->ctx;
  auto* rec = static_cast<MinlpType*>(ctx->minlpRecord);
  const int n = ctx->n;
  const size_t bytes = static_cast<size_t>(n) * sizeof(double);
  int32_t lpIters = 0;
  float evalTime = 0.0f;
  for (;;) {
    switch (heur->state) {
      case HEUR_START:
        // Keeps the root relaxation, because x is overwritten by the rounded point before the
        // relaxed values are needed again.
        std::memcpy(heur->relaxedX, x, bytes);
        ulm_printf(ctx, "Ulmora searching for integer feasible point using heuristic\n");
        heur->state = HEUR_ROUND;
        break;
      case HEUR_ROUND: {
        // The position starts at -1, so the first point goes to slot 0; after slot 99 it wraps to
        // 0 and the oldest point is overwritten in place.
        heur->historyPos = (heur->historyPos + 1) % heur->historySize;
        heur->iter += 1;
        double*& slot = heur->history[heur->historyPos];
        if (slot == nullptr) ulm_malloc_double(ctx, &slot, static_cast<uint64_t>(n));
        roundPoint(ctx, heur->relaxedX, slot);
        if (heur->iter > 1) {
          // Compared as rounded, before any flip, so that each repeat moves
          // one more variable.
          const std::vector<double> rounded(slot, slot + n);
          int cursor = 0;
          // Each stored point that matches costs one flip, and the shared cursor makes every flip
          // hit a different place in the ranking: two matches move two variables.
          for (int k = 0; k < heur->historySize; ++k) {
            if (k == heur->historyPos || heur->history[k] == nullptr) continue;
            if (sameOnIntegers(ctx, rounded.data(), heur->history[k])) flipRoundedElements(heur, &cursor);
          }
          perturbStoredPoint(heur, rounded.data());
        }
        std::memcpy(x, slot, bytes);
        double* values = heur->roundedResid != nullptr ? heur->roundedResid : heur->roundedCons;
        // Evaluates the model at the rounded point through x, leaving the objective in roundedObj
        // for the log. A negative return ends the heuristic, and later calls find it done.
        if (callbackForFC(ctx, 1, x, lambda, &heur->roundedObj, values, objGrad, jac, hess, hessVector,
                          userParams) < 0) {
          heur->state = HEUR_DONE;
          return -2;
        }
        heur->state = HEUR_TEST;
        break;
      }
      case HEUR_TEST: {
        double varErr = 0.0, conErr = 0.0;
        const double e = getFeaserr(ctx, n, ctx->m, x, ctx->xLoBnds, ctx->xUpBnds, heur->roundedCons,
                                    ctx->cLoBnds, ctx->cUpBnds, &varErr, &conErr);
        if (heur->mipDebug == 1 && heur->debugFile != nullptr)
          std::fprintf(heur->debugFile, "Rounding heuristic solution computed a point where\n  f(x) = %24.16e, |c| = %16.8e\n",
                       heur->roundedObj, e);
        // An accepted rounding skips the subproblem. The optimality errors are set to DBL_MAX
        // since nothing is known about optimality at a merely rounded point; the fixed-integer
        // solve gets the same four pointers to fill.
        if (e <= kAcceptTol) {
          *absFeas = e;
          *relFeas = 0.0;
          *absOpt = DBL_MAX;
          *relOpt = DBL_MAX;
          // NODEfreeUC runs on each path before the node is set up for another problem; a new
          // transition into a build state must do the same.
          NODEfreeUC(node);
          heur->state = HEUR_BUILD_FIXED;
        } else {
          heur->state = HEUR_BUILD;
        }
        break;
      }
      case HEUR_BUILD: {
        if (MINLPBcheckBeforeNewUlmora(rec, "Heuristic Subproblem") < 0) {
          heur->state = HEUR_DONE;
          return -2;
        }
        // Stays -1 when no mode applies, and the heuristic then gives up. The complementarity form
        // is built only for models whose integer variables are all binary, with at least one of
        // them.
        int rc = -1;
        if (ctx->mip_heuristic_feaspump == opt::mip_heuristic_feaspump::On)
          rc = NODEinitFeasPump(ctx, rootCuts, rec->varLoBnds, rec->varUpBnds, heur->relaxedX,
                                heur->history[heur->historyPos], node);
        else if (ctx->mip_heuristic_mpec == opt::mip_heuristic_mpec::On && heur->numIntVars == 0 &&
                 heur->numBinVars > 0)
          rc = NODEinitMPEC(ctx, rootCuts, rec->varLoBnds, rec->varUpBnds, node);
        if (rc < 0) {
          heur->state = HEUR_DONE;
          return -2;
        }
        heur->state = HEUR_SOLVE;
        break;
      }
      case HEUR_SOLVE: {
        const int rc = NODEsolveRelaxation(node, a, &lpIters, absFeas, relFeas, absOpt, relOpt, &evalTime);
        MINLPBupdateUlmoraInfo(rc, rec, node, lpIters, *obj, evalTime);
        // Copied before the status is looked at, so even a failed solve supplies the point that
        // the next ROUND starts from.
        std::memcpy(heur->relaxedX, x, bytes);
        heur->iinf = MINLPBcountIntInfeasVars(ctx, x);
        const double dist = integralityDistance(heur, x, *obj);
        // Codes from -199 to 0 count as solved. Anything else gives up this iteration but not the
        // heuristic, and returning -1 hands control back to the caller between iterations.
        if (rc < -199 || rc > 0) {
          if (heur->outlevel > 0) ulm_printf(ctx, "   iter = %6d: Iinf = %6d, Infeasible\n", heur->iter, heur->iinf);
          NODEfreeUC(node);
          heur->state = HEUR_ROUND;
          return -1;
        }
        if (dist > kAcceptTol) {
          if (heur->outlevel > 0)
            ulm_printf(ctx, "   iter = %6d: Iinf = %6d, FeasError = %11.3e\n", heur->iter, heur->iinf,
                       std::fmax(*absFeas, dist));
          NODEfreeUC(node);
          heur->state = HEUR_ROUND;
          return -1;
        }
        // Makes the nearly integral values exact before they are fixed: with the distance at most
        // 1e-4, a value such as 0.99995 should become 1. The rounded x is also what BUILD_FIXED
        // reads.
        roundPoint(ctx, heur->relaxedX, x);
        NODEsetRelaxationSol(x, node, *obj);
        NODEfreeUC(node);
        heur->state = HEUR_BUILD_FIXED;
        break;
      }
      case HEUR_BUILD_FIXED: {
        if (MINLPBcheckBeforeNewUlmora(rec, "Heuristic Fixed Int") < 0) {
          heur->state = HEUR_DONE;
          return -2;
        }
        // Both ways in leave a rounded point in x, either from the history slot or from the line
        // that rounds relaxedX. The integers are taken from there, and a vector that is no valid
        // assignment ends the heuristic.
        std::vector<int32_t> values(static_cast<size_t>(n));
        MINLPBgetIntegerValues(ctx, x, values.data());
        NODEsetWarmStarted(node, 0);
        if (!MINLPBisIntegerAssignment(ctx, values.data()) ||
            NODEinitAppFixedInt(ctx, rootCuts, rec->varLoBnds, rec->varUpBnds, values.data(), node) < 0) {
          heur->state = HEUR_DONE;
          return -2;
        }
        heur->state = HEUR_SOLVE_FIXED;
        break;
      }
      case HEUR_SOLVE_FIXED: {
        // This solve supplies the x, *obj and errors that the caller reads on a return of 0,
        // replacing the subproblem's values.
        const int rc = NODEsolveRelaxation(node, a, &lpIters, absFeas, relFeas, absOpt, relOpt, &evalTime);
        MINLPBupdateUlmoraInfo(rc, rec, node, lpIters, *obj, evalTime);
        NODEfreeUC(node);
        // Codes of -500 and below stop the heuristic for good, while -200 to -499 only fail this
        // assignment, apart from the three limit codes excepted below.
        if (rc <= -500) {
          heur->state = HEUR_DONE;
          return -2;
        }
        // An iteration, time or evaluation limit with a feasible point
        // still counts as found.
        if (rc <= -200 && rc >= -499 && rc != UM_RC_ITER_LIMIT_FEAS && rc != UM_RC_TIME_LIMIT_FEAS &&
            rc != UM_RC_FEVAL_LIMIT_FEAS) {
          // relaxedX is not updated by the fixed solve, so the next rounding starts from the same
          // relaxed point; the repeat check in ROUND is what moves it to different integers.
          heur->state = HEUR_ROUND;
          return -1;
        }
        if (heur->outlevel > 0)
          ulm_printf(ctx, "*  iter = %6d: Iinf = %6d, FeasError = %11.3e, Obj = %11.3e\n", heur->iter, heur->iinf,
                     *absFeas, *obj);
        // Returns 0 either way. Unless the option asks to stop at the first feasible point, the
        // state goes back to ROUND, so the next call looks for another one.
        if (ctx->mip_heuristic_terminate == opt::mip_heuristic_terminate::Feasible) {
          if (heur->iter == 1)
            ulm_printf(ctx, "Ulmora found integer feasible point in 1 heuristic iteration\n");
          else
            ulm_printf(ctx, "Ulmora found integer feasible point in %d heuristic iterations\n", heur->iter);
          heur->state = HEUR_DONE;
        } else {
          heur->state = HEUR_ROUND;
        }
        return 0;
      }
      // Reached once the state is DONE: further calls return -1 and change nothing, so -1 alone
      // does not tell the caller that more iterations are possible.
      default:
        return -1;
    }
  }
}

int HEURnext(MinlpHeuristicType* heur, MinlpNodeType* node, MinlpLinConsType* rootCuts, double* x, double* lambda,
             double* obj, double* c, double* objGrad, double* jac, double* hess, double* hessVector, void* userParams,
             double* absFeas, double* relFeas, double* absOpt, double* relOpt) {
  // The bundle is filled by position, so the arguments must keep the order of its fields.
  return HEURnext(heur, node, rootCuts, UmEvalBundle{x, lambda, 0, obj, c, objGrad, jac, hess, hessVector, userParams},
                  absFeas, relFeas, absOpt, relOpt);
}
