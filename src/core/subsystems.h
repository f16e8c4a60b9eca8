// Entry points of later subsystems that the context lifecycle calls.
#pragma once

#include "core/context.h"

// Solve driver: reset the effective option copies; free the solve work memory.
void reset_nonuser_params_to_defaults(UM_context* ctx);
void ulm_free_tempwork_locked(UM_context* ctx);
// Reports: close the CSV summary file.
void closeCSVfile(UM_context* ctx);
// Linear algebra: shut the BLAS back end down; release least-squares work.
void endBlasLapack(int blasLoaded, void** blasRoutineTable);
void LSQfree(UM_context* ctx);
// Presolve: destroy the presolve record.
void PresolveDestruct(UM_context* ctx, void** presolveRec);
// Model API: release the model store and the owned name strings.
void um_free_model(UM_context* ctx);
