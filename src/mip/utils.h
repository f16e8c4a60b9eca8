// Predicates and helpers on solver contexts used by the tasks of the
// parallel mixed-integer search.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/context.h"

namespace ulmora {

// The code of a call on a child context, unless it ran out of memory: that
// throws std::bad_alloc, so the whole search ends with -503.
int rethrow_out_of_memory(int code);

// Whether a sub-solve ended at a feasible point; throws std::logic_error for
// a code it does not know.
bool is_feasible(int code);
// Whether a sub-solve's result can be trusted as a relaxation result; throws
// std::logic_error for a code it does not know.
bool is_valid(int code);
// is_valid, and for an end with a point (0, -100 to -103) also
// NODEsolveProvesBound on context k: only then is the objective of the solve
// a bound.
bool is_proved(const UM_context* k, int code);

// Distance of v to its nearest integer (halves rounded away from zero).
double integrality_distance(double v);
// Whether variable i takes part in the integrality test: integer or binary,
// except a fixed one in an LP-classified problem.
bool is_integrality_tested(const UM_context* ctx, int i);
// Whether v is integral within mip_integer_tol (NaN never is).
bool is_integral(const UM_context* ctx, double v);

int64_t compute_number_of_integer_infeasibilities(const UM_context* ctx, const double* x);
int64_t compute_number_of_integer_infeasibilities(const UM_context* ctx);
double compute_fractionality(const UM_context* ctx, const double* x);
double compute_fractionality(const UM_context* ctx);
// Exact equality of the integer and binary entries.
bool integer_equal(UM_context* ctx, const std::vector<double>& a, const std::vector<double>& b);
// Whether the bounds of variable i admit a single value (a single integer
// for an integer or binary variable).
bool is_fixed(const UM_context* ctx, long i);

// Relax every variable to continuous in place, and put the given types back;
// not thread-safe on one context.
void set_variables_type_continuous(const UM_context* ctx);
void set_variables_type_orig(const UM_context* ctx);
// Fixes the integer and binary variables at x and starts every variable at x.
void fix_binary_and_integer_variable_bounds(UM_context* ctx, const double* x);

// Copy of n values of p (empty for a null p).
std::unique_ptr<double[]> copy(UM_context* ctx, const double* p, size_t n);
std::unique_ptr<double[]> copy(UM_context* ctx, const double* p);

// "%#.6g" when 0.1 < |v| < 1e6, else "%.5e".
void get_buffer(double v, char (*buf)[100]);

}  // namespace ulmora

std::unique_ptr<double[]> copy(UM_context* ctx, const std::vector<double>& v);
