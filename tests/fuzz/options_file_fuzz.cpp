// libFuzzer target of the options-file reader: any file is read or refused
// with a documented code, and the context stays usable.
#include <cstring>
#include <string>

#include "fuzz_support.h"

namespace {

// Options that make the library write, read or load files named in them:
// an input that mentions one is skipped, its target being its own choice.
bool mentionsAFileOption(const uint8_t* data, size_t size) {
  std::string lower;
  for (size_t k = 0; k < size; ++k) {
    const char c = static_cast<char>(data[k]);
    lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  for (const char* f : {"blasoptionlib", "outdir", "outname", "outmode", "tuner", "debugoptionsname", "csv", "json",
                        "libname", "newpoint"})
    if (lower.find(f) != std::string::npos) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = fuzz::scratchPath(".opt");
  if (mentionsAFileOption(data, size) || !fuzz::writeFile(path, data, size)) return 0;
  UM_context* ctx = fuzz::quietContext();
  if (ctx == nullptr) return 0;
  const int rc = UM_load_param_file(ctx, path.c_str());
  if (rc != 0 && rc != UM_RC_BAD_PARAMINPUT && rc != UM_RC_OPEN_FILE_ERR && rc != UM_RC_OUT_OF_MEMORY &&
      rc != UM_RC_ILLEGAL_CALL)
    fuzz::fail("UM_load_param_file returned an undocumented code", rc);
  // Whatever the file set, the options can still be written out.
  static const std::string saved = fuzz::scratchPath(".saved.opt");
  UM_save_param_file(ctx, saved.c_str());
  UM_free(&ctx);
  return 0;
}
