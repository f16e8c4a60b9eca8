// Contexts solving at the same time in several threads give exactly the
// results of a serial run: nothing of one solve leaks into another through
// a library that keeps process-wide state.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "models/model_table.h"
#include "models/test_model.h"
#include "support/capture.h"
#include "support/solution_check.h"
#include "support/tolerance.h"
#include "ulmora.h"

namespace {

// A banded convex QP of 120 variables, large enough for a nested-dissection
// ordering to make choices: min sum (x_i - 1)^2 + sum (x_i - x_{i+1})^2
// subject to x_i + x_{i+1} <= 3. Its optimum is x = 1, f = 0.
models::Model chainQp() {
  constexpr int n = 120;
  models::Model md("ChainQP", "x = 1 minimises both sums", 0.0, n);
  for (int i = 0; i < n; ++i) {
    md.objQuad.push_back({0, i, i, i + 1 < n && i > 0 ? 3.0 : 2.0});
    md.objLin.push_back({0, i, -2.0});
    if (i + 1 < n) md.objQuad.push_back({0, i, i + 1, -2.0});
  }
  md.objConst = n;
  for (int i = 0; i + 1 < n; ++i) {
    const int r = md.addCon(-models::kInf, 3.0);
    md.conLin.push_back({r, i, 1.0});
    md.conLin.push_back({r, i + 1, 1.0});
  }
  md.x0.assign(n, 0.0);
  md.xstar.assign(n, 1.0);
  return md;
}

struct Result {
  int rc = -1;
  check::Answer ans;
};

// Builds and solves md in a context of its own with nested-dissection
// orderings; prints nothing.
Result solve(const models::Model& md) {
  Result r;
  UM_context* ctx = nullptr;
  if (UM_new(&ctx) != 0) return r;
  PrintCapture out;
  UM_set_puts_callback(ctx, &PrintCapture::callback, &out);
  models::CallbackData data;
  UM_set_char_param_by_name(ctx, "linsolver_ordering", "metis");
  if (models::buildModel(ctx, md, false, &data) == 0) {
    r.rc = UM_solve(ctx);
    r.ans = check::readAnswer(ctx, md.n, md.m());
  }
  UM_free(&ctx);
  return r;
}

bool sameBits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}
bool sameBits(const Result& a, const Result& b) {
  return a.rc == b.rc && std::memcmp(&a.ans.obj, &b.ans.obj, sizeof(double)) == 0 && sameBits(a.ans.x, b.ans.x) &&
         sameBits(a.ans.lambda, b.ans.lambda) && sameBits(a.ans.c, b.ans.c);
}

TEST(ConcurrentSolves, EightThreadsGiveTheSerialResultsBitForBit) {
  const std::vector<models::Model> problems = {models::findModel("HS71"), models::findModel("HS76"), chainQp()};
  std::vector<Result> serial;
  for (const models::Model& md : problems) {
    SCOPED_TRACE(md.name);
    serial.push_back(solve(md));
    const Result& r = serial.back();
    ASSERT_EQ(r.rc, 0);
    EXPECT_TRUE(check::answerIsOptimal(check::fromModel(md), r.ans, md.fstar, 1e-7));
    for (int j = 0; j < md.n; ++j) EXPECT_PRED_FORMAT4(isNear, r.ans.x[j], md.xstar[j], 1e-5, 1e-5) << "x" << j;
  }

  constexpr int kThreads = 8;
  constexpr int kRounds = 4;
  std::atomic<int> mismatches{0};
  std::vector<std::string> first(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round)
        for (size_t p = 0; p < problems.size(); ++p) {
          // Each thread starts on another problem, so different models
          // are solved side by side.
          const size_t which = (p + static_cast<size_t>(t)) % problems.size();
          if (!sameBits(solve(problems[which]), serial[which])) {
            mismatches.fetch_add(1);
            if (first[t].empty()) first[t] = problems[which].name + " in round " + std::to_string(round);
          }
        }
    });
  for (std::thread& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_TRUE(first[t].empty()) << "thread " << t << ": " << first[t];
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
