// The frame every exported model-API call runs in: the guard sequence, the
// argument checks and the boundary that catches fatal failures.
//
// Order of every call: handle (-516), latch (-515), call order (-515), solve
// state (-515), counts and null arrays (-526, -517), then the mutex and the
// per-element checks in element order, the work and the unlock.
#pragma once

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <utility>

#include "core/alloc.h"
#include "core/context.h"
#include "core/fatal.h"
#include "core/owner.h"

// What a call needs to have been added before it.
enum : unsigned {
  UM_NEED_NONE = 0u,
  UM_NEED_VARS = 1u,
  UM_NEED_CONS = 2u,
  UM_NEED_OBJ = 4u,
  UM_NEED_RSDS = 8u,
};

// Which solve states a call accepts.
enum class UmState {
  any,       // before and after a solve
  unsolved,  // changes the structure: only before the first solve
  solved,    // changes constants of a solved model: only after a solve
};

enum class UmKind {
  setter,   // holds the mutex for its work; every failure latches the context
  getter,   // no mutex; argument failures only store their code
  forward,  // an _all form: no mutex, no latch test; hands over to a list form
};

struct UmCall {
  const char* name;  // the call's own name, used by every message
  unsigned needs;    // UM_NEED_* bits
  UmState state;
  UmKind kind;
  bool testLatch;    // false only for the getters that answer on a latched context
  bool reads = false;  // a forward that only reads: a fatal failure does not latch
};

inline UmCall umSetter(const char* name, unsigned needs, UmState state = UmState::any) {
  return UmCall{name, needs, state, UmKind::setter, true};
}
inline UmCall umGetter(const char* name, unsigned needs, bool testLatch = true) {
  return UmCall{name, needs, UmState::any, UmKind::getter, testLatch};
}
inline UmCall umForward(const char* name, unsigned needs, UmState state = UmState::any) {
  return UmCall{name, needs, state, UmKind::forward, false};
}
// The _all form of a getter.
inline UmCall umForwardGetter(const char* name, unsigned needs) {
  UmCall call = umForward(name, needs);
  call.reads = true;
  return call;
}

// Runs work; a fatal failure in it (out of memory above all) latches the
// context on its way to the boundary. A call that changes the model and
// fails half-way leaves nothing a later solve may trust, and a caller that
// ignores the code must not get a solve of the model as it stood before.
template <class Work>
auto um_latch_on_fatal(UM_context* ctx, Work&& work) -> decltype(work()) {
  const UmOnUnwind latch([ctx] { ctx->illegalCallLatch = 1; });
  return std::forward<Work>(work)();
}

// Result of the checks before the lock: go on with the work.
constexpr int UM_GO = 1;

// The item families of the list forms.
struct UmItems {
  const char* plural;      // "variables": the count messages
  const char* indexParam;  // "indexVars": the null message of the index list
  const char* label;       // "Variable": the index-range message
  int indexCode;           // code of an index out of range
  int32_t (*count)(const UM_context* ctx);
  // Checks of the family after the null checks: UM_GO or a reported failure.
  int (*extraChecks)(UM_context* ctx, const struct UmCall& call, int64_t count);
};

extern const UmItems umVariables;
extern const UmItems umConstraints;
extern const UmItems umCompCons;
extern const UmItems umResiduals;

// Guards that print their message and return 1 on failure, 0 to go on.
int um_api_check(UM_context* ctx, int needVars, int needCons, int needObj, int needRsds, const char* fnName);
int um_restart_check(UM_context* ctx, const char* fnName);
int um_restart_only(UM_context* ctx, const char* fnName);

// Model initialisation of a new context.
int um_init(UM_context* ctx);

// Handle, latch, call-order and solve-state steps; 0 to go on or the code.
int um_guard(UM_context* ctx, const UmCall& call) noexcept;

// Records a failure of call: a getter stores the code only; any other call
// also sets solve stage 5 and the error latch. Returns code.
int um_fail(UM_context* ctx, const UmCall& call, int code) noexcept;

// Count check of a list form: UM_GO, 0 for an empty list, or -526.
int um_check_count(UM_context* ctx, const UmCall& call, int64_t count, const char* plural) noexcept;
// Null check of a parameter: UM_GO or -517.
int um_check_null(UM_context* ctx, const UmCall& call, const void* p, const char* param) noexcept;
// Upper limit of a getter's count: UM_GO or -526.
int um_check_count_max(UM_context* ctx, const UmCall& call, int64_t count, int32_t limit, const char* plural) noexcept;

// Index check of one element: true when 0 <= index < limit; otherwise the
// two range lines are printed.
bool um_index_ok(UM_context* ctx, int32_t index, int32_t limit, const char* label);

inline bool um_finite(double v) { return std::isfinite(v); }

// The whole guard sequence around checks (run before the lock, returning
// UM_GO to go on) and work (run under the mutex for a setter).
template <class Checks, class Work>
int um_call(UM_context* ctx, const UmCall& call, Checks&& checks, Work&& work) noexcept {
  int rc = um_guard(ctx, call);
  if (rc != 0) return rc;
  rc = ulm_call_unlocked(ctx, std::forward<Checks>(checks));
  if (rc != UM_GO) return rc;
  if (call.kind == UmKind::setter)
    return ulm_call_locked(ctx, [&] { return um_latch_on_fatal(ctx, std::forward<Work>(work)); });
  if (call.kind == UmKind::forward && !call.reads)
    return ulm_call_unlocked(ctx, [&] { return um_latch_on_fatal(ctx, std::forward<Work>(work)); });
  return ulm_call_unlocked(ctx, std::forward<Work>(work));
}

// Count and null checks of a list form: the count, the index list, then
// each value array in order.
int um_list_checks(UM_context* ctx, const UmCall& call, const UmItems& items, int64_t count, const int32_t* index,
                   std::initializer_list<std::pair<const void*, const char*>> arrays) noexcept;

// A list form: guards and checks, then under the lock prepare() once and, for
// each position in order, the index check followed by apply(i, index[i]),
// which returns 0 or the code of a failure it has printed. Elements before a
// failing one keep their effect.
template <class Prepare, class Apply>
int um_list_call(UM_context* ctx, const UmCall& call, const UmItems& items, int32_t count, const int32_t* index,
                 std::initializer_list<std::pair<const void*, const char*>> arrays, Prepare&& prepare,
                 Apply&& apply) noexcept {
  return um_call(
      ctx, call, [&] { return um_list_checks(ctx, call, items, count, index, arrays); },
      [&]() -> int {
        prepare();
        const int32_t limit = items.count(ctx);
        for (int32_t i = 0; i < count; ++i) {
          if (!um_index_ok(ctx, index[i], limit, items.label)) return um_fail(ctx, call, items.indexCode);
          const int rc = apply(i, index[i]);
          if (rc != 0) return um_fail(ctx, call, rc);
        }
        return 0;
      });
}

// An _all form: handle, call-order and solve-state checks under its own
// name, then list(count, index) over the index list 0 .. count-1.
template <class List>
int um_all_call(UM_context* ctx, const UmCall& call, const UmItems& items, List&& list) noexcept {
  const int rc = um_guard(ctx, call);
  if (rc != 0) return rc;
  return ulm_call_unlocked(ctx, [&]() -> int {
    const int32_t count = items.count(ctx);
    int32_t* index = nullptr;
    if (call.reads)
      ulm_malloc_int(ctx, &index, static_cast<uint64_t>(count));
    else
      um_latch_on_fatal(ctx, [&] { ulm_malloc_int(ctx, &index, static_cast<uint64_t>(count)); });
    for (int32_t i = 0; i < count; ++i) index[i] = i;
    const int result = list(count, static_cast<const int32_t*>(index));
    ulm_free_int(&index);
    return result;
  });
}

// Writes the value of a count getter after the handle check.
int um_get_count(UM_context* ctx, const char* name, const char* param, int32_t value, int* out) noexcept;


// The list form of a name setter: every name is stored in a buffer sized for
// the longest name of the call. names: the context's list (created with
// count(ctx) null entries on first use); param: the name of the names array.
int um_set_names(UM_context* ctx, const UmCall& call, const UmItems& items, int32_t count, const int32_t* index,
                 const char* const* names, char*** list, const char* param) noexcept;

// The list form of a name getter; noun: "variable" or "constraint".
int um_get_names(UM_context* ctx, const UmCall& call, const UmItems& items, int32_t count, const int32_t* index,
                 int bufferSize, char* const* out, char*** list, const char* param, const char* noun) noexcept;
