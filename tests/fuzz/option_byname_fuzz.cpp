// libFuzzer target of the by-name option setters and getters. The input is
// a name, a zero byte and a value text; names of options that open files
// or load libraries are skipped, their targets being the input's choice.
#include <cmath>
#include <cstring>
#include <string>

#include "fuzz_support.h"

namespace {

bool namesAFile(const std::string& name) {
  static const char* const kFileOptions[] = {"blasoptionlib", "outdir",        "outname",     "tuner_optionsfile",
                                             "debugoptionsname", "out_csvname", "out_jsonname", "outmode",
                                             "cplexlibname", "gorvatlibname", "newpoint", "csv", "json"};
  std::string lower;
  for (char c : name) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  for (const char* f : kFileOptions)
    if (lower.find(f) != std::string::npos) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  const void* zero = std::memchr(text, '\0', size);
  if (zero == nullptr) return 0;
  const std::string name(text, static_cast<const char*>(zero));
  const std::string value(static_cast<const char*>(zero) + 1, text + size);
  if (namesAFile(name) || value.find('\0') != std::string::npos) return 0;
  UM_context* ctx = fuzz::quietContext();
  if (ctx == nullptr) return 0;
  const int textRc = UM_set_char_param_by_name(ctx, name.c_str(), value.c_str());
  if (textRc != 0 && textRc != 1) fuzz::fail("UM_set_char_param_by_name returned an undocumented code", textRc);
  const double number = std::atof(value.c_str());
  // The integer setter takes what an int holds; the double route (and the
  // any-number one, which converts for itself) take the value as it is.
  const int whole = std::isfinite(number) && std::fabs(number) < 2e9 ? static_cast<int>(number) : 0;
  const int codes[] = {UM_set_double_param_by_name(ctx, name.c_str(), number),
                       UM_set_int_param_by_name(ctx, name.c_str(), whole),
                       UM_set_param_by_name(ctx, name.c_str(), number)};
  for (int rc : codes)
    if (rc == UM_RC_BAD_KCPTR) fuzz::fail("a valid handle was refused as a bad one", rc);
  int i = 0;
  double d = 0.0;
  UM_get_int_param_by_name(ctx, name.c_str(), &i);
  UM_get_double_param_by_name(ctx, name.c_str(), &d);
  UM_free(&ctx);
  return 0;
}
