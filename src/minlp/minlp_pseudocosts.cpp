/*
 * Estimates, for each variable and branching direction, how much the objective changes per unit of
 * distance, and combines both directions into a branching score. The estimates start from
 * objective gradient magnitudes in PseudoCostsInit; observations from solved nodes or from a
 * caller's own measurements then go through one running mean. After an update the mean over the
 * observed directions replaces the estimate of integer directions not yet observed.
 * PseudoCostsInit has to run before values or scores are read.
 */
#include "minlp/minlp_pseudocosts.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/alloc.h"
#include "core/owner.h"
#include "minlp/minlp_node.h"

namespace {

bool isIntegerVar(const UM_context* ctx, int j) { return ctx->xTypes[j] == 1 || ctx->xTypes[j] == 2; }

// The value comes from the sum and count alone, so the first observation discards the starting
// estimate. Observations 4 and then 2 give 4 and then 3.
void record(MinlpPseudoCostsType* pc, int j, int dir, double v) {
  if (dir == PSEUDO_DOWN) {
    pc->downSum[j] += v;
    pc->downCount[j] += 1;
    pc->downValue[j] = pc->downCount[j] == 1 ? v : pc->downSum[j] / pc->downCount[j];
  } else {
    pc->upSum[j] += v;
    pc->upCount[j] += 1;
    pc->upValue[j] = pc->upCount[j] == 1 ? v : pc->upSum[j] / pc->upCount[j];
  }
}

// Unobserved integer directions follow the mean of the observed ones.
void refreshAverage(MinlpPseudoCostsType* pc) {
  const UM_context* ctx = pc->ctx;
  double sum = 0.0;
  int count = 0;
  for (int j = 0; j < ctx->n; ++j) {
    // Each observed direction weighs the same however often it was seen: a value of 3 from ten
    // observations and a 5 from one average to 4.
    if (pc->downCount[j] > 0) {
      sum += pc->downValue[j];
      ++count;
    }
    if (pc->upCount[j] > 0) {
      sum += pc->upValue[j];
      ++count;
    }
  }
  if (count == 0) {
    // Without observations the starting estimates stay in place.
    pc->average = -1.0;
    return;
  }
  pc->average = sum / count;
  // A negative mean is kept in the record but not spread to other variables.
  if (pc->average < 0.0) return;
  for (int j = 0; j < ctx->n; ++j) {
    if (!isIntegerVar(ctx, j)) continue;
    if (pc->downCount[j] == 0) pc->downValue[j] = pc->average;
    if (pc->upCount[j] == 0) pc->upValue[j] = pc->average;
  }
}

}  // namespace

MinlpPseudoCostsType* PseudoCostsConstruct(UM_context* ctx) {
  // The owner holds the half-built record, so leaving before release hands it to
  // PseudoCostsDestruct.
  UmOwner owner(static_cast<MinlpPseudoCostsType*>(nullptr), &PseudoCostsDestruct);
  ulm_malloc_typed(ctx, owner.slot(), 1);
  MinlpPseudoCostsType* pc = owner.get();
  pc->ctx = ctx;
  pc->average = -1.0;
  const uint64_t n = static_cast<uint64_t>(ctx->n);
  ulm_malloc_double(ctx, &pc->downValue, n);
  ulm_malloc_double(ctx, &pc->upValue, n);
  ulm_malloc_double(ctx, &pc->downSum, n);
  ulm_malloc_double(ctx, &pc->upSum, n);
  ulm_malloc_int(ctx, &pc->downCount, n);
  ulm_malloc_int(ctx, &pc->upCount, n);
  return owner.release();
}

void PseudoCostsDestruct(MinlpPseudoCostsType* pc) {
  if (pc == nullptr) return;
  ulm_free_int(&pc->upCount);
  ulm_free_int(&pc->downCount);
  ulm_free_double(&pc->upSum);
  ulm_free_double(&pc->downSum);
  ulm_free_double(&pc->upValue);
  ulm_free_double(&pc->downValue);
  // This clears the local copy only; the caller's pointer still holds the old address.
  ulm_free_any(&pc);
}

int PseudoCostsInit(MinlpPseudoCostsType* pc, UM_context* ctx, const double* objGrad) {
  for (int j = 0; j < ctx->n; ++j) {
    const double v = isIntegerVar(ctx, j) ? std::fabs(objGrad[j]) : -1.0;
    pc->downValue[j] = v;
    pc->upValue[j] = v;
  }
  pc->initialised = 1;
  return ctx->n;
}

void PseudoCostsUpdate(UM_context* ctx, const MinlpNodeType* node, MinlpPseudoCostsType* pc) {
  const int j = NODEgetBranchDec1V(node);
  if (j < 0) return;
  const int dir = NODEgetBranchDir1V(node);
  const MinlpNodeType* parent = NODEgetParent(node);
  if ((dir != PSEUDO_DOWN && dir != PSEUDO_UP) || parent == nullptr) return;
  std::vector<double> px(static_cast<size_t>(ctx->n));
  if (NODEgetRelaxationSol(parent, px.data()) != 0) {
    const double x = px[static_cast<size_t>(j)];
    // The absolute value makes the gain independent of whether the objective is minimised or
    // maximised.
    const double gain = std::fabs(NODEgetRelaxationObj(node) - NODEgetRelaxationObj(parent));
    if (dir == PSEUDO_DOWN) {
      const double b = NODEgetBranchUpBnd1V(node);
      // A parent value of 3.7 branched down to 3 with a gain of 1.4 records 1.4 / 0.7 = 2. The
      // tests keep out a zero distance and an infinite bound.
      if (x - b > 0.0 && b < ctx->bndrange) record(pc, j, dir, gain / (x - b));
    } else {
      const double b = NODEgetBranchLoBnd1V(node);
      if (b - x > 0.0 && b > -ctx->bndrange) record(pc, j, dir, gain / (b - x));
    }
  }
  refreshAverage(pc);
}

double PseudoCostsUpdateSB(UM_context*, int j, int dir, MinlpPseudoCostsType* pc, double perUnit) {
  // Any direction other than PSEUDO_DOWN counts as up here, while PseudoCostsUpdate ignores
  // unknown ones.
  record(pc, j, dir == PSEUDO_DOWN ? PSEUDO_DOWN : PSEUDO_UP, perUnit);
  refreshAverage(pc);
  return pc->average;
}

int PseudoCostsGetCount(const MinlpPseudoCostsType* pc, int j, int dir) {
  return dir == PSEUDO_DOWN ? pc->downCount[j] : pc->upCount[j];
}

double PseudoCostsGetValue(const MinlpPseudoCostsType* pc, int j, int dir) {
  return dir == PSEUDO_DOWN ? pc->downValue[j] : pc->upValue[j];
}

double PseudoCostsGetScore(const MinlpPseudoCostsType* pc, int j, double upDist, double downDist) {
  const double d = downDist * pc->downValue[j];
  const double u = upDist * pc->upValue[j];
  // Expected changes of 1.4 down and 1.5 up score 2 * 1.4 + 1.5 = 4.3. The smaller one counts
  // double, which favours variables that move both children.
  return 2.0 * std::min(d, u) + std::max(d, u);
}

void PseudoCostsDump(FILE* f, const MinlpPseudoCostsType* pc, const char* label) {
  if (f == nullptr || pc == nullptr) return;
  std::fprintf(f, "--- BEGIN DUMP of MINLP pseudo-costs -----------------\n");
  if (label != nullptr && label[0] != '\0') std::fprintf(f, "%s\n", label);
  // The length comes from the stored context, which must therefore outlive the record.
  for (int j = 0; j < pc->ctx->n; ++j)
    std::fprintf(f, "var=%6d  Down value = %24.16e (%4d), Up value = %24.16e (%4d).\n", j, pc->downValue[j],
                 pc->downCount[j], pc->upValue[j], pc->upCount[j]);
}
