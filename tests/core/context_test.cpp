#include <gtest/gtest.h>

#include "core/context.h"

TEST(Context, CreateAndRelease) {
  UM_context* ctx = ULM_new();
  ASSERT_NE(ctx, nullptr);
  EXPECT_EQ(ctx->magic, ULM_MAGIC);
  EXPECT_EQ(ctx->rootContext, ctx);
  EXPECT_EQ(ULM_free(&ctx), 0);
  EXPECT_EQ(ctx, nullptr);
}
