/*
 * Obtains, resizes and releases heap blocks through the C allocation calls and turns a failed
 * request into an exception. Sized requests first pass an overflow check, then join the plain ones
 * in a common helper that takes a fresh block or resizes the old one, depending on whether the
 * caller's pointer is null. Overflow, a refused request and an injected test failure all end in
 * the same routine, which records the result in the context before throwing. The remaining code
 * prints advice, choosing its lines from the context's settings, problem class and solve results.
 */
#include "core/alloc.h"

#include <cstdlib>
#include <cstring>

#include "core/fatal.h"
#include "core/print.h"
#include "core/timers.h"

namespace {

// True when the test countdown says this allocation is to fail.
bool injectedFailure(UM_context* ctx) {
  // With a countdown of 3 the calls go 3 to 2, 2 to 1, 1 to 0, and the third request fails. At 0
  // this test ends the counting, so later requests go through.
  if (ctx == nullptr || ctx->testAllocFailCountdown <= 0) return false;
  return --ctx->testAllocFailCountdown == 0;
}

// The codes are stored before the throw because nothing after it runs. A null context still
// throws, only without codes or advice.
[[noreturn]] void allocFailed(UM_context* ctx) {
  if (ctx != nullptr) {
    ctx->returnCode = UM_RC_OUT_OF_MEMORY;
    ctx->requestCode = ULM_REQ_FINISHED;
    if (ctx->outlev > opt::outlev::None) ulm_print_memory_advice(ctx);
  }
  throw UlmFatal{UM_RC_OUT_OF_MEMORY};
}

// A null *p selects a fresh block and anything else a resize, so callers must initialise the
// pointer: an indeterminate value would reach realloc. The clear flag matters for fresh blocks
// only.
void allocBlock(UM_context* ctx, void** p, uint64_t bytes, bool clear) {
  if (*p == nullptr) {
    if (bytes == 0) return;  // a 0-byte request never fails
    // The injection is tested first, so a simulated failure takes no memory. Requests for 0 bytes
    // have already returned and do not use up the countdown.
    void* block = injectedFailure(ctx) ? nullptr : clear ? std::calloc(bytes, 1) : std::malloc(bytes);
    if (block == nullptr) allocFailed(ctx);
    *p = block;
    return;
  }
  if (bytes == 0) return;  // keep the existing block
  void* block = injectedFailure(ctx) ? nullptr : std::realloc(*p, bytes);
  if (block == nullptr) {
    // A failed realloc leaves the old block allocated, so it is freed by hand; nulling *p before
    // the throw keeps later cleanup from freeing it again.
    std::free(*p);
    *p = nullptr;
    allocFailed(ctx);
  }
  *p = block;
}

// Needs p because the old block must go when the product overflows: a count of 2^61 with width 8
// gives 2^64, which would wrap to 0.
uint64_t checkedBytes(UM_context* ctx, void** p, uint64_t count, uint64_t width) {
  uint64_t bytes = 0;
  if (__builtin_mul_overflow(count, width, &bytes)) {
    // The request cannot be represented: fail rather than under-allocate.
    std::free(*p);
    *p = nullptr;
    allocFailed(ctx);
  }
  return bytes;
}

}  // namespace

void ulm_malloc(UM_context* ctx, void** p, uint64_t bytes) { allocBlock(ctx, p, bytes, true); }

void ulm_malloc_sized(UM_context* ctx, void** p, uint64_t count, uint64_t width) {
  allocBlock(ctx, p, checkedBytes(ctx, p, count, width), true);
}

void ulm_malloc_uncleared(UM_context* ctx, void** p, uint64_t count, uint64_t width) {
  allocBlock(ctx, p, checkedBytes(ctx, p, count, width), false);
}

// Nulling the pointer lets the same slot be released twice or passed to ulm_malloc again, which
// then takes a fresh block. The slot address itself must not be null.
void ulm_free(void** p) {
  if (*p != nullptr) {
    std::free(*p);
    *p = nullptr;
  }
}

char* ulm_strdup(UM_context* ctx, const char* s) {
  if (s == nullptr) return nullptr;
  size_t len = std::strlen(s);
  char* copy = nullptr;
  // The terminator makes the request at least 1 byte, so even an empty string gets its own block
  // and copy is not null when memcpy runs.
  ulm_malloc_char(ctx, &copy, len + 1);
  std::memcpy(copy, s, len + 1);
  return copy;
}

void throwAllocError(UM_context* ctx) { allocFailed(ctx); }

// A negative k is stored as 0 and switches the injection off as well.
void ulm_test_fail_allocation(UM_context* ctx, int64_t k) { ctx->testAllocFailCountdown = k > 0 ? k : 0; }

void ulm_print_memory_advice(UM_context* ctx) {
  ulm_printf(ctx, "ERROR: Not enough memory.\n");
  const bool interior = ctx->eff.algorithm == opt::algorithm::Direct || ctx->eff.algorithm == opt::algorithm::Cg;
  if (interior && ctx->run.barLowMemLinsys == 0)
    ulm_printf(ctx, "HINT: Setting bar_linsys_storage=%d may use much less memory.\n", opt::bar_linsys_storage::Lowmem);
  // The range test relies on the numeric order of the hessopt constants: a value placed between
  // Exact and Sr1 gets this hint too.
  if (ctx->pclass.isLP == 0 && ctx->eff.hessopt >= opt::hessopt::Exact && ctx->eff.hessopt <= opt::hessopt::Sr1) {
    if (ctx->eff.algorithm == opt::algorithm::Cg || ctx->eff.algorithm == opt::algorithm::Active ||
        ctx->algorithm == opt::algorithm::Cg || ctx->algorithm == opt::algorithm::Active)
      ulm_printf(ctx, "HINT: Setting hessopt=%d or hessopt=%d may use much less memory.\n", 4, 6);
    else
      ulm_printf(ctx, "HINT: Setting hessopt=%d may use much less memory.\n", opt::hessopt::Lbfgs);
  }
  const UMKitFacts effective = ulm_kit_facts(ctx, ctx->eff.linsolver);
  const UMKitFacts chosen = ulm_kit_facts(ctx, ctx->linsolver);
  // Either solver setting can trigger the hint; the one in eff is named when both do.
  if (effective.denseQr || chosen.denseQr)
    ulm_printf(ctx, "HINT: Setting something other than linsolver=%d may use much less memory.\n",
               effective.denseQr ? ctx->eff.linsolver : ctx->linsolver);
  if (ctx->cg_precond == opt::cg_precond::Chol)
    ulm_printf(ctx, "HINT: Setting cg_precond=%d may use much less memory.\n", opt::cg_precond::None);
  if (ctx->eff.algorithm == opt::algorithm::Direct && ctx->pclass.isLP == 0)
    ulm_printf(ctx, "HINT: Using algorithm=%d may use much less memory.\n", opt::algorithm::Cg);
}

void printHints(UM_context* ctx) {
  if (ctx->run.findiffErrorStop) {
    ulm_printf(ctx, "\nHINT: Stopped because error in finite-difference gradient approximation exceeds\n");
    ulm_printf(ctx, "      optimality tolerance.  Use findiff_terminate option to control\n");
    ulm_printf(ctx, "      termination when using finite-differencing.\n");
  }
  if (ctx->run.numCones > 0 && ctx->bar_conic_enable == opt::bar_conic_enable::None) {
    ulm_printf(ctx, "\nHINT: Cone constraints were identified, but option bar_conic_enable=0.\n");
    ulm_printf(ctx, "      Setting bar_conic_enable=1 may improve performance.\n");
  }
  if (ctx->pclass.objFnType == -1 && ctx->pclass.pre_numIneqCons == 0 && ctx->pclass.pre_numEqCons > 0 &&
      ctx->pclass.isMPEC == 0 && ctx->run.numCones <= 0) {
    ulm_printf(ctx, "\nHINT: The problem seems to be a least-squares model (i.e. the objective\n");
    ulm_printf(ctx, "      function is constant and there are no general inequality constraints).\n");
    ulm_printf(ctx, "      Using the Ulmora least-squares interface may improve performance.\n");
  }
  // The sum is formed in 64 bits so that two large counts cannot overflow int; n = 60000 with m =
  // 40000 just reaches the limit.
  if (!ulm_kit_facts(ctx, ctx->eff.linsolver).parallel && static_cast<int64_t>(ctx->n) + ctx->m >= 100000) {
    ulm_printf(ctx, "\nHINT: For large problems, one of the parallel linear solvers available in \n");
    ulm_printf(ctx, "      Ulmora (e.g., linsolver=6, 7, or 8) may improve performance.\n");
  }
  if (ctx->pclass.isQP || ctx->pclass.isQCQP) {
    if (ctx->convex == opt::convex::Auto && ctx->timers != nullptr) {
      float checkSecs = ctx->timers->wallTotal[ULM_WT_CONVEXITY];
      float total = getElapsedTime(ctx->timers, ULM_WT_SOLVE);
      // A check of 0.05 s in a 2 s solve gives 2.5 and prints. A zero total gives 0 rather than a
      // division by zero, so nothing is printed.
      float share = total > 0.0f ? checkSecs / total * 100.0f : 0.0f;
      if (share >= 1.0f) {
        ulm_printf(ctx, "\nHINT: Ulmora spent %5.1f%% of solution time (%f secs) checking model\n", share, checkSecs);
        ulm_printf(ctx, "      convexity. To skip the automatic convexity checker for QPs and QCQPs,\n");
        ulm_printf(ctx, "      explicity set the user option convex=0 or convex=1.\n");
      }
    }
    // The nonzero return code is required, so a solve that ended with 0 does not get this advice.
    if (ctx->pclass.convexity != 1 && ctx->eff.ncvx_qcqp_init == opt::ncvx_qcqp_init::None && ctx->returnCode != 0) {
      ulm_printf(ctx, "\nHINT: The problem appears to be a non-convex QP or QCQP.  It is advised to\n");
      ulm_printf(ctx, "      experiment with different initialization strategies via the user option\n");
      ulm_printf(ctx, "      ncvx_qcqp_init to try to improve performance or the solution quality.\n");
    }
  }
  if (ctx->mip_method == opt::mip_method::Bb && ctx->mip_multistart <= opt::mip_multistart::Off &&
      ctx->pclass.convexity != 1 && ctx->isMip) {
    ulm_printf(ctx, "\nHINT: The problem may be a non-convex mixed-integer problem.  Set\n");
    ulm_printf(ctx, "      mip_multistart=1 to enable a mixed-integer multistart heuristic,\n");
    ulm_printf(ctx, "      which may improve the chances of finding the global solution.\n");
  }
  // Unlike the test above, this one also needs ms_enable to be off and ignores convexity.
  if (ctx->mip_method == opt::mip_method::Misqp && ctx->mip_multistart <= opt::mip_multistart::Off &&
      ctx->ms_enable <= opt::ms_enable::No && ctx->isMip) {
    ulm_printf(ctx, "\nHINT: The MISQP algorithm is just a heuristic for mixed-integer problems.\n");
    ulm_printf(ctx, "      Use mip_multistart=1 to enable a mixed-integer multistart heuristic,\n");
    ulm_printf(ctx, "      which may improve the chances of finding the global solution.\n");
  }
}
