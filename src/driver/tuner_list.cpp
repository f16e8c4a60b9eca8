// The tuner's option list: the built-in candidate sets used when no tuner
// file was loaded, and the numbering of the combinations.
#include <cmath>
#include <cstdio>
#include <limits>

#include "core/option_values.h"
#include "driver/tuner.h"
#include "options/tuner_file.h"

namespace {

// Builds the table of options, candidate values and strides that numbers the combinations, and
// turns a number back into one value per option. tunerPrepareList keeps a loaded list or refills
// it from the caller's settings, then clears the counters. append stores the running product as
// the new option's stride before multiplying in its own value count, so call order fixes the
// numbering and the first option varies fastest. An overflow makes the product -1, which later
// appends keep and tunerSolve rejects.
void append(UM_context* ctx, const char* name, int64_t type, std::initializer_list<double> values) {
  const int32_t j = ctx->tunerNumOptions;
  std::snprintf(ctx->tunerOptionName[j], ULM_TUNER_NAME_LEN, "%s", name);
  ctx->tunerValueType[j] = type;
  ctx->tunerNumValues[j] = static_cast<int64_t>(values.size());
  ctx->tunerStride[j] = ctx->tunerNumCombinations;
  int32_t k = 0;
  for (double v : values) {
    ctx->tunerValues[j][k] = TunerValue{};
    ctx->tunerValues[j][k].value = v;
    ++k;
  }
  ctx->tunerNumCombinations = tunerCheckedProduct(ctx->tunerNumCombinations, static_cast<int64_t>(values.size()));
  ctx->tunerNumOptions = j + 1;
}

constexpr int64_t kInt = 1;
constexpr int64_t kDouble = 2;

// An option joins the list only while its setting equals the value tested here. With the algorithm
// on Auto, the four conditions for bar_directinterval, bar_murule, linsolver and algorithm met and
// no finite-difference entry, the list has 2 * 4 * 4 * 4 = 128 combinations.
void buildContinuousList(UM_context* ctx) {
  const int32_t alg = ctx->algorithm;
  const bool autoOrDirect =
      alg == opt::algorithm::Auto || alg == opt::algorithm::Direct || alg == opt::algorithm::Multi;
  // Auto and Multi do not count as interior, so the options that depend on this flag stay out of a
  // list that varies the algorithm.
  const bool interior = alg == opt::algorithm::Direct || alg == opt::algorithm::Cg;
  if (ctx->eff.bar_directinterval == 10 && autoOrDirect) append(ctx, "bar_directinterval", kInt, {0, 10});
  if (ctx->bar_murule == opt::bar_murule::Auto) {
    if (autoOrDirect) append(ctx, "bar_murule", kInt, {1, 4, 5, 6});
    else if (alg == opt::algorithm::Cg) append(ctx, "bar_murule", kInt, {1, 2});
  }
  if (ctx->bar_feasible == opt::bar_feasible::No && interior) append(ctx, "bar_feasible", kInt, {0, 1, 2});
  if (ctx->bar_penaltycons == opt::bar_penaltycons::Auto && interior) append(ctx, "bar_penaltycons", kInt, {0, 2});
  if (ctx->bar_switchrule == opt::bar_switchrule::Auto && interior) append(ctx, "bar_switchrule", kInt, {0, 2});
  if (ctx->linsolver == opt::linsolver::Auto || ctx->linsolver == opt::linsolver::Internal)
    append(ctx, "linsolver", kInt, {2, 4, 5, 6});
  if (ctx->honorbnds == opt::honorbnds::Initpt && interior) append(ctx, "honorbnds", kInt, {0, 1, 2});
  if ((ctx->gradopt == opt::gradopt::Forward || ctx->gradopt == opt::gradopt::Central) &&
      ctx->findiff_relstepsize == 0.0)
    append(ctx, "findiff_relstepsize", kDouble, {0.0, 0.001});
  // Has to stay the last append, since trialAlgorithm reads the final entry. A fixed algorithm is
  // listed with one value, which multiplies the count by 1.
  if (alg == opt::algorithm::Auto || alg == opt::algorithm::Multi)
    append(ctx, "algorithm", kInt, {1, 2, 3, 4});
  else
    append(ctx, "algorithm", kInt, {static_cast<double>(alg)});
  ctx->tunerAlgorithmTuned = 1;
}

// Adds no algorithm entry and leaves tunerAlgorithmTuned alone. Five two-valued options give 32
// combinations, and the finite-difference step doubles that to 64.
void buildMipList(UM_context* ctx) {
  if (ctx->mip_clique == opt::mip_clique::Auto) append(ctx, "mip_clique", kInt, {0, 1});
  if (ctx->mip_heuristic_strategy == opt::mip_heuristic_strategy::Auto)
    append(ctx, "mip_heuristic_strategy", kInt, {1, 2});
  if (ctx->mip_mir == opt::mip_mir::Auto) append(ctx, "mip_mir", kInt, {0, 1});
  // The automatic choice of the MIP options writes its values into the
  // option fields, so these are the values the last MIP solve left.
  if (ctx->pclass.isLP == 0 && ctx->mip_nodealg == opt::mip_nodealg::Auto) append(ctx, "mip_nodealg", kInt, {1, 3});
  if (ctx->mip_rootalg == opt::mip_rootalg::Auto) append(ctx, "mip_rootalg", kInt, {1, 3});
  if (ctx->mip_method == opt::mip_method::Misqp &&
      (ctx->gradopt == opt::gradopt::Forward || ctx->gradopt == opt::gradopt::Central) &&
      ctx->findiff_relstepsize == 0.0)
    append(ctx, "findiff_relstepsize", kDouble, {0.0, 0.001});
}

}  // namespace

int64_t tunerCheckedProduct(int64_t product, int64_t count) {
  if (product < 0 || count <= 0) return -1;
  // Dividing first avoids the overflow it tests for: 2^62 times 2 is refused because 2^62 exceeds
  // (2^63 - 1) / 2 rounded down.
  if (product > std::numeric_limits<int64_t>::max() / count) return -1;
  return product * count;
}

void tunerPrepareList(UM_context* ctx) {
  if (ctx->tunerFileLoaded == 0 || ctx->tunerNumValues == nullptr) {
    ulmTunerListReset(ctx);
    if (ctx->isMip)
      buildMipList(ctx);
    else
      buildContinuousList(ctx);
  }
  for (int32_t i = 0; i < ctx->tunerNumOptions; ++i)
    for (int64_t v = 0; v < ctx->tunerNumValues[i]; ++v) {
      // The candidate value is saved across the reset; counters from an earlier run would
      // otherwise add to this one.
      const double value = ctx->tunerValues[i][v].value;
      ctx->tunerValues[i][v] = TunerValue{};
      ctx->tunerValues[i][v].value = value;
    }
}

int64_t tunerValueIndex(const UM_context* ctx, int32_t i, int64_t k) {
  // Reads k as a mixed-radix number. For value counts 2, 4, 3 and strides 1, 2, 8, combination 13
  // gives 13 mod 2 = 1, 6 mod 4 = 2 and 1 mod 3 = 1, and back again 1 + 2 * 2 + 1 * 8 = 13.
  const double q = std::floor(static_cast<double>(k) / static_cast<double>(ctx->tunerStride[i]));
  return static_cast<int64_t>(std::fmod(q, static_cast<double>(ctx->tunerNumValues[i])));
}
