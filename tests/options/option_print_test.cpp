/*
 * Checks which options the printers list and how each line looks. Tests write the context's fields
 * directly, call a printer and compare the captured text in full, so an extra line fails as surely
 * as a missing one. printOptions and printMinlpOptions read the context itself; the tuner printer
 * reads a snapshot that storeOptions filled beforehand and the caller frees.
 */
#include "api/context_lifecycle.h"
#include "options/option_print.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "core/alloc.h"
#include "core/context.h"
#include "support/capture.h"

namespace {

struct OptionPrint : CapturedContextTest {
};

}  // namespace

TEST_F(OptionPrint, DefaultsPrintNothing) {
  printOptions(ctx);
  printMinlpOptions(ctx);
  // storeOptions creates the snapshot through this pointer, and the test has to free it
  // afterwards.
  TunerOptions* snap = nullptr;
  storeOptions(ctx, &snap);
  printTunerOptions(ctx, snap);
  ulm_free_any(&snap);
  EXPECT_EQ(cap.text, "");

  // A node sub-problem's own feastolabs default is no change either.
  UM_context* node = ULM_new_puts_subproblem(&PrintCapture::callback, &cap, 1);
  ASSERT_NE(node, nullptr);
  node->putsUserData = &cap;
  // The node's feastolabs is 1e-6, a value that does get a line in an ordinary context. What
  // counts as a change therefore depends on the kind of context.
  printOptions(node);
  EXPECT_EQ(cap.text, "");
  ULM_free(&node);
}

TEST_F(OptionPrint, NonDefaultLines) {
  struct Case {
    const char* name;
    // Writes fields directly and so bypasses the setters, with their limits and messages.
    std::function<void(UM_context*)> set;
    const char* general;  // what printOptions prints
    // Both printers run for every case, so an option must also be absent from the list it does not
    // belong to.
    const char* mip;      // what printMinlpOptions prints
  };
  // Some lines depend on more than one field. A library name shows only once its engine is
  // selected, and ms_enable brings ms_maxsolves along even at 0. Most doubles tolerate a
  // difference in the last place, but presolveop_substitution_tol does not: one step above 0.01 is
  // listed, and still prints as 0.01 because the output is rounded.
  const Case cases[] = {
      {"integer", [](UM_context* c) { c->maxit = 50; }, "maxit:                   50\n", ""},
      {"two columns start one earlier", [](UM_context* c) { c->honorbnds = 1; }, "honorbnds:               1\n", ""},
      {"double", [](UM_context* c) { c->opttol = 1e-8; }, "opttol:                  1e-08\n", ""},
      {"a unit in the last place is no change", [](UM_context* c) { c->opttol = std::nextafter(1e-6, 1.0); }, "", ""},
      {"compared exactly", [](UM_context* c) { c->presolveop_substitution_tol = std::nextafter(0.01, 1.0); },
       "presolveop_substitution_tol: 0.01\n", ""},
      {"bar_initmu 0 or less is automatic", [](UM_context* c) { c->bar_initmu = -5.0; }, "", ""},
      {"bar_initmu above 0", [](UM_context* c) { c->bar_initmu = 0.5; }, "bar_initmu:              0.5\n", ""},
      {"file name of feastolabs", [](UM_context* c) { c->feastolabs = 1e-6; }, "feastol_abs:             1e-06\n", ""},
      {"no colon", [](UM_context* c) { c->act_lpfeastol = 1e-7; }, "act_lpfeastol            1e-07\n", ""},
      {"multistart group", [](UM_context* c) { c->ms_enable = 1; },
       "ms_enable:               1\nms_maxsolves:            0\n", ""},
      {"multistart options without multistart", [](UM_context* c) { c->ms_seed = 4; }, "", ""},
      {"library name of an unused engine", [](UM_context* c) { c->cplexlibname = strdup("libcplex.so"); }, "", ""},
      {"library name of the engine in use",
       [](UM_context* c) {
         // The context's name has to be heap memory, since the loop below releases it with
         // ulm_free_char.
         c->cplexlibname = strdup("libcplex.so");
         c->act_lpsolver = 2;
       },
       "act_lpsolver:            2\ncplexlibname:            libcplex.so\n", ""},
      {"finite differences only with them",
       [](UM_context* c) {
         c->findiff_numthreads = 3;
         c->gradopt = 2;
       },
       "findiff_numthreads:      3\ngradopt:                 2\n", ""},
      {"tuner group shows tuner", [](UM_context* c) { c->tuner = 1; }, "tuner:                   1\n", ""},
      {"mixed-integer options", [](UM_context* c) { c->mip_maxnodes = 9; }, "", "mip_maxnodes:            9\n"},
      {"no colon in two columns", [](UM_context* c) { c->mip_gomory = 1; }, "",
       "mip_gomory               1\n"},
      {"long name", [](UM_context* c) { c->mip_heuristic_localsearch = 1; }, "", "mip_heuristic_localsearch:  1\n"},
      {"zero-half cuts are not printed", [](UM_context* c) { c->mip_zerohalf = 2; }, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ULM_reset_params_to_defaults(ctx);
    // Makes sure the name from an earlier case is gone before this one starts.
    ulm_free_char(&ctx->cplexlibname);
    c.set(ctx);
    cap.text.clear();
    printOptions(ctx);
    EXPECT_EQ(cap.text, c.general);
    // Cleared between the two printers so that each is compared with its own text.
    cap.text.clear();
    printMinlpOptions(ctx);
    EXPECT_EQ(cap.text, c.mip);
  }
}

TEST_F(OptionPrint, TunerSnapshot) {
  ctx->maxit = 5;
  ctx->mip_cutoff = 5.0;
  ctx->datacheck = 0;  // not a line of the tuner printer
  ctx->act_qpalg = 2;  // not in a snapshot
  TunerOptions* snap = nullptr;
  storeOptions(ctx, &snap);
  // Changed after the snapshot was taken; a printer that looked at the context would find the
  // default and leave the line out.
  ctx->maxit = 0;  // the snapshot's value is printed
  printTunerOptions(ctx, snap);
  ulm_free_any(&snap);
  // The tuner printer has a layout of its own: mip_cutoff appears with five decimals, and the two
  // values start in different columns.
  EXPECT_EQ(cap.text,
            "maxit:                5\n"
            "mip_cutoff:              5.00000\n");
}
