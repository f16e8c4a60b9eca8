// Collects everything a context prints through its print callback.
#pragma once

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
