/*
 * Checks the guards that release a resource or run an action when a scope is left. A small record
 * with an array is built through UmOwner while chosen allocations fail, and counters show how
 * often the release function ran. Further tests cover moving, giving up ownership, and UmOnUnwind,
 * which acts only when an exception leaves its scope.
 */
#include "core/owner.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "core/alloc.h"
#include "core/fatal.h"
#include "support/capture.h"

namespace {

using Owner = CapturedContextTest;

struct Rec {
  double* data = nullptr;
};

int released = 0;

// Counts only calls that find a record, so an owner whose slot is still null adds nothing.
void recDestruct(Rec** r) {
  if (*r == nullptr) return;
  ++released;
  ulm_free_double(&(*r)->data);
  ulm_free_any(r);
}

// The construct pattern: a record and its array, the k-th allocation failing.
Rec* recConstruct(UM_context* ctx, uint64_t n) {
  UmOwner rec(static_cast<Rec*>(nullptr), &recDestruct);
  ulm_malloc_typed(ctx, rec.slot(), 1);
  ulm_malloc_double(ctx, &rec->data, n);
  // Gives the finished record to the caller; without release the owner would destroy it on return.
  return rec.release();
}

}  // namespace

TEST_F(Owner, ConstructReleasesPartRecordOnFailureOnly) {
  struct Case {
    const char* name;
    int64_t failAt;  // allocation to fail, 0 for none
    int releases;    // destruct calls during the construct
    bool built;
  };
  // When the first allocation fails there is no record to release. When the second fails, the
  // record exists without its array and must be released once.
  const Case cases[] = {{"record fails", 1, 0, false}, {"array fails", 2, 1, false}, {"no failure", 0, 0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    released = 0;
    ulm_test_fail_allocation(ctx, c.failAt);
    Rec* r = nullptr;
    if (c.built) {
      r = recConstruct(ctx, 8);
      ASSERT_NE(r, nullptr);
      EXPECT_NE(r->data, nullptr);
    } else {
      EXPECT_THROW(r = recConstruct(ctx, 8), UlmFatal);
      EXPECT_EQ(r, nullptr);
    }
    EXPECT_EQ(released, c.releases);
    recDestruct(&r);
  }
}

TEST_F(Owner, ReleasesOnEveryExitAndMovesOnce) {
  int calls = 0;
  auto count = [&calls](int*) { ++calls; };
  int value = 0;
  {
    UmOwner a(&value, count);
    const UmOwner b(std::move(a));  // only the new owner releases
    EXPECT_EQ(b.get(), &value);
  }
  EXPECT_EQ(calls, 1);
  EXPECT_THROW(
      {
        UmOwner c(&value, count);
        throw std::runtime_error("x");
      },
      std::runtime_error);
  EXPECT_EQ(calls, 2);
  {
    UmOwner d(&value, count);
    EXPECT_EQ(d.release(), &value);
  }
  EXPECT_EQ(calls, 2);
}

TEST_F(Owner, OnUnwindRunsOnlyWhenLeftByAnException) {
  int marks = 0;
  {
    const UmOnUnwind mark([&marks] { ++marks; });
  }
  EXPECT_EQ(marks, 0);
  EXPECT_THROW(
      {
        const UmOnUnwind mark([&marks] { ++marks; });
        throw std::runtime_error("x");
      },
      std::runtime_error);
  EXPECT_EQ(marks, 1);
  // A guard made while another exception unwinds counts only its own scope.
  struct Inner {
    int* marks;
    ~Inner() {
      const UmOnUnwind mark([this] { ++*marks; });
    }
  };
  // The guard in ~Inner is created while "y" is already unwinding, but its own scope ends
  // normally, so marks stays 1.
  EXPECT_THROW(
      {
        Inner inner{&marks};
        throw std::runtime_error("y");
      },
      std::runtime_error);
  EXPECT_EQ(marks, 1);
}
