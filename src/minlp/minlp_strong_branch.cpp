/*
 * Solves trial relaxations of a node with one variable's bound tightened, to measure how the
 * objective reacts to a branch. SBstart saves the node's solution and objective and sorts the
 * candidate directions by score; each SBnext call then solves at most one of them, returning 0
 * while more may follow and -1 at the end. Results go into the pseudo-costs, into the node as new
 * bounds and into two infeasibility flags.
 */
#include "minlp/minlp_strong_branch.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "core/alloc.h"
#include "core/array_utils.h"
#include "core/owner.h"
#include "minlp/minlp_node.h"
#include "minlp/minlp_node_builders.h"
#include "minlp/minlp_node_solve.h"
#include "minlp/minlp_pseudocosts.h"
#include "minlp/minlp_record.h"

namespace {

bool isIntegerVar(const UM_context* ctx, int j) { return ctx->xTypes[j] == 1 || ctx->xTypes[j] == 2; }

int finish(MinlpStrongBranchType* sb) {
  sb->state = SB_FINISHED;
  return -1;
}

}  // namespace

// pos starts at -1, so an SBnext call made before SBstart returns -1 without a trial solve.
MinlpStrongBranchType* SBconstruct(UM_context* ctx, int mipDebug, FILE* debugFile) {
  UmOwner owner(static_cast<MinlpStrongBranchType*>(nullptr), &SBdestruct);
  ulm_malloc_typed(ctx, owner.slot(), 1);
  MinlpStrongBranchType* sb = owner.get();
  sb->ctx = ctx;
  sb->state = SB_NEXT_CANDIDATE;
  sb->mipDebug = mipDebug;
  sb->debugFile = debugFile;
  sb->pos = -1;
  sb->noImproveLimit = 4;
  sb->bestScore = -1.0;
  sb->maxitCopy = ctx->mip_strong_maxit;
  sb->candLimit = ctx->mip_strong_candlim;
  const uint64_t n = static_cast<uint64_t>(ctx->n);
  ulm_malloc_double(ctx, &sb->savedX, n);
  ulm_malloc_double(ctx, &sb->score, 2 * n);
  ulm_malloc_int(ctx, &sb->candVar, 2 * n);
  ulm_malloc_int(ctx, &sb->candDir, 2 * n);
  ulm_malloc_int(ctx, &sb->order, 2 * n);
  return owner.release();
}

void SBdestruct(MinlpStrongBranchType* sb) {
  if (sb == nullptr) return;
  ulm_free_int(&sb->order);
  ulm_free_int(&sb->candDir);
  ulm_free_int(&sb->candVar);
  ulm_free_double(&sb->score);
  ulm_free_double(&sb->savedX);
  ulm_free_any(&sb);
}

int SBstart(MinlpPseudoCostsType* pc, MinlpNodeType* node, MinlpStrongBranchType* sb) {
  UM_context* ctx = sb->ctx;
  sb->branchInfeasible = 0;
  sb->nodeInfeasible = 0;
  sb->nodeObj = NODEgetRelaxationObj(node);
  sb->haveSavedX = NODEgetRelaxationSol(node, sb->savedX);
  if (sb->haveSavedX == 0) return 0;
  const int n = ctx->n;
  for (int j = 0; j < n; ++j) {
    double* s = &sb->score[2 * j];
    sb->candVar[2 * j] = j;
    sb->candVar[2 * j + 1] = j;
    sb->candDir[2 * j] = PSEUDO_DOWN;
    sb->candDir[2 * j + 1] = PSEUDO_UP;
    s[0] = -1.0;
    s[1] = -1.0;
    const double x = sb->savedX[j];
    int rounded = 0;
    // The score of -1 set above keeps an entry out of the trials. It stays for continuous
    // variables, fully branched ones and values that pass as integral with tolerance 1e-4.
    if (!isIntegerVar(ctx, j) || NODEisVarFullyBranched(node, j) != 0 || isNumberIntegral(&rounded, 1e-4, x) != 0)
      continue;
    const double score = PseudoCostsGetScore(pc, j, std::ceil(x) - x, x - std::floor(x));
    if (ctx->mip_branchrule == opt::mip_branchrule::Strong) {
      s[0] = score;
      s[1] = score;
    } else {
      // Pseudo-cost rule: only directions without observations are tried.
      if (PseudoCostsGetCount(pc, j, PSEUDO_DOWN) == 0) s[0] = score;
      if (PseudoCostsGetCount(pc, j, PSEUDO_UP) == 0) s[1] = score;
    }
  }
  std::iota(sb->order, sb->order + 2 * n, 0);
  // SBnext walks this order from its end, so the highest score comes first. On equal scores the
  // stable sort leaves the higher entry later: under the strong rule, up (2j + 1) is tried before
  // down (2j).
  std::stable_sort(sb->order, sb->order + 2 * n, [sb](int32_t a, int32_t b) { return sb->score[a] < sb->score[b]; });
  sb->evaluated = 0;
  sb->noImprove = 0;
  sb->bestScore = -1.0;
  sb->pos = 2 * n - 1;
  sb->state = SB_NEXT_CANDIDATE;
  return 1;
}

int SBnext(MinlpStrongBranchType* sb, MinlpType* rec, MinlpPseudoCostsType* pc, MinlpNodeType* node,
           MinlpLinConsType* rootList, const UmEvalBundle& a, double* absFeas, double* relFeas, double* absOpt,
           double* relOpt) {
  double* const obj = a.obj;
  UM_context* ctx = sb->ctx;
  if (ctx->mip_branchrule == opt::mip_branchrule::MostFrac || sb->haveSavedX == 0) return -1;
  if (sb->pos < 0) return finish(sb);
  const int entry = sb->order[sb->pos];
  const int j = sb->candVar[entry];
  const int dir = sb->candDir[entry];
  const double xj = sb->savedX[j];
  if (sb->state == SB_NEXT_CANDIDATE) {
    // The order is ascending, so a negative score means that no candidate is left. evaluated
    // counts directions, hence the factor 2: a limit of 5 allows 10 solves.
    if (sb->score[entry] < 0.0 || sb->evaluated >= 2 * sb->candLimit || sb->noImprove >= sb->noImproveLimit)
      return finish(sb);
    sb->state = SB_BUILD;
  }
  if (sb->state == SB_BUILD) {
    const int n = ctx->n;
    const double* baseLo = MINLPBgetVarLoBnds(rec);
    const double* baseUp = MINLPBgetVarUpBnds(rec);
    std::vector<double> lo(baseLo, baseLo + n), up(baseUp, baseUp + n);
    // For xj = 2.4 the down trial gets an upper bound of at most 2, the up trial a lower bound of
    // at least 3. Only entry j is merged with the node's own bounds here; the others stay at the
    // record's working bounds.
    if (dir == PSEUDO_DOWN)
      up[j] = std::fmin(up[j], std::floor(xj));
    else
      lo[j] = std::fmax(lo[j], std::ceil(xj));
    lo[j] = std::fmax(lo[j], NODEgetVarLoBnd(node, baseLo, j));
    up[j] = std::fmin(up[j], NODEgetVarUpBnd(node, baseUp, j));
    if (lo[j] > up[j]) return finish(sb);
    if (MINLPuseWarmStarts(rec)) NODEsetWarmStarted(node, 1);
    if (MINLPBcheckBeforeNewUlmora(rec, "BB strong branching MINLP(y_k)") < 0) return finish(sb);
    if (NODEinitSBranch(ctx, rootList, lo.data(), up.data(), node) < 0) return finish(sb);
    sb->state = SB_SOLVE;
  }
  if (sb->state == SB_SOLVE) {
    int32_t iters = 0;
    float evalTime = 0.0f;
    const int rc = NODEsolveRelaxation(node, a, &iters, absFeas, relFeas, absOpt, relOpt, &evalTime);
    MINLPBupdateUlmoraInfo(rc, rec, node, iters, *obj, evalTime);
    const double d = xj - std::floor(xj), u = std::ceil(xj) - xj;
    double score = -1.0;
    // Codes from -199 to 0 count as giving a usable objective. With nodeObj 10, obj 10.8 and xj =
    // 2.4, the down trial records 0.8 / 0.4 = 2 per unit of change in j.
    if (rc >= -199 && rc <= 0) {
      const double dist = dir == PSEUDO_DOWN ? d : u;
      if (dist > 0.0) PseudoCostsUpdateSB(ctx, j, dir, pc, std::fabs(*obj - sb->nodeObj) / dist);
      score = PseudoCostsGetScore(pc, j, u, d);
    } else if (rc >= -299 && rc <= -200) {
      // The infeasible direction's opposite bound holds for the whole subtree.
      NODEsetBranchDecSB(node);
      // With xj = 2.4 an infeasible down trial gives the node the lower bound 3, an infeasible up
      // trial the upper bound 2. After both, 3 > 2 leaves no value for j and the node is
      // infeasible.
      if (dir == PSEUDO_DOWN)
        NODEaddVarBound(node, ctx, j, NODE_BOUND_LOWER, std::ceil(xj));
      else
        NODEaddVarBound(node, ctx, j, NODE_BOUND_UPPER, std::floor(xj));
      sb->branchInfeasible = 1;
      const double* baseLo = MINLPBgetVarLoBnds(rec);
      const double* baseUp = MINLPBgetVarUpBnds(rec);
      if (NODEgetVarLoBnd(node, baseLo, j) > NODEgetVarUpBnd(node, baseUp, j)) {
        sb->nodeInfeasible = 1;
        return finish(sb);
      }
    }
    // The score is still -1 after an infeasible trial or a code outside both ranges. This entry is
    // used up, so order needs no new sort.
    sb->score[entry] = score;
    sb->state = SB_NEXT_CANDIDATE;
    // A trial affects the stop rule only once both directions of j have observations; a score of
    // -1 then counts as no improvement.
    if (PseudoCostsGetCount(pc, j, PSEUDO_DOWN) > 0 && PseudoCostsGetCount(pc, j, PSEUDO_UP) > 0) {
      if (score > sb->bestScore) {
        sb->bestScore = score;
        sb->noImprove = 0;
      } else {
        ++sb->noImprove;
      }
    }
    ++sb->evaluated;
    --sb->pos;
    // The last candidate returns -1 although it was solved, so the flags and new bounds matter
    // after -1 as well as after 0.
    if (sb->pos < 0) return finish(sb);
    return 0;
  }
  return -1;
}

int SBnext(MinlpStrongBranchType* sb, MinlpType* rec, MinlpPseudoCostsType* pc, MinlpNodeType* node,
           MinlpLinConsType* rootList, double* x, double* lambda, int evalStatus, double* obj, double* c,
           double* objGrad, double* jac, double* hess, double* hessVector, void* userParams, double* absFeas,
           double* relFeas, double* absOpt, double* relOpt) {
  return SBnext(sb, rec, pc, node, rootList,
                UmEvalBundle{x, lambda, evalStatus, obj, c, objGrad, jac, hess, hessVector, userParams}, absFeas,
                relFeas, absOpt, relOpt);
}

// Puts back x only; the objective, constraints and multipliers of the last trial are not undone.
// Without a stored solution x is left alone.
void SBrestorePoint(const MinlpStrongBranchType* sb, double* x) {
  if (sb->haveSavedX == 0) return;
  for (int j = 0; j < sb->ctx->n; ++j) x[j] = sb->savedX[j];
}

int SBbranchInfeasible(const MinlpStrongBranchType* sb) { return sb->branchInfeasible; }
int SBnodeInfeasible(const MinlpStrongBranchType* sb) { return sb->nodeInfeasible; }
