// Keeps the call state of a context across evaluations made on another
// party's behalf: the context's call goes on as if they had not happened.
#pragma once

#include <cstdint>

#include "core/context.h"

namespace ulmora {

// Puts back the return code, request code and callback flag on scope exit.
class CallStateGuard {
 public:
  explicit CallStateGuard(UM_context* ctx)
      : ctx_(ctx),
        return_code_(ctx->returnCode),
        request_code_(ctx->requestCode),
        in_eval_callback_(ctx->inEvalCallback) {}
  ~CallStateGuard() {
    ctx_->returnCode = return_code_;
    ctx_->requestCode = request_code_;
    ctx_->inEvalCallback = in_eval_callback_;
  }
  CallStateGuard(const CallStateGuard&) = delete;
  CallStateGuard& operator=(const CallStateGuard&) = delete;

 private:
  UM_context* ctx_;           // the guarded context; not owned
  int32_t return_code_;       // returnCode on entry
  int32_t request_code_;      // requestCode on entry
  int32_t in_eval_callback_;  // inEvalCallback on entry
};

}  // namespace ulmora
