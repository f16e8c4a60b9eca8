// Shared pieces of the fuzz targets: a scratch file per process and a quiet
// model-API context.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ulmora.h"

namespace fuzz {

// A fresh scratch path under /tmp, made once per process; suffix
// distinguishes the files of one target.
inline std::string scratchPath(const char* suffix) {
  char tmpl[] = "/tmp/ulmora_fuzz_XXXXXX";
  const int fd = mkstemp(tmpl);
  if (fd >= 0) close(fd);
  return std::string(tmpl) + suffix;
}

// Writes the input to path; false when it cannot.
inline bool writeFile(const std::string& path, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

inline int silent(const char*, void*) { return 0; }

// A model-API context that prints nothing; null when none can be made.
inline UM_context* quietContext() {
  UM_context* ctx = nullptr;
  if (UM_new(&ctx) != 0) return nullptr;
  UM_set_puts_callback(ctx, silent, nullptr);
  UM_set_int_param_by_name(ctx, "outlev", 0);
  return ctx;
}

// A finding: the input broke a promise of the reader.
[[noreturn]] inline void fail(const char* what, int code) {
  std::fprintf(stderr, "fuzz: %s (code %d)\n", what, code);
  std::abort();
}

}  // namespace fuzz
