// Multistart clustering: rejects start points that lie near known solutions
// (distance tests in an adaptive radius, or logistic-regression models that
// predict the local solution a start point leads to), and the rule that
// stops a run when new local solutions have become unlikely.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "core/alloc.h"
#include "core/array_utils.h"
#include "core/fatal.h"
#include "core/option_values.h"
#include "core/owner.h"
#include "linalg/measures.h"
#include "driver/multistart.h"
#include "ulmora.h"

namespace {

// Option ids set on the regression child.
constexpr int kHessoptId = 1008;
constexpr int kMaxitId = 1014;
constexpr int kOutlevId = 1015;
constexpr int kMaxtimeRealId = 1040;

double distance(const double* a, const double* b, int32_t n) {
  if (a == nullptr || b == nullptr) return 0.0;
  double s = 0.0;
  for (int32_t j = 0; j < n; ++j) s += (a[j] - b[j]) * (a[j] - b[j]);
  return std::sqrt(s);
}

// Feasibility error of a start point (x, c) against the user's bounds.
// Residuals of a least-squares model have no bounds.
double startFeasError(UM_context* ctx, const MSCluster* cl, const double* x, const double* c) {
  const MSREP* rep = cl->repository;
  const bool lsq = ctx->isLeastSquares != 0 && ctx->nR > 0;
  const int m = (lsq || c == nullptr) ? 0 : rep->numCons;
  double varErr = 0.0, conErr = 0.0;
  return getFeaserr(ctx, rep->numVars, m, x, ctx->xLoBnds, ctx->xUpBnds, c, ctx->cLoBnds, ctx->cUpBnds, &varErr,
                    &conErr);
}

// The start point (e, objective) is no better than a stored point (E, obj).
bool noBetterThan(UM_context* ctx, double e, double objective, double storedE, double storedObj) {
  // Feasibility is compared first. Two errors within feastolabs count as equal, so the objective
  // decides: with a tolerance of 1e-6, 5e-7 against 0 is a tie. With 1e-3 against a stored 1e-2
  // the start point is more feasible and is kept whatever its objective.
  const bool noMoreFeasible = e > storedE || (e <= ctx->feastolabs && storedE <= ctx->feastolabs);
  if (!noMoreFeasible) return false;
  if (ctx->modelHdr.objGoal == 0) return objective > storedObj;
  if (ctx->modelHdr.objGoal == 1) return objective < storedObj;
  return false;
}

// One distance test: the start point lies within the radius of a known
// point and cannot improve on it.
bool rejectedNear(UM_context* ctx, const MSCluster* cl, const double* x, bool evaluated, double e, double objective,
                  const double* point, double storedE, double storedObj) {
  // A point exactly on the radius still counts as near. Without an evaluation there is no error or
  // objective to weigh, so nearness alone rejects.
  if (distance(point, x, cl->numVars) > cl->radius) return false;
  if (!evaluated) return true;
  return noBetterThan(ctx, e, objective, storedE, storedObj);
}

// Adapts the rejection radius to how often points were rejected lately. MSCluster_isPointClustered
// calls it after raising numTests and before the distance tests, so the new radius already applies
// to the current point.
void updateRadius(UM_context* ctx, MSCluster* cl) {
  const MSREP* rep = cl->repository;
  if (cl->radius == DBL_MAX && rep->count >= 1) {
    // The first time known solutions are seen, however many there are: the
    // distance from the caller's point to the nearest of them.
    double d = DBL_MAX;
    for (int32_t k = 0; k < rep->count; ++k) d = std::min(d, distance(ctx->x, rep->pointX[k], cl->numVars));
    // The lower bound 0.1 * sqrt(n) keeps the radius positive when the caller's point is itself a
    // known solution; for 100 variables it is 1.0.
    cl->radius = std::max(d, 0.1 * std::sqrt(static_cast<double>(cl->numVars)));
    return;
  }
  if (cl->numTests % cl->checkInterval != 0) return;
  const int32_t h = cl->windowHits;
  // With checkInterval 10 the quarter is 2.5: three or more rejections halve the radius, one or
  // two shrink it by a tenth, and none doubles it as long as at most 50 solutions are known.
  const double quarter = 0.25 * cl->checkInterval;
  if (h > quarter)
    cl->radius *= 0.5;
  else if (h == 0 && rep->count <= 5 * cl->checkInterval)
    cl->radius *= 2.0;
  else if (h > 0)
    cl->radius *= 0.9;
  cl->windowHits = 0;
}

// User parameters of the regression fit's callbacks.
struct MSTrainingData {
  int32_t numCoefs;   // coefficients
  int32_t numSamples; // samples
  double regWeight;   // weight of the quadratic regularisation
  double* design;     // numSamples x numCoefs, row by row; not owned
  double* labels;     // numSamples labels, 1 or 0; not owned
  double* probs;      // numSamples work values; not owned
};

double sigmoid(double z) { return 1.0 / (1.0 + std::exp(-z)); }

// Features of a point: coordinates, their squares, the feasibility error and
// the objective, each divided by its column scale.
void features(const MSCluster* cl, const double* x, double e, double objective, const double* scales, double* out) {
  // The layout has to match the rows that MSCluster_updateRegressionModels builds, since the
  // coefficients are indexed by it. For n = 3 there are 8 entries: 0 to 2 the coordinates, 3 to 5
  // their squares, 6 the feasibility error, 7 the objective.
  const int32_t n = cl->numVars;
  for (int32_t j = 0; j < n; ++j) {
    out[j] = x[j] / scales[j];
    out[n + j] = x[j] * x[j] / scales[n + j];
  }
  out[2 * n] = e / scales[2 * n];
  out[2 * n + 1] = objective / scales[2 * n + 1];
}

// log(1 + exp(z)) without overflow.
double softplus(double z) { return z > 0.0 ? z + std::log1p(std::exp(-z)) : std::log1p(std::exp(z)); }

int fitValue(UM_context*, UMCB*, const UMCBrequest* rq, UMCBresult* rs, void* user);
int fitGradient(UM_context*, UMCB*, const UMCBrequest* rq, UMCBresult* rs, void* user);

// Print record of a fit child: it has no file, so the child prints nothing.
struct MSTrainingPutsData {
  UM_context* parent;  // the caller's context
  FILE* file;          // never opened
  int32_t outmode;     // the parent's outmode
};

int MSTrainingPuts(const char* text, void* record) {
  auto* r = static_cast<MSTrainingPutsData*>(record);
  if (r == nullptr || r->outmode == opt::outmode::Screen || r->file == nullptr || r->parent->outlev == 0) return 0;
  std::fputs(text, r->file);
  std::fflush(r->file);
  return 0;
}

// Fits one model on a child of its own; 1 when it counts, 0 when not,
// -1 when refitting must stop.
int fitModel(UM_context* ctx, MSTrainingData* data, double* coefs) {
  // The child is given the address of this local record, so it has to be freed before the function
  // returns; both exits after its creation do that.
  MSTrainingPutsData putsData{ctx, nullptr, ctx->outmode};
  UM_context* child = ctx->layerCalls.newPutsSubproblem(ctx, MSTrainingPuts, &putsData, &putsData, -1);
  if (child == nullptr) return -1;
  UMCB* cb = nullptr;
  const int K = data->numCoefs;
  bool ok = UM_add_vars(child, K, nullptr) == 0 &&
            UM_add_eval_callback(child, 1, 0, nullptr, fitValue, &cb) == 0 &&
            UM_set_cb_user_params(child, cb, data) == 0 &&
            UM_set_cb_grad(child, cb, -1, nullptr, 0, nullptr, nullptr, fitGradient) == 0;
  if (!ok) {
    UM_free(&child);
    return -1;
  }
  UM_set_obj_goal(child, 0);
  UM_set_int_param(child, kHessoptId, opt::hessopt::Lbfgs);
  UM_set_int_param(child, kMaxitId, 500);
  UM_set_int_param(child, kOutlevId, opt::outlev::IterVerbose);
  UM_set_double_param(child, kMaxtimeRealId, ctx->maxtime_real);
  const int rc = UM_solve(child);
  UM_get_var_primal_values_all(child, coefs);
  UM_free(&child);
  return rc > UM_RC_CALLBACK_ERR ? 1 : 0;
}

void fitProbabilities(MSTrainingData* d, const double* w) {
  for (int32_t l = 0; l < d->numSamples; ++l) {
    const double* row = d->design + static_cast<size_t>(l) * d->numCoefs;
    double z = 0.0;
    for (int32_t k = 0; k < d->numCoefs; ++k) z += row[k] * w[k];
    d->probs[l] = sigmoid(z);
  }
}

// Objective of the fit: 0.5 * regWeight * |w|^2 plus the log loss over the samples. At w = 0 the
// first term vanishes and each sample adds log 2, about 0.693, whichever its label.
int fitValue(UM_context*, UMCB*, const UMCBrequest* rq, UMCBresult* rs, void* user) {
  auto* d = static_cast<MSTrainingData*>(user);
  const double* w = rq->x;
  if (rq->type == EVALFC || rq->type == EVALFCGA) {
    double reg = 0.0;
    for (int32_t k = 0; k < d->numCoefs; ++k) reg += w[k] * w[k];
    double loss = 0.0;
    for (int32_t l = 0; l < d->numSamples; ++l) {
      // The loss is computed from the score z and not from a probability, because log(1 - p) would
      // break down once p rounds to 1. A sample labelled 1 with z = 2 costs softplus(-2), about
      // 0.127.
      const double* row = d->design + static_cast<size_t>(l) * d->numCoefs;
      double z = 0.0;
      for (int32_t k = 0; k < d->numCoefs; ++k) z += row[k] * w[k];
      // -log p = softplus(-z), -log(1 - p) = softplus(z)
      loss += d->labels[l] > 0.5 ? d->labels[l] * softplus(-z) : (1.0 - d->labels[l]) * softplus(z);
    }
    *rs->obj = 0.5 * d->regWeight * reg + loss;
  }
  if (rq->type == EVALFCGA) return fitGradient(nullptr, nullptr, rq, rs, user);
  return 0;
}

int fitGradient(UM_context*, UMCB*, const UMCBrequest* rq, UMCBresult* rs, void* user) {
  auto* d = static_cast<MSTrainingData*>(user);
  const double* w = rq->x;
  fitProbabilities(d, w);
  for (int32_t k = 0; k < d->numCoefs; ++k) rs->objGrad[k] = d->regWeight * w[k];
  for (int32_t l = 0; l < d->numSamples; ++l) {
    const double* row = d->design + static_cast<size_t>(l) * d->numCoefs;
    // The derivative of a sample's loss by its score is p - label: p = 0.9 against label 1 gives
    // -0.1, so its row is subtracted with weight 0.1.
    const double r = d->probs[l] - d->labels[l];
    for (int32_t k = 0; k < d->numCoefs; ++k) rs->objGrad[k] += row[k] * r;
  }
  return 0;
}

}  // namespace

// Sets up the clustering state of one run. A disabled object is returned without its arrays, so
// code that reads them has to test enabled first.
MSCluster* MSCluster_construct(UM_context* ctx, MSREP* repository, int32_t maxSolves) {
  auto* cl = new (std::nothrow) MSCluster();
  if (cl == nullptr) throwAllocError(ctx);
  // A tenth of the solves, held between 3 and 10: 20 solves give 3, 60 give 6, 500 give 10.
  cl->checkInterval = std::min(10, std::max(3, maxSolves / 10));
  cl->capacity = maxSolves > 0 ? maxSolves : 100;
  cl->repository = repository;
  // Without variables there is no repository and nothing to cluster.
  cl->enabled = repository != nullptr && (ctx->ms_initpt_cluster != opt::ms_initpt_cluster::None ||
                                           ctx->ms_terminate == opt::ms_terminate::Rulebased)
                    ? 1
                    : 0;
  cl->numVars = repository != nullptr ? repository->numVars : 0;
  const bool learning = ctx->ms_initpt_cluster >= opt::ms_initpt_cluster::Ml && cl->enabled;
  cl->maxModels = learning ? std::min(maxSolves, 50) : 0;
  cl->minClassSize = learning ? 10 : 0;
  cl->updateInterval = learning ? 10 : 32767;
  cl->probThreshold = 0.8;
  // DBL_MAX marks the radius as not yet set; updateRadius replaces it once a solution is known.
  cl->radius = DBL_MAX;
  // Its own generator: the model test must not take draws from the start
  // points' sequence.
  cl->modelSeed = ctx->eff.ms_seed + 7919;
  if (cl->enabled == 0) return cl;
  // From here on an allocation that throws frees the half-built object through MSCluster_destruct;
  // release at the end hands it to the caller.
  UmOwner owner(cl, &MSCluster_destruct);
  const uint64_t cap = static_cast<uint64_t>(cl->capacity);
  ulm_malloc(ctx, reinterpret_cast<void**>(&cl->startPoints), cap * sizeof(double*));
  ulm_malloc_double(ctx, &cl->startObj, cap);
  ulm_malloc_double(ctx, &cl->startFeasError, cap);
  ulm_malloc_double(ctx, &cl->finalObj, cap);
  ulm_malloc_double(ctx, &cl->finalFeasError, cap);
  ulm_malloc_double(ctx, &cl->matchCount, cap);
  ulm_malloc_int(ctx, &cl->label, cap);
  // -1 means that the slot holds no finished solve; real labels start at 1.
  for (int32_t s = 0; s < cl->capacity; ++s) cl->label[s] = -1;
  if (cl->maxModels > 0)
    ulm_malloc(ctx, reinterpret_cast<void**>(&cl->models),
               static_cast<uint64_t>(cl->maxModels) * sizeof(MSClusterModel));
  return owner.release();
}

void MSCluster_destruct(MSCluster** handle) {
  MSCluster* cl = *handle;
  if (cl == nullptr) return;
  // Goes over maxModels and not numModels, because a slot can own arrays without counting as a
  // model.
  for (int32_t e = 0; e < cl->maxModels && cl->models != nullptr; ++e) {
    ulm_free_double(&cl->models[e].scales);
    ulm_free_double(&cl->models[e].coefs);
  }
  ulm_free_any(&cl->models);
  for (int32_t s = 0; s < cl->capacity && cl->startPoints != nullptr; ++s) ulm_free_double(&cl->startPoints[s]);
  ulm_free_int(&cl->label);
  ulm_free_double(&cl->matchCount);
  ulm_free_double(&cl->finalFeasError);
  ulm_free_double(&cl->finalObj);
  ulm_free_double(&cl->startFeasError);
  ulm_free_double(&cl->startObj);
  ulm_free_any(&cl->startPoints);
  delete cl;
  *handle = nullptr;
}

// Records a start point and returns its slot, which MSCluster_storeFinalPointInfo needs to file
// the result; -1 makes that function do nothing.
int32_t MSCluster_storeStartingPointInfo(UM_context* ctx, MSCluster* cl, const double* x, const double* c,
                                         double objective) {
  if (cl->enabled == 0 || cl->capacity == 0) return -1;
  // The ring wraps when it is full: with capacity 100 the 101st point overwrites slot 0.
  const int32_t slot = cl->numStored % cl->capacity;
  if (cl->startPoints[slot] == nullptr)
    ulm_malloc_double(ctx, &cl->startPoints[slot], static_cast<uint64_t>(cl->numVars));
  std::memcpy(cl->startPoints[slot], x, static_cast<size_t>(cl->numVars) * sizeof(double));
  cl->startFeasError[slot] = startFeasError(ctx, cl, x, c);
  cl->startObj[slot] = objective;
  ++cl->numStored;
  return slot;
}

// Files the result of a solve and groups it with earlier ones. Two solves belong to the same local
// solution when their final objectives agree within the tolerance; the final point itself is not
// compared.
void MSCluster_storeFinalPointInfo(UM_context* ctx, MSCluster* cl, int32_t slot, const double* /*x*/,
                                   double objective, double absFeasError) {
  if (slot < 0 || cl->enabled == 0) return;
  cl->finalObj[slot] = objective;
  cl->finalFeasError[slot] = absFeasError;
  cl->matchCount[slot] = 1.0;
  const double tol = std::max(1e-4, ctx->ms_savetol);
  bool matched = false;
  for (int32_t j = 0; j < cl->capacity; ++j) {
    if (j == slot || cl->label[j] < 0) continue;
    if (equalFloatsLarge(cl->finalObj[j], objective, tol) == 0) continue;
    // Counts rise on both sides, so a third solve with the same objective brings all three to 3. A
    // slot without a label takes that of the first match in slot order.
    cl->matchCount[j] += 1.0;
    cl->matchCount[slot] += 1.0;
    if (cl->label[slot] < 0) cl->label[slot] = cl->label[j];
    matched = true;
  }
  ++cl->numFinal;
  // An objective not seen before opens a new label, so numLocal is both the number of labels given
  // out and the highest one.
  if (!matched) cl->label[slot] = ++cl->numLocal;
  // Counted afresh, since the solve just filed may have turned an earlier singleton into a pair. A
  // singleton is a feasible solution met once; the tolerance grows with the start error, so
  // feastol 1e-6 and a start error of 100 allow 1e-4.
  cl->numSingletons = 0;
  for (int32_t j = 0; j < cl->capacity; ++j)
    if (cl->label[j] >= 0 && cl->matchCount[j] == 1.0 &&
        cl->finalFeasError[j] < ctx->feastol * std::max(1.0, cl->startFeasError[j]))
      ++cl->numSingletons;
}

int MSCluster_checkTerminationRule(UM_context* ctx, MSCluster* cl, int32_t completed, double threshold) {
  if (completed <= 1 || cl->enabled == 0) return 0;
  int32_t infeasible = 0;
  for (int32_t j = 0; j < cl->capacity; ++j)
    if (cl->label[j] >= 0 && cl->finalFeasError[j] > ctx->feastol * std::max(1.0, cl->startFeasError[j]))
      ++infeasible;
  // With 20 completed solves, 3 distinct solutions, 1 of them met once, and no infeasible result
  // the ratio is 4 / 20 = 0.2, so a threshold of 0.25 stops the run. Infeasible results raise the
  // ratio and so keep the run going.
  const double ratio = static_cast<double>(cl->numSingletons + cl->numLocal + infeasible) / completed;
  return ratio <= threshold ? 1 : 0;
}

// Decides whether a start point is rejected, by distance, by the fitted models, or by both in
// turn, depending on the option. While no solution is known nothing is rejected, yet the test is
// counted and so moves the radius window on.
int MSCluster_isPointClustered(UM_context* ctx, MSCluster* cl, const double* x, const double* c, double objective) {
  ++cl->numTests;
  const MSREP* rep = cl->repository;
  if (rep == nullptr) return 0;
  cl->numRepAtTest = rep->count;
  if (rep->count == 0) return 0;

  const bool evaluated = objective < DBL_MAX && c != nullptr;
  const double e = evaluated ? startFeasError(ctx, cl, x, c) : 0.0;
  const int32_t mode = ctx->ms_initpt_cluster;
  if (mode == opt::ms_initpt_cluster::Sl || mode == opt::ms_initpt_cluster::All) {
    updateRadius(ctx, cl);
    bool reject = false;
    for (int32_t k = 0; k < cl->numRepAtTest && !reject; ++k)
      reject = rejectedNear(ctx, cl, x, evaluated, e, objective, rep->pointX[k], rep->pointAbsFeasError[k],
                            rep->pointObj[k]);
    // Earlier start points are tested as well, but just while the window has fewer than
    // checkInterval - 1 hits: with an interval of 10 they stop rejecting after nine.
    if (!reject && cl->windowHits < cl->checkInterval - 1 && cl->numStored > 1 && cl->enabled) {
      const int32_t stored = std::min(cl->numStored, cl->capacity);
      for (int32_t j = 0; j < stored && !reject; ++j)
        reject = rejectedNear(ctx, cl, x, evaluated, e, objective, cl->startPoints[j], cl->startFeasError[j],
                              cl->startObj[j]);
    }
    if (reject) {
      ++cl->windowHits;
      return 1;
    }
    if (mode == opt::ms_initpt_cluster::Sl) return 0;
  }
  // A start point that failed to evaluate has no features to test.
  if (mode >= opt::ms_initpt_cluster::Ml && cl->numModels > 0 && evaluated) {
    const int32_t K = 2 * cl->numVars + 2;
    std::vector<double> f(static_cast<size_t>(K));
    // The scales sit in the first model alone, because the fits share one scaled design matrix;
    // one feature vector therefore serves all models.
    features(cl, x, e, objective, cl->models[0].scales, f.data());
    bool reject = false;
    for (int32_t m = 0; m < cl->numModels; ++m) {
      double z = 0.0;
      for (int32_t k = 0; k < K; ++k) z += cl->models[m].coefs[k] * f[static_cast<size_t>(k)];
      const double p = sigmoid(z);
      // One number is drawn per model even after a rejection, so the generator moves on by the
      // same number of draws whatever the outcome.
      const double u = genRanNum(&cl->modelSeed);
      // With the threshold at 0.8 a probability of 0.7 does not reject. Above the threshold the
      // draw still has to fall below p, which can let a likely repeat through.
      if (p > cl->probThreshold && p > u) reject = true;
    }
    if (reject) return 1;
  }
  return 0;
}

// Fits one model per known solution, each telling the starts that led to it from the other starts.
// Models are built from slot 0 again when a refit takes place; if no label has enough samples, the
// earlier ones stay in use.
void MSCluster_updateRegressionModels(UM_context* ctx, MSCluster* cl) {
  if (cl->enabled == 0 || cl->maxModels == 0) return;
  const int32_t S = std::min(cl->numFinal, cl->capacity);
  const int32_t n = cl->numVars;
  const int32_t K = 2 * n + 2;
  std::vector<int32_t> perLabel(static_cast<size_t>(cl->numLocal) + 1, 0);
  for (int32_t l = 0; l < S; ++l)
    if (cl->label[l] > 0) ++perLabel[static_cast<size_t>(cl->label[l])];
  auto usable = [&](int32_t W) {
    // Both sides need enough samples: with a minimum of 10 and 25 finished solves, a label with 12
    // has 13 others and is usable, one with 16 leaves 9 and is not.
    const int32_t in = perLabel[static_cast<size_t>(W)];
    return in >= cl->minClassSize && S - in >= cl->minClassSize;
  };
  bool any = false;
  for (int32_t W = 1; W <= cl->numLocal; ++W) any = any || usable(W);
  if (!any) return;

  std::vector<double> design(static_cast<size_t>(S) * K), labels(static_cast<size_t>(S)),
      probs(static_cast<size_t>(S)), scales(static_cast<size_t>(K), 1.0);
  for (int32_t l = 0; l < S; ++l) {
    double* row = design.data() + static_cast<size_t>(l) * K;
    const double* p = cl->startPoints[l];
    for (int32_t j = 0; j < n; ++j) {
      row[j] = p[j];
      row[n + j] = p[j] * p[j];
    }
    row[2 * n] = cl->startFeasError[l];
    row[2 * n + 1] = cl->startObj[l];
  }
  for (int32_t k = 0; k < K; ++k) {
    double big = 0.0;
    for (int32_t l = 0; l < S; ++l) big = std::max(big, std::fabs(design[static_cast<size_t>(l) * K + k]));
    // Columns whose largest magnitude is at most 1 keep the scale 1, so a column of zeros is not
    // divided by zero. A column reaching 500 is divided by 500, and features applies the same
    // factor to new points.
    if (big > 1.0) {
      scales[static_cast<size_t>(k)] = big;
      for (int32_t l = 0; l < S; ++l) design[static_cast<size_t>(l) * K + k] /= big;
    }
  }
  MSTrainingData data{K, S, 0.1, design.data(), labels.data(), probs.data()};
  int32_t e = 0;
  for (int32_t W = 1; W <= cl->numLocal && e < cl->maxModels; ++W) {
    if (!usable(W)) continue;
    MSClusterModel& model = cl->models[e];
    model.numCoefs = K;
    model.label = W;
    ulm_malloc_double(ctx, &model.coefs, static_cast<uint64_t>(K));
    if (e == 0) {
      ulm_malloc_double(ctx, &model.scales, static_cast<uint64_t>(K));
      std::memcpy(model.scales, scales.data(), static_cast<size_t>(K) * sizeof(double));
    }
    for (int32_t l = 0; l < S; ++l) labels[static_cast<size_t>(l)] = cl->label[l] == W ? 1.0 : 0.0;
    const int fit = fitModel(ctx, &data, model.coefs);
    // A negative result ends the fitting but keeps the models already counted. A fit that does not
    // count leaves e where it is, so numModels covers the usable ones.
    if (fit < 0) break;
    if (fit == 1) ++e;
  }
  cl->numModels = e;
}
