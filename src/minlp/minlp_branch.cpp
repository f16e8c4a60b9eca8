/*
 * Splits a branch-and-bound node into children, each tightened by new bounds on one variable or by
 * a division of a GUB's members. MINLPBmakeNewBranch first offers the node to testAndBranchGUB; if
 * that declines, it picks one open integer variable and a value and hands both to
 * branchAndCreate1VChildren, which makes two children, or up to three under the guide rule.
 * Children are linked to their parent and put on the tree's active list; nothing is solved here. A
 * node may end up with no children, and the return value of MINLPBmakeNewBranch does not tell.
 */
#include "minlp/minlp_branch.h"

#include <cmath>
#include <vector>

#include "core/context.h"
#include "minlp/minlp_gub.h"
#include "minlp/minlp_node.h"
#include "minlp/minlp_pseudocosts.h"
#include "minlp/minlp_record.h"
#include "minlp/minlp_tree.h"

namespace {

// Types 1 and 2 both count as integer; the guide rule below ranks type 2 ahead of type 1.
bool isIntegerVar(const UM_context* ctx, int j) { return ctx->xTypes[j] == 1 || ctx->xTypes[j] == 2; }

bool debugLog(const MinlpType* rec) { return rec->mipDebug == 1 && rec->debugFile != nullptr; }

void dumpChildren(const MinlpType* rec, const MinlpNodeType* node) {
  NODEdump(rec->debugFile, NODEgetChild1(node), "New child 1");
  NODEdump(rec->debugFile, NODEgetChild2(node), "New child 2");
  NODEdump(rec->debugFile, NODEgetChild3(node), "New child 3");
}

// Compares v with its nearest whole number. A NaN or infinite v fails the comparison and so counts
// as fractional.
bool integral(double v, double tol) { return std::fabs(v - std::floor(v + 0.5)) <= tol; }

bool havePriorities(const UM_context* ctx) { return ctx->modelHdr.xPrioritiesSet > 0 && ctx->xPriorities != nullptr; }

// One child on j with bounds [lo, up] in the given slot (1, 2 or 3).
MinlpNodeType* makeChild(MinlpType* rec, MinlpNodeType* node, int j, int dir, double lo, double up, int slot) {
  UM_context* ctx = rec->context;
  MinlpNodeType* child = TREEgetNewNode(rec->tree, node, rec->useCuts);
  // The path bounds of the child are kept relative to the model bounds, so the same base arrays
  // must be passed here and to NODEgetVarLoBnd and NODEgetVarUpBnd.
  NODEsetBranchDec1V(child, ctx, j, dir, rec->varLoBnds, rec->varUpBnds, lo, up,
                     static_cast<const MinlpGubType*>(ctx->gubRecord));
  if (slot == 1)
    NODEsetChild1(child, node);
  else if (slot == 2)
    NODEsetChild2(child, node);
  else
    NODEsetChild3(child, node);
  // The child is not active yet: the caller adds it, after setting its guide value where the guide
  // rule needs one.
  return child;
}

// Distance of value v for variable j: to the dive's guide solutions when
// there are any, else to the root relaxation point.
double guideDistance(const MinlpType* rec, int j, double v) {
  const UM_context* ctx = rec->context;
  if (ctx->numDivingGuides <= 0 || ctx->divingGuides == nullptr) return std::fabs(rec->relaxationX[j] - v);
  double d = 0.0;
  for (int g = 0; g < ctx->numDivingGuides; ++g) d += std::fabs(ctx->divingGuides[g][j] - v);
  return d;
}

}  // namespace

// Tries the selections in a fixed order and stops at the first that yields a candidate: GUB,
// priorities, then the branching rule. Variables already fully branched on the node's path are
// passed over throughout, since splitting them again would make no progress.
int MINLPBmakeNewBranch(MinlpType* rec, const double* x, MinlpNodeType* node) {
  UM_context* ctx = rec->context;
  if (testAndBranchGUB(rec, x, node) == 1) return 0;
  const int n = ctx->n;
  if (havePriorities(ctx)) {
    int best = -1;
    for (int j = 0; j < n; ++j) {
      if (!isIntegerVar(ctx, j) || ctx->xPriorities[j] <= 0 || NODEisVarFullyBranched(node, j) != 0) continue;
      if (integral(x[j], ctx->mip_integer_tol)) continue;
      // The strict comparison keeps the lowest index on ties: priorities 5, 9, 9 give the second
      // variable.
      if (best < 0 || ctx->xPriorities[j] > ctx->xPriorities[best]) best = j;
    }
    if (best >= 0) {
      branchAndCreate1VChildren(rec, best, node, x[best]);
      return 0;
    }
  }
  const int rule = ctx->mip_branchrule;
  // When each open variable is within 1e-4 of a whole number, nothing is chosen here and control
  // falls through to the most-fractional rule, which accepts integral values.
  if ((rule == opt::mip_branchrule::Pseudocost || rule == opt::mip_branchrule::Strong) && rec->pseudoCosts != nullptr) {
    int best = -1;
    double bestScore = 0.0;
    for (int j = 0; j < n; ++j) {
      if (!isIntegerVar(ctx, j) || NODEisVarFullyBranched(node, j) != 0 || integral(x[j], 1e-4)) continue;
      // The distance up comes before the distance down: x = 2.3 passes 0.7 and then 0.3.
      const double score =
          PseudoCostsGetScore(rec->pseudoCosts, j, std::ceil(x[j]) - x[j], x[j] - std::floor(x[j]));
      if (best < 0 || score > bestScore) {
        best = j;
        bestScore = score;
      }
    }
    if (best >= 0) {
      branchAndCreate1VChildren(rec, best, node, x[best]);
      return 0;
    }
  } else if (rule == MINLP_BRANCHRULE_GUIDE) {
    // The guide rule chooses a variable and a whole value together, and never falls through to the
    // most-fractional rule.
    int bestVar = -1;
    double bestVal = 0.0, bestDist = 0.0;
    for (int j = 0; j < n; ++j) {
      if (!isIntegerVar(ctx, j) || NODEisVarFullyBranched(node, j) != 0) continue;
      // The 1e-5 slack absorbs rounding noise: a lower bound of 1.000001 gives 1, not 2.
      const double lo = std::ceil(NODEgetVarLoBnd(node, rec->varLoBnds, j) - 1e-5);
      const double up = std::floor(NODEgetVarUpBnd(node, rec->varUpBnds, j) + 1e-5);
      std::vector<double> candidates;
      // A range of at most 8 is listed in full, up to nine values. A wider or infinite one is
      // represented by the whole numbers around each guide entry (3.4 gives 4 and 3) and the two
      // bounds, which keeps the list short.
      if (up - lo <= 8.0) {
        for (double v = lo; v <= up; v += 1.0) candidates.push_back(v);
      } else {
        for (int g = 0; g < ctx->numDivingGuides && ctx->divingGuides != nullptr; ++g) {
          candidates.push_back(std::ceil(ctx->divingGuides[g][j] - 1e-5));
          candidates.push_back(std::floor(ctx->divingGuides[g][j] + 1e-5));
        }
        candidates.push_back(lo);
        candidates.push_back(up);
      }
      for (const double v : candidates) {
        // Zero is never proposed, so a variable with range 0 to 1 competes with the value 1 alone.
        if (v == 0.0 || v < lo || v > up) continue;
        const double dist = guideDistance(rec, j, v);
        // A type 2 variable displaces a type 1 variable at whatever distance, and the reverse
        // never happens; within one type the smaller distance wins. For range 0 to 3 and a single
        // guide at 1.7, the values 1, 2 and 3 lie 0.7, 0.3 and 1.3 away, so 2 is kept.
        const bool replace = bestVar < 0 || (ctx->xTypes[bestVar] == 1 && ctx->xTypes[j] == 2) ||
                             (ctx->xTypes[bestVar] == ctx->xTypes[j] && dist < bestDist);
        if (replace) {
          bestVar = j;
          bestVal = v;
          bestDist = dist;
        }
      }
    }
    if (bestVar >= 0) branchAndCreate1VChildren(rec, bestVar, node, bestVal);
    return 0;
  }
  // Most fractional; an integral value still qualifies when nothing better exists.
  int best = -1;
  // Starting below zero lets a fraction of 0 win, so a node with an open integer variable still
  // gets a candidate at an integral point.
  double bestFrac = -1.0;
  for (int j = 0; j < n; ++j) {
    if (!isIntegerVar(ctx, j) || NODEisVarFullyBranched(node, j) != 0) continue;
    const double frac = std::fmin(x[j] - std::floor(x[j]), std::ceil(x[j]) - x[j]);
    if (frac > bestFrac) {
      best = j;
      bestFrac = frac;
    }
  }
  if (best >= 0) branchAndCreate1VChildren(rec, best, node, x[best]);
  return 0;
}

// Counts the open and the fractional members of each equality GUB, chooses one GUB, and deals its
// open members into two sets that define the two children.
int testAndBranchGUB(MinlpType* rec, const double* x, MinlpNodeType* node) {
  UM_context* ctx = rec->context;
  const auto* gub = static_cast<const MinlpGubType*>(ctx->gubRecord);
  if (ctx->mip_gub_branch == opt::mip_gub_branch::No || gub == nullptr) return 0;
  const int numGubs = GUBgetNumberGubs(gub);
  if (numGubs <= 0) return 0;
  const bool log = debugLog(rec);
  const bool prios = havePriorities(ctx);
  // Indexed by GUB: open members, fractional ones among them, and the highest priority of a
  // fractional member.
  std::vector<int> length(static_cast<size_t>(numGubs), 0), frac(length), prio(length);
  int maxPrio = 0;
  int pos = -1;
  for (int g = GUBiterNextGub(gub, &pos); g >= 0; g = GUBiterNextGub(gub, &pos)) {
    if (log) std::fprintf(rec->debugFile, "TBD counting GUB %d\n", g);
    // Skipped GUBs keep a fractional count of 0, which rules them out in the selection below.
    if (GUBisEquality(gub, g) == 0) continue;
    int vpos = -1;
    for (int j = GUBiterNextVar(gub, g, &vpos); j >= 0; j = GUBiterNextVar(gub, g, &vpos)) {
      if (log) std::fprintf(rec->debugFile, "TBD   testing var %d\n", j);
      if (NODEisVarFullyBranched(node, j) != 0 || NODEgetVarsGubSetMembership(node, g, j) == 0) continue;
      if (log) std::fprintf(rec->debugFile, "TBD     yes its included (var %d)\n", j);
      ++length[g];
      if (!integral(x[j], ctx->mip_integer_tol)) {
        ++frac[g];
        if (prios && ctx->xPriorities[j] > prio[g]) prio[g] = ctx->xPriorities[j];
      }
    }
    if (prio[g] > maxPrio) maxPrio = prio[g];
  }
  int chosen = -1;
  for (int g = 0; g < numGubs; ++g) {
    if (log) std::fprintf(rec->debugFile, "TBD considering GUB %d, num frac %d, length %d\n", g, frac[g], length[g]);
    // With fewer than two fractional members, one of the two sets would receive none.
    if (frac[g] < 2) continue;
    if (chosen < 0) {
      chosen = g;
    } else if (maxPrio > 0) {
      // Once a fractional member has a positive priority, priority alone decides and length is
      // ignored.
      if (prio[g] > prio[chosen]) chosen = g;
    } else if (length[g] > length[chosen] || (length[g] == length[chosen] && frac[g] > frac[chosen])) {
      chosen = g;
    }
  }
  // Only the chosen GUB is tested for length; with three or fewer open members the node is left to
  // the single-variable rules.
  if (chosen < 0 || length[chosen] <= 3) return 0;
  std::vector<int> setA, setB;
  int fracPlaced = 0;
  int vpos = -1;
  for (int j = GUBiterNextVar(gub, chosen, &vpos); j >= 0; j = GUBiterNextVar(gub, chosen, &vpos)) {
    if (NODEisVarFullyBranched(node, j) != 0 || NODEgetVarsGubSetMembership(node, chosen, j) == 0) continue;
    const bool isFrac = !integral(x[j], ctx->mip_integer_tol);
    // The first two fractional members go to different sets, and each other member joins the
    // smaller set, or A on a tie. Values 0, 0.5, 0.5, 0 give A the first two members and B the
    // last two.
    if (isFrac && fracPlaced == 0) {
      setA.push_back(j);
      ++fracPlaced;
    } else if (isFrac && fracPlaced == 1) {
      setB.push_back(j);
      ++fracPlaced;
    } else if (setA.size() <= setB.size()) {
      setA.push_back(j);
    } else {
      setB.push_back(j);
    }
  }
  const int con = GUBgetConNumber(gub, chosen);
  MinlpNodeType* second = TREEgetNewNode(rec->tree, node, rec->useCuts);
  // Both children get the same two sets, in swapped order. Child 2 is created and activated before
  // child 1, so child 1 is the later entry on the active list.
  NODEsetBranchDecGub(second, ctx, chosen, con, static_cast<int>(setB.size()), setB.data(),
                      static_cast<int>(setA.size()), setA.data());
  NODEsetChild2(second, node);
  TREEaddToActiveList(rec->tree, second);
  MinlpNodeType* first = TREEgetNewNode(rec->tree, node, rec->useCuts);
  NODEsetBranchDecGub(first, ctx, chosen, con, static_cast<int>(setA.size()), setA.data(),
                      static_cast<int>(setB.size()), setB.data());
  NODEsetChild1(first, node);
  TREEaddToActiveList(rec->tree, first);
  if (log) {
    std::fprintf(rec->debugFile, "Added two new child nodes using GUB rule.\n");
    dumpChildren(rec, node);
  }
  return 1;
}

void branchAndCreate1VChildren(MinlpType* rec, int j, MinlpNodeType* node, double v) {
  UM_context* ctx = rec->context;
  const double lo = NODEgetVarLoBnd(node, rec->varLoBnds, j);
  const double up = NODEgetVarUpBnd(node, rec->varUpBnds, j);
  // A fixed variable cannot be split, so the node gets no children.
  if (lo == up) return;
  // A value outside the node's range (a failed solve's point) would give a
  // child that holds the whole range again, and the search would never end.
  v = std::fmin(up, std::fmax(lo, v));
  // Nor does a split at an infinite value (a relaxation running along an
  // unbounded integer direction) ever end, nor one where v + 1 rounds to v
  // (the children would hold v again): the node gets no children.
  constexpr double kLastExactInteger = 4503599627370496.0;  // 2^52
  if (!(std::fabs(v) < std::fmin(ctx->bndrange, kLastExactInteger))) return;
  if (ctx->mip_branchrule == MINLP_BRANCHRULE_GUIDE) {
    const double base = NODEgetGuide(node);
    const auto dist = [&](double value) { return base + guideDistance(rec, j, value); };
    // A side child is made only if its range is not empty. With bounds 0 and 5 and v = 2 the
    // children are [0, 1], [3, 5] and [2, 2]; with v = 0 the first is dropped. Each child's guide
    // is the parent's plus the distance of its value nearest v, so it accumulates along a path.
    if (lo <= v - 1.0) {
      MinlpNodeType* c1 = makeChild(rec, node, j, 1, lo, v - 1.0, 1);
      NODEsetGuide(c1, dist(v - 1.0));
      TREEaddToActiveList(rec->tree, c1);
    }
    if (up >= v + 1.0) {
      MinlpNodeType* c2 = makeChild(rec, node, j, 2, v + 1.0, up, 2);
      NODEsetGuide(c2, dist(v + 1.0));
      TREEaddToActiveList(rec->tree, c2);
    }
    MinlpNodeType* c3 = makeChild(rec, node, j, 2, v, v, 3);
    NODEsetGuide(c3, dist(v));
    TREEaddToActiveList(rec->tree, c3);
    return;
  }
  double c = std::fmax(lo, std::floor(v));
  double d = std::fmin(up, std::ceil(v));
  // Only an integral value (or one at a bound) skips past d; a fractional
  // one must leave the ceiling itself to the up child.
  double e = c == d ? d + 1.0 : d;
  // An integral value at the upper bound leaves no room above, so the split moves down by one.
  // With bounds 0 and 5, v = 2.4 or 2 gives [0, 2] and [3, 5], while v = 5 gives [0, 4] and [5,
  // 5].
  if (c == d && c != lo && up == d) {
    c -= 1.0;
    e = d;
  }
  c = std::fmax(lo, c);
  d = std::fmin(up, e);
  // The direction changes only the order of activation, with the favored child added last; the
  // down child is child 1 either way.
  if (ctx->mip_selectdir == opt::mip_selectdir::Down) {
    TREEaddToActiveList(rec->tree, makeChild(rec, node, j, 2, d, up, 2));
    TREEaddToActiveList(rec->tree, makeChild(rec, node, j, 1, lo, c, 1));
  } else {
    TREEaddToActiveList(rec->tree, makeChild(rec, node, j, 1, lo, c, 1));
    TREEaddToActiveList(rec->tree, makeChild(rec, node, j, 2, d, up, 2));
  }
  if (debugLog(rec)) {
    std::fprintf(rec->debugFile, "Added two new child nodes.\n");
    dumpChildren(rec, node);
  }
}
