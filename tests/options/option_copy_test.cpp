/*
 * Checks how options travel from a parent context to a subproblem's child context, how single
 * values are stored through a table row, and how a snapshot is taken and put back. The tests set
 * fields directly, run one of the copy functions and compare the receiving context. Copying leaves
 * out options still at the parent's default, with exceptions for certain groups and for feastolabs
 * that have tests of their own.
 */
#include "options/option_copy.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core/alloc.h"
#include "core/context.h"
#include "core/fatal.h"
#include "api/context_lifecycle.h"
#include "support/capture.h"

namespace {

// A parent and a child context that print into one capture.
struct OptionCopy : testing::Test {
  UM_context* parent = nullptr;
  UM_context* child = nullptr;
  PrintCapture cap;
  void SetUp() override {
    parent = ULM_new();
    ASSERT_NE(parent, nullptr);
    cap.attach(parent);
  }
  void TearDown() override {
    EXPECT_EQ(ULM_free(&parent), 0);
    if (child != nullptr) {
      EXPECT_EQ(ULM_free(&child), 0);
    }
  }
  // Can be called repeatedly, since an earlier child is freed first. The child is created with
  // null user data and pointed at cap afterwards, so text reaches the capture only from then on.
  void makeChild(int kind) {
    if (child != nullptr) ULM_free(&child);
    child = ULM_new_puts_subproblem(&PrintCapture::callback, nullptr, kind);
    ASSERT_NE(child, nullptr);
    child->putsUserData = &cap;
  }
};

}  // namespace

TEST_F(OptionCopy, ChangedOptionsOnly) {
  makeChild(2);
  parent->feastol = 1e-5;
  parent->maxit = 40;
  parent->hessopt = 3;  // only the resolved choice is copied
  parent->mip_method = 2;
  parent->outname = strdup("parent.log");
  parent->ma_outsub = 1;         // never copied
  parent->numthreads = 8;        // only with the thread options
  parent->tuner_optionsfile = strdup("t.txt");
  child->opttol = 0.5;  // left alone: the parent's is its default
  copyNondefaultOptions(parent, child);
  EXPECT_EQ(child->feastol, 1e-5);
  EXPECT_EQ(child->maxit, 40);
  EXPECT_EQ(child->hessopt, 0);
  EXPECT_EQ(child->mip_method, 2);
  EXPECT_STREQ(child->outname, "parent.log");
  // Equal text at different addresses: the child has its own string and doesn't depend on the
  // lifetime of the parent's.
  EXPECT_NE(child->outname, parent->outname);
  EXPECT_EQ(child->ma_outsub, 0);
  EXPECT_EQ(child->numthreads, -1);
  EXPECT_EQ(child->tuner_optionsfile, nullptr);
  EXPECT_EQ(child->opttol, 0.5);

  // The child receives the resolved 2, not the 3 the user asked for in parent->hessopt.
  parent->eff.hessopt = 2;
  copyNondefaultOptions(parent, child);
  EXPECT_EQ(child->hessopt, 2);
  copyNondefaultParallelOptions(parent, child);
  EXPECT_EQ(child->numthreads, 8);
}

// A child's settings go in as they are, without the setter's rules; a row
// of the other type stops the call instead of writing through a null field.
TEST_F(OptionCopy, StoreWritesTheFieldAsIs) {
  const int32_t outlev = parent->outlev;
  ulmStoreIntOption(parent, ULM_ROW_outlev, 9);  // the setter clamps to 6
  EXPECT_EQ(parent->outlev, 9);
  ulmStoreIntOption(parent, ULM_ROW_outlev, outlev);
  ulmStoreDoubleOption(parent, ULM_ROW_feastol, 1e-3);
  EXPECT_EQ(parent->feastol, 1e-3);

  const int32_t maxit = parent->maxit;
  // feastol is a double row and maxit an integer row, so both calls use the wrong type. Each must
  // throw before it writes, which the unchanged fields below confirm.
  EXPECT_THROW(ulmStoreIntOption(parent, ULM_ROW_feastol, 1), UlmFatal);
  EXPECT_THROW(ulmStoreDoubleOption(parent, ULM_ROW_maxit, 1.0), UlmFatal);
  EXPECT_EQ(parent->returnCode, UM_RC_INTERNAL_ERROR);
  EXPECT_EQ(parent->feastol, 1e-3);
  EXPECT_EQ(parent->maxit, maxit);
  // Searches instead of comparing, because the capture holds the output of both failing calls.
  EXPECT_NE(cap.text.find("ERROR: Internal error: an int option stored through a row without an int field.\n"),
            std::string::npos);
}

TEST_F(OptionCopy, GroupsAndLibraryNames) {
  makeChild(2);
  child->ms_maxsolves = 7;
  parent->ms_seed = 3;
  copyNondefaultOptions(parent, child);
  EXPECT_EQ(child->ms_seed, 0);  // multistart is off in the parent
  EXPECT_EQ(child->ms_maxsolves, 7);
  parent->ms_enable = 1;
  copyNondefaultOptions(parent, child);
  EXPECT_EQ(child->ms_enable, 1);
  EXPECT_EQ(child->ms_seed, 3);
  // Once multistart is on, its group is copied even at default values, so the child's 7 is
  // overwritten with 0.
  EXPECT_EQ(child->ms_maxsolves, 0);  // set whatever its value

  parent->cplexlibname = strdup("libcplex.so");
  copyNondefaultOptions(parent, child);
  EXPECT_EQ(child->cplexlibname, nullptr);
  // The library name is copied only once the parent selects this LP solver; the copy before left
  // it null.
  parent->act_lpsolver = 2;
  copyNondefaultOptions(parent, child);
  EXPECT_STREQ(child->cplexlibname, "libcplex.so");
}

// What counts as a default depends on the parent. 1e-6 is a change for an application context and
// is copied, but it is the default of a node parent (kind 1), so a kind 2 child keeps 1e-3.
// Likewise 1e-3 set on a node parent is a change and replaces the node child's 1e-6.
TEST_F(OptionCopy, FeastolAbsKeepsANodeChildsDefault) {
  struct Case {
    const char* name;
    int parentKind;  // 0 an application context
    int parentIsMip;
    double parentValue;  // < 0: the parent's default
    int childKind;
    double childValue;
  };
  const Case cases[] = {
      {"continuous parent at its default", 0, 0, -1, 1, 1e-6},
      {"MIP parent at its default", 0, 1, -1, 1, 1e-6},
      {"MIP parent changed by the user", 0, 1, 1e-4, 1, 1e-4},
      {"continuous parent with 1e-6", 0, 0, 1e-6, 2, 1e-6},
      {"node parent at its default, node child", 1, 1, -1, 1, 1e-6},
      {"node parent at its default, other child", 1, 1, -1, 2, 1e-3},
      {"node parent with 1e-3", 1, 1, 1e-3, 1, 1e-3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UM_context* p = c.parentKind == 0 ? ULM_new() : ULM_new_puts_subproblem(nullptr, nullptr, c.parentKind);
    ASSERT_NE(p, nullptr);
    p->isMip = c.parentIsMip;
    if (c.parentValue >= 0) p->feastolabs = c.parentValue;
    makeChild(c.childKind);
    copyNondefaultOptions(p, child);
    EXPECT_EQ(child->feastolabs, c.childValue);
    // p belongs to this row alone; the child is left to makeChild or the teardown.
    ULM_free(&p);
  }
}

TEST_F(OptionCopy, SnapshotRestores) {
  parent->maxit = 12;
  parent->outname = strdup("kept.log");
  parent->act_qpalg = 1;
  TunerOptions* snap = nullptr;
  storeOptions(parent, &snap);
  ASSERT_NE(snap, nullptr);
  EXPECT_EQ(snap->maxit, 12);
  // The snapshot holds the parent's pointer, not a copy, so the string must stay alive as long as
  // the snapshot is used.
  EXPECT_EQ(snap->outname, parent->outname);
  EXPECT_EQ(snap->act_qpalg, 0);  // not part of a snapshot

  parent->maxit = 99;
  parent->feastol = 0.5;
  parent->act_qpalg = 3;
  copyOptions(parent, snap);
  EXPECT_EQ(parent->maxit, 12);
  // feastol was at its default when the snapshot was taken, so defaults are restored too, unlike
  // in the copy to a child.
  EXPECT_EQ(parent->feastol, 1e-6);
  // Because the snapshot doesn't cover this field, restoring must leave the later 3 and not write
  // the snapshot's 0.
  EXPECT_EQ(parent->act_qpalg, 3);
  EXPECT_STREQ(parent->outname, "kept.log");
  ulm_free_any(&snap);
}
