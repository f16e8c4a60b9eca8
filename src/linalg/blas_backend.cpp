// Back end of the dense BLAS/LAPACK layer: the once-per-context set-up that
// settles the effective blasoption and loads a user-named BLAS library, and
// its release.
#include <dlfcn.h>

#include <string>

#include "core/alloc.h"
#include "core/print.h"
#include "linalg/blas.h"

static_assert(sizeof(BlasRoutineTable) == 19 * sizeof(void*),
              "the routine table is nineteen pointer-sized fields");

namespace {

// Closes the library a table holds and frees the table.
void releaseTable(void** blasRoutineTable) {
  auto* table = static_cast<BlasRoutineTable*>(*blasRoutineTable);
  if (table == nullptr) return;
  if (table->handle != nullptr) {
    dlclose(table->handle);
    table->handle = nullptr;
  }
  ulm_free(blasRoutineTable);
}

void printChange(UM_context* ctx, int to) {
  ulm_printf(ctx, "         Changing blasoption to %d.\n", to);
}

template <class Fn>
bool bindRoutine(UM_context* ctx, const BlasRoutineTable* table, const char* symbol,
                 const char* libName, Fn* slot) {
  dlerror();
  void* p = dlsym(table->handle, symbol);
  *slot = reinterpret_cast<Fn>(p);
  if (p != nullptr) return true;
  if (ctx->debug == opt::debug::Execution) ulm_printf(ctx, "--- Debug: failed to find '%s' in '%s'\n", symbol, libName);
  return false;
}

}  // namespace

int loadDynFnPtrs(UM_context* ctx, int /*type*/, const char* libName, BlasRoutineTable* table) {
  bool all = true;
  all &= bindRoutine(ctx, table, "UM_dasum", libName, &table->dasum);
  all &= bindRoutine(ctx, table, "UM_daxpy", libName, &table->daxpy);
  all &= bindRoutine(ctx, table, "UM_dcopy", libName, &table->dcopy);
  all &= bindRoutine(ctx, table, "UM_ddot", libName, &table->ddot);
  all &= bindRoutine(ctx, table, "UM_dnrm2", libName, &table->dnrm2);
  all &= bindRoutine(ctx, table, "UM_dscal", libName, &table->dscal);
  all &= bindRoutine(ctx, table, "UM_dswap", libName, &table->dswap);
  // No wrapper calls idamax: a library without it still counts as complete.
  table->idamax = reinterpret_cast<UmIdamaxFn>(dlsym(table->handle, "UM_idamax"));
  all &= bindRoutine(ctx, table, "UM_dgemv", libName, &table->dgemv);
  all &= bindRoutine(ctx, table, "UM_dtpsv", libName, &table->dtpsv);
  all &= bindRoutine(ctx, table, "UM_dtrmv", libName, &table->dtrmv);
  all &= bindRoutine(ctx, table, "UM_dger", libName, &table->dger);
  all &= bindRoutine(ctx, table, "UM_dspmv", libName, &table->dspmv);
  all &= bindRoutine(ctx, table, "UM_dsbmv", libName, &table->dsbmv);
  all &= bindRoutine(ctx, table, "UM_dgemm", libName, &table->dgemm);
  all &= bindRoutine(ctx, table, "UM_dtrmm", libName, &table->dtrmm);
  all &= bindRoutine(ctx, table, "UM_dtrsm", libName, &table->dtrsm);
  all &= bindRoutine(ctx, table, "UM_dsyrk", libName, &table->dsyrk);
  return all ? 1 : 0;
}

void initBlasLapack(UM_context* ctx, int32_t* effBlasoption, const char* blasoptionlib,
                    int32_t* blasLoaded, void** blasRoutineTable) {
  if (*blasLoaded == 1) return;
  // A repeated set-up (the flag was cleared by a new library name) starts
  // from nothing; the earlier library and table would otherwise leak.
  releaseTable(blasRoutineTable);
  *blasLoaded = 1;

  // The automatic choice means the linked vendor library.
  if (*effBlasoption == -1) *effBlasoption = 1;
  if (*effBlasoption == 4) {
    ulm_printf(ctx, "WARNING: Apple Accelerate not available on this platform (blasoption=%d).\n",
               4);
    printChange(ctx, 1);
    *effBlasoption = 1;
  }
  // 0 own loops, 1 the linked library; 3 has no back end of its own here.
  if (*effBlasoption == 0 || *effBlasoption == 1 || *effBlasoption == 3) return;

  ulm_malloc(ctx, blasRoutineTable, sizeof(BlasRoutineTable));
  auto* table = static_cast<BlasRoutineTable*>(*blasRoutineTable);

  if (blasoptionlib == nullptr || blasoptionlib[0] == '\0') {
    ulm_printf(ctx, "WARNING: Option blasoption=%d but blasoptionlib not specified.\n", opt::blasoption::Dynamic);
    printChange(ctx, 0);
    *effBlasoption = 0;
    return;
  }

  const std::string name(blasoptionlib);
  if (ctx->debug == opt::debug::Execution)
    ulm_printf(ctx, "--- Debug: dynamically loading library '%s'\n", name.c_str());
  dlerror();
  table->handle = dlopen(name.c_str(), RTLD_NOW);
  if (table->handle == nullptr) {
    const char* err = dlerror();
    if (err == nullptr) err = "unknown loader error";
    if (ctx->debug == opt::debug::Execution) ulm_printf(ctx, "--- Debug: dlerror(): %s\n", err);
    ulm_printf(ctx, "WARNING: Failed to load BLAS library '%s'.\n", name.c_str());
    ulm_printf(ctx, "         %s\n", err);
    printChange(ctx, 0);
    *effBlasoption = 0;
    return;
  }
  if (ctx->debug == opt::debug::Execution) ulm_printf(ctx, "--- Debug: loaded '%s'\n", name.c_str());

  if (loadDynFnPtrs(ctx, *effBlasoption, name.c_str(), table) == 0) {
    ulm_printf(ctx, "WARNING: Failed to load all BLAS functions in library '%s'.\n", name.c_str());
    ulm_printf(ctx, "         Missing BLAS functions will use Ulmora internal BLAS.\n");
  }
}

void startContextBlas(UM_context* ctx) {
  if (ctx->blasLoaded == 0) ctx->eff.blasoption = ctx->blasoption;
  initBlasLapack(ctx, &ctx->eff.blasoption, ctx->blasoptionlib, &ctx->blasLoaded, &ctx->blasRoutineTable);
}

void endContextBlas(UM_context* ctx) {
  endBlasLapack(ctx->blasLoaded, &ctx->blasRoutineTable);
  ctx->blasLoaded = 0;
}

void endBlasLapack(int blasLoaded, void** blasRoutineTable) {
  // The table is released even when the loaded flag was cleared after a
  // set-up: the context still owns the library and the block.
  (void)blasLoaded;
  releaseTable(blasRoutineTable);
}
