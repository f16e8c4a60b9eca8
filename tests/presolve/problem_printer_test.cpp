// The problem printer: whole-problem text of a small loaded model, the line
// formats of its edge cases, the range search and index maps, the file
// writer and the singleton-constraint trace of presolve.
#include "presolve/problem_printer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "core/alloc.h"
#include "presolve/presolve_fixture.h"
#include "support/capture.h"
#include "support/model_fixture.h"
#include "ulmora.h"

namespace {

int noEval(UM_context*, UMCB*, const UMCBrequest*, UMCBresult*, void*) { return 0; }

// min x0 + 2 x1 - x3 over
//   x0 in [0, 10], x1 >= -1, x2 <= 5, x3 free, x4 = 2;
//   c0: x0 + 2 x1 <= 4                (linear, upper)
//   c1: x0^2 + 3 x1 x2 - x3 >= 1      (quadratic, lower)
//   c2: 0 <= g(x2, x3) <= 3           (general, range)
//   c3: x0 - x4 = 1                   (linear, equality)
//   and the pair x1 complementary to x2.
void buildSmallModel(UM_context* ctx) {
  const double inf = 1e30;
  const double xLo[] = {0, -1, -inf, -inf, 2};
  const double xUp[] = {10, inf, 5, inf, 2};
  ASSERT_EQ(UM_add_vars(ctx, 5, nullptr), 0);
  ASSERT_EQ(UM_set_var_lobnds_all(ctx, xLo), 0);
  ASSERT_EQ(UM_set_var_upbnds_all(ctx, xUp), 0);
  const double cLo[] = {-inf, 1, 0, 1};
  const double cUp[] = {4, inf, 3, 1};
  ASSERT_EQ(UM_add_cons(ctx, 4, nullptr), 0);
  ASSERT_EQ(UM_set_con_lobnds_all(ctx, cLo), 0);
  ASSERT_EQ(UM_set_con_upbnds_all(ctx, cUp), 0);
  const int objVars[] = {0, 1, 3};
  const double objCoefs[] = {1, 2, -1};
  ASSERT_EQ(UM_add_obj_linear_struct(ctx, 3, objVars, objCoefs), 0);
  const int lc[] = {0, 0, 1, 3, 3};
  const int lv[] = {0, 1, 3, 0, 4};
  const double la[] = {1, 2, -1, 1, -1};
  ASSERT_EQ(UM_add_con_linear_struct(ctx, 5, lc, lv, la), 0);
  const int qc[] = {1, 1};
  const int q1[] = {0, 1};
  const int q2[] = {0, 2};
  const double qa[] = {1, 3};
  ASSERT_EQ(UM_add_con_quadratic_struct(ctx, 2, qc, q1, q2, qa), 0);
  UMCB* cb = nullptr;
  const int gc[] = {2};
  ASSERT_EQ(UM_add_eval_callback(ctx, 0, 1, gc, &noEval, &cb), 0);
  const int jc[] = {2, 2};
  const int jv[] = {2, 3};
  ASSERT_EQ(UM_set_cb_grad(ctx, cb, 0, nullptr, 2, jc, jv, &noEval), 0);
  const int ccTypes[] = {0};
  const int cc1[] = {1};
  const int cc2[] = {2};
  ASSERT_EQ(UM_set_compcons(ctx, 1, ccTypes, cc1, cc2), 0);
  ASSERT_EQ(UM_update(ctx), 0);
}

TEST(ProblemPrinter, WholeUserProblem) {
  ModelFixture m;
  buildSmallModel(m.ctx);
  m.out.text.clear();
  printAppProblem(m.ctx, 1, 0, 0, 0, 1);
  EXPECT_EQ(m.out.text,
            "min\nobj: + x0 + 2 x1 - x3\n"
            "\nSubject To\n"
            "c0#lin: + x0 + 2 x1 <= 4\n"
            "c1#quad: [ + x0^2 +3 x1 * x2 ] - x3 >= 1\n"
            "c2#general: 0 <= c(x2, x3) <= 3\n"
            "c3#lin: + x0 - x4 = 1\n"
            "cc0#compcon: x1 \u27c2 x2\n"
            "\nBounds\n"
            "0 <= x0 <= 10\n"
            "-1 <= x1    \t\n"
            "\t     x2 <= 5\n"
            "\t     x3 free\t\n"
            "2 <= x4 <= 2\n"
            "\nEnd\n");
}

TEST(ProblemPrinter, LineFormatsOfEdgeCases) {
  PrintCapture cap;
  UM_context* ctx = ULM_new();
  cap.attach(ctx);
  const double inf = ctx->bndrange;
  char name[] = "y";
  char* names[] = {name};
  printVariable(ctx, 0, -inf, inf, names, nullptr, nullptr);
  EXPECT_EQ(cap.text, "\t     y free\t\n");

  // Kind 2 with a finite lower bound equal to the upper one is an equality.
  cap.text.clear();
  const int32_t vars[] = {0, 1};
  const double coefs[] = {2, -1};
  const double point[] = {1, 1};
  printConstraint(ctx, -1, 7, 1, 2, 0, 2, 3, 3, 0, vars, coefs, nullptr, nullptr, nullptr, nullptr, nullptr, point,
                  nullptr, 0);
  EXPECT_EQ(cap.text, "c7: + 2 x0 - x1 = 3\t(feas=2)\n");

  // A general constraint whose last variable was removed closes its list.
  cap.text.clear();
  const int32_t removed[] = {0, 1};
  printConstraint(ctx, -1, 1, 0, 1, 0, 2, 0, inf, 0, vars, coefs, removed, nullptr, nullptr, nullptr, nullptr,
                  nullptr, nullptr, 1);
  EXPECT_EQ(cap.text, "c1#general: c(x0) >= 0\n");
  ULM_free(&ctx);
}

TEST(ProblemPrinter, RangeSearchAndIndexMaps) {
  const int32_t a[] = {1, 2, 2, 5};
  int64_t first = -1, end = -1;
  EXPECT_EQ(findSortedArrayStartEnd(a, 4, 2, &first, &end), 0);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(end, 3);
  EXPECT_EQ(findSortedArrayStartEnd(a, 4, 3, &first, &end), 2);
  EXPECT_EQ(findSortedArrayStartEnd(a, 4, 6, &first, &end), 2);
  EXPECT_EQ(findSortedArrayStartEnd(a, 0, 2, &first, &end), 1);
  EXPECT_EQ(findSortedArrayStartEnd(a, 4, 5, &first, &end), 0);
  EXPECT_EQ(first, 3);
  EXPECT_EQ(end, 4);

  // More constraints than variables: constraint 3 (above app_n = 2) maps
  // from presolved constraint 1.
  UM_context* ctx = ULM_new();
  ctx->n = 2;
  ctx->m = 4;
  handCopy(ctx, &ctx->cAppToPre, std::vector<int32_t>{0, -1, -1, 1});
  handCopy(ctx, &ctx->xAppToPre, std::vector<int32_t>{-1, 0});
  EXPECT_EQ(getConAppIndexFromPreIndex(ctx, 1), 3);
  EXPECT_EQ(getConAppIndexFromPreIndex(ctx, 2), 4);
  EXPECT_EQ(getConAppIndexFromPreIndex(ctx, 5), 5);
  EXPECT_EQ(getVarAppIndexFromPreIndex(ctx, 0), 1);
  EXPECT_EQ(getVarAppIndexFromPreIndex(ctx, 1), 2);
  EXPECT_STREQ(getConTypeString(4), "equality");
  EXPECT_STREQ(getConTypeString(9), "unknown");
  ULM_free(&ctx);
}

TEST(ProblemPrinter, WriteGoesToTheFileAtAnyOutputLevel) {
  ModelFixture m;
  buildSmallModel(m.ctx);
  UM_context* ctx = m.ctx;
  m.out.text.clear();
  const std::string path = testing::TempDir() + "ulmora_printer_test.lp";
  testing::internal::CaptureStdout();
  ASSERT_EQ(UM_set_int_param_by_name(ctx, "outlev", 0), 0);
  const int rc = writeAppProblem(ctx, path.c_str(), 1, 0, 0, 0, 0);
  const std::string stdoutText = testing::internal::GetCapturedStdout();
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(stdoutText, "");
  EXPECT_EQ(m.out.text, "");
  std::ifstream in(path);
  std::stringstream file;
  file << in.rdbuf();
  EXPECT_NE(file.str().find("Subject To"), std::string::npos);
  EXPECT_NE(file.str().find("Bounds"), std::string::npos);
  EXPECT_NE(file.str().find("End"), std::string::npos);
  std::remove(path.c_str());

  EXPECT_EQ(writeAppProblem(ctx, "/nonexistent/dir/problem.lp", 1, 0, 0, 0, 0), -1);
}

}  // namespace

namespace {

// Presolve's trace of a singleton constraint shows the constraint's own line;
// the presolved problem is then written to a file.
TEST(ProblemPrinter, SingletonTraceAndThePresolvedProblemFile) {
  ModelFixture m(2, 2);
  const double xLo[] = {0, 0};
  const double xUp[] = {10, 10};
  ASSERT_EQ(UM_set_var_lobnds_all(m.ctx, xLo), 0);
  ASSERT_EQ(UM_set_var_upbnds_all(m.ctx, xUp), 0);
  const double cLo[] = {4, 3};
  const double cUp[] = {1e20, 1e20};
  ASSERT_EQ(UM_set_con_lobnds_all(m.ctx, cLo), 0);
  ASSERT_EQ(UM_set_con_upbnds_all(m.ctx, cUp), 0);
  const int lc[] = {0, 1, 1};
  const int lv[] = {0, 0, 1};
  const double la[] = {2, 1, 1};
  ASSERT_EQ(UM_add_con_linear_struct(m.ctx, 3, lc, lv, la), 0);
  const int ov[] = {0, 1};
  const double oc[] = {1, 1};
  ASSERT_EQ(UM_add_obj_linear_struct(m.ctx, 2, ov, oc), 0);
  m.ctx->presolve_debug = 2;  // not settable by name
  ASSERT_EQ(UM_solve(m.ctx), 0);
  EXPECT_NE(m.out.text.find("    ->Constraint is singleton: c0#lin: + 2 x0 >= 4\n"), std::string::npos)
      << m.out.text;

  // The presolved problem lost the singleton row to x0's bound. Written at
  // outlev 0, it goes to the file and nowhere else.
  m.out.text.clear();
  m.ctx->outlev = 0;
  const std::string path = testing::TempDir() + "ulmora_printer_pre_test.lp";
  testing::internal::CaptureStdout();
  EXPECT_EQ(writePreProblem(m.ctx, path.c_str(), 1, 0, 0, 0, 1), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(m.out.text, "");
  std::ifstream in(path);
  std::stringstream file;
  file << in.rdbuf();
  EXPECT_EQ(file.str(),
            "min\nobj: + x0 + x1\n"
            "\nSubject To\n"
            "c1#lin: + x0 + x1 >= 3\n"
            "\nBounds\n"
            "2 <= x0 <= 10\n"
            "0 <= x1 <= 10\n"
            "\nEnd\n");
  std::remove(path.c_str());
}

}  // namespace
