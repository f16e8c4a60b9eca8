// Owned name lists of variables, constraints and complementarity pairs.
#include "model/item_arrays.h"

#include <cstdio>
#include <cstring>

#include "api/api_frame.h"
#include "core/print.h"

int um_set_names(UM_context* ctx, const UmCall& call, const UmItems& items, int32_t count, const int32_t* index,
                 const char* const* names, char*** list, const char* param) noexcept {
  return um_call(
      ctx, call,
      [&]() -> int {
        const int rc = um_list_checks(ctx, call, items, count, index, {{names, param}});
        if (rc != UM_GO) return rc;
        // A missing name would be read below; refuse the call before any change.
        for (int32_t i = 0; i < count; ++i) {
          if (names[i] == nullptr) {
            ulm_printf(ctx, "ERROR: Parameter %s[%d] passed to %s() is NULL.\n", param, i, call.name);
            return um_fail(ctx, call, UM_RC_NULL_POINTER);
          }
        }
        return UM_GO;
      },
      [&]() -> int {
        ctx->modelHdr.namesSet = 1;
        const int32_t limit = items.count(ctx);
        um_create_optional<char*>(ctx, list, limit, nullptr);
        size_t longest = 0;
        for (int32_t i = 0; i < count; ++i) {
          const size_t len = std::strlen(names[i]);
          if (len > longest) longest = len;
        }
        for (int32_t i = 0; i < count; ++i) {
          if (!um_index_ok(ctx, index[i], limit, items.label)) return um_fail(ctx, call, items.indexCode);
          um_store_name(ctx, &(*list)[index[i]], names[i], longest + 1);
        }
        return 0;
      });
}

int um_get_names(UM_context* ctx, const UmCall& call, const UmItems& items, int32_t count, const int32_t* index,
                 int bufferSize, char* const* out, char*** list, const char* param, const char* noun) noexcept {
  return um_call(
      ctx, call,
      [&]() -> int {
        int rc = um_check_count(ctx, call, count, items.plural);
        if (rc != UM_GO) return rc;
        rc = um_check_count_max(ctx, call, count, items.count(ctx), items.plural);
        if (rc != UM_GO) return rc;
        rc = um_check_null(ctx, call, index, items.indexParam);
        if (rc != UM_GO) return rc;
        return um_check_null(ctx, call, out, param);
      },
      [&]() -> int {
        // Every index and output buffer is checked before anything is
        // written, with or without stored names.
        const int32_t limit = items.count(ctx);
        for (int32_t i = 0; i < count; ++i) {
          if (!um_index_ok(ctx, index[i], limit, items.label)) return um_fail(ctx, call, items.indexCode);
          if (out[i] == nullptr) {
            ulm_printf(ctx, "ERROR: Parameter %s[%d] passed to %s() is NULL.\n", param, i, call.name);
            return um_fail(ctx, call, UM_RC_NULL_POINTER);
          }
        }
        // Names of another kind may have been set while this list was never
        // created: answer from the list itself. An item without a name has
        // the generated one the rest of the library uses (X0, C0, ...).
        const bool stored = ctx->modelHdr.namesSet != 0 && *list != nullptr;
        const char prefix = std::strcmp(noun, "variable") == 0 ? 'X' : 'C';
        for (int32_t i = 0; i < count; ++i) {
          char generated[16];
          const char* name = stored ? (*list)[index[i]] : nullptr;
          if (name == nullptr) {
            std::snprintf(generated, sizeof generated, "%c%d", prefix, index[i]);
            name = generated;
          }
          if (um_copy_name(name, bufferSize, out[i]) != 0) {
            ulm_printf(ctx, "ERROR: Length of %s name %s is greater than buffer size %d\n", noun, name, bufferSize);
            return um_fail(ctx, call, UM_RC_BAD_SIZE);
          }
        }
        return 0;
      });
}
