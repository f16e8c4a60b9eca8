// libFuzzer target of the tuner-file reader.
#include "fuzz_support.h"

// Writes the input bytes to one scratch path shared by all runs, loads it into a context that is
// freed again, and accepts only success or three error codes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = fuzz::scratchPath(".tuner");
  if (!fuzz::writeFile(path, data, size)) return 0;
  UM_context* ctx = fuzz::quietContext();
  if (ctx == nullptr) return 0;
  const int rc = UM_load_tuner_file(ctx, path.c_str());
  if (rc != 0 && rc != UM_RC_BAD_PARAMINPUT && rc != UM_RC_OPEN_FILE_ERR && rc != UM_RC_OUT_OF_MEMORY)
    fuzz::fail("UM_load_tuner_file returned an undocumented code", rc);
  UM_free(&ctx);
  return 0;
}
