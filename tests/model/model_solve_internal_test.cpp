// What the solve entry leaves inside the context: allocation failures
// anywhere in a load, arrays that follow added items, the Hessian getters in
// quasi-Newton modes and the JSON summary.
#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "api/json_summary.h"
#include "model/model_store.h"
#include "model/quadratic_structure.h"
#include "core/alloc.h"
#include "core/context.h"
#include "model/older_loader.h"
#include "core/timers.h"
#include "options/temp_files.h"
#include "support/capture.h"
#include "support/model_fixture.h"
#include "ulmora.h"

namespace {

// Reports success without writing a result, so tests that use it can rest on structure and return
// codes but not on a meaningful optimum.
int noRoutine(UM_context*, UMCB*, const UMCBrequest*, UMCBresult*, void*) { return 0; }

using Model = ModelFixture;

// Linear, quadratic and a callback block whose patterns the solve sets.
void build(UM_context* ctx) {
  // The ASSERT macros return from the function they stand in, so this helper has to be void, and a
  // failed step ends build() but not the test that called it.
  ASSERT_EQ(UM_add_vars(ctx, 3, nullptr), 0);
  ASSERT_EQ(UM_add_cons(ctx, 2, nullptr), 0);
  // Row 0 needs two sources to reach all three variables: this linear term brings x2, and the
  // product x0*x1 below brings x0 and x1.
  ASSERT_EQ(UM_add_con_linear_term(ctx, 0, 2, 1.0), 0);
  ASSERT_EQ(UM_add_con_quadratic_term(ctx, 0, 0, 1, 1.0), 0);
  ASSERT_EQ(UM_add_obj_quadratic_term(ctx, 1, 1, 1.0), 0);
  UMCB* cb = nullptr;
  const int cons[] = {1};
  // No Jacobian pattern is given for the callback, so the load has to choose one. Constraint 1
  // ends up depending on all three variables, which the expected pairs further down spell out.
  ASSERT_EQ(UM_add_eval_callback(ctx, 1, 1, cons, noRoutine, &cb), 0);
}

// Flattens the loaded Jacobian to constraint, variable, constraint, variable and so on, in stored
// order. Comparing two results therefore checks the order of the entries as well as their content.
std::vector<int> jacobianPattern(UM_context* ctx) {
  std::vector<int> p;
  for (nnzint k = 0; k < ctx->app_nnzJ; ++k) {
    p.push_back(ctx->jacIndexCons[k]);
    p.push_back(ctx->jacIndexVars[k]);
  }
  return p;
}

// Moves a single failing allocation one step further each round until the load gets through. Every
// failure must come back as a code, and a repeated update must either give the full pattern or be
// refused.
TEST(ApiSolveEntryInternal, AllocationFailuresAnywhereInALoad) {
  Model clean;
  build(clean.ctx);
  ASSERT_EQ(UM_update(clean.ctx), 0);
  const std::vector<int> expected = jacobianPattern(clean.ctx);
  // Two rows with three entries each make 6 nonzeros, and each one contributes two integers.
  ASSERT_EQ(expected.size(), 12u);

  int failures = 0;
  for (int k = 1; k < 400; ++k) {
    SCOPED_TRACE(k);
    Model m;
    // The model is built before the failure is armed, so k counts allocations of the update and
    // not those of the building calls.
    build(m.ctx);
    ulm_test_fail_allocation(m.ctx, k);
    const int rc = UM_update(m.ctx);
    // Disarmed at once, because the retry and the release of the model must not run into a failure
    // that is still waiting.
    ulm_test_fail_allocation(m.ctx, 0);
    // Success with the failure armed means the load finished before reaching its k-th allocation,
    // so larger values of k would test nothing new.
    if (rc == 0) {
      EXPECT_EQ(jacobianPattern(m.ctx), expected);
      break;
    }
    ++failures;
    // Also a failure inside the pattern setter the solve calls for itself.
    EXPECT_EQ(rc, -503);
    // A half-built pattern must not pass for a complete one: the retry returns 0 with all six
    // pairs, or -515 because the context no longer accepts the call.
    const int again = UM_update(m.ctx);
    if (again == 0) {
      EXPECT_EQ(jacobianPattern(m.ctx), expected);
    } else {
      EXPECT_EQ(again, -515);
    }
  }
  // Guards against an empty run. If the very first round had succeeded, the checks on failed loads
  // would never have been reached.
  EXPECT_GT(failures, 10);
}

TEST(ApiSolveEntryInternal, ItemsAddedAfterASolveResizeTheLoadedArrays) {
  Model m;
  build(m.ctx);
  ASSERT_EQ(UM_solve(m.ctx), 0);
  // The additions below are meant to meet a context that has already been solved, which -1 marks.
  ASSERT_EQ(m.ctx->solveState, -1);
  ASSERT_EQ(UM_add_vars(m.ctx, 1, nullptr), 0);
  ASSERT_EQ(UM_add_cons(m.ctx, 2, nullptr), 0);
  // The two new constraints have indices 2 and 3. Bounding the last one shows that the bound
  // arrays reach the new end.
  ASSERT_EQ(UM_set_con_upbnd(m.ctx, 3, 4.0), 0);
  ASSERT_EQ(UM_solve(m.ctx), 0);

  EXPECT_EQ(m.ctx->loadedN, 4);
  EXPECT_EQ(m.ctx->loadedM, 4);
  // Row starts have one entry more than there are rows. With 4 rows, entry 4 is the end of the
  // last row and must equal the total count.
  EXPECT_EQ(m.ctx->jacRowStarts[4], m.ctx->app_nnzJ);
  EXPECT_EQ(m.ctx->model->quad->jacEntryStarts[4], m.ctx->model->quad->jacEntryNnz);
  // Kind 2 is an upper bound alone, and kind 0 for the new variable means no bound at all.
  EXPECT_EQ(m.ctx->cBndTypes[3], 2);
  EXPECT_EQ(m.ctx->xBndTypes[3], 0);
  // Starts at -1 so that the 0 expected below must have been written by the call.
  int64_t nnz = -1;
  ASSERT_EQ(UM_get_jacobian_nnz_one(m.ctx, 3, &nnz), 0);
  EXPECT_EQ(nnz, 0);
  // The pairs are the same six as before the additions. Constraint 1 does not pick up the new
  // variable 3, although its callback pattern covered every variable at the first solve.
  EXPECT_EQ(jacobianPattern(m.ctx), (std::vector<int>{0, 0, 0, 1, 0, 2, 1, 0, 1, 1, 1, 2}));
}

// A load that is refused late may already have merged terms. Trying again must not merge them a
// second time, so the counts are compared with a model that loaded at the first attempt.
TEST(ApiSolveEntryInternal, RefusedLoadsLeaveNoDuplicates) {
  Model clean;
  build(clean.ctx);
  ASSERT_EQ(UM_update(clean.ctx), 0);

  Model m;
  build(m.ctx);
  ASSERT_EQ(UM_add_con_constant(m.ctx, 0, 1.0), 0);
  // Lower bound 1 above upper bound 0 on x2 is what makes the load return -205. The terms
  // themselves are valid.
  ASSERT_EQ(UM_set_var_lobnd(m.ctx, 2, 1.0), 0);
  ASSERT_EQ(UM_set_var_upbnd(m.ctx, 2, 0.0), 0);
  EXPECT_EQ(UM_update(m.ctx), -205);
  // The second refusal matters: anything left behind by the first would be doubled here.
  EXPECT_EQ(UM_update(m.ctx), -205);
  ASSERT_EQ(UM_set_var_upbnd(m.ctx, 2, 2.0), 0);
  ASSERT_EQ(UM_update(m.ctx), 0);
  EXPECT_EQ(m.ctx->model->quad->jacEntryNnz, clean.ctx->model->quad->jacEntryNnz);
  EXPECT_EQ(m.ctx->model->quad->termNnz, clean.ctx->model->quad->termNnz);
  EXPECT_EQ(jacobianPattern(m.ctx), jacobianPattern(clean.ctx));
  EXPECT_EQ(m.ctx->cConstants[0], 1.0);

  // A constant changed after a solve is applied once, however often the
  // load is refused.
  ASSERT_EQ(UM_solve(m.ctx), 0);
  // After a solve the constant is held as a pending change. The result must be 1 + 2 = 3; if the
  // refused solve had already applied the change, the next one would make it 5.
  ASSERT_EQ(UM_add_con_constant(m.ctx, 0, 2.0), 0);
  ASSERT_EQ(UM_set_var_upbnd(m.ctx, 2, 0.0), 0);
  EXPECT_EQ(UM_solve(m.ctx), -205);
  ASSERT_EQ(UM_set_var_upbnd(m.ctx, 2, 2.0), 0);
  ASSERT_EQ(UM_solve(m.ctx), 0);
  EXPECT_EQ(m.ctx->cConstants[0], 3.0);
}

TEST(ApiSolveEntryInternal, HessianCountMatchesWhatIsCopied) {
  // Quasi-Newton mode without presolve: the matrix lives in the presolved
  // numbering, which may have more variables than the problem as given.
  UM_context* ctx = ULM_new();
  ASSERT_NE(ctx, nullptr);
  ASSERT_EQ(ULM_set_int_param(ctx, 1008, 2), 0);
  ASSERT_EQ(ULM_set_int_param(ctx, 1059, 0), 0);
  ASSERT_EQ(ULM_set_int_param(ctx, 1007, 2), 0);
  ASSERT_EQ(ULM_init_problem(ctx, 2, 0, 0, nullptr, nullptr, 0, nullptr, nullptr, nullptr, 0, nullptr, nullptr, 0,
                             nullptr, nullptr, nullptr, nullptr),
            0);
  // Two variables give a full upper triangle of 2*3/2 = 3 entries.
  ASSERT_EQ(ctx->app_nnzH, 3);
  // The state is set by hand to look like a presolved problem with three variables, 3*4/2 = 6
  // entries, so that the two counts differ and a getter using the wrong one is noticed.
  ctx->pre_nnzH = 6;
  ulm_malloc_double(ctx, &ctx->pre_hess, 6);
  ulm_malloc_int(ctx, &ctx->pre_hessIndexVars1, 6);
  ulm_malloc_int(ctx, &ctx->pre_hessIndexVars2, 6);
  for (int k = 0; k < 6; ++k) ctx->pre_hess[k] = k + 1.0;

  int64_t nnz = -1;
  ASSERT_EQ(UM_get_hessian_nnz(ctx, &nnz), 0);
  ASSERT_EQ(nnz, 6);
  // One slot more than the reported count. The last slot keeps its -1 if the getter copies exactly
  // 6 values.
  std::vector<double> values(7, -1.0);
  std::vector<int> v1(7, -1), v2(7, -1);
  ASSERT_EQ(UM_get_hessian_values(ctx, v1.data(), v2.data(), values.data()), 0);
  EXPECT_EQ(values[5], 6.0);
  EXPECT_EQ(values[6], -1.0);
  // The older getter takes no count from the caller, so it must stay within the same six entries.
  std::vector<double> older(7, -1.0);
  ASSERT_EQ(ULM_get_hessian_values(ctx, older.data()), 0);
  EXPECT_EQ(older[6], -1.0);

  // With presolve on the quasi-Newton matrix is not handed out.
  ctx->presolve = 1;
  ASSERT_EQ(UM_get_hessian_nnz(ctx, &nnz), 0);
  EXPECT_EQ(nnz, 0);
  // The answer is 1, not a negative error code: there is no matrix to give.
  EXPECT_EQ(UM_get_hessian_values(ctx, v1.data(), v2.data(), values.data()), 1);
  ASSERT_EQ(ULM_free(&ctx), 0);
}

// A file that cannot be opened yields an empty string. cJSON_Parse then returns null, which the
// callers catch with ASSERT_NE.
std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(ApiSolveEntryInternal, UpdateWritesNoSummaryAndKeepsNoDocument) {
  TempDir dir;
  const std::string path = dir.file("summary.json");
  Model m;
  build(m.ctx);
  ASSERT_EQ(UM_set_int_param(m.ctx, 4008, 1), 0);
  ASSERT_EQ(UM_set_char_param(m.ctx, 4009, path.c_str()), 0);
  ASSERT_EQ(UM_update(m.ctx), 0);
  EXPECT_EQ(m.ctx->jsonRoot, nullptr);
  // Opening for reading fails when there is no file, so a null handle shows that nothing was
  // written.
  EXPECT_EQ(std::fopen(path.c_str(), "r"), nullptr);
  // An update loads the model but does not count as a solve, so the state stays 0.
  EXPECT_EQ(m.ctx->solveState, 0);

  // The solve writes the summary of what happened.
  ASSERT_EQ(UM_solve(m.ctx), 0);
  EXPECT_EQ(m.ctx->jsonRoot, nullptr);
  // The parser makes its own copies of the strings, so the temporary text may go away at the end
  // of this statement.
  cJSON* doc = cJSON_Parse(readFile(path).c_str());
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(cJSON_GetObjectItem(cJSON_GetObjectItem(doc, "Algorithm"), "Status")->valuedouble, 0.0);
  // The objective is stored as text because JSON has no number for infinity. The pointer belongs
  // to the document and must be used before cJSON_Delete.
  const char* value = cJSON_GetObjectItem(cJSON_GetObjectItem(doc, "Solution"), "Value")->valuestring;
  EXPECT_TRUE(std::isfinite(std::strtod(value, nullptr))) << value;
  cJSON_Delete(doc);
}

TEST(ApiSolveEntryInternal, SummaryWriterSectionsAndTexts) {
  TempDir dir;
  const std::string path = dir.file("s.json");
  UM_context* ctx = nullptr;
  ASSERT_EQ(UM_new(&ctx), 0);
  ASSERT_EQ(UM_set_char_param(ctx, 4009, path.c_str()), 0);
  // No solve runs here. The four sizes of the Problem section all differ, so a count written under
  // the wrong key would show.
  ctx->n = 3;
  ctx->m = 2;
  ctx->app_nnzJ = 5;
  ctx->app_nnzH = 4;
  ctx->pre_n = 2;
  ctx->pre_m = 1;
  ctx->pre_nnzJ = 2;
  ctx->pre_nnzH = 3;
  ctx->stats.numIters = 17;
  ctx->returnCode = 0;
  ctx->obj = 1.5;
  // With return code 0, convexity 1 lets the bound equal the objective, hence the same text for
  // Value and Bound below.
  ctx->pclass.convexity = 1;
  // The writer works on a document that already exists and leaves the pointer null when it is
  // done.
  ctx->jsonRoot = cJSON_CreateObject();
  umWriteJSON(ctx);
  EXPECT_EQ(ctx->jsonRoot, nullptr);

  cJSON* doc = cJSON_Parse(readFile(path).c_str());
  ASSERT_NE(doc, nullptr);
  std::vector<std::string> sections;
  // cJSON keeps members in the order they were added, so this list checks the order of the
  // sections as well as their names.
  for (cJSON* s = doc->child; s != nullptr; s = s->next) sections.push_back(s->string);
  EXPECT_EQ(sections, (std::vector<std::string>{"Problem", "Solution", "Bound", "Algorithm", "Presolve"}));
  auto number = [&](const char* section, const char* key) {
    return cJSON_GetObjectItem(cJSON_GetObjectItem(doc, section), key)->valuedouble;
  };
  EXPECT_EQ(number("Problem", "NbVariables"), 3);
  EXPECT_EQ(number("Problem", "NbConstraints"), 2);
  EXPECT_EQ(number("Problem", "NbJacobianNZ"), 5);
  EXPECT_EQ(number("Problem", "NbHessianNZ"), 4);
  EXPECT_EQ(number("Algorithm", "Status"), 0);
  EXPECT_EQ(number("Algorithm", "NumberOfIterations"), 17);
  EXPECT_EQ(number("Presolve", "NbHessianNZ"), 3);
  std::vector<std::string> presolveKeys;
  for (cJSON* k = cJSON_GetObjectItem(doc, "Presolve")->child; k != nullptr; k = k->next) presolveKeys.push_back(k->string);
  EXPECT_EQ(presolveKeys,
            (std::vector<std::string>{"NbVariables", "NbConstraints", "NbJacobianNZ", "NbHessianNZ", "Time"}));
  EXPECT_STREQ(cJSON_GetObjectItem(cJSON_GetObjectItem(doc, "Solution"), "Value")->valuestring, "1.500000e+00");
  EXPECT_STREQ(cJSON_GetObjectItem(cJSON_GetObjectItem(doc, "Bound"), "Value")->valuestring, "1.500000e+00");
  cJSON_Delete(doc);
  ASSERT_EQ(UM_free(&ctx), 0);
}

TEST(ApiSolveEntryInternal, SummaryValueAndBoundTexts) {
  // Goal 0 minimises and 1 maximises. An optimum of a convex problem proves its own bound;
  // otherwise the bound is the open end, -inf when minimising and +inf when maximising. Infeasible
  // problems have the value +inf when minimising and -inf when maximising.
  struct Case {
    const char* name;
    int code;
    int goal;
    int convex;
    // Set to 1 when infeasibility was seen at a local point alone. That proves nothing about the
    // whole problem, so the bound stays open unless the problem is convex.
    int local;
    const char* value;
    const char* bound;
  } cases[] = {
      {"optimal convex", 0, 0, 1, 0, "-2.000000e+00", "-2.000000e+00"},
      {"optimal nonconvex", 0, 0, 0, 0, "-2.000000e+00", "-inf"},
      {"optimal nonconvex maximum", 0, 1, 0, 0, "-2.000000e+00", "+inf"},
      {"iteration limit", -400, 0, 1, 0, "-2.000000e+00", "-inf"},
      {"near optimal", -100, 1, 0, 0, "-2.000000e+00", "+inf"},
      {"infeasible, determined", -200, 0, 0, 0, "+inf", "+inf"},
      {"infeasible, maximise", -200, 1, 0, 0, "-inf", "-inf"},
      {"infeasible, local point", -200, 0, 0, 1, "+inf", "-inf"},
      {"infeasible, local but convex", -200, 0, 1, 1, "+inf", "+inf"},
      {"unbounded", -300, 0, 0, 0, "+inf", "-inf"},
  };
  UM_context* ctx = nullptr;
  ASSERT_EQ(UM_new(&ctx), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One context serves all cases, so each round sets all five inputs and nothing carries over
    // from the case before.
    ctx->returnCode = c.code;
    ctx->modelHdr.objGoal = c.goal;
    ctx->pclass.convexity = c.convex;
    ctx->run.infeasIsLocal = c.local;
    ctx->obj = -2.0;
    char value[UM_JSON_TEXT_LEN], bound[UM_JSON_TEXT_LEN];
    umJSONValueBoundTexts(ctx, value, bound);
    EXPECT_STREQ(value, c.value);
    EXPECT_STREQ(bound, c.bound);
  }
  ASSERT_EQ(UM_free(&ctx), 0);
}

}  // namespace

TEST(ApiSolveEntryInternal, SolveCallsAndNewPairsMakePresolveAnalyseAgain) {
  Model m;
  build(m.ctx);
  // Cleared by hand so that the 1 seen afterwards must come from the call under test.
  m.ctx->problemReloaded = 0;
  ASSERT_EQ(UM_update(m.ctx), 0);
  EXPECT_EQ(m.ctx->problemReloaded, 1);
  EXPECT_EQ(m.ctx->prevSolveNumCons, m.ctx->m);

  m.ctx->problemReloaded = 0;
  const int v1[] = {0};
  const int v2[] = {1};
  // The pair x0, x1 changes the structure without adding a variable or constraint, and still has
  // to request a new analysis.
  ASSERT_EQ(ULM_addcompcons(m.ctx, 1, v1, v2), 0);
  EXPECT_EQ(m.ctx->problemReloaded, 1);
}
