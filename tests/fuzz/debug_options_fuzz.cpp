// libFuzzer target of the debug-options reader: any file is parsed or
// ignored, and every lookup answers from the document or its default.
#include "core/debug_options.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = fuzz::scratchPath(".json");
  if (!fuzz::writeFile(path, data, size)) return 0;
  UM_context* ctx = fuzz::quietContext();
  if (ctx == nullptr) return 0;
  if (UM_set_char_param_by_name(ctx, "debugoptionsname", path.c_str()) == 0) {
    loadDebugOptionsDoc(ctx);
    getDebugOptionIntValue1(ctx, "barrier", 0);
    getDebugOptionIntValue2(ctx, "barrier", "debug", 0);
    getDebugOptionIntValue3(ctx, "barrier", "kkt", "dump", 0);
    getDebugOptionDoubleValue2(ctx, "barrier", "mu", 0.0);
    getDebugOptionStringValue2(ctx, "files", "prefix", "");
    freeDebugOptionsDoc(ctx);
  }
  UM_free(&ctx);
  return 0;
}
