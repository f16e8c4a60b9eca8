// Node subproblem builders of the classic searches. Every subproblem is
// built on the node's instance through the public model calls: the model's
// own rows come with the model copy, the builders add variables, rows and
// bounds behind them.
#include "minlp/minlp_node_builders.h"

#include <algorithm>
#include <cfloat>
#include <cstring>

#include "core/alloc.h"
#include "core/older_results.h"
#include "core/print.h"
#include "options/option_copy.h"
#include "model/model_store.h"
#include "model/older_loader.h"
#include "eval/eval_layer.h"
#include "cuts/lincons_list.h"
#include "minlp/minlp_node.h"
#include "minlp/minlp_node_instance.h"
#include "minlp/minlp_node_pools.h"
#include "ulmora.h"

namespace {

// A work array of one build from the context's allocator.
template <class T>
class Work {
 public:
  Work() = default;
  // Freeing here means a builder that returns early still releases its arrays. Copying is deleted
  // because two objects holding one pointer would free it twice.
  ~Work() { ulm_free_any(&p_); }
  Work(const Work&) = delete;
  Work& operator=(const Work&) = delete;
  // A count of 0, as for a problem without rows, still requests one element. Call it once per
  // object: a second call would overwrite p_ and lose the first array.
  T* take(UM_context* ctx, int64_t count) {
    void* v = nullptr;
    ulm_malloc_sized(ctx, &v, static_cast<uint64_t>(std::max<int64_t>(count, 1)), sizeof(T));
    p_ = static_cast<T*>(v);
    return p_;
  }
  T* get() const { return p_; }
  T& operator[](int64_t k) const { return p_[k]; }

 private:
  T* p_ = nullptr;
};

// A negative argument leaves that flag as it was; the hybrid master does this with isFeasProblem
// and the pump with isMpec.
void setKinds(MinlpNodeType* node, int app, int feas, int fixedInt, int pump, int strong, int mpec) {
  if (app >= 0) node->isAppProblem = app;
  if (feas >= 0) node->isFeasProblem = feas;
  if (fixedInt >= 0) node->isFixedInt = fixedInt;
  if (pump >= 0) node->isFeasPump = pump;
  if (strong >= 0) node->isStrongBranch = strong;
  if (mpec >= 0) node->isMpec = mpec;
}

// Counts the rows appendBranchConstraints will write for the same node, so the two walks must
// select the same decisions. A decision with 3 zero-set and 2 one-set variables adds 2 rows and 5
// entries.
void countGubRows(const MinlpNodeType* node, int* rows, int64_t* nnz) {
  *rows = 0;
  *nnz = 0;
  for (const MinlpNodeType* p = node; p != nullptr; p = p->parent) {
    if (p->nBranchDecType != NODE_DEC_GUB) continue;
    *rows += 2;
    *nnz += p->numGubZeroVars + p->numGubOneVars;
  }
}

// A null list counts as empty, so builders can add sizes without testing for one.
int listRows(const MinlpLinConsType* list) { return list != nullptr ? list->m : 0; }
int64_t listNnz(const MinlpLinConsType* list) { return list != nullptr ? list->nnz : 0; }

// Both integer kinds count here. Elsewhere they differ: the pump adds deviation rows for type 1
// only, the complementarity form pairs type 2 only.
bool isIntegerVar(const UM_context* ctx, int j) { return ctx->xTypes[j] == 1 || ctx->xTypes[j] == 2; }

// Work arrays of a subproblem of n variables, m rows and nnzJ entries, all
// indexed as in the subproblem; the model's own part stays unused.
struct Build {
  UM_context* ctx;
  MinlpNodeType* node;
  // Read from the node when the Build is constructed, so createNewUlmora has to run first.
  UM_context* child;
  int n, m;
  int64_t nnzJ;
  Work<int32_t> rowTypes, jacRows, jacVars;
  Work<double> rowLo, rowUp, jacVals, lo, up, x0, y0;
  // Set once x0 or y0 has been filled; setStartPoint passes on only what is flagged.
  bool haveX0 = false;
  bool haveY0 = false;

  Build(UM_context* c, MinlpNodeType* nd, int nVars, int mRows, int64_t entries)
      : ctx(c), node(nd), child(nd->uc), n(nVars), m(mRows), nnzJ(entries) {
    rowTypes.take(c, m);
    rowLo.take(c, m);
    rowUp.take(c, m);
    jacRows.take(c, nnzJ);
    jacVars.take(c, nnzJ);
    jacVals.take(c, nnzJ);
    lo.take(c, n);
    up.take(c, n);
    x0.take(c, n);
    // Multipliers of the m rows come first, those of the n variables follow from index m.
    y0.take(c, static_cast<int64_t>(m) + n);
    // Variables start out free, so a column no builder bounds stays unbounded, such as the
    // objective variable of the hybrid master.
    for (int j = 0; j < n; ++j) {
      lo[j] = -DBL_MAX;
      up[j] = DBL_MAX;
    }
  }
  // Such an instance already has its rows, so the builders that test this give it only a start
  // point, bounds and statuses.
  bool handedOver() const { return node->warmStarted == 1; }
};

// The model's bounds tightened by every node on the path with a decision.
void pathBounds(const MinlpNodeType* node, const double* lo, const double* up, int n, double* outLo, double* outUp) {
  for (int j = 0; j < n; ++j) {
    // Intersects the intervals along the path. With model bounds [0, 10], an ancestor's upper
    // bound 6 and this node's lower bound 3, the result is [3, 6].
    double l = lo[j], u = up[j];
    for (const MinlpNodeType* p = node; p != nullptr; p = p->parent) {
      // Bounds stored on a node without a decision are not applied here; NODE_DEC_STRONG_BRANCH
      // marks a node that has bounds but no branching decision.
      if (p->nBranchDecType == NODE_DEC_NONE) continue;
      l = std::max(l, getVarLoBndHere(p, j));
      u = std::min(u, getVarUpBndHere(p, j));
    }
    // Written only after both inputs for j are read, so the output arrays may be the input arrays,
    // as in NODEinitSBranch.
    outLo[j] = l;
    outUp[j] = u;
  }
}

// The given bounds with every integer variable fixed at its value.
void fixedIntegerBounds(const UM_context* ctx, const double* lo, const double* up, const int32_t* values,
                        Build& b) {
  // Bounds from the path are not merged in, unlike in pathBounds: continuous variables take the
  // caller's lo and up as they stand, and values replaces both for an integer variable.
  for (int j = 0; j < ctx->n; ++j) {
    b.lo[j] = lo[j];
    b.up[j] = up[j];
    if (isIntegerVar(ctx, j)) b.lo[j] = b.up[j] = static_cast<double>(values[j]);
  }
}

// Copies a node's relaxation point into x0 and reports whether it did. On false nothing has
// changed, so callers can chain it with the next source of a start.
bool storedStart(const MinlpNodeType* p, Build& b) {
  if (p == nullptr || p->haveRelaxSol != 1 || p->relaxSol == nullptr) return false;
  // The stored point covers model variables only, while the subproblem may have extra columns; the
  // smaller count keeps the copy inside both arrays.
  std::memcpy(b.x0.get(), p->relaxSol, static_cast<size_t>(std::min(p->relaxSolN, b.n)) * sizeof(double));
  b.haveX0 = true;
  return true;
}

// Takes the start from the model context; without a stored point or multipliers the matching flag
// stays false and nothing is sent.
void modelStart(Build& b, bool multipliers) {
  const UM_context* ctx = b.ctx;
  if (ctx->x != nullptr) {
    std::memcpy(b.x0.get(), ctx->x, static_cast<size_t>(ctx->n) * sizeof(double));
    b.haveX0 = true;
  }
  if (multipliers && ctx->lambda != nullptr) {
    for (int i = 0; i < ctx->m; ++i) b.y0[i] = ctx->lambda[i];
    // The variable part moves because the subproblem has more rows. With 3 model rows and 5
    // subproblem rows, the multiplier of variable 0 goes from index 3 to index 5.
    for (int j = 0; j < ctx->n; ++j) b.y0[b.m + j] = ctx->lambda[ctx->m + j];
    b.haveY0 = true;
  }
}

bool userStartGiven(const UM_context* ctx) { return ctx->xInitIsDefault == 0; }

// Hands over only the flagged parts and stops at the first failing call. The row call is skipped
// when there are no rows; the variable multipliers are read from offset m.
int setStartPoint(Build& b) {
  int rc = 0;
  if (b.haveX0) rc = UM_set_var_primal_init_values_all(b.child, b.x0.get());
  if (rc == 0 && b.haveY0 && b.m > 0) rc = UM_set_con_dual_init_values_all(b.child, b.y0.get());
  if (rc == 0 && b.haveY0) rc = UM_set_var_dual_init_values_all(b.child, b.y0.get() + b.m);
  return rc;
}

// Handed-over instance: new start point and bounds on the rows it already
// has; the last failing setter's code, or 0. Out of memory wins: it latches
// the instance, so every later setter fails with -515.
int applyWarm(Build& b, const int32_t* varStatus, const int32_t* conStatus) {
  int last = 0;
  // A failure does not stop the sequence: the remaining setters still run and a later code
  // replaces an earlier one, apart from out of memory.
  auto note = [&last](int rc) {
    if (rc != 0 && last != UM_RC_OUT_OF_MEMORY) last = rc;
  };
  note(setStartPoint(b));
  note(UM_set_var_lobnds_all(b.child, b.lo.get()));
  note(UM_set_var_upbnds_all(b.child, b.up.get()));
  note(ULM_setWarmStart(b.child, 2));
  // Statuses are kept for the model's own variables and rows only, so both loops end at the
  // model's counts and not at the subproblem's larger ones.
  if (varStatus != nullptr)
    for (int j = 0; j < b.ctx->n; ++j) note(ULM_setVarStatus(b.child, j, varStatus[j]));
  if (conStatus != nullptr)
    for (int i = 0; i < b.ctx->m; ++i) note(ULM_setConStatus(b.child, i, conStatus[i]));
  return last;
}

// Reduces a setter's code to what a builder may return. Out of memory passes unchanged, the two
// infeasible-bounds codes only when the caller asks for them, as NODEinitAppRelaxation does; the
// rest become an internal error.
int warmFailure(Build& b, const char* builder, int rc, bool infeasibleCodes) {
  if (b.node->mipDebug == 1) ulm_printf(b.ctx, "ERROR: %s: ULM_init_problem failed with status=%d.\n", builder, rc);
  if (rc == UM_RC_OUT_OF_MEMORY) return rc;
  if (infeasibleCodes && (rc == UM_RC_INFEAS_CON_BOUNDS || rc == UM_RC_INFEAS_VAR_BOUNDS)) return rc;
  return UM_RC_INTERNAL_ERROR;
}

// Fresh instance: adds the variables from firstVar, all bounds, the rows
// from firstRow with the entries from firstEntry, and the start point.
int addFresh(Build& b, int firstVar, int firstRow, int64_t firstEntry) {
  // Gives 1 on success although the setters it calls give 0, so callers test for 1. Variables and
  // rows must exist before the bounds, entries and start point that refer to them.
  UM_context* child = b.child;
  int rc = 0;
  if (b.n > firstVar) rc = UM_add_vars(child, b.n - firstVar, nullptr);
  if (rc == 0) rc = UM_set_var_lobnds_all(child, b.lo.get());
  if (rc == 0) rc = UM_set_var_upbnds_all(child, b.up.get());
  const int newRows = b.m - firstRow;
  if (rc == 0 && newRows > 0) {
    Work<int> idx;
    // UM_add_cons fills idx with the new rows' indices. The bound arrays are indexed like the
    // subproblem, hence the offset by firstRow, which skips the model's unused part.
    idx.take(b.ctx, newRows);
    rc = UM_add_cons(child, newRows, idx.get());
    if (rc == 0) rc = UM_set_con_lobnds(child, newRows, idx.get(), b.rowLo.get() + firstRow);
    if (rc == 0) rc = UM_set_con_upbnds(child, newRows, idx.get(), b.rowUp.get() + firstRow);
  }
  // Entries before firstEntry belong to the model copy. The rest carry absolute row numbers, which
  // fit only because the new rows come directly behind the model's, in the order the builder wrote
  // them.
  const int64_t newEntries = b.nnzJ - firstEntry;
  if (rc == 0 && newEntries > 0)
    rc = UM_add_con_linear_struct(child, newEntries, b.jacRows.get() + firstEntry, b.jacVars.get() + firstEntry,
                                  b.jacVals.get() + firstEntry);
  if (rc == 0) rc = setStartPoint(b);
  if (rc != 0) return rc == UM_RC_OUT_OF_MEMORY ? rc : UM_RC_INTERNAL_ERROR;
  child->threadingDone = 1;
  int32_t numCones = 0, exact = 0, fdMode = 0;
  // Without a model the three facts stay 0 and no difference bounds are set.
  if (b.ctx->model != nullptr) UMMODfacts(b.ctx, &numCones, &exact, &fdMode);
  if (fdMode != 0) {
    // Differences never step outside the model's own box.
    Work<double> fdLo, fdUp;
    fdLo.take(b.ctx, b.n);
    fdUp.take(b.ctx, b.n);
    // A variable the builder fixed at 4 with model bounds [0, 10] still gets [0, 10] here, so a
    // difference step has room. Added variables have no model bounds and use the subproblem's.
    for (int j = 0; j < b.n; ++j) {
      const bool model = j < b.ctx->n;
      fdLo[j] = model ? b.ctx->xLoBnds[j] : b.lo[j];
      fdUp[j] = model ? b.ctx->xUpBnds[j] : b.up[j];
    }
    ULM_setFinDiffBnds(child, fdLo.get(), fdUp.get());
  }
  return 1;
}

// Called last, once building has succeeded, so a failed build leaves these fields of the record
// alone.
void fillRecord(Build& b, MinlpLinConsType* rootList, int gubRows, int64_t gubNnz, bool modelCopy) {
  EvalWrapperType* rec = b.node->evalWrapper;
  rec->numBranchRows = gubRows;
  rec->numBranchNnz = gubNnz;
  *rec->rootListRef = rootList;
  // The hybrid master holds no copy of the model, so its link to the model context and the two
  // model-size buffers are not set.
  if (modelCopy) {
    rec->parentUc = b.ctx;
    rec->appXBuf = b.node->appClbkX;
    rec->appYBuf = b.node->appClbkY;
  }
  b.node->evalPending = 0;
}

// GUB rows at (r, e) with their values 1.0; advances both.
void putGubRows(Build& b, int gubRows, int64_t gubNnz, int* r, int64_t* e) {
  // gubRows and gubNnz must come from countGubRows on this node, since r and e advance by them and
  // not by what was written.
  appendBranchConstraints(b.node, *r, *e, b.rowTypes.get(), b.rowLo.get(), b.rowUp.get(), b.jacRows.get(),
                          b.jacVars.get());
  // appendBranchConstraints writes positions but no coefficients; each variable of a set enters
  // its sum with 1.
  for (int64_t k = 0; k < gubNnz; ++k) b.jacVals[*e + k] = 1.0;
  *r += gubRows;
  *e += gubNnz;
}

void putListRows(Build& b, const MinlpLinConsType* list, int* r, int64_t* e) {
  // A missing list leaves both positions where they are.
  if (list == nullptr) return;
  MIPLCappendConstraints(list, *r, *e, b.rowTypes.get(), b.rowLo.get(), b.rowUp.get(), b.jacRows.get(),
                         b.jacVars.get());
  // Values go to the same entry offset as the positions above, so the three entry arrays stay
  // aligned.
  MIPLCappendJacValues(list, *e, b.jacVals.get());
  *r += list->m;
  *e += list->nnz;
}

// GUB rows on the path and their entries.
struct Sizes {
  // Filled by countGubRows before the instance is created, then reused to place the rows, so the
  // sizes and the layout agree.
  int gubRows = 0;
  int64_t gubNnz = 0;
};

// The model copy's last step: a handed-over instance takes the warm start
// (with the given statuses, or none); a fresh one gets the GUB and root-list
// rows after the model's and its variables, rows and entries added.
int finishModelCopy(UM_context* ctx, Build& b, MinlpLinConsType* rootList, const Sizes& s, const int32_t* varStatus,
                    const int32_t* conStatus, const char* builder) {
  const int appN = ctx->n, appM = ctx->m;
  // The warm path builds no rows at all: the row and entry arrays of the Build stay unfilled and
  // only bounds, start and statuses change.
  if (b.handedOver()) {
    const int rc = applyWarm(b, varStatus, conStatus);
    if (rc != 0) return warmFailure(b, builder, rc, false);
  } else {
    // Writing starts behind the model's rows and entries. The space for both groups was included
    // in the m and nnzJ the caller computed.
    int r = appM;
    int64_t e = ctx->app_nnzJ;
    putGubRows(b, s.gubRows, s.gubNnz, &r, &e);
    putListRows(b, rootList, &r, &e);
    const int rc = addFresh(b, appN, appM, ctx->app_nnzJ);
    if (rc != 1) return rc;
  }
  fillRecord(b, rootList, s.gubRows, s.gubNnz, true);
  return 1;
}

}  // namespace

// Writes two equality rows per GUB decision, from the node up to the root. For zero set {2, 5} and
// one set {7} with r0 = 4 and e0 = 10, row 4 is x2 + x5 = 0 at entries 10 and 11, and row 5 is x7
// = 1 at entry 12.
void appendBranchConstraints(const MinlpNodeType* node, int r0, int64_t e0, int32_t* rowTypes, double* rowLo,
                             double* rowUp, int32_t* jacRows, int32_t* jacVars) {
  int r = r0;
  int64_t e = e0;
  for (const MinlpNodeType* p = node; p != nullptr; p = p->parent) {
    if (p->nBranchDecType != NODE_DEC_GUB) continue;
    const struct {
      int count;
      const int32_t* vars;
      double bound;
    } sets[2] = {{p->numGubZeroVars, p->gubZeroVars, 0.0}, {p->numGubOneVars, p->gubOneVars, 1.0}};
    // An empty set still takes a row without entries, which keeps the two rows per decision that
    // countGubRows counted.
    for (const auto& s : sets) {
      rowTypes[r] = 1;
      rowLo[r] = s.bound;
      rowUp[r] = s.bound;
      for (int k = 0; k < s.count; ++k) {
        jacRows[e] = r;
        jacVars[e] = s.vars[k];
        ++e;
      }
      ++r;
    }
  }
}

// Chooses the cuts first, because their rows and entries enter the size of the instance. Then it
// creates the instance, sets path bounds and start, and writes the rows. It gives 1 on success;
// rootList goes only into the record, while lazyRows supplies the extra rows.
int NODEinitAppRelaxation(UM_context* ctx, MinlpLinConsType* rootList, const double* lo, const double* up,
                          MinlpNodeType* node, int useCuts, const MinlpLinConsType* lazyRows) {
  setKinds(node, 1, 0, 0, 0, 0, 0);
  Sizes s;
  countGubRows(node, &s.gubRows, &s.gubNnz);
  const int appN = ctx->n, appM = ctx->m;
  MinlpNodeType* parent = node->parent;
  MinlpNodeType* root = NODEgetRootNode(node);
  int cutRows = 0, otherRows = 0, globalRows = 0, localRows = 0;
  int64_t cutNnz = 0, otherNnz = 0;
  // The product is cut to a whole number: 25 rows and a factor of 0.5 allow 12 cuts, and a model
  // without rows allows none.
  const int limit = static_cast<int>(appM * ctx->mip_cutfactor);
  // Besides the count of mip_cutfactor, the cuts of a node problem carry at
  // most about as many entries as the model: dense cuts taken wholesale
  // would make every node problem many times the model's size.
  const int64_t entryBudget = ctx->app_nnzJ;
  int globalLimit = 0, localLimit = 0;
  if (useCuts != 0) {
    if (parent != nullptr) {
      if (parent->parent != nullptr) NODEfreeCutPool(parent);
      // Size hint for the load pool: a parent with 4 generated and 10 checked cuts gives 14, while
      // a root parent counts only its generated ones.
      const int hint = parent->numGenCuts + (parent->parent != nullptr ? parent->numCheckAppCuts : 0);
      NODEfreeCutPool(node);
      NODEinitLoadPool(ctx, node, hint);
      if (node->genCutPool == nullptr) NODEinitGenPool(ctx, node, parent->numLocalCuts);
      // The parent's relaxation point goes to the loader when there is one, otherwise null.
      const double* at = parent->haveRelaxSol == 1 ? parent->relaxSol : nullptr;
      NODEloadCutPoolFromAncestorsList(ctx, node->cutPool, node, at);
    }
    // Global cuts are taken from the root's generated pool, whichever node is being built, and
    // they are served before the local ones.
    globalLimit = NODEcutRowsWithinEntries(root->genCutPool, ULM_CUT_GLOBAL, limit, entryBudget);
    NODEincrCutChunkSize(ctx, root->genCutPool, ULM_CUT_GLOBAL, globalLimit, &cutRows, &cutNnz, &otherRows,
                         &otherNnz, &globalRows);
    // Local cuts get what the global ones left. With a limit of 12 rows and 5 used, 7 remain; with
    // a budget of 100 entries and 60 used, 40 remain. Past the budget the limit is 0, which avoids
    // passing a negative number of entries.
    localLimit = cutNnz > entryBudget ? 0
                                      : NODEcutRowsWithinEntries(node->cutPool, ULM_CUT_LOCAL, limit - globalRows,
                                                                 entryBudget - cutNnz);
    NODEincrCutChunkSize(ctx, node->cutPool, ULM_CUT_LOCAL, localLimit, &cutRows, &cutNnz, &otherRows, &otherNnz,
                         &localRows);
    // Allocated on first use only, but refilled on each build that uses cuts.
    if (node->xTypes == nullptr) ulm_malloc_int(ctx, &node->xTypes, static_cast<uint64_t>(appN));
    std::memcpy(node->xTypes, ctx->xTypes, static_cast<size_t>(appN) * sizeof(int32_t));
  }
  // These sums must match the groups written below, GUB rows, lazy rows, then cuts; the arrays of
  // the Build are sized by them.
  const int m = appM + s.gubRows + listRows(lazyRows) + cutRows;
  const int64_t nnzJ = ctx->app_nnzJ + s.gubNnz + listNnz(lazyRows) + cutNnz;
  if (createNewUlmora(ctx, appN, m, nnzJ, ctx->app_nnzH, parent == nullptr ? 1 : 0, node) == 0)
    return UM_RC_INTERNAL_ERROR;
  Build b(ctx, node, appN, m, nnzJ);
  pathBounds(node, lo, up, appN, b.lo.get(), b.up.get());
  // A child starts where its parent's relaxation was proved; the point of a
  // parent that stopped short (often run out along a ray, as is the last
  // solve's point then) is no start: the child chooses its own.
  const bool parentProved = parent != nullptr && parent->haveRelaxBound != 0;
  // The order of the test matters: storedStart writes x0, so it must not run for a parent that was
  // not proved.
  const bool fromParent = parentProved && storedStart(parent, b);
  // A root, or a child whose proved parent stored no point, takes the model's point, with
  // multipliers only if the user gave a start. A child of an unproved parent gets neither.
  if (!fromParent && (parent == nullptr || parentProved)) modelStart(b, userStartGiven(ctx));

  if (b.handedOver()) {
    // The parent's basis statuses belong to its point, so they are passed only when that point is
    // the start.
    const int rc = fromParent ? applyWarm(b, parent->relaxVarStatus, parent->relaxConStatus)
                              : applyWarm(b, nullptr, nullptr);
    if (rc != 0) return warmFailure(b, "NODEinitAppRelaxation", rc, true);
  } else {
    int r = appM;
    int64_t e = ctx->app_nnzJ;
    putGubRows(b, s.gubRows, s.gubNnz, &r, &e);
    putListRows(b, lazyRows, &r, &e);
    // Remembers where the cut entries begin, because the first pass below moves e past them before
    // their values are written.
    int64_t valueAt = e;
    if (useCuts != 0) {
      MinlpCutPoolType* global = root->genCutPool;
      MinlpCutPoolType* local = node->cutPool;
      int count = 0;
      // A limit cut to 0 by the budget still folds one-coefficient cuts into the bounds.
      const bool useGlobal = limit > 0 && poolGetNumGlobalCuts(global) > 0;
      const bool useLocal = limit - globalRows > 0 && poolGetNumLocalCuts(local) > 0;
      if (useGlobal)
        NODEapplyCutIdsFromPool(ctx, global, ULM_CUT_GLOBAL, globalLimit, &r, &e, b.rowTypes.get(), b.jacRows.get(),
                                b.jacVars.get(), b.rowLo.get(), b.rowUp.get(), b.lo.get(), b.up.get(), &count);
      if (useLocal)
        NODEapplyCutIdsFromPool(ctx, local, ULM_CUT_LOCAL, localLimit, &r, &e, b.rowTypes.get(), b.jacRows.get(),
                                b.jacVars.get(), b.rowLo.get(), b.rowUp.get(), b.lo.get(), b.up.get(), &count);
      // The second pass must visit the pools in the same order and with the same limits as the
      // first, or the values would land on other cuts' positions.
      if (useGlobal) NODEappendCutValuesFromPool(global, ULM_CUT_GLOBAL, globalLimit, &valueAt, b.jacVals.get());
      if (useLocal) NODEappendCutValuesFromPool(local, ULM_CUT_LOCAL, localLimit, &valueAt, b.jacVals.get());
    }
    // Has to follow the cut passes, which receive the bound arrays and can tighten them; addFresh
    // then sends the final bounds.
    const int rc = addFresh(b, appN, appM, ctx->app_nnzJ);
    if (rc != 1) return rc;
  }
  fillRecord(b, rootList, s.gubRows, s.gubNnz, true);
  return 1;
}

// Builds a purely linear problem from the master list, the GUB rows and the second list. None of
// the model's own rows enter, so it is filled without addFresh and allots no Hessian entries.
int NODEinitHQGRelaxation(UM_context* ctx, MinlpLinConsType* masterList, MinlpLinConsType* secondList,
                          const double* lo, const double* up, MinlpNodeType* node) {
  setKinds(node, 0, -1, 0, 0, 0, 0);
  Sizes s;
  countGubRows(node, &s.gubRows, &s.gubNnz);
  const int appN = ctx->n;
  const int m = listRows(masterList) + s.gubRows + listRows(secondList);
  const int64_t nnzJ = listNnz(masterList) + s.gubNnz + listNnz(secondList);
  // At least one row and one entry are required, so empty lists on a path without GUB decisions
  // end in an error here.
  if (appN < 0 || m <= 0 || nnzJ <= 0) return UM_RC_INTERNAL_ERROR;
  if (createNewUlmora(ctx, appN + 1, m, nnzJ, 0, 0, node) == 0) return UM_RC_INTERNAL_ERROR;
  Build b(ctx, node, appN + 1, m, nnzJ);
  UM_context* child = b.child;
  // Covers the model's variables only; the extra column appN keeps the free bounds set by the
  // Build.
  pathBounds(node, lo, up, appN, b.lo.get(), b.up.get());
  int r = 0;
  int64_t e = 0;
  // Rows start at 0 here. The order is master, GUB, second list, so the GUB rows sit between the
  // lists instead of directly behind model rows.
  putListRows(b, masterList, &r, &e);
  putGubRows(b, s.gubRows, s.gubNnz, &r, &e);
  putListRows(b, secondList, &r, &e);
  // The search's point is the last solve's: a start only where that solve
  // was proved (see NODEinitAppRelaxation).
  const MinlpNodeType* last = node->parent != nullptr ? node->parent : node;
  if (userStartGiven(ctx) && last->haveRelaxBound != 0) {
    modelStart(b, false);
    // The model's point has no value for the extra column, so it starts at 0.
    b.x0[appN] = 0.0;
  }
  // The rows come all at once: the child starts without a model.
  int rc = UM_add_vars(child, appN + 1, nullptr);
  if (rc == 0) rc = UM_set_var_lobnds_all(child, b.lo.get());
  if (rc == 0) rc = UM_set_var_upbnds_all(child, b.up.get());
  if (rc == 0) rc = UM_add_cons(child, m, nullptr);
  if (rc == 0) rc = UM_set_con_lobnds_all(child, b.rowLo.get());
  if (rc == 0) rc = UM_set_con_upbnds_all(child, b.rowUp.get());
  if (rc == 0) rc = UM_add_con_linear_struct(child, nnzJ, b.jacRows.get(), b.jacVars.get(), b.jacVals.get());
  if (rc == 0) rc = UM_set_obj_goal(child, ctx->modelHdr.objGoal);
  // The objective is the single term 1.0 times the extra variable, optimised in the model's own
  // direction.
  const int objVar = appN;
  const double one = 1.0;
  if (rc == 0) rc = UM_add_obj_linear_struct(child, 1, &objVar, &one);
  if (rc == 0) rc = setStartPoint(b);
  if (rc != 0) return rc == UM_RC_OUT_OF_MEMORY ? rc : UM_RC_INTERNAL_ERROR;
  // One type more than the model has: the extra objective variable is entered as 0, which
  // isIntegerVar does not count as integer.
  ulm_malloc_int(ctx, &child->xTypesOrig, static_cast<uint64_t>(appN) + 1);
  if (appN > 0) std::memcpy(child->xTypesOrig, ctx->xTypes, static_cast<size_t>(appN) * sizeof(int32_t));
  child->xTypesOrig[appN] = 0;
  child->threadingDone = 1;
  fillRecord(b, secondList, s.gubRows, s.gubNnz, false);
  *node->evalWrapper->masterListRef = masterList;
  return 1;
}

// Solves for the continuous variables with the integers held at values. The start is the node's
// own relaxation point, else the parent's, else the user's.
int NODEinitAppFixedInt(UM_context* ctx, MinlpLinConsType* rootList, const double* lo, const double* up,
                        const int32_t* values, MinlpNodeType* node) {
  setKinds(node, 1, 0, 1, 0, 0, 0);
  Sizes s;
  countGubRows(node, &s.gubRows, &s.gubNnz);
  const int appN = ctx->n, appM = ctx->m;
  const int m = appM + s.gubRows + listRows(rootList);
  const int64_t nnzJ = ctx->app_nnzJ + s.gubNnz + listNnz(rootList);
  if (createNewUlmora(ctx, appN, m, nnzJ, ctx->app_nnzH, 0, node) == 0) return UM_RC_INTERNAL_ERROR;
  Build b(ctx, node, appN, m, nnzJ);
  fixedIntegerBounds(ctx, lo, up, values, b);
  const bool own = storedStart(node, b);
  if (!own && !storedStart(node->parent, b) && userStartGiven(ctx)) modelStart(b, true);
  // Statuses go along only with the node's own point; a start borrowed from the parent is used
  // without them.
  return finishModelCopy(ctx, b, rootList, s, own ? node->relaxVarStatus : nullptr,
                         own ? node->relaxConStatus : nullptr, "NODEinitAppFixedInt");
}

// Adds nonnegative slacks to the model's rows, so that rows the fixed integers would violate can
// be met, and minimises. GUB and list rows get no slack and stay strict.
int NODEinitFeasFixedInt(UM_context* ctx, MinlpLinConsType* rootList, const double* lo, const double* up,
                         const int32_t* values, MinlpNodeType* node) {
  setKinds(node, 1, 1, 1, 0, 0, 0);
  Sizes s;
  countGubRows(node, &s.gubRows, &s.gubNnz);
  const int appN = ctx->n, appM = ctx->m;
  // The kind of each row from its own bounds: the presolved problem's kinds
  // are numbered for other rows.
  Work<double> coefs;
  Work<int32_t> rowOf;
  // A row can need two slacks, hence room for twice the row count.
  coefs.take(ctx, 2 * static_cast<int64_t>(appM));
  rowOf.take(ctx, 2 * static_cast<int64_t>(appM));
  int slacks = 0;
  const double inf = ctx->bndrange;
  for (int i = 0; i < appM; ++i) {
    // A bound at or beyond bndrange counts as absent.
    const bool hasLo = ctx->cLoBnds[i] > -inf, hasUp = ctx->cUpBnds[i] < inf;
    // A row bounded on both sides needs relief in both directions. For 2 <= a.x <= 5 with a.x = 8
    // the first slack, coefficient -1, takes 3; with a.x = 0 the second, coefficient 1, takes 2.
    if (hasLo && hasUp) {
      rowOf[slacks] = i;
      coefs[slacks++] = -1.0;
      rowOf[slacks] = i;
      coefs[slacks++] = 1.0;
    } else {
      rowOf[slacks] = i;
      // A row with only a lower bound is lifted by its slack: a.x >= 4 at a.x = 1 needs 3. A row
      // with only an upper bound, or none, gets a slack that lowers it.
      coefs[slacks++] = hasLo ? 1.0 : -1.0;
    }
  }
  const int n = appN + slacks;
  const int m = appM + s.gubRows + listRows(rootList);
  // Each slack appears in exactly one row, so it adds one entry.
  const int64_t nnzJ = ctx->app_nnzJ + slacks + s.gubNnz + listNnz(rootList);
  if (createNewUlmora(ctx, n, m, nnzJ, ctx->app_nnzH, 0, node) == 0) return UM_RC_INTERNAL_ERROR;
  node->uc->subproblemType = 9;
  Build b(ctx, node, n, m, nnzJ);
  fixedIntegerBounds(ctx, lo, up, values, b);
  for (int k = 0; k < slacks; ++k) {
    b.lo[appN + k] = 0.0;
    b.up[appN + k] = DBL_MAX;
  }
  if (userStartGiven(ctx)) modelStart(b, false);
  if (ctx->lambda != nullptr) {
    for (int i = 0; i < appM; ++i) b.y0[i] = ctx->lambda[i];
    b.haveY0 = true;
  }
  // Slack entries come first behind the model's entries and point into the model's own rows, so
  // they add entries but no rows.
  int64_t e = ctx->app_nnzJ;
  for (int k = 0; k < slacks; ++k, ++e) {
    b.jacRows[e] = rowOf[k];
    b.jacVars[e] = appN + k;
    b.jacVals[e] = coefs[k];
  }
  int r = appM;
  putGubRows(b, s.gubRows, s.gubNnz, &r, &e);
  putListRows(b, rootList, &r, &e);
  int rc = addFresh(b, appN, appM, ctx->app_nnzJ);
  if (rc != 1) return rc;
  // Minimises even when the model's own goal is to maximise.
  rc = UM_set_obj_goal(b.child, 0);
  if (rc != 0) return rc == UM_RC_OUT_OF_MEMORY ? rc : UM_RC_INTERNAL_ERROR;
  fillRecord(b, rootList, s.gubRows, s.gubNnz, true);
  return 1;
}

// Besides building the subproblem it overwrites the caller's lo and up with the path's bounds, so
// pass working copies and not the model's arrays.
int NODEinitSBranch(UM_context* ctx, MinlpLinConsType* rootList, double* lo, double* up, MinlpNodeType* node) {
  setKinds(node, 1, 0, 0, 0, 1, 0);
  Sizes s;
  countGubRows(node, &s.gubRows, &s.gubNnz);
  const int appN = ctx->n, appM = ctx->m;
  const int m = appM + listRows(rootList) + s.gubRows;
  const int64_t nnzJ = ctx->app_nnzJ + s.gubNnz + listNnz(rootList);
  if (createNewUlmora(ctx, appN, m, nnzJ, ctx->app_nnzH, 0, node) == 0) return UM_RC_INTERNAL_ERROR;
  Build b(ctx, node, appN, m, nnzJ);
  // The caller's working copies end up holding the node's bounds.
  pathBounds(node, lo, up, appN, lo, up);
  std::memcpy(b.lo.get(), lo, static_cast<size_t>(appN) * sizeof(double));
  std::memcpy(b.up.get(), up, static_cast<size_t>(appN) * sizeof(double));
  if (!storedStart(node, b) && !storedStart(node->parent, b) && userStartGiven(ctx)) modelStart(b, true);
  // No statuses are given, even when the start is a stored relaxation point.
  return finishModelCopy(ctx, b, rootList, s, nullptr, nullptr, "NODEinitSBranch");
}

// Measures how far the general integer variables lie from the target by splitting each distance
// into two nonnegative parts. The caller's start is used only if the node has no stored point.
int NODEinitFeasPump(UM_context* ctx, MinlpLinConsType* rootList, const double* lo, const double* up,
                     const double* start, const double* target, MinlpNodeType* node) {
  setKinds(node, 1, 0, 0, 1, 0, -1);
  Sizes s;
  countGubRows(node, &s.gubRows, &s.gubNnz);
  const int appN = ctx->n, appM = ctx->m;
  // Only type 1 variables get a row and two deviation columns; type 2 variables add nothing to the
  // size.
  int general = 0;
  for (int j = 0; j < appN; ++j)
    if (ctx->xTypes[j] == 1) ++general;
  const int n = appN + 2 * general;
  const int m = appM + general + s.gubRows + listRows(rootList);
  const int64_t nnzJ = ctx->app_nnzJ + 3 * static_cast<int64_t>(general) + s.gubNnz + listNnz(rootList);
  if (createNewUlmora(ctx, n, m, nnzJ, ctx->app_nnzH, 0, node) == 0) return UM_RC_INTERNAL_ERROR;
  // Without a new target the values already in feasPumpX are used, also for the row bounds below.
  if (target != nullptr) std::memcpy(node->feasPumpX, target, static_cast<size_t>(appN) * sizeof(double));
  Build b(ctx, node, n, m, nnzJ);
  UM_context* child = b.child;
  for (int j = 0; j < appN; ++j) {
    b.lo[j] = lo[j];
    b.up[j] = up[j];
  }
  for (int j = appN; j < n; ++j) {
    b.lo[j] = 0.0;
    b.up[j] = DBL_MAX;
  }
  if (!storedStart(node, b)) {
    std::memcpy(b.x0.get(), start, static_cast<size_t>(appN) * sizeof(double));
    b.haveX0 = true;
    if (userStartGiven(ctx) && ctx->lambda != nullptr) {
      for (int i = 0; i < appM; ++i) b.y0[i] = ctx->lambda[i];
      // The variable multipliers start at m, the row count with all added rows, and not at the
      // model's appM.
      for (int j = 0; j < appN; ++j) b.y0[m + j] = ctx->lambda[appM + j];
      b.haveY0 = true;
    }
  }
  // One row x_j - dplus + dminus = t_j per general integer variable.
  int r = appM;
  int64_t e = ctx->app_nnzJ;
  int k = 0;
  for (int j = 0; j < appN; ++j) {
    if (ctx->xTypes[j] != 1) continue;
    // With target 4 and x_j = 7 the row gives dplus - dminus = 3, met by dplus = 3 and dminus = 0.
    const double t = node->feasPumpX[j];
    b.rowTypes[r] = 1;
    b.rowLo[r] = t;
    b.rowUp[r] = t;
    // The deviation columns lie in pairs behind the model's variables, in the order of the general
    // integers: with appN = 10 the second one (k = 1) uses columns 12 and 13.
    const int vars[3] = {j, appN + 2 * k, appN + 2 * k + 1};
    const double vals[3] = {1.0, -1.0, 1.0};
    for (int q = 0; q < 3; ++q, ++e) {
      b.jacRows[e] = r;
      b.jacVars[e] = vars[q];
      b.jacVals[e] = vals[q];
    }
    ++r;
    ++k;
  }
  putGubRows(b, s.gubRows, s.gubNnz, &r, &e);
  putListRows(b, rootList, &r, &e);
  int rc = addFresh(b, appN, appM, ctx->app_nnzJ);
  if (rc != 1) return rc;
  rc = UM_set_obj_goal(child, 0);
  if (rc != 0) return rc == UM_RC_OUT_OF_MEMORY ? rc : UM_RC_INTERNAL_ERROR;
  ulm_malloc_int(ctx, &child->xTypesOrig, static_cast<uint64_t>(n));
  // The deviation columns get type 0, so they do not count as integer.
  for (int j = 0; j < n; ++j) child->xTypesOrig[j] = j < appN ? ctx->xTypes[j] : 0;
  child->modelHdr.objType = 1;
  ulmStoreIntOption(child, ULM_ROW_ms_enable, opt::ms_enable::No);
  child->subproblemType = 8;
  fillRecord(b, rootList, s.gubRows, s.gubNnz, true);
  // The record only borrows this array, which the node owns, so it must stay allocated while the
  // record can be used.
  node->evalWrapper->feasPumpTarget = node->feasPumpX;
  return 1;
}

// Replaces the integrality of each binary by a complementarity pair with an added variable.
// General integers get no such pair, and the bounds are the caller's, without those of the path.
int NODEinitMPEC(UM_context* ctx, MinlpLinConsType* rootList, const double* lo, const double* up,
                 MinlpNodeType* node) {
  setKinds(node, 1, 0, 0, 0, 0, 1);
  Sizes s;
  countGubRows(node, &s.gubRows, &s.gubNnz);
  const int appN = ctx->n, appM = ctx->m;
  int binaries = 0;
  for (int j = 0; j < appN; ++j)
    if (ctx->xTypes[j] == 2) ++binaries;
  const int n = appN + binaries;
  const int m = appM + binaries + s.gubRows + listRows(rootList);
  const int64_t nnzJ = ctx->app_nnzJ + 2 * static_cast<int64_t>(binaries) + s.gubNnz + listNnz(rootList);
  if (createNewUlmora(ctx, n, m, nnzJ, ctx->app_nnzH, 0, node) == 0) return UM_RC_INTERNAL_ERROR;
  Build b(ctx, node, n, m, nnzJ);
  for (int j = 0; j < appN; ++j) {
    b.lo[j] = lo[j];
    b.up[j] = up[j];
  }
  for (int j = appN; j < n; ++j) {
    b.lo[j] = 0.0;
    b.up[j] = 1.0;
  }
  if (!storedStart(node, b)) modelStart(b, userStartGiven(ctx));
  // x_b + y_b = 1 with the pair (x_b, y_b): one of the two is zero.
  Work<int> first, second;
  first.take(ctx, binaries);
  second.take(ctx, binaries);
  int r = appM;
  int64_t e = ctx->app_nnzJ;
  int k = 0;
  for (int j = 0; j < appN; ++j) {
    if (ctx->xTypes[j] != 2) continue;
    b.rowTypes[r] = 1;
    b.rowLo[r] = 1.0;
    b.rowUp[r] = 1.0;
    // With appN = 10 and binaries 3 and 6, the added columns are 10 and 11 and the rows are x3 +
    // x10 = 1 and x6 + x11 = 1. As one of each pair must be zero, the binary can only be 0 or 1.
    const int vars[2] = {j, appN + k};
    for (int q = 0; q < 2; ++q, ++e) {
      b.jacRows[e] = r;
      b.jacVars[e] = vars[q];
      b.jacVals[e] = 1.0;
    }
    // Pair k joins the binary with its own added column, in the same order as the rows.
    first[k] = j;
    second[k] = appN + k;
    ++r;
    ++k;
  }
  putGubRows(b, s.gubRows, s.gubNnz, &r, &e);
  putListRows(b, rootList, &r, &e);
  const int rc = addFresh(b, appN, appM, ctx->app_nnzJ);
  if (rc != 1) return rc;
  // The pairs refer to the added columns, so they can be declared only after addFresh has created
  // them; without binaries the call is skipped.
  if (binaries > 0) {
    const int pairs = ULM_addcompcons(b.child, binaries, first.get(), second.get());
    if (pairs != 0) {
      if (node->mipDebug == 1)
        ulm_printf(ctx, "ERROR: NODEinitMPEC: ULM_init_problem failed with status=%d.\n", pairs);
      return pairs == UM_RC_OUT_OF_MEMORY ? pairs : UM_RC_INTERNAL_ERROR;
    }
  }
  fillRecord(b, rootList, s.gubRows, s.gubNnz, true);
  return 1;
}
