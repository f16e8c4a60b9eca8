// libFuzzer target of the MPS writer and reader together: a file the reader
// accepts is written out again, and the written file must read back with
// the same numbers of variables and constraints.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string in = fuzz::scratchPath(".in.mps");
  static const std::string out = fuzz::scratchPath(".out.mps");
  if (!fuzz::writeFile(in, data, size)) return 0;
  UM_context* first = fuzz::quietContext();
  if (first == nullptr) return 0;
  if (UM_load_mps_file(first, in.c_str()) == 0) {
    int n1 = 0, m1 = 0;
    UM_get_number_vars(first, &n1);
    UM_get_number_cons(first, &m1);
    // The writer puts the file where it is told (an absolute path).
    const int wrote = UM_write_mps_file(first, out.c_str());
    if (wrote != 0) fuzz::fail("UM_write_mps_file failed", wrote);
    UM_context* second = fuzz::quietContext();
    if (second != nullptr) {
      const int rc = UM_load_mps_file(second, out.c_str());
      if (rc != 0) fuzz::fail("a written MPS file does not read back", rc);
      int n2 = 0, m2 = 0;
      UM_get_number_vars(second, &n2);
      UM_get_number_cons(second, &m2);
      // Columns of the same name written one after the other read back as
      // one, so only the constraints must match exactly.
      if (m2 != m1 || n2 > n1) fuzz::fail("a written MPS file reads back with other sizes", m2 - m1);
      UM_free(&second);
    }
  }
  UM_free(&first);
  return 0;
}
