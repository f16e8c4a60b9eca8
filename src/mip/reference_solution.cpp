// Known solutions handed in for debugging the search: a MIPLIB solution file
// (name and value per line) and the solver's own format (three header tokens,
// then a token and a value per variable). Both are outside input: every value
// is checked, and a bad file is refused with its name and line.
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "mip/machine_global_data.h"
#include "mip/solution.h"
#include "treesearch/file_open_error.h"

namespace ulmora {

namespace {

std::string quoted(const std::string& path) { return "\"" + path + "\""; }

[[noreturn]] void refuse_line(const std::string& path, long line, const std::string& what) {
  throw std::runtime_error("Invalid solution file " + quoted(path) + ", line " + std::to_string(line) + ": " + what +
                           ".");
}

// The whole token as a finite or infinite number; false for anything else.
bool parse_number(const std::string& token, double* value) {
  if (token.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(token.c_str(), &end);
  if (end == token.c_str() || *end != '\0') return false;
  *value = v;
  return true;
}

std::ifstream open_for_reading(const std::string& path) {
  std::ifstream file(path);
  if (!file) throw treesearch::FileOpenError(path);
  return file;
}

size_t number_of_variables(const UM_context* ctx) { return ctx->n > 0 ? static_cast<size_t>(ctx->n) : 0; }

// Tokens separated by white space, with the line each starts on.
class TokenReader {
 public:
  explicit TokenReader(std::istream& in) : in_(in) {}
  // False at the end of the stream.
  bool next(std::string* token) {
    token->clear();
    int ch = 0;
    while ((ch = in_.get()) != EOF && std::isspace(ch)) {
      if (ch == '\n') ++line_;
    }
    if (ch == EOF) return false;
    token_line_ = line_;
    for (;;) {
      token->push_back(static_cast<char>(ch));
      ch = in_.peek();
      if (ch == EOF || std::isspace(ch)) return true;
      in_.get();
    }
  }
  long token_line() const { return token_line_; }
  long line() const { return line_; }

 private:
  std::istream& in_;
  long line_ = 1;
  long token_line_ = 1;
};

}  // namespace

std::shared_ptr<Solution> MachineGlobalData::read_miplib_solution(std::string path) {
  std::ifstream file = open_for_reading(path);
  const size_t n = number_of_variables(ctx_);
  if (n > 0 && ctx_->xNames == nullptr) {
    throw std::runtime_error("Cannot read MIPLIB solution file " + quoted(path) +
                             ": the model has no variable names to match its lines against.");
  }
  std::unordered_map<std::string, size_t> index_of;
  for (size_t i = 0; i < n; ++i) {
    if (ctx_->xNames[i] != nullptr) index_of[ctx_->xNames[i]] = i;  // a later index wins
  }
  std::vector<double> x(n, 0.0);
  std::string text;
  long line = 0;
  while (std::getline(file, text)) {
    ++line;
    if (text.compare(0, 6, "=obj= ") == 0) continue;
    std::istringstream fields(text);
    std::string name;
    std::string token;
    if (!(fields >> name)) continue;  // empty, or white space only
    double value = 0.0;
    if (!(fields >> token)) refuse_line(path, line, "no value after \"" + name + "\"");
    if (!parse_number(token, &value)) refuse_line(path, line, "unreadable value \"" + token + "\"");
    const auto it = index_of.find(name);
    if (it != index_of.end()) x[it->second] = value;
  }
  if (file.bad()) throw std::runtime_error("Error while reading solution file " + quoted(path) + ".");
  return std::make_shared<Solution>(*this, x.data(), "DBG");
}

std::shared_ptr<Solution> MachineGlobalData::read_ulmora_solution(std::string path) {
  std::ifstream file = open_for_reading(path);
  TokenReader tokens(file);
  std::string token;
  for (int k = 0; k < 3; ++k) {
    if (!tokens.next(&token)) refuse_line(path, tokens.line(), "the file ends inside its header");
  }
  const size_t n = number_of_variables(ctx_);
  std::vector<double> x(n, 0.0);
  for (size_t i = 0; i < n; ++i) {
    const std::string which = "variable " + std::to_string(i);
    if (!tokens.next(&token) || !tokens.next(&token)) {
      refuse_line(path, tokens.line(), "the file ends before the value of " + which);
    }
    if (!parse_number(token, &x[i])) {
      refuse_line(path, tokens.token_line(), "unreadable value \"" + token + "\" of " + which);
    }
  }
  if (file.bad()) throw std::runtime_error("Error while reading solution file " + quoted(path) + ".");
  return std::make_shared<Solution>(*this, x.data(), "DBG");
}

}  // namespace ulmora
