// A file of the search that cannot be opened: callers turn it into the
// open-file return code rather than a generic failure.
#pragma once

#include <stdexcept>
#include <string>

namespace treesearch {

class FileOpenError : public std::runtime_error {
 public:
  // Text: Unable to open file "<path>".
  explicit FileOpenError(const std::string& path) : std::runtime_error("Unable to open file \"" + path + "\".") {}
};

}  // namespace treesearch
