// The call of the user's linear solver.
#include "model/other_callbacks.h"

#include <omp.h>

#include "core/alloc.h"
#include "core/fatal.h"
#include "core/print.h"

namespace {

// Shows the caller's 1-based index arrays 0-based while it lives. The
// indices go back before the starts, whose last entry counts them.
class ZeroBasedView {
 public:
  // The starts are lowered first so that starts_[n_] becomes the plain number of index entries.
  // With n = 2, starts 1, 3, 4 turn into 0, 2, 3, and exactly three indices are then lowered.
  ZeroBasedView(int n, int* index, int64_t* starts) : n_(n), index_(index), starts_(starts) {
    for (int i = 0; i <= n_; ++i) --starts_[i];
    for (int64_t k = 0; k < starts_[n_]; ++k) --index_[k];
  }
  // Relies on starts_[n_] still holding the lowered count. Raising the starts first would make
  // that count one too large and change an element past the last index.
  ~ZeroBasedView() {
    for (int64_t k = 0; k < starts_[n_]; ++k) ++index_[k];
    for (int i = 0; i <= n_; ++i) ++starts_[i];
  }
  // A copy would raise the same arrays a second time when destroyed.
  ZeroBasedView(const ZeroBasedView&) = delete;
  ZeroBasedView& operator=(const ZeroBasedView&) = delete;

 private:
  int n_;
  int* index_;
  int64_t* starts_;
};

}  // namespace

int UMCBlinsolver(UM_context* ctx, int linsysID, int phase, int n, int nVars, int* matIndex, int64_t* matStarts,
                  double* matValues, double* rhs, int* negeigOut, double* solutionOut) {
  // Phases 0 and 4 carry no matrix, so the index arrays are neither touched nor passed on for
  // them.
  const bool withPattern = phase >= 1 && phase <= 3;
  // Lives outside the lambda so that the phase 3 buffer is released on every return and on an
  // exception.
  struct Solution {
    double* p = nullptr;
    ~Solution() { ulm_free_double(&p); }
  } solution;

  auto run = [&]() -> int {
    UMLINSOLrequest request{};
    request.phase = phase;
    request.linsysID = linsysID;
    request.threadNum = omp_get_thread_num();
    request.n = n;
    request.nVars = nVars;
    if (phase == 3) request.rhs = rhs;
    if (phase == 2 || phase == 3) request.matValues = matValues;
    if (withPattern) {
      request.matIndex = matIndex;
      request.matStarts = matStarts;
    }
    UMLINSOLresult result{};
    // Preset to a negative value so that phase 2 can tell a routine that never stored a count from
    // one that reported zero.
    result.negeig = -1;
    result.spare1 = -1;
    result.spare2 = n;
    if (phase == 3) {
      ulm_malloc_double(ctx, &solution.p, static_cast<uint64_t>(n));
      result.solution = solution.p;
    }

    if (ctx->linsolverCallback == nullptr) {
      ulm_printf(ctx, "ERROR: User routine for linsolver callback undefined.\n");
      return UM_RC_CALLBACK_ERR;
    }
    const int rc = ctx->linsolverCallback(ctx, &request, &result, ctx->linsolverUserData);
    // Declining is accepted at phase 1 alone. The same code from a later phase falls through to
    // the general error below.
    if (rc == UM_RC_LINEAR_SOLVER_ERR && phase == 1) {
      ulm_printf(ctx, "WARNING: User routine for linsolver_callback returned %d.\n", rc);
      ulm_printf(ctx, "         Using Ulmora internal linear solver for this system.\n");
      return UM_RC_LINEAR_SOLVER_ERR;
    }
    // Only negative codes are failures; a positive return counts as success.
    if (rc < 0) {
      ulm_printf(ctx, "ERROR: User routine for linsolver_callback returned %d.\n", rc);
      return UM_RC_CALLBACK_ERR;
    }
    if (phase == 2) {
      const int algorithm = ctx->eff.algorithm;
      if ((algorithm == opt::algorithm::Direct || algorithm == opt::algorithm::Sqp) && result.negeig < 0) {
        ulm_printf(ctx, "ERROR: User routine for linsolver callback requires\n");
        ulm_printf(ctx, "       non-negative 'negeig' value for factorization phase\n");
        ulm_printf(ctx, "       when using algorithm=%d.\n", algorithm);
        return UM_RC_CALLBACK_ERR;
      }
      // The other algorithms get here with a missing count too, and it is then stored as 0.
      if (negeigOut != nullptr) *negeigOut = result.negeig > 0 ? result.negeig : 0;
    }
    // Copied only after the routine succeeded, so a failed solve leaves the caller's vector as it
    // was.
    if (phase == 3 && solutionOut != nullptr)
      for (int i = 0; i < n; ++i) solutionOut[i] = solution.p[i];
    return 0;
  };

  if (!withPattern) return run();
  // Restores the caller's arrays on every way out, a fatal failure included.
  ZeroBasedView view(n, matIndex, matStarts);
  return run();
}
