// Back end of the dense BLAS/LAPACK layer.
#include <dlfcn.h>

#include "core/alloc.h"
#include "core/subsystems.h"

void endBlasLapack(int blasLoaded, void** blasRoutineTable) {
  // A run-time BLAS library keeps its handle in the first slot of the table.
  if (blasLoaded && *blasRoutineTable != nullptr) {
    void** table = static_cast<void**>(*blasRoutineTable);
    if (table[0] != nullptr) dlclose(table[0]);
  }
  ulm_free(blasRoutineTable);
}

void LSQfree(UM_context* /*ctx*/) {
  // Least-squares work lives in the context's owned arrays, released with it.
}
