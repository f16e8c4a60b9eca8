// libFuzzer target of the MPS reader: any file either loads or is refused
// with one of the reader's own codes, and a refused file leaves an empty
// model.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = fuzz::scratchPath(".mps");
  if (!fuzz::writeFile(path, data, size)) return 0;
  UM_context* ctx = fuzz::quietContext();
  if (ctx == nullptr) return 0;
  const int rc = UM_load_mps_file(ctx, path.c_str());
  if (rc != 0 && rc != 16 && rc != 32) fuzz::fail("UM_load_mps_file returned an undocumented code", rc);
  if (rc != 0) {
    int n = -1, m = -1;
    UM_get_number_vars(ctx, &n);
    UM_get_number_cons(ctx, &m);
    if (n > 0 || m > 0) fuzz::fail("a refused MPS file left part of its model", rc);
  }
  UM_free(&ctx);
  return 0;
}
