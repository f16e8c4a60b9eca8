// What the model API reads from the presolve record: its reduction counters
// (JSON summary) and the error it recorded (UM_get_presolve_error).
#pragma once

#include <cstdint>

#include "core/context.h"

// Number of reduction counters, in the order of the JSON summary: passes,
// fixed variables, singleton constraints, forcing constraints, singleton
// doubletons, singleton variables, bound strengthenings, coefficient
// strengthenings, redundant constraints, implied complementarities, simple
// substitutions.
constexpr int UM_PRESOLVE_NUM_COUNTERS = 11;

// Fills the counters of rec; 0, or a negative code for a missing record.
int presolveReductionCounts(const void* rec, int64_t counts[UM_PRESOLVE_NUM_COUNTERS]);

// The error presolve recorded: component (0 none, 1 variable, 3 constraint),
// index (-1 none), code and violation; 0, or a negative code when the record
// cannot be read.
int presolveRecordedError(const void* rec, int* component, int* index, int* error, double* viol);
