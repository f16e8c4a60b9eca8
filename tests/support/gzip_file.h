// Gzipped test data (the Netlib and MIPLIB sets are kept as published),
// decompressed into a directory of this process.
#pragma once

#include <string>

namespace check {

// The file at path (a .gz file) decompressed to dir/name once per process;
// the path of the plain file, or "" when it cannot be read.
std::string gunzipOnce(const std::string& path, const std::string& dir, const std::string& name);

}  // namespace check
