// One-call loaders: a whole linear, quadratic or quadratically constrained
// model loaded into a new context through the model-building calls.
#include <cstdint>
#include <vector>

#include "api/api_frame.h"
#include "core/print.h"

namespace {

// Loads a complete model in one call by turning flat arrays into a fixed sequence of
// model-building calls. Each public loader packs its index and coefficient arrays into term groups
// and passes them to one shared routine, which checks the context, adds variables and constraints,
// sets bounds and then adds linear and quadratic terms. Variables and constraints must exist
// before bounds or terms can refer to them, so that order matters. A group with no entries is
// skipped, which is how the three loaders share one path. The first nonzero code ends the load and
// is returned.
struct Terms {
  int64_t nnz = 0;
  const int* index0 = nullptr;  // constraints of the constraint terms
  const int* index1 = nullptr;
  const int* index2 = nullptr;
  const double* coefs = nullptr;
};

int um_load_problem(UM_context* ctx, const char* fnName, int n, const double* lobjCoefs, const double* xLoBnds,
                    const double* xUpBnds, int m, const double* cLoBnds, const double* cUpBnds, const Terms& jac,
                    const Terms& hess, const Terms& quad) {
  const UmCall call = umSetter(fnName, UM_NEED_NONE, UmState::unsolved);
  const int guard = um_guard(ctx, call);
  if (guard != 0) return guard;

  return ulm_call_unlocked(ctx, [&]() -> int {
    // Indices in the arrays count from 0 in this model, so the load accepts only a context without
    // variables, constraints or residuals. This refusal returns the code without setting the latch
    // itself.
    if (ctx->n > 0 || ctx->m > 0 || ctx->nR > 0) {
      ulm_printf(ctx, "ERROR: The function %s() can only be called on a newly created model.\n", fnName);
      ulm_printf(ctx, "       This model already has variables or constraints.\n");
      return UM_RC_ILLEGAL_CALL;
    }
    int rc = UM_add_vars(ctx, n, nullptr);
    if (rc != 0) return rc;
    // Constraints need at least one of the two bound arrays; with only one given, the setter for
    // the other side is skipped. Unlike the refusal above, this one stores its code and sets the
    // latch.
    if (m > 0 && cLoBnds == nullptr && cUpBnds == nullptr) {
      ctx->returnCode = UM_RC_BAD_CONSTRAINT;
      ctx->requestCode = ULM_REQ_FINISHED;
      ctx->illegalCallLatch = 1;
      return UM_RC_BAD_CONSTRAINT;
    }
    if ((rc = UM_add_cons(ctx, m, nullptr)) != 0) return rc;
    if ((rc = UM_set_obj_goal(ctx, 0)) != 0) return rc;
    // A null bound array means that the setter is not called, so those bounds stay as UM_add_vars
    // left them.
    if (xLoBnds != nullptr && (rc = UM_set_var_lobnds_all(ctx, xLoBnds)) != 0) return rc;
    if (xUpBnds != nullptr && (rc = UM_set_var_upbnds_all(ctx, xUpBnds)) != 0) return rc;
    if (cLoBnds != nullptr && (rc = UM_set_con_lobnds_all(ctx, cLoBnds)) != 0) return rc;
    if (cUpBnds != nullptr && (rc = UM_set_con_upbnds_all(ctx, cUpBnds)) != 0) return rc;

    // The linear objective is dense: coefficient j belongs to variable j, so the index list is
    // simply 0 to n - 1. For n = 3 it is {0, 1, 2}.
    std::vector<int> all(static_cast<size_t>(n > 0 ? n : 0));
    for (int j = 0; j < n; ++j) all[j] = j;
    if ((rc = UM_add_obj_linear_struct(ctx, n, all.data(), lobjCoefs)) != 0) return rc;

    // The count is tested first, so the index and coefficient pointers of an empty group are never
    // passed on and may be null.
    if (jac.nnz > 0 && (rc = UM_add_con_linear_struct(ctx, jac.nnz, jac.index0, jac.index1, jac.coefs)) != 0)
      return rc;
    // Objective terms have no constraint index, so index0 is not used for this group.
    if (hess.nnz > 0 &&
        (rc = UM_add_obj_quadratic_struct(ctx, hess.nnz, hess.index1, hess.index2, hess.coefs)) != 0)
      return rc;
    if (quad.nnz > 0 &&
        (rc = UM_add_con_quadratic_struct(ctx, quad.nnz, quad.index0, quad.index1, quad.index2, quad.coefs)) != 0)
      return rc;
    return 0;
  });
}

}  // namespace

// The two empty groups have a count of 0, so both quadratic steps are skipped.
int UM_load_lp(UM_context* ctx, int n, const double* lobjCoefs, const double* xLoBnds, const double* xUpBnds, int m,
               const double* cLoBnds, const double* cUpBnds, int64_t nnzJ, const int* jacIndexCons,
               const int* jacIndexVars, const double* jacCoefs) {
  return um_load_problem(ctx, "UM_load_lp", n, lobjCoefs, xLoBnds, xUpBnds, m, cLoBnds, cUpBnds,
                         Terms{nnzJ, jacIndexCons, jacIndexVars, nullptr, jacCoefs}, Terms{}, Terms{});
}

int UM_load_qp(UM_context* ctx, int n, const double* lobjCoefs, const double* xLoBnds, const double* xUpBnds, int m,
               const double* cLoBnds, const double* cUpBnds, int64_t nnzJ, const int* jacIndexCons,
               const int* jacIndexVars, const double* jacCoefs, int64_t nnzH, const int* hessIndexVars1,
               const int* hessIndexVars2, const double* hessCoefs) {
  return um_load_problem(ctx, "UM_load_qp", n, lobjCoefs, xLoBnds, xUpBnds, m, cLoBnds, cUpBnds,
                         Terms{nnzJ, jacIndexCons, jacIndexVars, nullptr, jacCoefs},
                         Terms{nnzH, nullptr, hessIndexVars1, hessIndexVars2, hessCoefs}, Terms{});
}

// The quadratic constraint group is the only one that uses all three index arrays: entry k adds
// Qcoefs[k] to constraint QindexCons[k] for the variable pair QindexVars1[k], QindexVars2[k].
int UM_load_qcqp(UM_context* ctx, int n, const double* lobjCoefs, const double* xLoBnds, const double* xUpBnds, int m,
                 const double* cLoBnds, const double* cUpBnds, int64_t nnzJ, const int* jacIndexCons,
                 const int* jacIndexVars, const double* jacCoefs, int64_t nnzH, const int* hessIndexVars1,
                 const int* hessIndexVars2, const double* hessCoefs, int64_t nnzQ, const int* QindexCons,
                 const int* QindexVars1, const int* QindexVars2, const double* Qcoefs) {
  return um_load_problem(ctx, "UM_load_qcqp", n, lobjCoefs, xLoBnds, xUpBnds, m, cLoBnds, cUpBnds,
                         Terms{nnzJ, jacIndexCons, jacIndexVars, nullptr, jacCoefs},
                         Terms{nnzH, nullptr, hessIndexVars1, hessIndexVars2, hessCoefs},
                         Terms{nnzQ, QindexCons, QindexVars1, QindexVars2, Qcoefs});
}
