// Run-time binding of the external LP libraries on the fake libraries the
// test suite builds: load failures and their messages, missing symbols, the
// set-up and release of the problem handles, the process-wide pairing of the
// Gorvat library's set-up and release, and the context copy.
#include "activeset/ext_lp_library.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "activeset/activeset_state.h"
#include "api/child_context.h"
#include "core/fatal.h"
#include "fake_lp_access.h"
#include "support/capture.h"

namespace {

// Calls the bind check on its own, without creating any problem. The lambda returns 0 only if the
// check returns, so a failed bind has to leave it early and show up as the error code that
// ulm_call_unlocked hands back.
int bindCplex(UM_context* ctx) {
  return ulm_call_unlocked(ctx, [&] {
    cplex_bind_check(ctx);
    return 0;
  });
}
int bindGorvat(UM_context* ctx) {
  return ulm_call_unlocked(ctx, [&] {
    gorvat_bind_check(ctx);
    return 0;
  });
}
// Turns the two ways extLpInitialize can fail into one result: 1 means success and becomes 0, any
// other return gives the context's returnCode, and a failure that leaves the lambda early comes
// back through ulm_call_unlocked.
int initialize(UM_context* ctx) {
  return ulm_call_unlocked(ctx, [&] { return extLpInitialize(ctx, 0) == 1 ? 0 : ctx->returnCode; });
}

// The count has to be the table's own length, ULM_CPLEX_NUM_FNS or ULM_GORVAT_NUM_FNS. One pointer
// left behind is enough to return false.
bool tableEmpty(void* const* table, int count) {
  for (int i = 0; i < count; ++i)
    if (table[i] != nullptr) return false;
  return true;
}

// Frees the old name before the field is overwritten. The size is one more than the text to leave
// room for the terminating null.
void setName(UM_context* ctx, char** field, const std::string& s) {
  ulm_free_char(field);
  ulm_malloc_char(ctx, field, s.size() + 1);
  s.copy(*field, s.size());
}

// The dynamic loader words its own message, so each case fixes only the text before and after it.
// The missing-file cases still pin the path and the "cannot open" part, which the loader puts
// first.
TEST(ExtLpBinding, MissingLibrariesFailWithTheirLines) {
  struct Case {
    const char* name;
    int lpsolver;
    const char* libName;
    std::string expectStart;  // the text up to the loader's own message
    std::string expectEnd;    // the text after it
  } cases[] = {
      {"CPLEX by the fixed names", 2, nullptr, "\nERROR: Failed to load CPLEX library, error '",
       "'.\n"
       "       Tried libcplex12100.so, \n"
       "             libcplex1290.so, libcplex1280.so, libcplex1271.so, libcplex1270.so, \n"
       "             libcplex1263.so, libcplex1262.so, libcplex1261.so, libcplex1260.so, \n"
       "             libcplex125.so,  libcplex124.so,  libcplex123.so, \n"
       "             libcplex122.so,  libcplex121.so,  libcplex120.so,  libcplex112.so, \n"
       "             libcplex111.so,  libcplex110.so,  libcplex102.so,  libcplex101.so, \n"
       "             libcplex100.so,  libcplex91.so,   libcplex90.so,   libcplex80.so\n"},
      {"CPLEX by a missing named file", 2, "/nonexistent/libcplexnamed.so",
       "\nERROR: Failed to load CPLEX library '/nonexistent/libcplexnamed.so', error "
       "'/nonexistent/libcplexnamed.so: cannot open shared object file",
       "'.\n"},
      {"Gorvat by its fixed name", 3, nullptr, "\nERROR: Failed to load GORVAT library, error '",
       "'.\n       Tried libgrvt.so\n"},
      {"Gorvat by a missing named file", 3, "/nonexistent/libgrvtnamed.so",
       "\nERROR: Failed to load GORVAT library '/nonexistent/libgrvtnamed.so', error "
       "'/nonexistent/libgrvtnamed.so: cannot open shared object file",
       "'.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PrintCapture cap;
    UM_context* ctx = extLpContext(2, 2, c.lpsolver, c.libName);
    ctx->outlev = 2;
    cap.attach(ctx);
    EXPECT_EQ(c.lpsolver == 2 ? bindCplex(ctx) : bindGorvat(ctx), UM_RC_LP_SOLVER_ERR);
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(cap.text.rfind(c.expectStart, 0), 0u) << cap.text;
    // Stops the test here when the output is too short, because the unsigned subtraction below
    // would wrap round and substr would throw.
    ASSERT_GE(cap.text.size(), c.expectEnd.size());
    EXPECT_EQ(cap.text.substr(cap.text.size() - c.expectEnd.size()), c.expectEnd) << cap.text;
    // The inner find gives the first ERROR and the outer one searches from one character later, so
    // npos means there is no second one.
    EXPECT_EQ(cap.text.find("ERROR", cap.text.find("ERROR") + 1), std::string::npos) << "one ERROR line";
    // Both tables are checked in every case, so a failed bind of one engine must not have filled
    // the other's table either.
    EXPECT_TRUE(tableEmpty(ctx->cplexFns, ULM_CPLEX_NUM_FNS));
    EXPECT_TRUE(tableEmpty(ctx->gorvatFns, ULM_GORVAT_NUM_FNS));
    ULM_free(&ctx);
  }
}

TEST(ExtLpBinding, NamedLibraryBindsOnceAndAnInternalEngineOpensNothing) {
  for (const char* lib : {ULMORA_FAKE_CPLEX, ULMORA_FAKE_GRVT}) {
    SCOPED_TRACE(lib);
    // Compared as a string, since comparing two const char pointers would test addresses and not
    // the text.
    const bool cplex = std::string(lib) == ULMORA_FAKE_CPLEX;
    fakeLpReset(lib);
    UM_context* ctx = extLpContext(2, 2, cplex ? 2 : 3, lib);
    ASSERT_EQ(cplex ? bindCplex(ctx) : bindGorvat(ctx), 0);
    EXPECT_FALSE(cplex ? tableEmpty(ctx->cplexFns, ULM_CPLEX_NUM_FNS) : tableEmpty(ctx->gorvatFns, ULM_GORVAT_NUM_FNS));
    // A bound table opens nothing again, whatever the name now says.
    setName(ctx, cplex ? &ctx->cplexlibname : &ctx->gorvatlibname, "/nonexistent/other.so");
    // The name now points at a file that does not exist, so a result of 0 shows that the filled
    // table was used and nothing was loaded.
    EXPECT_EQ(cplex ? bindCplex(ctx) : bindGorvat(ctx), 0);
    ULM_free(&ctx);

    // The internal simplex engine never reaches either library.
    UM_context* internal = extLpContext(2, 2, 1, lib);
    internal->act_lpsolver = 1;
    EXPECT_EQ(initialize(internal), 0);
    EXPECT_TRUE(tableEmpty(internal->cplexFns, ULM_CPLEX_NUM_FNS));
    EXPECT_TRUE(tableEmpty(internal->gorvatFns, ULM_GORVAT_NUM_FNS));
    ULM_free(&internal);
    // The log was cleared at the top of the loop, so this covers both halves: binding alone logs
    // no library call, and neither does the internal engine.
    EXPECT_EQ(fakeLpLog(lib), "");
  }
}

// Each of these fake libraries loads but lacks one symbol, so binding fails after the file has
// been opened and the table must be emptied again.
TEST(ExtLpBinding, MissingSymbolLeavesNoHalfBoundTable) {
  struct Case {
    const char* lib;
    int lpsolver;
    const char* symbol;
  } cases[] = {{ULMORA_FAKE_GRVT_NODELCOLS, 3, "GRVTdelcols"}, {ULMORA_FAKE_CPLEX_NOGETBASE, 2, "CPXLgetbase"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.symbol);
    PrintCapture cap;
    UM_context* ctx = extLpContext(2, 2, c.lpsolver, c.lib);
    ctx->outlev = 2;
    cap.attach(ctx);
    // Twice in one context: the second attempt binds again and fails the
    // same way instead of calling through a half-filled table.
    for (int attempt = 0; attempt < 2; ++attempt) {
      // Without this the second attempt could pass on the message left by the first.
      cap.text.clear();
      EXPECT_EQ(initialize(ctx), UM_RC_LP_SOLVER_ERR);
      // The newline after the symbol makes it the end of the line, so a longer name that starts
      // the same way does not match.
      EXPECT_NE(cap.text.find(std::string("undefined symbol: ") + c.symbol + "\n"), std::string::npos) << cap.text;
      EXPECT_TRUE(tableEmpty(ctx->cplexFns, ULM_CPLEX_NUM_FNS));
      EXPECT_TRUE(tableEmpty(ctx->gorvatFns, ULM_GORVAT_NUM_FNS));
    }
    ULM_free(&ctx);
  }
}

// The CPLEX side holds two environments with one problem in each, hence two opens and two creates
// in the log and later two frees and two closes.
TEST(ExtLpBinding, CplexSetUpAndRelease) {
  fakeLpReset(ULMORA_FAKE_CPLEX);
  UM_context* ctx = extLpContext(3, 2, 2, ULMORA_FAKE_CPLEX);
  ASSERT_EQ(initialize(ctx), 0);
  // This pointer is read again after extLpRelease, which clears the handles inside the state but
  // leaves the state itself in place until ULM_free.
  ActiveSetState* as = ctx->as;
  EXPECT_NE(as->cpxLp, nullptr);
  EXPECT_NE(as->cpxLp2, nullptr);
  EXPECT_NE(as->lpIndexList, nullptr);
  EXPECT_EQ(fakeLpLog(ULMORA_FAKE_CPLEX),
            "CPXLopenCPLEX\nCPXLcreateprob cplexlp\nCPXLopenCPLEX\nCPXLcreateprob cplexlp2\n");
  extLpRelease(ctx);
  EXPECT_EQ(as->cpxEnv, nullptr);
  EXPECT_EQ(as->cpxLp2, nullptr);
  EXPECT_EQ(as->lpIndexList, nullptr);
  EXPECT_EQ(countLines(fakeLpLog(ULMORA_FAKE_CPLEX), "CPXLfreeprob"), 2);
  EXPECT_EQ(countLines(fakeLpLog(ULMORA_FAKE_CPLEX), "CPXLcloseCPLEX"), 2);
  ULM_free(&ctx);
}

TEST(ExtLpBinding, CplexEnvironmentThatDoesNotOpen) {
  UM_context* ctx = extLpContext(2, 2, 2, ULMORA_FAKE_CPLEX_OPENFAILS);
  ctx->outlev = 1;
  // Capture has to start before the set-up, because this message goes to stderr and not through
  // the context's print capture.
  testing::internal::CaptureStderr();
  EXPECT_EQ(initialize(ctx), UM_RC_LP_SOLVER_ERR);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "\nCould not open CPLEX environment.\nCPLEX Error 32201: fake environment failure.\n");
  EXPECT_EQ(ctx->requestCode, 5);
  ULM_free(&ctx);
}

TEST(ExtLpBinding, GorvatSetUpFailureIsReported) {
  PrintCapture cap;
  UM_context* ctx = extLpContext(2, 2, 3, ULMORA_FAKE_GRVT_INITFAILS);
  ctx->outlev = 1;
  cap.attach(ctx);
  EXPECT_EQ(initialize(ctx), UM_RC_LP_SOLVER_ERR);
  EXPECT_EQ(cap.text, std::string("ERROR: Failed to initialize GORVAT library ") + ULMORA_FAKE_GRVT_INITFAILS +
                          ", error 7.\n");
  EXPECT_EQ(ctx->as->grvtProb, nullptr);
  ULM_free(&ctx);
  // The failed set-up counts no user: nothing is released for it.
  EXPECT_EQ(countLines(fakeLpLog(ULMORA_FAKE_GRVT_INITFAILS), "GRVTfree"), 0);
}

// One ranged row is enough for the set-up to end with an internal error, even though the library
// named here loads normally in other tests.
TEST(ExtLpBinding, RangedRowsNeverReachAnExternalLibrary) {
  UM_context* ctx = extLpContext(2, 2, 3, ULMORA_FAKE_GRVT);
  ctx->pclass.pre_numRangedCons = 1;
  EXPECT_EQ(initialize(ctx), UM_RC_INTERNAL_ERROR);
  ULM_free(&ctx);
}

// Two contexts on two threads: the first finishes while the second still
// holds its problem; the library is released once, by the second.
TEST(ExtLpBinding, GorvatReleasedOnlyByItsLastUser) {
  fakeLpReset(ULMORA_FAKE_GRVT);
  UM_context* a = extLpContext(2, 2, 3, ULMORA_FAKE_GRVT);
  UM_context* b = extLpContext(2, 2, 3, ULMORA_FAKE_GRVT);
  std::mutex mu;
  std::condition_variable cv;
  // Stage 1 means a is set up, 2 that b is set up as well, and 3 that a has released. Each thread
  // waits for the other's stage, which fixes the order of the calls.
  int stage = 0;
  // Testing for at least s lets a thread that arrives late pass straight through, and the
  // predicate absorbs spurious wake-ups.
  auto waitFor = [&](int s) {
    std::unique_lock<std::mutex> lock(mu);
    cv.wait(lock, [&] { return stage >= s; });
  };
  auto advance = [&](int s) {
    std::lock_guard<std::mutex> lock(mu);
    stage = s;
    cv.notify_all();
  };
  int rcA = -1, rcB = -1;
  std::string logWhileBHolds;
  std::thread ta([&] {
    rcA = initialize(a);
    // Reached even when the set-up fails, since initialize returns a code, so the other thread is
    // not left waiting.
    advance(1);
    waitFor(2);
    extLpRelease(a);
    advance(3);
  });
  std::thread tb([&] {
    waitFor(1);
    rcB = initialize(b);
    advance(2);
    waitFor(3);
    // Taken after a has released and before b does, the only moment that shows whether a's release
    // freed the library too early.
    logWhileBHolds = fakeLpLog(ULMORA_FAKE_GRVT);
    extLpRelease(b);
  });
  ta.join();
  tb.join();
  EXPECT_EQ(rcA, 0);
  EXPECT_EQ(rcB, 0);
  EXPECT_EQ(countLines(logWhileBHolds, "GRVTfree"), 0);
  const std::string log = fakeLpLog(ULMORA_FAKE_GRVT);
  // One set-up serves both contexts, while the four destroyed problems below are two for each
  // context.
  EXPECT_EQ(countLines(log, "GRVTinit null"), 1);
  EXPECT_EQ(countLines(log, "GRVTdestroyprob"), 4);
  EXPECT_EQ(countLines(log, "GRVTfree"), 1);
  // "GRVTfree" and its newline are 9 characters, so this checks that the library's release is the
  // very last call, after every problem has been destroyed.
  EXPECT_EQ(log.substr(log.size() - 9), "GRVTfree\n");
  ULM_free(&a);
  ULM_free(&b);
}

TEST(ExtLpBinding, ContextCopyGivesTheChildItsOwnGorvatProblem) {
  fakeLpReset(ULMORA_FAKE_GRVT);
  UM_context* parent = extLpContext(2, 2, 3, ULMORA_FAKE_GRVT);
  ASSERT_EQ(initialize(parent), 0);
  UM_context* child = extLpContext(2, 2, 3, ULMORA_FAKE_GRVT);
  // The child is never initialized itself. The copy alone has to fill its function table and
  // create its problem, which the checks below confirm.
  ASSERT_EQ(ulm_call_unlocked(child, [&] {
              extLpCopyProblem(parent, child);
              return 0;
            }),
            0);
  ASSERT_NE(child->as->grvtProb, nullptr);
  EXPECT_NE(child->as->grvtProb, parent->as->grvtProb);
  EXPECT_NE(child->gorvatFns[GRVT_INIT], nullptr);
  const std::string log = fakeLpLog(ULMORA_FAKE_GRVT);
  EXPECT_NE(log.find("GRVTcreateprob\nGRVTcopyprob ''\nGRVTcopycontrols\n"), std::string::npos) << log;
  // The parent goes first while the child still holds its problem. No GRVTfree yet shows that the
  // copy counted the child as a user, and freeing the child then brings the count to 1.
  ULM_free(&parent);
  EXPECT_EQ(countLines(fakeLpLog(ULMORA_FAKE_GRVT), "GRVTfree"), 0);
  ULM_free(&child);
  EXPECT_EQ(countLines(fakeLpLog(ULMORA_FAKE_GRVT), "GRVTfree"), 1);
}

}  // namespace
