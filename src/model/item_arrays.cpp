// Owned name lists of variables, constraints and complementarity pairs.
#include "model/item_arrays.h"

#include <cstring>

#include "core/print.h"

void um_free_names(char*** names, int64_t count) {
  if (*names == nullptr) return;
  for (int64_t i = 0; i < count; ++i) ulm_free_char(&(*names)[i]);
  ulm_free_any(names);
}

void um_store_name(UM_context* ctx, char** slot, const char* name, size_t bufferSize) {
  // The copy below takes the whole name and its NUL, so bufferSize must be at least strlen(name) +
  // 1.
  ulm_malloc_char(ctx, slot, bufferSize);
  std::memcpy(*slot, name, std::strlen(name) + 1);
}

int um_copy_name(const char* stored, int bufferSize, char* out) {
  if (stored == nullptr) return 0;
  const size_t len = std::strlen(stored);
  // The NUL needs a byte too: a name of 7 characters fits 8 bytes but fails with 7.
  if (bufferSize <= 0 || len >= static_cast<size_t>(bufferSize)) return 1;
  std::memcpy(out, stored, len + 1);
  return 0;
}
