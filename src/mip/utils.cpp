/*
 * Sorts the return codes of sub-solves into feasible, valid and proved, measures how far a point
 * is from integral, and changes variable types and bounds of a context in place. The feasible and
 * valid tests split the same set of codes, and a code outside it throws. The integrality helpers
 * read the current xTypes, so once the types are relaxed to continuous they find nothing to count.
 */
#include "mip/utils.h"

#include <cmath>
#include <cstdio>
#include <new>
#include <stdexcept>
#include <string>

#include "linalg/blas.h"
#include "minlp/minlp_node_solve.h"
#include "ulmora.h"

namespace ulmora {

namespace {

[[noreturn]] void unhandled(int code) {
  char text[64];
  std::snprintf(text, sizeof(text), "%d", code);
  throw std::logic_error(std::string("Unhandled return code after relaxation: '") + text + "'.");
}

// Codes run downwards, so first is the larger end: in(-101, -100, -103) holds.
bool in(int code, int first, int last) { return code <= first && code >= last; }

// Codes of the two tables: -500 .. -518 and -520 .. -532 (-519 is not one).
bool is_error_code(int code) { return in(code, -500, -518) || in(code, -520, -532) || code == -600; }

bool is_integer_type(int32_t type) { return type == 1 || type == 2; }

}  // namespace

// Differs from is_valid both ways: -400 to -402 are feasible but not valid, while -200 to -205,
// -300 and -301 are valid but not feasible.
bool is_feasible(int code) {
  if (code == 0 || in(code, -100, -103) || in(code, -400, -402)) return true;
  if (in(code, -200, -205) || code == -300 || code == -301 || in(code, -410, -412) || is_error_code(code)) {
    return false;
  }
  unhandled(code);
}

int rethrow_out_of_memory(int code) {
  if (code == UM_RC_OUT_OF_MEMORY) throw std::bad_alloc();
  return code;
}

bool is_valid(int code) {
  if (code == 0 || in(code, -100, -103) || in(code, -200, -205) || code == -300 || code == -301) return true;
  if (in(code, -400, -402) || in(code, -410, -412) || is_error_code(code)) return false;
  unhandled(code);
}

// A valid code without a point, such as -200, is proved as it stands; an end with a point depends
// on k->x.
bool is_proved(const UM_context* k, int code) {
  if (!is_valid(code)) return false;
  return !(code == 0 || in(code, -100, -103)) || NODEsolveProvesBound(k, code, k->n, k->x);
}

double integrality_distance(double v) { return std::fabs(v - std::round(v)); }

bool is_integrality_tested(const UM_context* ctx, int i) {
  if (!is_integer_type(ctx->xTypes[i])) return false;
  return !(ctx->pclass.isLP != 0 && ctx->xLoBnds[i] == ctx->xUpBnds[i]);
}

bool is_integral(const UM_context* ctx, double v) { return ctx->mip_integer_tol >= integrality_distance(v); }

int64_t compute_number_of_integer_infeasibilities(const UM_context* ctx, const double* x) {
  int64_t count = 0;
  for (int i = 0; i < ctx->n; ++i) {
    if (is_integrality_tested(ctx, i) && !is_integral(ctx, x[i])) ++count;
  }
  return count;
}

int64_t compute_number_of_integer_infeasibilities(const UM_context* ctx) {
  return compute_number_of_integer_infeasibilities(ctx, ctx->x);
}

double compute_fractionality(const UM_context* ctx, const double* x) {
  double sum = 0.0;
  for (int i = 0; i < ctx->n; ++i) {
    if (is_integrality_tested(ctx, i) && !is_integral(ctx, x[i])) sum += integrality_distance(x[i]);
  }
  return sum;
}

double compute_fractionality(const UM_context* ctx) { return compute_fractionality(ctx, ctx->x); }

bool integer_equal(UM_context* ctx, const std::vector<double>& a, const std::vector<double>& b) {
  for (int i = 0; i < ctx->n; ++i) {
    if (is_integer_type(ctx->xTypes[i]) && !(a[i] == b[i])) return false;
  }
  return true;
}

// Integer bounds are widened by the tolerance, then rounded inwards: 2.2 and 3.7 both become 3, so
// fixed; 2.2 and 2.8 become 3 and 2, so not fixed.
bool is_fixed(const UM_context* ctx, long i) {
  const double lo = ctx->xLoBnds[i];
  const double up = ctx->xUpBnds[i];
  if (is_integer_type(ctx->xTypes[i])) {
    return std::ceil(lo - ctx->mip_integer_tol) == std::floor(up + ctx->mip_integer_tol);
  }
  return lo == up;
}

void set_variables_type_continuous(const UM_context* ctx) {
  for (int i = 0; i < ctx->n; ++i) ctx->xTypes[i] = 0;
}

void set_variables_type_orig(const UM_context* ctx) {
  for (int i = 0; i < ctx->n; ++i) ctx->xTypes[i] = ctx->xTypesOrig[i];
}

// Goes by the current types: after set_variables_type_continuous it would fix nothing. x is used
// as given, without rounding.
void fix_binary_and_integer_variable_bounds(UM_context* ctx, const double* x) {
  const int n = ctx->n;
  for (int i = 0; i < n; ++i) {
    if (is_integer_type(ctx->xTypes[i])) {
      UM_set_var_lobnd(ctx, i, x[i]);
      UM_set_var_upbnd(ctx, i, x[i]);
    }
  }
  for (int i = 0; i < n; ++i) UM_set_var_primal_init_value(ctx, i, x[i]);
}

std::unique_ptr<double[]> copy(UM_context* ctx, const double* p, size_t n) {
  if (p == nullptr) return nullptr;
  auto out = std::make_unique<double[]>(n);
  cdcopy_nnzint(ctx, static_cast<nnzint>(n), p, 1, out.get(), 1);
  return out;
}

std::unique_ptr<double[]> copy(UM_context* ctx, const double* p) {
  return copy(ctx, p, static_cast<size_t>(ctx->n > 0 ? ctx->n : 0));
}

void get_buffer(double v, char (*buf)[100]) {
  const double a = std::fabs(v);
  // Zero, 0.1 itself and NaN fail this test and take the exponent form; # keeps trailing zeros, so
  // 2.5 prints as 2.50000.
  if (a > 0.1 && a < 1e6) {
    std::snprintf(*buf, sizeof(*buf), "%#.6g", v);
  } else {
    std::snprintf(*buf, sizeof(*buf), "%.5e", v);
  }
}

}  // namespace ulmora

std::unique_ptr<double[]> copy(UM_context* ctx, const std::vector<double>& v) {
  return ulmora::copy(ctx, v.data(), v.size());
}
