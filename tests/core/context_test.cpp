/*
 * Follows a context through creation, validity checks, reset and release. There is no fixture: the
 * tests create contexts directly and release them through ULM_free, which takes the address of the
 * handle and clears it on success. Messages of a usable context are read through PrintCapture,
 * while complaints about null or invalid handles go to stdout or stderr and are captured there.
 * The checks centre on the signature in the first word, the parent and subproblem flags, and the
 * checksum that guards the record during a solve.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "api/context_lifecycle.h"
#include "core/alloc.h"
#include "core/context.h"
#include "core/fatal.h"
#include "support/capture.h"

using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

TEST(Context, ApplicationContextStartsClean) {
  UM_context* ctx = ULM_new();
  ASSERT_NE(ctx, nullptr);
  EXPECT_EQ(ctx->magic, ULM_MAGIC);
  // A context made by the application is its own root, whereas a child made without a parent
  // context has a null root, as ChildKindFlags checks.
  EXPECT_EQ(ctx->rootContext, ctx);
  EXPECT_EQ(ctx->isTopLevel, 1);
  EXPECT_EQ(ctx->requestCode, 0);
  EXPECT_EQ(ctx->outlev, 2);
  EXPECT_NE(ctx->timers, nullptr);
  EXPECT_EQ(ULM_free(&ctx), 0);
  EXPECT_EQ(ctx, nullptr);
}

TEST(Context, BasicContextKeepsPrintCallback) {
  PrintCapture cap;
  // Starts at a nonzero value so that the check for 0 proves the call wrote it.
  int rc = 1;
  UM_context* ctx = ulm_new_basic(&PrintCapture::callback, &cap, &rc);
  ASSERT_NE(ctx, nullptr);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(ctx->putsUserData, &cap);
  EXPECT_EQ(ULM_free(&ctx), 0);
}

TEST(Context, ChildKindFlags) {
  struct Case {
    const char* name;
    int kind;
    // A pointer to member lets the table name the flag that a kind sets. Kinds 1, 8 and 9 share
    // the node flag, so the flag alone does not identify the kind; subproblemType does.
    int32_t UM_context::*flag;  // null: no flag set
  };
  const Case cases[] = {
      {"node", 1, &UM_context::isMipNodeSubproblem},
      {"multistart", 2, &UM_context::isMultistartSubproblem},
      {"multialg", 3, &UM_context::isMultiAlgSubproblem},
      {"tuner", 4, &UM_context::isTunerSubproblem},
      {"qp", 5, &UM_context::isQpSubproblem},
      {"model", 6, &UM_context::isModelSubproblem},
      {"ncvxqp", 7, &UM_context::isNcvxqpSubproblem},
      {"feaspump", 8, &UM_context::isMipNodeSubproblem},
      {"fixed-integer", 9, &UM_context::isMipNodeSubproblem},
      {"regression", -1, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int parentData = 0;
    UM_context* child = ULM_new_puts_subproblem(nullptr, &parentData, c.kind);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->subproblemType, c.kind);
    EXPECT_EQ(child->isTopLevel, 0);
    EXPECT_EQ(child->rootContext, nullptr);
    EXPECT_EQ(child->parentUserData, &parentData);
    // The sum counts the raised flags, so a kind that sets its own flag and a second one by
    // mistake is caught as well.
    int flagsSet = child->isMipNodeSubproblem + child->isMultistartSubproblem + child->isMultiAlgSubproblem +
                   child->isTunerSubproblem + child->isQpSubproblem + child->isModelSubproblem +
                   child->isNcvxqpSubproblem;
    if (c.flag != nullptr) {
      EXPECT_EQ(child->*c.flag, 1);
      EXPECT_EQ(flagsSet, 1);
    } else {
      EXPECT_EQ(flagsSet, 0);
    }
    EXPECT_EQ(ULM_free(&child), 0);
  }
}

TEST(Context, NodeSubproblemGetsItsOwnFeasibilityDefault) {
  UM_context* app = ULM_new();
  UM_context* node = ULM_new_puts_subproblem(nullptr, nullptr, 1);
  ASSERT_NE(app, nullptr);
  ASSERT_NE(node, nullptr);
  EXPECT_DOUBLE_EQ(app->feastolabs, 1e-3);
  // The node default is a thousand times tighter than the 1e-3 of an application context, although
  // no option was set on either.
  EXPECT_DOUBLE_EQ(node->feastolabs, 1e-6);
  ULM_free(&app);
  ULM_free(&node);
}

TEST(Context, FreeWithNullHandleAddressWarns) {
  CaptureStdout();
  // A null address of a handle is told apart from a handle that is null: it prints this warning,
  // while the next test expects silence for the same return code.
  EXPECT_EQ(ULM_free(nullptr), UM_RC_BAD_KCPTR);
  EXPECT_EQ(GetCapturedStdout(), "WARNING: UM_free()/ULM_free() was passed a NULL handle (pointer to pointer).\n");
}

TEST(Context, SecondReleaseIsSilent) {
  UM_context* ctx = ULM_new();
  ASSERT_EQ(ULM_free(&ctx), 0);
  CaptureStdout();
  CaptureStderr();
  // The first call cleared ctx, so this passes the address of a null handle and does not touch
  // freed memory.
  EXPECT_EQ(ULM_free(&ctx), UM_RC_BAD_KCPTR);
  EXPECT_EQ(GetCapturedStderr(), "");
  EXPECT_EQ(GetCapturedStdout(), "");
}

TEST(Context, ForgedHandleIsRefusedLoudly) {
  // A block whose first word is not the signature.
  alignas(UM_context) unsigned char fake[sizeof(UM_context)] = {};
  const int32_t wrong = 0x12345678;
  // The signature is read from the first word of the record. memcpy puts a wrong value there
  // without writing through an incompatible pointer type.
  std::memcpy(fake, &wrong, sizeof wrong);
  auto* forged = reinterpret_cast<UM_context*>(fake);

  CaptureStderr();
  EXPECT_EQ(ULM_free(&forged), UM_RC_BAD_KCPTR);
  EXPECT_EQ(GetCapturedStderr(), "Fatal: ULM_free() passed ulmora context pointer with bad magic number.\n");
  // A refused handle is left as it was; it is cleared only by a successful release.
  EXPECT_EQ(forged, reinterpret_cast<UM_context*>(fake));

  CaptureStderr();
  // The message carries the name of the function that was called, so the same check gives a
  // different text here.
  EXPECT_EQ(ULM_set_puts_callback(forged, nullptr), UM_RC_BAD_KCPTR);
  EXPECT_EQ(GetCapturedStderr(),
            "Fatal: ULM_set_puts_callback() passed ulmora context pointer with bad magic number.\n");
}

TEST(Context, MagicCheckNullMessageHonoursQuiet) {
  CaptureStderr();
  // The check returns 1 for a bad context and 0 for a good one. The second argument silences the
  // message but does not change the result.
  EXPECT_EQ(ulm_magic_check(nullptr, 0, "UM_probe"), 1);
  EXPECT_EQ(GetCapturedStderr(), "Fatal: UM_probe() passed NULL for ulmora context pointer.\n");
  CaptureStderr();
  EXPECT_EQ(ulm_magic_check(nullptr, 1, "UM_probe"), 1);
  EXPECT_EQ(GetCapturedStderr(), "");
}

TEST(Context, DebugTwoTracesEveryCheck) {
  UM_context* ctx = ULM_new();
  PrintCapture cap;
  cap.attach(ctx);
  ctx->debug = 2;
  // The traced status is requestCode, and 5 is set to tell it from the starting value 0.
  ctx->requestCode = 5;
  EXPECT_EQ(ulm_magic_check(ctx, 0, "UM_probe"), 0);
  EXPECT_EQ(cap.text, "--- Debug: entered UM_probe, status=5\n");
  ctx->debug = 0;
  cap.text.clear();
  EXPECT_EQ(ulm_magic_check(ctx, 0, "UM_probe"), 0);
  EXPECT_EQ(cap.text, "");
  ULM_free(&ctx);
}

TEST(Context, ChecksumDetectsChangesDuringSolve) {
  UM_context* ctx = ULM_new();
  PrintCapture cap;
  cap.attach(ctx);
  ctx->debug = 2;
  ctx->solving = 1;
  // pre_n gives the length of pre_xLoBnds, so both are set to 3 before the checksum is taken; a
  // change to either afterwards would count as corruption.
  ctx->pre_n = 3;
  ulm_malloc_double(ctx, &ctx->pre_xLoBnds, 3);
  // Known contents: leftover bits of the allocation could equal the write below.
  for (int i = 0; i < 3; ++i) ctx->pre_xLoBnds[i] = 0.0;
  // A stored 0 means no checksum: the record holds heap addresses, so one
  // run in 256 sums to 0; another start value for an untouched entry moves it.
  ctx->checksum = ulm_compute_checksum(ctx);
  // Tries new start values for entry 2 until the sum is nonzero. Entry 1 is left alone, because
  // the simulated corruption below writes to it.
  for (int k = 1; ctx->checksum == 0 && k < 256; ++k) {
    ctx->pre_xLoBnds[2] = k;
    ctx->checksum = ulm_compute_checksum(ctx);
  }
  ASSERT_NE(ctx->checksum, 0);

  // First an unchanged record: storing the checksum in the context must not by itself trigger the
  // warning.
  ASSERT_EQ(ulm_magic_check(ctx, 0, "UM_probe"), 0);
  EXPECT_EQ(cap.text.find("corrupted"), std::string::npos);

  // An application writing into the record from a callback.
  ctx->pre_xLoBnds[1] = 7.0;
  cap.text.clear();
  // Corruption is reported as a warning only; the check still returns 0 and the call would go on.
  ASSERT_EQ(ulm_magic_check(ctx, 0, "UM_probe"), 0);
  EXPECT_NE(cap.text.find("---   WARNING: ULM_context corrupted by application!\n"), std::string::npos);
  ctx->solving = 0;
  ULM_free(&ctx);
}

TEST(Context, ZeroAllButParamsKeepsOptionsAndOwnedBlocks) {
  UM_context* ctx = ULM_new();
  ctx->outlev = 4;
  ctx->returnCode = -401;
  ctx->requestCode = 5;
  ctx->absFeasError = 3.0;  // the current point's error survives a cold start
  ctx->run.absOptError = 2.0;
  ctx->run.x0EvalState = 3;
  ctx->run.numCones = 4;
  ctx->checksum = 9;
  ctx->nR = 3;       // the model survives a cold start
  ctx->modelHdr.objGoal = 1;
  ctx->blasCallCounts = 7;  // counters are statistics, not per-solve state
  ctx->numDivingGuides = 1;
  // Allocated on the heap because the context releases it; calloc leaves its single entry null.
  ctx->divingGuides = static_cast<double**>(calloc(1, sizeof(double*)));
  ulm_zero_all_but_params(ctx);
  EXPECT_EQ(ctx->outlev, 4);
  EXPECT_EQ(ctx->returnCode, 0);
  EXPECT_EQ(ctx->requestCode, 0);
  EXPECT_EQ(ctx->absFeasError, 3.0);
  // The two errors are treated differently: absFeasError on the context survives, while
  // absOptError in the run state is cleared with the rest of it.
  EXPECT_EQ(ctx->run.absOptError, 0.0);
  EXPECT_EQ(ctx->run.x0EvalState, 0);
  EXPECT_EQ(ctx->run.numCones, 0);
  EXPECT_EQ(ctx->checksum, 0);
  EXPECT_EQ(ctx->nR, 3);
  EXPECT_EQ(ctx->modelHdr.objGoal, 1);
  EXPECT_EQ(ctx->blasCallCounts, 7);
  EXPECT_NE(ctx->timers, nullptr);
  EXPECT_NE(ctx->divingGuides, nullptr);  // still owned, released with the context
  EXPECT_EQ(ULM_free(&ctx), 0);
}
