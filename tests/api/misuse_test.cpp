// Calls a careless caller makes: handles and blocks of the wrong context,
// calls back into a running solve, getters before a solve, non-finite
// values and unknown names. Each is refused with a documented code.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "models/model_table.h"
#include "models/test_model.h"
#include "support/model_fixture.h"
#include "support/solution_check.h"
#include "support/tolerance.h"
#include "ulmora.h"

namespace {

// A context of the older interface, its messages in out.
struct OlderFixture {
  // Initialised before the constructor body runs, so the handle already exists when out is
  // attached to it.
  UM_context* ctx = ULM_new();
  PrintCapture out;
  OlderFixture() { out.attach(ctx); }
  // The body runs before the members are destroyed, so anything ULM_free prints still reaches a
  // live out. A release that returns anything but 0 fails the test using the fixture.
  ~OlderFixture() { EXPECT_EQ(ULM_free(&ctx), 0); }
  // A copy would hold the same ctx, and the second destructor would free it again.
  OlderFixture(const OlderFixture&) = delete;
  OlderFixture& operator=(const OlderFixture&) = delete;
  // Lets a fixture be passed straight to the C calls, as in ULM_restart(f, ...).
  operator UM_context*() const { return ctx; }
};

// Only its address matters: the one test that registers it does not solve.
int noCallback(UM_context*, UMCB*, const UMCBrequest*, UMCBresult*, void*) { return 0; }

// Works through a table of calls, handing each one a block that belongs to another context, and
// checks both the code and the call name in the message.
TEST(Misuse, ABlockOfAnotherContextIsRefusedByEveryCallTakingABlock) {
  // The foreign block has more variables in its pattern than ctx2 has.
  ModelFixture one(4, 2);
  ModelFixture two(2, 1);
  UMCB* cb1 = nullptr;
  // cb1 covers constraints 0 and 1, while the contexts it is later passed to have only constraint
  // 0. Using its indices before checking its owner would therefore run past their single
  // constraint.
  const int cons[] = {0, 1};
  ASSERT_EQ(UM_add_eval_callback(one, 1, 2, cons, noCallback, &cb1), 0);
  UMCB* cb2 = nullptr;
  ASSERT_EQ(UM_add_eval_callback(two, 1, 0, nullptr, noCallback, &cb2), 0);

  struct Case {
    // Not always the function being called: the _all form and the single-variable form of the step
    // sizes both report the list form's name.
    const char* name;  // the call whose message names the block
    std::function<int(UM_context*, UMCB*)> call;
  };
  const int vars[] = {0, 1, 2, 3};
  const double steps[] = {1e-6, 1e-6, 1e-6, 1e-6};
  // Output slots shared by the lambdas through reference capture; i32 also serves as an arbitrary
  // user pointer. They are declared before the table because the lambdas use them later, when the
  // loop runs.
  int i32 = 0;
  int64_t i64 = 0;
  const std::vector<Case> cases = {
      {"UM_set_cb_grad", [&](UM_context* c, UMCB* b) { return UM_set_cb_grad(c, b, -1, nullptr, 0, nullptr, nullptr, noCallback); }},
      {"UM_set_cb_hess", [&](UM_context* c, UMCB* b) { return UM_set_cb_hess(c, b, -2, nullptr, nullptr, noCallback); }},
      {"UM_set_cb_rsd_jac", [&](UM_context* c, UMCB* b) { return UM_set_cb_rsd_jac(c, b, 0, nullptr, nullptr, noCallback); }},
      {"UM_set_cb_user_params", [&](UM_context* c, UMCB* b) { return UM_set_cb_user_params(c, b, &i32); }},
      {"UM_set_cb_gradopt", [&](UM_context* c, UMCB* b) { return UM_set_cb_gradopt(c, b, 2); }},
      {"UM_set_cb_relstepsizes", [&](UM_context* c, UMCB* b) { return UM_set_cb_relstepsizes(c, b, 1, vars, steps); }},
      {"UM_set_cb_relstepsizes" /* _all */, [&](UM_context* c, UMCB* b) { return UM_set_cb_relstepsizes_all(c, b, steps); }},
      {"UM_set_cb_relstepsizes" /* one */, [&](UM_context* c, UMCB* b) { return UM_set_cb_relstepsize(c, b, 0, 1e-6); }},
      {"UM_get_cb_number_cons", [&](UM_context* c, UMCB* b) { return UM_get_cb_number_cons(c, b, &i32); }},
      {"UM_get_cb_number_rsds", [&](UM_context* c, UMCB* b) { return UM_get_cb_number_rsds(c, b, &i32); }},
      {"UM_get_cb_objgrad_nnz", [&](UM_context* c, UMCB* b) { return UM_get_cb_objgrad_nnz(c, b, &i32); }},
      {"UM_get_cb_jacobian_nnz", [&](UM_context* c, UMCB* b) { return UM_get_cb_jacobian_nnz(c, b, &i64); }},
      {"UM_get_cb_rsd_jacobian_nnz", [&](UM_context* c, UMCB* b) { return UM_get_cb_rsd_jacobian_nnz(c, b, &i64); }},
      {"UM_get_cb_hessian_nnz", [&](UM_context* c, UMCB* b) { return UM_get_cb_hessian_nnz(c, b, &i64); }},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    // A new context for each entry keeps the refusals apart. Three entries expect the same name,
    // so with one shared text an earlier message could satisfy a later check.
    ModelFixture fresh(2, 1, 1);
    EXPECT_EQ(tc.call(fresh, cb1), UM_RC_BAD_PARAMINPUT);
    EXPECT_NE(fresh.out.text.find(std::string("Callback structure cb passed to ") + tc.name +
                                  "() does not belong to this context"),
              std::string::npos)
        << fresh.out.text;
  }
  // The refusal changed nothing in the owner's block, and a context's own
  // block is still accepted.
  EXPECT_EQ(UM_get_cb_number_cons(one, cb1, &i32), 0);
  // Counts the two entries of cons; the objective, which cb1 also evaluates, is not included.
  EXPECT_EQ(i32, 2);
  // Passes -1 and no index list, so the gradient count read back next is 2, the number of
  // variables in two.
  EXPECT_EQ(UM_set_cb_grad(two, cb2, -1, nullptr, 0, nullptr, nullptr, noCallback), 0);
  EXPECT_EQ(UM_get_cb_objgrad_nnz(two, cb2, &i32), 0);
  EXPECT_EQ(i32, 2);
}

// What a new-point routine saw when it called the routine setters back.
struct CallBack {
  std::vector<int> codes;  // one per setter, in the order of the table
  // The solver may report many points during one solve; this flag limits the setter calls to the
  // first of them.
  bool done = false;
};

// This stub and the two after it return 0 and do nothing else. They only give the setters a
// non-null routine of the right type, and newpt0 serves five of them.
int puts0(const char*, void*) { return 0; }
int newpt0(UM_context*, const double*, const double*, void*) { return 0; }
int linsol0(UM_context*, UMLINSOLrequest*, UMLINSOLresult*, void*) { return 0; }

// Runs inside UM_solve, on the context being solved. The results travel out through user, because
// a failed expectation here would not say which setter was at fault.
int callSettersBack(UM_context* ctx, const double*, const double*, void* user) {
  auto* seen = static_cast<CallBack*>(user);
  if (seen->done) return 0;
  seen->done = true;
  // A braced list is evaluated from left to right, so codes[k] belongs to the k-th setter written
  // here. The initial-point setter gets a null routine, which shows that passing null is refused
  // during a solve as well.
  seen->codes = {
      UM_set_puts_callback(ctx, puts0, nullptr),
      UM_set_newpt_callback(ctx, newpt0, nullptr),
      UM_set_mip_node_callback(ctx, newpt0, nullptr),
      UM_set_mip_usercuts_callback(ctx, newpt0, nullptr),
      UM_set_mip_lazyconstraints_callback(ctx, newpt0, nullptr),
      UM_set_ms_process_callback(ctx, newpt0, nullptr),
      UM_set_ms_initpt_callback(ctx, nullptr, nullptr),
      UM_set_linsolver_callback(ctx, linsol0, nullptr),
  };
  return 0;
}

// Solves HS71 with a new-point routine that calls eight setters, then checks three things: each
// setter was refused, the solve still reached the known optimum, and the context accepts a setter
// afterwards.
TEST(Misuse, RoutineSettersCalledBackFromASolveAreRefusedAtOnce) {
  const models::Model md = models::findModel("HS71");
  ModelFixture f;
  // Handed over by address, so it has to stay alive until UM_solve has returned.
  models::CallbackData data;
  ASSERT_EQ(models::buildModel(f, md, false, &data), 0);
  CallBack seen;
  ASSERT_EQ(UM_set_newpt_callback(f, callSettersBack, &seen), 0);
  // A call that waited for the solve's own mutex would never come back.
  std::atomic<bool> finished{false};
  // Polls 6000 times at 10 ms, about one minute, before giving up. A deadlocked solve cannot be
  // interrupted from the test, so aborting the process is the only way to end it with a message.
  // Short sleeps let a normal run join within about 10 ms.
  std::thread watchdog([&] {
    for (int k = 0; k < 6000 && !finished; ++k) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!finished) {
      std::fprintf(stderr, "a setter called back from the solve never returned\n");
      std::abort();
    }
  });
  const int rc = UM_solve(f);
  // Must come before join; otherwise the watchdog would wait out its minute and abort a good run.
  finished = true;
  watchdog.join();
  // Without this check an unused routine would leave codes empty, and the loop below would pass
  // without comparing anything.
  ASSERT_TRUE(seen.done);
  for (size_t k = 0; k < seen.codes.size(); ++k) EXPECT_EQ(seen.codes[k], UM_RC_ILLEGAL_CALL) << "setter " << k;
  EXPECT_NE(f.out.text.find("ERROR: Cannot call UM_set_puts_callback while solving.\n"), std::string::npos);
  // The solve went on with the routines it had, and the context is usable.
  EXPECT_EQ(rc, 0);
  double obj = 0.0;
  ASSERT_EQ(UM_get_obj_value(f, &obj), 0);
  EXPECT_PRED_FORMAT4(isNear, obj, md.fstar, 1e-7, 1e-7);
  EXPECT_TRUE(check::answerIsOptimal(check::fromModel(md), check::readAnswer(f, md.n, md.m()), md.fstar, 1e-7));
  EXPECT_EQ(UM_set_newpt_callback(f, nullptr, nullptr), 0);
}

// Checks the two interfaces side by side: the UM_ getters return a code and write through a
// pointer, while the ULM_ getters return the value itself and can only signal its absence with
// NaN.
TEST(Misuse, RelativeErrorsBeforeASolveAreNotAvailable) {
  ModelFixture f(2, 1);
  // An arbitrary marker: finding it unchanged after both calls proves that a getter answering 1
  // writes nothing.
  double value = 42.0;
  EXPECT_EQ(UM_get_rel_feas_error(f, &value), 1);
  EXPECT_EQ(UM_get_rel_opt_error(f, &value), 1);
  EXPECT_EQ(value, 42.0);
  EXPECT_TRUE(std::isnan(ULM_get_rel_feas_error(f)));
  EXPECT_TRUE(std::isnan(ULM_get_rel_opt_error(f)));
  // A null handle has its own code, distinct from the 1 that means no solve has run yet.
  EXPECT_EQ(UM_get_rel_feas_error(nullptr, &value), UM_RC_BAD_KCPTR);

  // After a solve they are the measures of its final point.
  const models::Model md = models::findModel("HS71");
  ModelFixture solved;
  models::CallbackData data;
  ASSERT_EQ(models::buildModel(solved, md, false, &data), 0);
  ASSERT_EQ(UM_solve(solved), 0);
  EXPECT_TRUE(
      check::answerIsOptimal(check::fromModel(md), check::readAnswer(solved, md.n, md.m()), md.fstar, 1e-7));
  // Start outside the accepted range of 0 to 1e-6, so a getter that returned 0 without writing
  // would be caught.
  double feas = -1.0, opt = -1.0;
  EXPECT_EQ(UM_get_rel_feas_error(solved, &feas), 0);
  EXPECT_EQ(UM_get_rel_opt_error(solved, &opt), 0);
  EXPECT_GE(feas, 0.0);
  EXPECT_LE(feas, 1e-6);
  EXPECT_GE(opt, 0.0);
  EXPECT_LE(opt, 1e-6);
}

// Covers generated names, stored names, and then four refusals on a second context.
TEST(Misuse, NameGettersCheckFirstAndGenerateMissingNames) {
  ModelFixture f(3, 2);
  char a[16] = "untouched", b[16] = "untouched";
  char* bufs[2] = {a, b};
  // Deliberately not ascending: the names must follow the order of the request, so a receives X2
  // and b receives X0.
  const int idx[2] = {2, 0};
  ASSERT_EQ(UM_get_var_names(f, 2, idx, sizeof a, bufs), 0);
  EXPECT_STREQ(a, "X2");
  EXPECT_STREQ(b, "X0");
  ASSERT_EQ(UM_get_con_name(f, 1, sizeof a, a), 0);
  EXPECT_STREQ(a, "C1");

  // A stored name wins; an item without one still gets its generated name.
  ASSERT_EQ(UM_set_var_name(f, 0, "flow"), 0);
  ASSERT_EQ(UM_get_var_names(f, 2, idx, sizeof a, bufs), 0);
  EXPECT_STREQ(a, "X2");
  EXPECT_STREQ(b, "flow");

  // Bad index, null buffer, buffer too small: refused before any write.
  std::strcpy(a, "untouched");
  std::strcpy(b, "untouched");
  // Index 0 is valid and 3 is one past the last of three variables. Writing while checking would
  // already have put X0 into a, which the comparison after the call would show.
  const int badIdx[2] = {0, 3};
  // Takes four refusals in a row and gives each its own code, so a refused name getter does not
  // latch the context.
  ModelFixture g(3, 2);
  EXPECT_EQ(UM_get_var_names(g, 2, badIdx, sizeof a, bufs), UM_RC_BAD_VAR_INDEX);
  EXPECT_STREQ(a, "untouched");
  // The first buffer is usable and the second is not, so a is left alone only if all pointers are
  // checked before the first write.
  char* withNull[2] = {a, nullptr};
  EXPECT_EQ(UM_get_var_names(g, 2, idx, sizeof a, withNull), UM_RC_NULL_POINTER);
  EXPECT_STREQ(a, "untouched");
  // With two constraints the valid indices are 0 and 1.
  EXPECT_EQ(UM_get_con_name(g, 2, sizeof a, a), UM_RC_BAD_CON_INDEX);
  EXPECT_EQ(UM_get_var_name(g, 1, 2, a), UM_RC_BAD_SIZE);  // "X1" needs 3 bytes
}

// Puts one undefined value at a time into otherwise valid arguments, first while loading a
// problem, then in calls on a loaded one, and last in tolerances and options of the model API.
TEST(Misuse, NonFiniteValuesAreRefusedWithTheCodeOfTheirKind) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // These arrays form the valid problem: two variables and one constraint row that uses both of
  // them.
  const double lo[2] = {0.0, 0.0}, up[2] = {10.0, 10.0};
  const int cType[1] = {0};
  const double clo[1] = {-1e20}, cup[1] = {2.0};
  const int jv[2] = {0, 1}, jc[2] = {0, 0};
  const double x0[2] = {1.0, 1.0};
  // Three multipliers: one for the constraint and two for the variables.
  const double l0[3] = {0.0, 0.0, 0.0};
  struct Case {
    const char* name;
    double bad;
    int which;  // 0 xLo, 1 xUp, 2 cLo, 3 cUp, 4 xInitial, 5 lambdaInitial
    int code;
    const char* message;
  };
  const Case cases[] = {
      {"NaN lower bound", nan, 0, UM_RC_BAD_VAR_BOUNDS, "xLoBnds[1]"},
      {"infinite upper bound", inf, 1, UM_RC_BAD_VAR_BOUNDS, "xUpBnds[1]"},
      {"NaN constraint bound", nan, 3, UM_RC_BAD_CON_BOUNDS, "cUpBnds[0]"},
      {"-inf constraint bound", -inf, 2, UM_RC_BAD_CON_BOUNDS, "cLoBnds[0]"},
      {"NaN start point", nan, 4, UM_RC_BAD_INIT_VALUE, "xInitial[1]"},
      {"infinite multiplier", inf, 5, UM_RC_BAD_INIT_VALUE, "lambdaInitial[1]"},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    // Rebuilt for every case, so the value spoiled in one case does not carry over. Rows are
    // padded to the longest length, three; the call reads only as many entries as the sizes given
    // to it imply.
    double v[6][3] = {{lo[0], lo[1]}, {up[0], up[1]}, {clo[0]}, {cup[0]}, {x0[0], x0[1]}, {l0[0], l0[1], l0[2]}};
    // The constraint arrays have a single entry, so slot 0 is spoiled there and slot 1 everywhere
    // else. For which = 3 this is v[3][0], reported as cUpBnds[0]; for which = 4 it is v[4][1],
    // reported as xInitial[1].
    v[tc.which][tc.which == 2 || tc.which == 3 ? 0 : 1] = tc.bad;
    OlderFixture f;
    EXPECT_EQ(ULM_init_problem(f, 2, 0, 0, v[0], v[1], 1, cType, v[2], v[3], 2, jv, jc, 0, nullptr, nullptr, v[4],
                               v[5]),
              tc.code);
    EXPECT_NE(f.out.text.find(std::string("ULM_init_problem given an undefined value in ") + tc.message),
              std::string::npos)
        << f.out.text;
  }

  // The calls on a loaded problem change nothing when a value is refused.
  OlderFixture f;
  // The load with the unspoiled arrays must succeed, or the refusals below would prove nothing.
  // Passing null for the multipliers is accepted.
  ASSERT_EQ(ULM_init_problem(f, 2, 0, 0, lo, up, 1, cType, clo, cup, 2, jv, jc, 0, nullptr, nullptr, x0, nullptr), 0);
  const double badUp[2] = {10.0, nan};
  EXPECT_EQ(ULM_chgvarbnds(f, lo, badUp), UM_RC_BAD_VAR_BOUNDS);
  const double badX[2] = {inf, 1.0};
  EXPECT_EQ(ULM_restart(f, badX, nullptr), UM_RC_BAD_INIT_VALUE);
  const double badSteps[2] = {1e-6, nan};
  EXPECT_EQ(ULM_set_findiff_relstepsizes(f, badSteps), UM_RC_BAD_PARAMINPUT);
  // All three refusals were made on the same context, so finding each item also shows that an
  // earlier refusal did not silence a later one.
  for (const char* item : {"xUpBnds[1]", "xInit[0]", "relStepSizes[1]"})
    EXPECT_NE(f.out.text.find(item), std::string::npos) << item << "\n" << f.out.text;

  // Per-item tolerances of the model API, and the tolerance options.
  ModelFixture m(2, 1);
  // The variable and constraint tolerances get separate contexts, so m2's text holds only the
  // constraint's message.
  EXPECT_EQ(UM_set_var_feastol(m, 1, nan), UM_RC_BAD_PARAMINPUT);
  ModelFixture m2(2, 1);
  EXPECT_EQ(UM_set_con_feastol(m2, 0, inf), UM_RC_BAD_PARAMINPUT);
  EXPECT_NE(m2.out.text.find("cFeasTols[0] of constraint 0 is undefined"), std::string::npos) << m2.out.text;
  ModelFixture o;
  EXPECT_EQ(UM_set_double_param_by_name(o, "feastol", nan), UM_RC_BAD_PARAMINPUT);
  EXPECT_NE(o.out.text.find("ERROR: The value given for option feastol is not a finite number.\n"), std::string::npos)
      << o.out.text;
  EXPECT_EQ(UM_set_double_param(o, 1027, inf)  /* opttol */, UM_RC_BAD_PARAMINPUT);
  // The text form answers 1 here, not the code returned by the double form.
  EXPECT_EQ(UM_set_char_param_by_name(o, "feastol", "nan"), 1);
  // Read back after the refusals by name and by text: neither may have left an undefined tolerance
  // behind.
  double feastol = 0.0;
  ASSERT_EQ(UM_get_double_param_by_name(o, "feastol", &feastol), 0);
  EXPECT_TRUE(std::isfinite(feastol));
}

TEST(Misuse, EveryFailureReturnsADocumentedCode) {
  ModelFixture f;
  // An unknown name is not a bad handle.
  EXPECT_EQ(UM_set_double_param_by_name(f, "nosuchoption", 1.0), UM_RC_BAD_PARAMINPUT);
  // Three ways to fail in one setter: a null text, an empty text for a known option, and an
  // unknown option number. Only the first is a pointer error.
  EXPECT_EQ(UM_set_char_param(f, 1105, nullptr), UM_RC_NULL_POINTER);
  EXPECT_EQ(UM_set_char_param(f, 1105, ""), UM_RC_BAD_PARAMINPUT);
  EXPECT_EQ(UM_set_char_param(f, 424242, "x"), UM_RC_BAD_PARAMINPUT);
  // A negative constraint count is a bad size.
  OlderFixture g;
  const double lo[1] = {0.0}, up[1] = {1.0};
  // The arrays are null as well, so the count has to be judged before them for this code to come
  // back.
  EXPECT_EQ(ULM_init_problem(g, 1, 0, 0, lo, up, -2, nullptr, nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr,
                             nullptr, nullptr, nullptr),
            UM_RC_BAD_N_OR_F);
}

}  // namespace
