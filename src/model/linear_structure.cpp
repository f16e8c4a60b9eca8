// Linear terms of the objective, the constraints and the residuals: the
// store, its loading and the evaluation of the terms.
#include "model/linear_structure.h"

#include <cstdlib>

#include "core/alloc.h"
#include "core/print.h"
#include "core/sorting.h"
#include "model/eval_callbacks.h"
#include "model/model_store.h"
#include "model/quadratic_structure.h"
#include "model/term_lists.h"

// --- record ------------------------------------------------------------------

UMLIN* UMLINconstruct(UM_context* ctx, UMMOD* model) {
  // Zeroed memory gives null pointers and zero counts, which UMLINdestruct and the first um_resize
  // calls start from. The store is also attached to the model here.
  auto* lin = static_cast<UMLIN*>(std::calloc(1, sizeof(UMLIN)));
  if (lin == nullptr) return nullptr;
  lin->ctx = ctx;
  lin->model = model;
  model->lin = lin;
  return lin;
}

void UMLINdestruct(UMLIN** handle) {
  UMLIN* lin = *handle;
  if (lin == nullptr) return;
  // Just the owned arrays are freed. The con and rsd views point into the term lists of the model
  // store and must not be released here.
  ulm_free_int(&lin->conDelIndexVars);
  ulm_free_int(&lin->conDelIndexCons);
  ulm_free_int(&lin->conHasLinear);
  ulm_free_nnzint(&lin->conRowStarts);
  ulm_free_int(&lin->objDelIndexVars);
  ulm_free_int(&lin->objIndexVars);
  ulm_free_double(&lin->objCoefs);
  std::free(lin);
  *handle = nullptr;
}

void UMLINcopy(UM_context* ctx, UMMOD* dstModel, const UMLIN* src, UMLIN* dst) {
  const int64_t m = src->model->numCons;
  dst->objNnz = src->objNnz;
  dst->objHasLinear = src->objHasLinear;
  dst->objNnzAtLoad = src->objNnzAtLoad;
  dst->conNnz = src->conNnz;
  dst->conNnzAtLoad = src->conNnzAtLoad;
  dst->rsdNnz = src->rsdNnz;
  // Pending deletions belong to the parent's next load only.
  dst->objDelNnz = 0;
  dst->conDelNnz = 0;
  // Constraint and residual terms are not copied here because they are views; the last call points
  // them at the lists of dstModel.
  um_copy_array(ctx, &dst->objCoefs, src->objCoefs, src->objNnz);
  um_copy_array(ctx, &dst->objIndexVars, src->objIndexVars, src->objNnz);
  if (src->conRowStarts != nullptr) um_copy_array(ctx, &dst->conRowStarts, src->conRowStarts, m + 1);
  um_copy_array(ctx, &dst->conHasLinear, src->conHasLinear, m);
  um_point_term_views(dstModel);
}

void UMLINupdate(UMLIN* lin, int32_t nNewCons) {
  // Reads the old constraint count, so it has to run before ctx->m is raised.
  const int64_t m = lin->ctx->m;
  um_grow(lin->ctx, &lin->conHasLinear, m, m + nNewCons, 0);
}

void UMLINupdateRem(UMLIN* lin, int32_t i) {
  const int32_t m = lin->ctx->m;
  // ctx->m must still count the removed constraint. With m = 4 and i = 1, flags 2 and 3 move to
  // places 1 and 2, and the last slot goes out of use.
  for (int32_t k = i; k + 1 < m; ++k) lin->conHasLinear[k] = lin->conHasLinear[k + 1];
}

int64_t UMLINconTermCount(const UMLIN* lin) { return lin->conNnz; }
int64_t UMLINrsdTermCount(const UMLIN* lin) { return lin->rsdNnz; }

// --- loading -------------------------------------------------------------------

void UMLINprocessJac(UMLIN* lin) {
  UM_context* ctx = lin->ctx;
  UMMOD* mod = lin->model;
  um_point_term_views(mod);
  int32_t* cons = mod->jacTermCons;
  int32_t* vars = mod->jacTermVars;
  double* values = mod->jacTermValues;
  int32_t* kinds = mod->jacTermKinds;
  const int64_t count = mod->jacTermCount;
  const int64_t loaded = mod->jacTermsLoaded;

  // With nothing to delete, the entries are already in place and just the appended ones still need
  // the linear kind.
  if (lin->conDelNnz == 0) {
    for (int64_t k = loaded; k < count; ++k) kinds[k] = 1;
    return;
  }

  // The sort takes the count by address, so a local copy leaves conDelNnz as it is.
  nnzint pending = lin->conDelNnz;
  {
    struct Perm {
      nnzint* p = nullptr;
      ~Perm() { ulm_free_nnzint(&p); }
    } perm;
    ulm_malloc_nnzint(ctx, &perm.p, static_cast<uint64_t>(pending));
    COOsortRowOrder(ctx, 1, ctx->m, ctx->n, &pending, lin->conDelIndexCons, lin->conDelIndexVars, nullptr, perm.p);
  }
  const int32_t* delCons = lin->conDelIndexCons;
  const int32_t* delVars = lin->conDelIndexVars;

  // Walk the entries of the last load (sorted) together with the sorted
  // pairs; a matching pair stays current, so duplicates all go.
  const int64_t oldLinear = lin->conNnzAtLoad;
  // The flags are rebuilt from the entries that survive, since a constraint may lose its last
  // linear term.
  for (int32_t i = 0; i < ctx->m; ++i) lin->conHasLinear[i] = 0;
  int64_t deleted = 0;
  int64_t p = 0;
  // Both sequences are in constraint and variable order, so one pass is enough. With entries
  // (0,1), (0,3), (2,0) and the pair (0,3), the second entry is dropped and the third moves from
  // place 2 to place 1.
  for (int64_t k = 0; k < oldLinear; ++k) {
    while (p < pending && (delCons[p] < cons[k] || (delCons[p] == cons[k] && delVars[p] < vars[k]))) ++p;
    if (p < pending && delCons[p] == cons[k] && delVars[p] == vars[k]) {
      ++deleted;
      continue;
    }
    const int64_t to = k - deleted;
    cons[to] = cons[k];
    vars[to] = vars[k];
    values[to] = values[k];
    kinds[to] = 1;
    lin->conHasLinear[cons[k]] = 1;
  }

  // Everything behind the old linear entries moves down by the same amount:
  // the quadratic entries, the callback entries (whose blocks learn their new
  // places) and the terms added since the last load.
  auto moveDown = [&](int64_t from, int32_t kind) {
    const int64_t to = from - deleted;
    cons[to] = cons[from];
    vars[to] = vars[from];
    values[to] = values[from];
    kinds[to] = kind;
  };
  const int64_t quadEnd = oldLinear + UMQUADjacEntryCount(mod->quad);
  if (deleted > 0) {
    // The moves go upwards through the list, so a target slot has already been read when it is
    // overwritten. Callback places also ascend, because the rebuild wrote them block after block.
    for (int64_t k = oldLinear; k < quadEnd; ++k) moveDown(k, 2);
    for (int32_t b = 0; b < mod->numCallbacks; ++b) {
      UMCB* cb = mod->callbacks[b];
      for (int64_t e = 0; e < cb->nnzJ; ++e) {
        moveDown(cb->jacListPos[e], 3);
        // Lowered after the move, which still needs the old place.
        cb->jacListPos[e] -= deleted;
      }
    }
  }
  // Runs even when nothing matched, because the added entries still need their kind and their
  // constraint's flag; the move then copies an entry onto itself.
  for (int64_t k = loaded; k < count; ++k) {
    moveDown(k, 1);
    lin->conHasLinear[cons[k]] = 1;
  }

  lin->conNnz -= deleted;
  mod->jacTermCount -= deleted;
  // A linear constraint left without linear terms becomes type -1, which umCheckConstantCons later
  // tests as a constant.
  for (int32_t i = 0; i < ctx->m; ++i)
    if (ctx->cTypes[i] == 1 && lin->conHasLinear[i] == 0) ctx->cTypes[i] = -1;
  um_point_term_views(mod);
}

void UMLINinitJacRowPtrs(UM_context* ctx, UMLIN* lin) {
  const int32_t m = ctx->m;
  um_resize(ctx, &lin->conRowStarts, static_cast<int64_t>(m) + 1);
  for (int32_t i = 0; i <= m; ++i) lin->conRowStarts[i] = 0;
  // Counts are stored one place up so that the running sum turns them into starts. For m = 3 and
  // constraints 0, 0, 2 the counts 0, 2, 0, 1 become 0, 2, 2, 3, and constraint 1 has an empty
  // range.
  for (int64_t k = 0; k < lin->conNnz; ++k) ++lin->conRowStarts[lin->conIndexCons[k] + 1];
  for (int32_t i = 0; i < m; ++i) lin->conRowStarts[i + 1] += lin->conRowStarts[i];
}

// --- evaluation ------------------------------------------------------------------

void UMLINevalFC(const UMLIN* lin, const double* x, double* obj, double* c) {
  // Either output may be null and is then skipped. Terms that repeat a variable simply add up.
  if (obj != nullptr) {
    double sum = 0.0;
    for (int64_t k = 0; k < lin->objNnz; ++k) sum += lin->objCoefs[k] * x[lin->objIndexVars[k]];
    *obj += sum;
  }
  if (c != nullptr)
    for (int64_t k = 0; k < lin->conNnz; ++k) c[lin->conIndexCons[k]] += lin->conCoefs[k] * x[lin->conIndexVars[k]];
}

void UMLINevalGA(const UMLIN* lin, const double* /*x*/, double* objGrad, double* jac) {
  // The derivative of a linear term is its coefficient, so x is not needed. objGrad is indexed by
  // variable, jac by nonzero number, and entries sharing a nonzero accumulate there.
  if (objGrad != nullptr)
    for (int64_t k = 0; k < lin->objNnz; ++k) objGrad[lin->objIndexVars[k]] += lin->objCoefs[k];
  if (jac != nullptr)
    for (int64_t k = 0; k < lin->conNnz; ++k) jac[lin->conNzPos[k]] += lin->conCoefs[k];
}

void UMLINevalR(const UMLIN* lin, const double* x, double* r) {
  for (int64_t k = 0; k < lin->rsdNnz; ++k) r[lin->rsdIndexRsds[k]] += lin->rsdCoefs[k] * x[lin->rsdIndexVars[k]];
}

void UMLINevalRJ(const UMLIN* lin, const double* /*x*/, double* rsdJac) {
  // rsdNzPos is filled by umLoadResJacobian, so that load must come before this call.
  for (int64_t k = 0; k < lin->rsdNnz; ++k) rsdJac[lin->rsdNzPos[k]] += lin->rsdCoefs[k];
}

