// The objective's sense and its range, as the methods' end tests read them.
#pragma once

#include "core/context.h"

inline bool maximising(const UM_context* ctx) { return ctx->modelHdr.objGoal == 1; }

// fUser, the objective in the user's terms, ran past objrange in the
// direction the solve improves it.
inline bool pastObjectiveRange(const UM_context* ctx, double fUser) {
  return maximising(ctx) ? fUser > ctx->objrange : fUser < -ctx->objrange;
}
