// A one-variable model for the runs of several solves (multi-algorithm mode,
// tuner): objective (x - 0.7)^2 by callback with its gradient on [0, 1],
// optionally with the linear constraint x >= 0.9 (optimum x = 0.9). The
// callback can ask the solve to stop (-504) or hold up one evaluation, so
// that a run's own time limit strikes inside a solve.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/solution_check.h"
#include "ulmora.h"

struct SubsolveModel {
  UM_context* ctx = nullptr;
  std::string out;
  UMCB* cb = nullptr;
  std::atomic<int> childCalls{0};  // objective calls from the run's child contexts
  int stopAtChildCall = -1;  // the objective routine returns -504 at this child call (1-based)
  int holdAtChildCall = -1;  // ...or sleeps holdSeconds at this child call
  double holdSeconds = 0.0;
  int onlyAlgorithm = 0;     // when set, child contexts of other algorithms fail every evaluation
  bool constrained = false;  // the row x >= 0.9 is there

  static int capture(const char* text, void* user) {
    static_cast<SubsolveModel*>(user)->out += text;
    return 0;
  }
  static int func(UM_context* caller, UMCB*, const UMCBrequest* req, UMCBresult* res, void* user) {
    auto* self = static_cast<SubsolveModel*>(user);
    if (caller != self->ctx) {
      if (self->onlyAlgorithm > 0) {
        int32_t algorithm = 0;
        ULM_get_int_param_by_name(caller, "algorithm", &algorithm);
        if (algorithm != self->onlyAlgorithm) return UM_RC_EVAL_ERR;
      }
      const int k = ++self->childCalls;
      if (k == self->stopAtChildCall) return UM_RC_USER_TERMINATION;
      if (k == self->holdAtChildCall)
        std::this_thread::sleep_for(std::chrono::duration<double>(self->holdSeconds));
    }
    const double x = req->x[0];
    *res->obj = (x - 0.7) * (x - 0.7);
    return 0;
  }
  static int grad(UM_context*, UMCB*, const UMCBrequest* req, UMCBresult* res, void*) {
    res->objGrad[0] = 2.0 * (req->x[0] - 0.7);
    return 0;
  }

  SubsolveModel(double x0, bool withConstraint) : constrained(withConstraint) {
    EXPECT_EQ(UM_new(&ctx), 0);
    EXPECT_EQ(UM_set_puts_callback(ctx, capture, this), 0);
    EXPECT_EQ(UM_add_vars(ctx, 1, nullptr), 0);
    const double lo = 0.0, up = 1.0;
    EXPECT_EQ(UM_set_var_lobnds_all(ctx, &lo), 0);
    EXPECT_EQ(UM_set_var_upbnds_all(ctx, &up), 0);
    EXPECT_EQ(UM_set_var_primal_init_values_all(ctx, &x0), 0);
    if (withConstraint) {
      int i = -1;
      EXPECT_EQ(UM_add_con(ctx, &i), 0);
      EXPECT_EQ(UM_add_con_linear_term(ctx, i, 0, 1.0), 0);
      EXPECT_EQ(UM_set_con_lobnd(ctx, i, 0.9), 0);
    }
    EXPECT_EQ(UM_add_eval_callback(ctx, 1, 0, nullptr, func, &cb), 0);
    EXPECT_EQ(UM_set_cb_user_params(ctx, cb, this), 0);
    EXPECT_EQ(UM_set_cb_grad(ctx, cb, -1, nullptr, 0, nullptr, nullptr, grad), 0);
    EXPECT_EQ(UM_set_int_param_by_name(ctx, "outlev", 2), 0);
  }
  ~SubsolveModel() { EXPECT_EQ(UM_free(&ctx), 0); }
  SubsolveModel(const SubsolveModel&) = delete;
  SubsolveModel& operator=(const SubsolveModel&) = delete;

  void setInt(const char* name, int v) { EXPECT_EQ(UM_set_int_param_by_name(ctx, name, v), 0) << name; }
  void setDouble(const char* name, double v) { EXPECT_EQ(UM_set_double_param_by_name(ctx, name, v), 0) << name; }
  bool printed(const std::string& s) const { return out.find(s) != std::string::npos; }

  // The model for the independent check, its optimum and the answer the
  // context holds.
  check::Problem problem() const {
    return check::fromTerms(1, {0.0}, {1.0}, constrained ? std::vector<double>{0.9} : std::vector<double>{},
                            constrained ? std::vector<double>{check::kInf} : std::vector<double>{}, 0.49, {-1.4},
                            {{0, 0, 0, 1.0}}, constrained ? std::vector<check::Entry>{{0, 0, 1.0}}
                                                          : std::vector<check::Entry>{},
                            {});
  }
  double optimum() const { return constrained ? 0.04 : 0.0; }
  ::testing::AssertionResult solvedToOptimum() const {
    return check::answerIsOptimal(problem(), check::readAnswer(ctx, 1, constrained ? 1 : 0), optimum(), 1e-9);
  }
};

// The rows of a run's table in the log: the lines after the dashed line
// that begins with head, up to the first line that is not a row. Each row's
// leading number (algorithm or trial) and status.
struct RunRow {
  long long id;
  int status;
};
inline std::vector<RunRow> runTableRows(const std::string& log, const std::string& head) {
  std::vector<RunRow> rows;
  const size_t at = log.find(head);
  if (at == std::string::npos) return rows;
  std::istringstream in(log.substr(log.find('\n', at) + 1));
  std::string line;
  std::getline(in, line);  // the dashed line
  while (std::getline(in, line)) {
    RunRow r{};
    double obj = 0.0;
    if (std::sscanf(line.c_str(), "%lld %d %lf", &r.id, &r.status, &obj) != 3) {
      if (line.empty()) continue;
      break;
    }
    rows.push_back(r);
  }
  return rows;
}
