// Collects everything a context prints through its print callback.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "core/context.h"

struct PrintCapture {
  std::string text;
  int calls = 0;

  static int callback(const char* s, void* user) {
    auto* self = static_cast<PrintCapture*>(user);
    self->text += s;
    ++self->calls;
    return 0;
  }

  void attach(UM_context* ctx) {
    ctx->putsCallback = &PrintCapture::callback;
    ctx->putsUserData = this;
  }
};

// A fresh context per test whose output the test reads from cap.
struct CapturedContextTest : testing::Test {
  UM_context* ctx = nullptr;
  PrintCapture cap;
  void SetUp() override {
    ctx = ULM_new();
    ASSERT_NE(ctx, nullptr);
    cap.attach(ctx);
  }
  void TearDown() override { EXPECT_EQ(ULM_free(&ctx), 0); }
};
