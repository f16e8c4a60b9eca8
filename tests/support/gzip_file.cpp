/*
 * Expands a gzip file through zlib in 64 KiB pieces into a plain copy, and takes a copy that
 * already exists as finished.
 */
#include "support/gzip_file.h"

#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <vector>

namespace check {

std::string gunzipOnce(const std::string& path, const std::string& dir, const std::string& name) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::create_directories(dir, ec);
  const fs::path out = fs::path(dir) / name;
  if (fs::exists(out)) return out.string();
  gzFile gz = gzopen(path.c_str(), "rb");
  if (gz == nullptr) return "";
  std::ofstream os(out, std::ios::binary);
  std::vector<char> buf(1 << 16);
  int got = 0;
  while ((got = gzread(gz, buf.data(), static_cast<unsigned>(buf.size()))) > 0) os.write(buf.data(), got);
  const bool ok = got == 0 && os.good();
  gzclose(gz);
  os.close();
  if (!ok) {
    // A partial copy left here would be returned as complete by the next call's exists test.
    fs::remove(out, ec);
    return "";
  }
  return out.string();
}

}  // namespace check
