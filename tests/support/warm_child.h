// A node context copied from a solved parent, as the tree search makes it,
// for tests of what the copy carries into its own solve.
#pragma once

#include <gtest/gtest.h>

#include "core/context.h"
#include "api/child_context.h"
#include "ulmora.h"

namespace warmchild {

struct Child {
  UM_context* ctx = nullptr;
  Child() = default;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() { UM_free(&ctx); }
};

// warm: the copy starts from the parent's basis statuses.
inline void copyOf(UM_context* parent, Child& child, bool warm) {
  child.ctx = um_new_puts_subproblem(parent, nullptr, nullptr, nullptr, 1);
  ASSERT_NE(child.ctx, nullptr);
  ASSERT_EQ(um_copy_problem(parent, child.ctx, 1, 0), 0);
  UM_set_int_param_by_name(child.ctx, "outlev", 0);
  if (warm) child.ctx->warmStart = 2;
}

}  // namespace warmchild
