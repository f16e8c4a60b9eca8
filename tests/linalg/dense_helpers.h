// Shared pieces of the dense linear-algebra tests: contexts on each BLAS back
// end, seeded random data and tolerance checks.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "core/alloc.h"
#include "core/context.h"
#include "core/timers.h"
#include "linalg/blas.h"
#include "support/capture.h"

enum class Backend { Own, Vendor, Dynamic };

inline const char* backendName(Backend be) {
  switch (be) {
    case Backend::Own:
      return "own loops";
    case Backend::Vendor:
      return "OpenBLAS";
    case Backend::Dynamic:
      return "run-time library";
  }
  return "?";
}

// A context whose BLAS back end is set up; output is captured.
struct DenseContext {
  UM_context* ctx = nullptr;
  PrintCapture cap;

  explicit DenseContext(Backend be, const char* lib = ULMORA_FAKE_BLAS_FULL) {
    ctx = ULM_new();
    cap.attach(ctx);
    switch (be) {
      case Backend::Own:
        ctx->eff_blasoption = 0;
        break;
      case Backend::Vendor:
        ctx->eff_blasoption = 1;
        break;
      case Backend::Dynamic:
        ctx->eff_blasoption = 2;
        ctx->blasoptionlib = ulm_strdup(ctx, lib);
        break;
    }
    setUp();
  }
  // A context left exactly as created (no back end set up).
  DenseContext() {
    ctx = ULM_new();
    cap.attach(ctx);
  }
  ~DenseContext() { ULM_free(&ctx); }
  DenseContext(const DenseContext&) = delete;
  DenseContext& operator=(const DenseContext&) = delete;

  void setUp() {
    initBlasLapack(ctx, &ctx->eff_blasoption, ctx->blasoptionlib, &ctx->blasLoaded,
                   &ctx->blasRoutineTable);
  }
  operator UM_context*() const { return ctx; }
};

inline std::vector<double> randomVector(std::mt19937& gen, size_t n, double lo = -1.0,
                                        double hi = 1.0) {
  std::uniform_real_distribution<double> dist(lo, hi);
  std::vector<double> v(n);
  for (double& x : v) x = dist(gen);
  return v;
}

// |a - e| <= atol + rtol*max(1, |e|), NaN only against NaN.
inline bool closeTo(double a, double e, double rtol, double atol = 0.0) {
  if (std::isnan(e)) return std::isnan(a);
  if (std::isinf(e)) return a == e;
  return std::fabs(a - e) <= atol + rtol * std::fmax(1.0, std::fabs(e));
}

inline void expectAllClose(const std::vector<double>& got, const std::vector<double>& want,
                           double rtol, double atol = 0.0) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    if (!closeTo(got[i], want[i], rtol, atol)) {
      ADD_FAILURE() << "entry " << i << ": got " << got[i] << ", want " << want[i];
      return;
    }
  }
}

// Frobenius norm of a column-major m x n block with leading dimension ld.
inline double frobenius(const double* a, int m, int n, int ld) {
  long double s = 0.0L;
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < m; ++i) s += static_cast<long double>(a[i + j * ld]) * a[i + j * ld];
  }
  return static_cast<double>(std::sqrt(s));
}
