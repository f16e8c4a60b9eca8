// Shared pieces of the dense linear-algebra tests: contexts on each BLAS back
// end and seeded random data; closeness checks come from support/tolerance.h.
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
#include "support/tolerance.h"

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
        ctx->eff.blasoption = 0;
        break;
      case Backend::Vendor:
        ctx->eff.blasoption = 1;
        break;
      case Backend::Dynamic:
        ctx->eff.blasoption = 2;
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
    initBlasLapack(ctx, &ctx->eff.blasoption, ctx->blasoptionlib, &ctx->blasLoaded, &ctx->blasRoutineTable);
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

// Frobenius norm of a column-major m x n block with leading dimension ld.
inline double frobenius(const double* a, int m, int n, int ld) {
  long double s = 0.0L;
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < m; ++i) s += static_cast<long double>(a[i + j * ld]) * a[i + j * ld];
  }
  return static_cast<double>(std::sqrt(s));
}
