// Scalar settings of the objective: goal, curvature, constant, scaling, name.
#include <cstring>

#include "api/api_frame.h"
#include "model/model_store.h"
#include "core/print.h"

namespace {

// Objective calls take no arrays: nothing to check before the lock.
int noArguments() { return UM_GO; }

}  // namespace

// Goal 0 minimises and 1 maximises. Any other value is refused and the earlier goal stays in
// force.
int UM_set_obj_goal(UM_context* ctx, int objGoal) {
  const UmCall call = umSetter("UM_set_obj_goal", UM_NEED_NONE);
  return um_call(ctx, call, noArguments, [&]() -> int {
    if (objGoal != 0 && objGoal != 1) {
      ulm_printf(ctx, "ERROR: Bad value for objective goal.\n");
      return um_fail(ctx, call, UM_RC_BAD_OBJECTIVE);
    }
    ctx->modelHdr.objGoal = objGoal;
    return 0;
  });
}

// The argument is a bit mask of which two bits are read here, and bit 0 wins over bit 1: 1 and 3
// store 1, 2 stores -1, while 0 and 4 succeed and leave the stored value as it was.
int UM_set_obj_property(UM_context* ctx, int objProperty) {
  const UmCall call = umSetter("UM_set_obj_property", UM_NEED_NONE, UmState::unsolved);
  return um_call(ctx, call, noArguments, [&]() -> int {
    if (objProperty < 0 || objProperty > 127) {
      ulm_printf(ctx, "ERROR: Bad value for parameter objProperty passed to %s().\n", call.name);
      ulm_printf(ctx, "       The value of objProperty should be less than 127 and non-negative.\n");
      return um_fail(ctx, call, UM_RC_BAD_OBJECTIVE);
    }
    if (objProperty & 1)
      ctx->modelHdr.objProperty = 1;
    else if (objProperty & 2)
      ctx->modelHdr.objProperty = -1;
    return 0;
  });
}

// Adds to the constant instead of replacing it: before a solve, calls with 2 and then 3 raise it
// by 5. A value that is not finite is refused first, since it could not be taken out of the sum
// again.
int UM_add_obj_constant(UM_context* ctx, double constant) {
  const UmCall call = umSetter("UM_add_obj_constant", UM_NEED_NONE);
  return um_call(ctx, call, noArguments, [&]() -> int {
    if (!um_finite(constant)) {
      ulm_printf(ctx, "ERROR: Objective constant passed to %s() is undefined.\n", call.name);
      return um_fail(ctx, call, UM_RC_BAD_OBJECTIVE);
    }
    // After a solve the change waits for the next load.
    if (ctx->solveState == 0)
      ctx->model->objConstant[0] += constant;
    else
      ctx->model->objConstantDelta[0] += constant;
    return 0;
  });
}

// Only marks the constant as deleted; the stored number itself is not changed here.
int UM_del_obj_constant(UM_context* ctx) {
  const UmCall call = umSetter("UM_del_obj_constant", UM_NEED_NONE, UmState::solved);
  return um_call(ctx, call, noArguments, [&]() -> int {
    ctx->model->objConstantDeleted[0] = 1;
    return 0;
  });
}

int UM_chg_obj_constant(UM_context* ctx, double constant) {
  const UmCall call = umSetter("UM_chg_obj_constant", UM_NEED_NONE, UmState::solved);
  const int rc = um_guard(ctx, call);
  if (rc != 0) return rc;
  // The value is checked before the deletion, so a bad argument leaves the existing constant in
  // place.
  if (!um_finite(constant)) {
    ulm_printf(ctx, "ERROR: Objective constant passed to %s() is undefined.\n", call.name);
    return um_fail(ctx, call, UM_RC_BAD_OBJECTIVE);
  }
  // The removal and the addition take the mutex themselves.
  const int del = UM_del_obj_constant(ctx);
  if (del != 0) return del;
  return UM_add_obj_constant(ctx, constant);
}

int UM_set_obj_scaling(UM_context* ctx, double objScaleFactor) {
  const UmCall call = umSetter("UM_set_obj_scaling", UM_NEED_NONE);
  return um_call(ctx, call, noArguments, [&]() -> int {
    if (!um_finite(objScaleFactor)) {
      ulm_printf(ctx, "ERROR: objScaleFactor is undefined.\n");
      return um_fail(ctx, call, UM_RC_BAD_OBJECTIVE);
    }
    // A zero or negative factor is not an error: -2 stores 1.0, prints the warning and returns 0.
    // Only a positive factor raises objScalingSet.
    if (objScaleFactor <= 0.0) {
      ulm_printf(ctx, "WARNING: objScaleFactor is non-positive.  The default scaling will be used.\n");
      ctx->modelHdr.objScaleFactor = 1.0;
      return 0;
    }
    ctx->modelHdr.objScaleFactor = objScaleFactor;
    ctx->modelHdr.objScalingSet = 1;
    return 0;
  });
}

// A null name returns 0 before the lock and keeps the current name. Otherwise the context gets its
// own copy, so the caller may release the string afterwards.
int UM_set_obj_name(UM_context* ctx, const char* objName) {
  const UmCall call = umSetter("UM_set_obj_name", UM_NEED_NONE);
  return um_call(
      ctx, call, [&] { return objName == nullptr ? 0 : UM_GO; },
      [&]() -> int {
        ctx->modelHdr.namesSet = 1;
        const size_t len = std::strlen(objName);
        // The extra byte holds the terminating zero, which the copy below includes. An empty name
        // is therefore stored as a valid string of one byte.
        ulm_malloc_char(ctx, &ctx->objName, len + 1);
        std::memcpy(ctx->objName, objName, len + 1);
        return 0;
      });
}
