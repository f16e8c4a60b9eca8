// Reads a linear or quadratic model in free-format MPS into an empty
// context, entirely through the model-building calls.
//
// The file is outside input: every line and token is bounded, every number
// is checked, and a malformed line ends the read with a message and code 32.
#include "api/mps_reader.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/alloc.h"
#include "core/fatal.h"
#include "core/input_file.h"
#include "core/owner.h"
#include "core/print.h"
#include "model/model_store.h"
#include "api/api_frame.h"

namespace {

constexpr int kNotEmpty = 8;
constexpr int kModelCallFailed = 16;
constexpr int kBadFile = 32;

constexpr int kHashPrimes[45] = {29,      229,     883,     1671,    2791,    4801,    8629,    10007,   15289,
                                 25303,   34843,   65269,   99709,   129403,  147673,  166669,  201403,  222163,
                                 242729,  261431,  303491,  320237,  402761,  501131,  602309,  701507,  800999,
                                 900551,  1000619, 1100837, 1200359, 1300021, 1400017, 1500007, 1750009, 2000003,
                                 2500009, 3000017, 4000037, 5000011, 6000011, 7000003, 8000009, 9000011, 9999991};

// SipHash-2-4 of the name under the table's key. A fixed hash lets a
// crafted file put every name in one bucket and turn each lookup into a
// walk over all names; a key drawn per table makes that guess useless.
inline uint64_t rotl(uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

// Inlined: the names are short, so the rounds are most of a lookup.
__attribute__((always_inline)) inline void sipRound(uint64_t& v0, uint64_t& v1, uint64_t& v2, uint64_t& v3) {
  v0 += v1;
  v1 = rotl(v1, 13);
  v1 ^= v0;
  v0 = rotl(v0, 32);
  v2 += v3;
  v3 = rotl(v3, 16);
  v3 ^= v2;
  v0 += v3;
  v3 = rotl(v3, 21);
  v3 ^= v0;
  v2 += v1;
  v1 = rotl(v1, 17);
  v1 ^= v2;
  v2 = rotl(v2, 32);
}

uint64_t hashName(const MpsNameTable* table, const char* name, size_t len) {
  const uint64_t k0 = table->key[0];
  const uint64_t k1 = table->key[1];
  uint64_t v0 = k0 ^ 0x736f6d6570736575ULL;
  uint64_t v1 = k1 ^ 0x646f72616e646f6dULL;
  uint64_t v2 = k0 ^ 0x6c7967656e657261ULL;
  uint64_t v3 = k1 ^ 0x7465646279746573ULL;
  const auto* p = reinterpret_cast<const unsigned char*>(name);
  size_t k = 0;
  for (; k + 8 <= len; k += 8) {
    uint64_t word = 0;
    for (int b = 0; b < 8; ++b) word |= static_cast<uint64_t>(p[k + b]) << (8 * b);
    v3 ^= word;
    sipRound(v0, v1, v2, v3);
    sipRound(v0, v1, v2, v3);
    v0 ^= word;
  }
  uint64_t last = static_cast<uint64_t>(len) << 56;
  for (int b = 0; k + b < len; ++b) last |= static_cast<uint64_t>(p[k + b]) << (8 * b);
  v3 ^= last;
  sipRound(v0, v1, v2, v3);
  sipRound(v0, v1, v2, v3);
  v0 ^= last;
  v2 ^= 0xff;
  for (int r = 0; r < 4; ++r) sipRound(v0, v1, v2, v3);
  return v0 ^ v1 ^ v2 ^ v3;
}

// A fresh key per table, from the system's random source.
void drawKey(uint64_t key[2]) {
  std::random_device rd;
  for (int w = 0; w < 2; ++w)
    key[w] = (static_cast<uint64_t>(rd()) << 32) ^ static_cast<uint64_t>(rd());
}

// gethashindex for a name whose length is known.
int lookup(const MpsNameTable* table, const char* name, size_t len) {
  if (table == nullptr) return -1;
  const uint64_t b = hashName(table, name, len) % static_cast<uint64_t>(table->size);
  for (const MpsNameEntry* e = table->buckets[b]; e != nullptr; e = e->next)
    if (std::strncmp(e->name, name, len) == 0 && e->name[len] == '\0') return e->index;
  return -1;
}

// The C locale's white space, without a library call per character.
constexpr bool isBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Characters by what they do to a token: 0 part of it, 1 white space, 2 the
// end of the text.
struct CharClasses {
  unsigned char of[256];
  constexpr CharClasses() : of() {
    for (int c = 0; c < 256; ++c) of[c] = isBlank(static_cast<char>(c)) ? 1 : 0;
    of[0] = 2;
  }
};
constexpr CharClasses kClasses;
inline unsigned char classOf(char c) { return kClasses.of[static_cast<unsigned char>(c)]; }

// The tokens of a line, split on white space in a copy of the line. A
// token longer than the dialect allows makes the whole split fail.
struct Tokens {
  static constexpr int kMax = 8;
  char buf[ULM_MPS_LINE_MAX + 1];
  const char* text[kMax];
  size_t length[kMax];
  int count = 0;
  bool overlong = false;
  // Only spaces separate the tokens (apart from the line's end), so that the
  // count of fields separated by spaces alone is the token count.
  bool plain = true;

  explicit Tokens(const char* line) {
    const size_t size = std::strlen(line);
    if (size > static_cast<size_t>(ULM_MPS_LINE_MAX)) {
      overlong = true;
      return;
    }
    std::memcpy(buf, line, size + 1);
    char* p = buf;
    while (*p != '\0') {
      for (; classOf(*p) == 1; ++p)
        if (*p != ' ' && !atLineEnd(p)) plain = false;
      if (*p == '\0') break;
      char* start = p;
      while (classOf(*p) == 0) ++p;
      const size_t len = static_cast<size_t>(p - start);
      if (len > static_cast<size_t>(ULM_MPS_TOKEN_MAX)) {
        overlong = true;
        return;
      }
      if (*p != '\0' && *p != ' ' && !atLineEnd(p)) plain = false;
      const bool last = *p == '\0';
      *p = '\0';
      if (count < kMax) {
        text[count] = start;
        length[count] = len;
      }
      ++count;
      if (last) break;
      ++p;
    }
  }
  // Token k, or "" when the line has fewer.
  const char* operator[](int k) const { return k < count && k < kMax ? text[k] : ""; }
  size_t size(int k) const { return k < count && k < kMax ? length[k] : 0; }
  bool is(int k, const std::string& s) const {
    return size(k) == s.size() && std::memcmp(operator[](k), s.data(), s.size()) == 0;
  }
  // The fields of the line as get_number_fields counts them.
  int fields(const char* line) const { return plain ? count : get_number_fields(line); }

 private:
  static bool atLineEnd(const char* p) {
    return (p[0] == '\n' && p[1] == '\0') || (p[0] == '\r' && (p[1] == '\0' || (p[1] == '\n' && p[2] == '\0')));
  }
};

// Whether a line holds a token longer than the dialect allows, split as
// Tokens splits it.
bool hasOverlongToken(const char* line) {
  size_t run = 0;
  for (const char* p = line; *p != '\0'; ++p) {
    run = isBlank(*p) ? 0 : run + 1;
    if (run > static_cast<size_t>(ULM_MPS_TOKEN_MAX)) return true;
  }
  return false;
}

// Decimal numbers of at most 15 significant digits whose power of ten is at
// most 22 in size, the common case, convert exactly: the digits and the power
// are exact doubles and one multiplication or division rounds correctly, so
// the value is strtod's. Anything else is left to strtod.
bool parseDecimal(const char* token, double* value) {
  static constexpr double kPow10[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  const char* p = token;
  const bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  uint64_t digits = 0;
  int significant = 0, scale = 0, seen = 0;
  for (; *p >= '0' && *p <= '9'; ++p, ++seen) {
    if (digits == 0 && *p == '0') continue;
    if (++significant > 15) return false;
    digits = digits * 10 + static_cast<uint64_t>(*p - '0');
  }
  if (*p == '.') {
    for (++p; *p >= '0' && *p <= '9'; ++p, ++seen) {
      --scale;
      if (digits == 0 && *p == '0') continue;
      if (++significant > 15) return false;
      digits = digits * 10 + static_cast<uint64_t>(*p - '0');
    }
  }
  if (seen == 0) return false;
  if (*p == 'e' || *p == 'E') {
    ++p;
    const bool down = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    if (*p < '0' || *p > '9') return false;
    int e = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
      if (e > 1000) return false;
      e = e * 10 + (*p - '0');
    }
    scale += down ? -e : e;
  }
  if (*p != '\0' || scale < -22 || scale > 22) return false;
  double v = static_cast<double>(digits);
  v = scale < 0 ? v / kPow10[-scale] : v * kPow10[scale];
  *value = negative ? -v : v;
  return true;
}

// Reads a number token: the whole token must convert, NaN is refused and an
// infinity (or overflow) reads as the infinite bound.
bool parseNumber(const char* token, double* value) {
  if (token[0] == '\0') return false;
  if (parseDecimal(token, value)) return true;
  char* end = nullptr;
  const double v = std::strtod(token, &end);
  if (end == token || *end != '\0' || std::isnan(v)) return false;
  if (v >= ULM_INFINITY) {
    *value = ULM_INFINITY;
  } else if (v <= -ULM_INFINITY) {
    *value = -ULM_INFINITY;
  } else {
    *value = v;
  }
  return true;
}

bool isNumber(const char* token) {
  double v = 0.0;
  return parseNumber(token, &v);
}

// Sum of a right-hand side and a range, held to the infinite bounds.
double boundSum(double a, double b) {
  const double s = a + b;
  if (s >= ULM_INFINITY) return ULM_INFINITY;
  if (s <= -ULM_INFINITY) return -ULM_INFINITY;
  return s;
}

// The whole file, read with a few large reads: the sections may come in any
// order and some are read twice, so they are found again in memory instead
// of in the file.
bool readWholeFile(FILE* f, std::vector<char>* text) {
  size_t hint = 0;
  if (std::fseek(f, 0, SEEK_END) == 0) {
    const long size = std::ftell(f);
    if (size > 0) hint = static_cast<size_t>(size);
    std::rewind(f);
  }
  size_t used = 0;
  text->resize(hint + 1);
  for (;;) {
    if (used == text->size()) text->resize(2 * text->size());
    const size_t got = std::fread(text->data() + used, 1, text->size() - used, f);
    used += got;
    if (got == 0) break;
  }
  text->resize(used);
  return std::ferror(f) == 0;
}

// One line at a time from the text in memory, at most ULM_MPS_LINE_MAX
// bytes with the line feed; the rest of a longer line is passed over and
// the line marked. A line holds what the C string of it holds (up to a NUL).
class LineReader {
 public:
  LineReader() { buf_[0] = '\0'; }
  void attach(const char* data, size_t size) {
    data_ = data;
    size_ = size;
    pos_ = 0;
  }

  bool next() {
    if (!skip()) return false;
    copy();
    return true;
  }
  // Moves to the next line without copying it: raw() and rawLength() see
  // it in place, copy() makes text() of it.
  bool skip() {
    tooLong_ = false;
    if (pos_ >= size_) {
      buf_[0] = '\0';
      return false;
    }
    raw_ = data_ + pos_;
    const size_t rest = size_ - pos_;
    const void* feed = std::memchr(raw_, '\n', rest);
    rawLength_ = feed != nullptr ? static_cast<size_t>(static_cast<const char*>(feed) - raw_) + 1 : rest;
    tooLong_ = rawLength_ > static_cast<size_t>(ULM_MPS_LINE_MAX);
    pos_ += rawLength_;
    return true;
  }
  void copy() {
    const size_t kept = tooLong_ ? static_cast<size_t>(ULM_MPS_LINE_MAX) : rawLength_;
    std::memcpy(buf_, raw_, kept);
    buf_[kept] = '\0';
  }
  const char* raw() const { return raw_; }
  size_t rawLength() const { return rawLength_; }
  size_t tell() const { return pos_; }
  void seek(size_t pos) { pos_ = pos; }
  const char* text() const { return buf_; }
  bool tooLong() const { return tooLong_; }

 private:
  const char* data_ = nullptr;
  size_t size_ = 0;
  size_t pos_ = 0;
  const char* raw_ = nullptr;  // the current line in data_
  size_t rawLength_ = 0;       // its length with the line feed
  char buf_[ULM_MPS_LINE_MAX + 1];
  bool tooLong_ = false;
};

enum Section { kName, kObjsense, kRows, kColumns, kRhs, kRanges, kBounds, kQuad, kQcmatrix, kNumSections };

// Bound types by their first two characters.
enum BoundType { kUP, kLO, kMI, kPL, kFX, kFR, kBV, kLI, kUI, kBadBound };

BoundType boundType(const char* token) {
  static const char* const kCodes[] = {"UP", "LO", "MI", "PL", "FX", "FR", "BV", "LI", "UI"};
  for (int k = 0; k < kBadBound; ++k)
    if (std::strncmp(token, kCodes[k], 2) == 0) return static_cast<BoundType>(k);
  return kBadBound;
}

bool isMarkerLine(const Tokens& t) { return std::strcmp(t[1], "'MARKER'") == 0; }

// Where the (row, value) pairs of an RHS or RANGES line start, or -1 for a
// malformed line. The set name may be left out: with an odd field count
// (3 or 5) the first field is the set name, with an even one (2 or 4) the
// line holds pairs only, and then every second field must be a number (a
// set name and a row without its value is no pair).
int firstPairField(const Tokens& t, int fields) {
  if (fields == 3 || fields == 5) return 1;
  if (fields != 2 && fields != 4) return -1;
  for (int p = 1; p < fields; p += 2)
    if (!isNumber(t[p])) return -1;
  return 0;
}

class MpsReader {
 public:
  MpsReader(UM_context* ctx, const char* filename) : ctx_(ctx), filename_(filename) {
    for (long& p : pos_) p = -1;
  }
  ~MpsReader() {
    freeNameTable(&rowTable_);
    freeNameTable(&colTable_);
  }
  MpsReader(const MpsReader&) = delete;
  MpsReader& operator=(const MpsReader&) = delete;

  int run() {
    if (ctx_->n > 0 || ctx_->m > 0) {
      ulm_printf(ctx_, "ERROR: Problem uc should be empty");
      return kNotEmpty;
    }
    // Only a regular file: a directory would read as an empty model.
    FILE* f = ulmOpenInputFile(filename_, "rb");
    if (f == nullptr) {
      ulm_printf(ctx_, "ERROR: file %s not found.\n", filename_);
      return kBadFile;
    }
    const bool read = readWholeFile(f, &text_);
    std::fclose(f);
    if (!read) {
      ulm_printf(ctx_, "ERROR: file %s could not be read.\n", filename_);
      return kBadFile;
    }
    lines_.attach(text_.data(), text_.size());
    int rc = scan();
    if (rc == 0) rc = readObjsense();
    if (rc == 0) rc = readRows();
    if (rc == 0) rc = readColumns();
    if (rc == 0) rc = readRhs();
    if (rc == 0) rc = loadColumns();
    if (rc == 0) rc = readBounds();
    if (rc == 0) rc = readRanges();
    if (rc == 0) rc = readQuadObj();
    if (rc == 0) rc = readQcMatrix();
    return rc;
  }

 private:
  // --- scanning ------------------------------------------------------------------

  int scan() {
    std::string previous;
    bool qcSeen = false;
    long long lineNo = 0;
    for (;;) {
      const long start = static_cast<long>(lines_.tell());
      if (!lines_.skip()) break;
      ++lineNo;
      if (lines_.tooLong()) {
        ulm_printf(ctx_, "ERROR: Line %lld of MPS file %s is longer than %d characters.\n", lineNo, filename_,
                   ULM_MPS_LINE_MAX);
        return kBadFile;
      }
      const char c = lines_.raw()[0];
      if (c == '*' || c == '#') continue;
      // Only a line longer than a token can hold one that is too long.
      if (lines_.rawLength() > static_cast<size_t>(ULM_MPS_TOKEN_MAX)) {
        lines_.copy();
        if (hasOverlongToken(lines_.text())) {
          ulm_printf(ctx_, "ERROR: Line %lld of MPS file %s has a token longer than %d characters.\n", lineNo,
                     filename_, ULM_MPS_TOKEN_MAX);
          return kBadFile;
        }
      }
      if (c == ' ' || c == '\r' || c == '\n' || c == '\0') continue;
      lines_.copy();
      const Tokens t(lines_.text());
      const long after = static_cast<long>(lines_.tell());
      const std::string tok = t[0];
      if (tok == "ENDATA" || tok == "END") break;
      if (tok == "NAME") {
        pos_[kName] = after;
      } else if (tok == "OBJSENSE") {
        pos_[kObjsense] = start;
      } else if (tok == "ROWS") {
        pos_[kRows] = after;
      } else if (tok == "COLUMNS") {
        pos_[kColumns] = after;
      } else if (tok == "RHS") {
        pos_[kRhs] = after;
      } else if (tok == "RANGES") {
        pos_[kRanges] = after;
      } else if (tok == "BOUNDS") {
        pos_[kBounds] = after;
      } else if (tok == "QUADOBJ" || tok == "QMATRIX") {
        pos_[kQuad] = after;
      } else if (tok == "QCMATRIX") {
        if (!qcSeen) {
          pos_[kQcmatrix] = start;
          qcSeen = true;
        } else if (previous != "QCMATRIX") {
          ulm_printf(ctx_, "ERROR: Quadratic constraints must be contiguously specified\n");
          ulm_printf(ctx_, "       in MPS file for the Ulmora MPS reader.\n");
          return kBadFile;
        }
      } else {
        ulm_printf(ctx_, "ERROR: MPS flag %s is not supported by Ulmora.\n", tok.c_str());
        return kBadFile;
      }
      previous = tok;
    }
    return 0;
  }

  // Runs fn on each data line of a section: empty lines are skipped, any
  // other line that does not begin with a space ends the section.
  template <class Fn>
  int forEachDataLine(Section section, Fn&& fn) {
    if (pos_[section] < 0) return 0;
    lines_.seek(static_cast<size_t>(pos_[section]));
    while (lines_.next()) {
      const char* s = lines_.text();
      if (s[0] == '\n' || (s[0] == '\r' && s[1] == '\n')) continue;
      if (s[0] != ' ') break;
      const int rc = fn(s);
      if (rc != 0) return rc;
    }
    return 0;
  }

  int malformed(const char* format, const char* line) {
    ulm_printf(ctx_, format, line);
    return kBadFile;
  }

  int badNumber(const char* token, const char* line) {
    ulm_printf(ctx_, "ERROR: Invalid number '%s' in MPS file line: %s", token, line);
    return kBadFile;
  }

  // The tokens of a data line whose field count was accepted; a split that
  // gives fewer tokens than fields is malformed too.
  static bool enoughTokens(const Tokens& t, int needed) { return !t.overlong && t.count >= needed; }

  bool isObjectiveRow(const Tokens& t, int k) const { return hasObjRow_ && t.is(k, objRow_); }

  // --- sections ------------------------------------------------------------------

  int readObjsense() {
    if (pos_[kObjsense] < 0) return 0;
    lines_.seek(static_cast<size_t>(pos_[kObjsense]));
    if (!lines_.next()) return kBadFile;
    std::string sense;
    if (get_number_fields(lines_.text()) == 2) {
      sense = Tokens(lines_.text())[1];
    } else {
      if (!lines_.next()) return kBadFile;
      sense = Tokens(lines_.text())[0];
    }
    if (sense == "MAX" || sense == "MAXIMIZE") {
      if (UM_set_obj_goal(ctx_, 1) != 0) ulm_printf(ctx_, "WARNING: fail to load objective sense. Set as MINIMIZE");
    }
    return 0;
  }

  // ROWS in one pass: the objective row, then every other row's type and
  // name; the constraints are added and their names entered in the table.
  int readRows() {
    std::vector<std::string>& names = rowNames_;
    const int rc = forEachDataLine(kRows, [&](const char* line) -> int {
      const Tokens t(line);
      if (!enoughTokens(t, 2)) return malformed("ERROR: Incorrect row in MPS file: %s", line);
      if (!hasObjRow_ && std::strcmp(t[0], "N") == 0) {
        hasObjRow_ = true;
        objRow_ = t[1];
        return 0;
      }
      if (names.size() >= static_cast<size_t>(INT32_MAX))
        return malformed("ERROR: Too many rows in MPS file at: %s", line);
      int type = 0;
      if (std::strcmp(t[0], "L") == 0) type = 1;
      else if (std::strcmp(t[0], "G") == 0) type = 2;
      else if (std::strcmp(t[0], "N") == 0) type = 3;
      rowTypes_.push_back(type);
      names.emplace_back(t[1]);
      return 0;
    });
    if (rc != 0) return rc;
    m_ = static_cast<int32_t>(names.size());
    if (UM_add_cons(ctx_, m_, nullptr) != 0) return kModelCallFailed;
    rowTable_ = create_hash_table(ctx_, m_);
    for (int32_t i = 0; i < m_; ++i) pushname(ctx_, rowTable_, names[static_cast<size_t>(i)].c_str(), i);
    return 0;
  }

  // COLUMNS in one pass: the columns, their names and coefficients, checked
  // and kept until the variables are added. A number that does not convert
  // is reported after the RHS section, where the second pass of a two-pass
  // reader would meet it.
  int readColumns() {
    bool integerMode = false;
    const char* kBadCount = "ERROR: invalid number of columns in MPS file: %s";
    const int rc = forEachDataLine(kColumns, [&](const char* line) -> int {
      const Tokens t(line);
      const int fields = t.fields(line);
      if (fields != 3 && fields != 5) return malformed(kBadCount, line);
      if (!enoughTokens(t, fields)) return malformed(kBadCount, line);
      if (isMarkerLine(t)) {
        if (std::strcmp(t[2], "'INTORG'") == 0) integerMode = true;
        if (std::strcmp(t[2], "'INTEND'") == 0) integerMode = false;
        return 0;
      }
      if (colNames_.empty() || !t.is(0, colNames_.back())) {
        if (colNames_.size() >= static_cast<size_t>(INT32_MAX))
          return malformed("ERROR: Too many columns in MPS file at: %s", line);
        colNames_.emplace_back(t[0]);
        if (integerMode) intVars_.push_back(static_cast<int32_t>(colNames_.size() - 1));
      }
      if (!badValue_.empty()) return 0;
      const int32_t column = static_cast<int32_t>(colNames_.size() - 1);
      for (int p = 1; p < fields; p += 2) {
        double value = 0.0;
        if (!parseNumber(t[p + 1], &value)) {
          badValue_ = t[p + 1];
          badValueLine_ = line;
          return 0;
        }
        if (isObjectiveRow(t, p)) {
          objVar_.push_back(column);
          objVal_.push_back(value);
        } else {
          conIdx_.push_back(lookup(rowTable_, t[p], t.size(p)));
          conVar_.push_back(column);
          conVal_.push_back(value);
        }
      }
      return 0;
    });
    if (rc != 0) return rc;
    n_ = static_cast<int32_t>(colNames_.size());
    return UM_add_vars(ctx_, n_, nullptr) == 0 ? 0 : kModelCallFailed;
  }

  int readRhs() {
    rhs_.assign(static_cast<size_t>(m_), 0.0);
    int rc = forEachDataLine(kRhs, [&](const char* line) -> int {
      const Tokens t(line);
      const int fields = t.fields(line);
      if (fields < 2 || fields > 5) return malformed("ERROR: Incorrect RHS in MPS file: %s\n", line);
      if (!enoughTokens(t, fields)) return malformed("ERROR: Incorrect RHS in MPS file: %s\n", line);
      const int first = firstPairField(t, fields);
      if (first < 0) return malformed("ERROR: Incorrect RHS in MPS file: %s\n", line);
      for (int p = first; p < fields; p += 2) {
        double value = 0.0;
        if (!parseNumber(t[p + 1], &value)) return badNumber(t[p + 1], line);
        if (isObjectiveRow(t, p)) {
          if (UM_add_obj_constant(ctx_, -value) != 0) return kModelCallFailed;
          continue;
        }
        const int i = lookup(rowTable_, t[p], t.size(p));
        if (i >= 0) rhs_[i] = value;
      }
      return 0;
    });
    if (rc != 0) return rc;

    std::vector<int32_t> eqIdx, upIdx, loIdx, freeIdx;
    std::vector<double> eqVal, upVal, loVal, freeLo, freeUp;
    for (int32_t i = 0; i < m_; ++i) {
      switch (rowTypes_[i]) {
        case 1:
          upIdx.push_back(i);
          upVal.push_back(rhs_[i]);
          break;
        case 2:
          loIdx.push_back(i);
          loVal.push_back(rhs_[i]);
          break;
        case 3:
          freeIdx.push_back(i);
          freeLo.push_back(-ULM_INFINITY);
          freeUp.push_back(ULM_INFINITY);
          break;
        default:
          eqIdx.push_back(i);
          eqVal.push_back(rhs_[i]);
          break;
      }
    }
    rc = UM_set_con_eqbnds(ctx_, static_cast<int>(eqIdx.size()), eqIdx.data(), eqVal.data());
    if (rc == 0) rc = UM_set_con_upbnds(ctx_, static_cast<int>(upIdx.size()), upIdx.data(), upVal.data());
    if (rc == 0) rc = UM_set_con_lobnds(ctx_, static_cast<int>(loIdx.size()), loIdx.data(), loVal.data());
    if (rc == 0) rc = UM_set_con_lobnds(ctx_, static_cast<int>(freeIdx.size()), freeIdx.data(), freeLo.data());
    if (rc == 0) rc = UM_set_con_upbnds(ctx_, static_cast<int>(freeIdx.size()), freeIdx.data(), freeUp.data());
    return rc == 0 ? 0 : kModelCallFailed;
  }

  // What COLUMNS gave, handed to the model: integer columns, coefficients
  // and the names of columns and rows.
  int loadColumns() {
    if (!badValue_.empty()) return badNumber(badValue_.c_str(), badValueLine_.c_str());
    colTable_ = create_hash_table(ctx_, n_);
    for (int32_t j = 0; j < n_; ++j) pushname(ctx_, colTable_, colNames_[static_cast<size_t>(j)].c_str(), j);
    isInt_.assign(static_cast<size_t>(n_), 0);
    for (const int32_t j : intVars_) isInt_[j] = 1;

    // Integer columns start at lower bound 0.
    const std::vector<int32_t> intTypes(intVars_.size(), 1);
    const std::vector<double> zeros(intVars_.size(), 0.0);
    const int count = static_cast<int>(intVars_.size());
    if (UM_set_var_types(ctx_, count, intVars_.data(), intTypes.data()) != 0) return kModelCallFailed;
    if (UM_set_var_lobnds(ctx_, count, intVars_.data(), zeros.data()) != 0) return kModelCallFailed;

    if (objVar_.size() > static_cast<size_t>(INT32_MAX)) {
      ulm_printf(ctx_, "ERROR: Too many objective coefficients in MPS file %s.\n", filename_);
      return kBadFile;
    }
    if (UM_add_con_linear_struct(ctx_, static_cast<int64_t>(conIdx_.size()), conIdx_.data(), conVar_.data(),
                                 conVal_.data()) != 0)
      return kModelCallFailed;
    if (UM_add_obj_linear_struct(ctx_, static_cast<int>(objVar_.size()), objVar_.data(), objVal_.data()) != 0)
      return kModelCallFailed;
    if (loadNames(colNames_, UM_set_var_name) != 0 || loadNames(rowNames_, UM_set_con_name) != 0)
      return kModelCallFailed;
    return 0;
  }

  // Gives every name to the model: the names the tables hold, in index
  // order.
  int loadNames(const std::vector<std::string>& names, int (*setName)(UM_context*, int, const char*)) {
    for (size_t k = 0; k < names.size(); ++k)
      if (setName(ctx_, static_cast<int>(k), names[k].c_str()) != 0) return kModelCallFailed;
    return 0;
  }

  int readBounds() {
    std::vector<char> loGiven(static_cast<size_t>(n_), 0), upGiven(static_cast<size_t>(n_), 0);
    int rc = forEachDataLine(kBounds, [&](const char* line) -> int {
      const Tokens t(line);
      if (t.overlong) return malformed("ERROR: Incomplete BOUNDS line in MPS file: %s", line);
      const BoundType type = boundType(t[0]);
      const bool needsValue = type == kUP || type == kLO || type == kFX || type == kLI || type == kUI;
      // The set name may be left out: a line of type, column and value (a
      // bound that takes one, ending in a number), or of type and column
      // alone (one that takes none). Otherwise the set name is the second
      // field.
      const bool noSetName = needsValue ? t.count == 3 && isNumber(t[2]) : t.count == 2;
      const int colField = noSetName ? 1 : 2;
      const int j = t.count > colField ? lookup(colTable_, t[colField], t.size(colField)) : -1;
      if (type == kBadBound || j < 0) {
        ulm_printf(ctx_, "ERROR: parsing MPS file: %s is not a valid identifier for bounds", t[0]);
        return kBadFile;
      }
      double value = 0.0;
      if (needsValue) {
        if (t.count < colField + 2) return malformed("ERROR: Incomplete BOUNDS line in MPS file: %s", line);
        if (!parseNumber(t[colField + 1], &value)) return badNumber(t[colField + 1], line);
      }
      int call = 0;
      switch (type) {
        case kUP: call = UM_set_var_upbnd(ctx_, j, value); break;
        case kLO: call = UM_set_var_lobnd(ctx_, j, value); break;
        case kMI: call = setBounds(j, -ULM_INFINITY, 0.0); break;
        case kPL: call = setBounds(j, 0.0, ULM_INFINITY); break;
        case kFX: call = setBounds(j, value, value); break;
        case kFR: call = setBounds(j, -ULM_INFINITY, ULM_INFINITY); break;
        case kBV: call = makeInteger(j, 0.0, 1.0); break;
        case kLI: call = makeInteger(j, value, ULM_INFINITY); break;
        case kUI: call = makeInteger(j, 0.0, value); break;
        default: break;
      }
      if (call != 0) return kModelCallFailed;
      if (type != kUP) loGiven[j] = 1;
      if (type != kLO) upGiven[j] = 1;
      return 0;
    });
    if (rc != 0) return rc;

    // Defaults for what the section left open.
    for (int32_t j = 0; j < n_; ++j) {
      if (loGiven[j] && upGiven[j]) continue;
      if (loGiven[j])
        rc = UM_set_var_upbnd(ctx_, j, ULM_INFINITY);
      else if (upGiven[j])
        rc = UM_set_var_lobnd(ctx_, j, 0.0);
      else
        rc = setBounds(j, 0.0, isInt_[j] ? 1.0 : ULM_INFINITY);
      if (rc != 0) return kModelCallFailed;
    }
    return 0;
  }

  int setBounds(int32_t j, double lo, double up) {
    const int rc = UM_set_var_lobnd(ctx_, j, lo);
    return rc != 0 ? rc : UM_set_var_upbnd(ctx_, j, up);
  }

  int makeInteger(int32_t j, double lo, double up) {
    isInt_[j] = 1;
    const int rc = UM_set_var_type(ctx_, j, 1);
    return rc != 0 ? rc : setBounds(j, lo, up);
  }

  int readRanges() {
    const char* kBadRange = "ERROR: Uncorrect RANGE in MPS file %s.\n";
    return forEachDataLine(kRanges, [&](const char* line) -> int {
      const Tokens t(line);
      const int fields = t.fields(line);
      if (fields < 2 || fields > 5) return malformed(kBadRange, line);
      if (!enoughTokens(t, fields)) return malformed(kBadRange, line);
      const int first = firstPairField(t, fields);
      if (first < 0) return malformed(kBadRange, line);
      for (int p = first; p < fields; p += 2) {
        const int i = lookup(rowTable_, t[p], t.size(p));
        if (i < 0) {
          if (p == first) return malformed(kBadRange, line);
          continue;
        }
        double r = 0.0;
        if (!parseNumber(t[p + 1], &r)) return badNumber(t[p + 1], line);
        int call = 0;
        switch (rowTypes_[i]) {
          case 0:
            call = r > 0.0 ? UM_set_con_upbnd(ctx_, i, boundSum(rhs_[i], r))
                           : UM_set_con_lobnd(ctx_, i, boundSum(rhs_[i], r));
            break;
          case 1: call = UM_set_con_lobnd(ctx_, i, boundSum(rhs_[i], -std::fabs(r))); break;
          case 2: call = UM_set_con_upbnd(ctx_, i, boundSum(rhs_[i], std::fabs(r))); break;
          default: break;
        }
        if (call != 0) return kModelCallFailed;
      }
      return 0;
    });
  }

  // One quadratic data line: two known columns and a value.
  int quadraticEntry(const char* line, const char* section, int32_t* a, int32_t* b, double* value) {
    const Tokens t(line);
    if (!enoughTokens(t, 3)) {
      ulm_printf(ctx_, "ERROR: Incorrect %s line in MPS file: %s", section, line);
      return kBadFile;
    }
    *a = gethashindex(colTable_, t[0]);
    *b = gethashindex(colTable_, t[1]);
    if (*a < 0 || *b < 0) {
      ulm_printf(ctx_, "ERROR: Unknown column %s in %s section of MPS file.\n", *a < 0 ? t[0] : t[1], section);
      return kBadFile;
    }
    if (!parseNumber(t[2], value)) return badNumber(t[2], line);
    if (std::strcmp(t[0], t[1]) == 0 && std::strcmp(section, "QUADOBJ") == 0) *value *= 0.5;
    return 0;
  }

  int readQuadObj() {
    if (pos_[kQuad] < 0) return 0;
    lines_.seek(static_cast<size_t>(pos_[kQuad]));
    std::vector<int32_t> v1, v2;
    std::vector<double> vals;
    while (lines_.next() && lines_.text()[0] == ' ') {
      int32_t a = 0, b = 0;
      double value = 0.0;
      const int rc = quadraticEntry(lines_.text(), "QUADOBJ", &a, &b, &value);
      if (rc != 0) return rc;
      v1.push_back(a);
      v2.push_back(b);
      vals.push_back(value);
    }
    return UM_add_obj_quadratic_struct(ctx_, static_cast<int64_t>(vals.size()), v1.data(), v2.data(), vals.data()) ==
                   0
               ? 0
               : kModelCallFailed;
  }

  int readQcMatrix() {
    if (pos_[kQcmatrix] < 0) return 0;
    lines_.seek(static_cast<size_t>(pos_[kQcmatrix]));
    bool failed = false;
    bool more = lines_.next();
    while (more) {
      const Tokens header(lines_.text());
      if (std::strcmp(header[0], "QCMATRIX") != 0) break;
      const int32_t row = header.count >= 2 ? gethashindex(rowTable_, header[1]) : -1;
      std::vector<int32_t> v1, v2;
      std::vector<double> vals;
      more = lines_.next();
      while (more && lines_.text()[0] == ' ') {
        int32_t a = 0, b = 0;
        double value = 0.0;
        const int rc = quadraticEntry(lines_.text(), "QCMATRIX", &a, &b, &value);
        if (rc != 0) return rc;
        v1.push_back(a);
        v2.push_back(b);
        vals.push_back(value);
        more = lines_.next();
      }
      if (UM_add_con_quadratic_struct_one(ctx_, static_cast<int64_t>(vals.size()), row, v1.data(), v2.data(),
                                          vals.data()) != 0)
        failed = true;
    }
    // The blocks must be followed by another section or the end mark.
    if (!more) failed = true;
    return failed ? kModelCallFailed : 0;
  }

  UM_context* ctx_;
  const char* filename_;
  std::vector<char> text_;  // the whole file
  LineReader lines_;
  long pos_[kNumSections];  // offsets of the sections in text_, -1 when absent
  bool hasObjRow_ = false;
  std::string objRow_;
  int32_t m_ = 0;
  int32_t n_ = 0;
  std::vector<int> rowTypes_;  // m types: 0 E, 1 L, 2 G, 3 N
  std::vector<double> rhs_;    // m right-hand sides
  std::vector<char> isInt_;    // n flags: 1 for an integer column
  // What COLUMNS holds, until it goes to the model.
  std::vector<std::string> rowNames_;              // m names in row order
  std::vector<std::string> colNames_;              // n names in column order
  std::vector<int32_t> intVars_;                   // columns inside INTORG/INTEND
  std::vector<int32_t> conIdx_, conVar_, objVar_;  // coefficient positions
  std::vector<double> conVal_, objVal_;            // and values
  std::string badValue_, badValueLine_;            // first number that did not convert, and its line
  MpsNameTable* rowTable_ = nullptr;
  MpsNameTable* colTable_ = nullptr;
};
}  // namespace

int get_number_fields(const char* line) {
  int fields = 0;
  bool inField = false;
  for (int k = 0; k < ULM_MPS_LINE_MAX + 1; ++k) {
    const char c = line[k];
    if (c == '\0' || c == '\n' || c == '\r') break;
    if (c == ' ') {
      inField = false;
    } else if (!inField) {
      inField = true;
      ++fields;
    }
  }
  return fields;
}

MpsNameTable* create_hash_table(UM_context* ctx, int count) {
  const int wanted = count > 1024 ? count : 1024;
  int size = kHashPrimes[44];
  for (const int p : kHashPrimes) {
    if (p > wanted) {
      size = p;
      break;
    }
  }
  UmOwner owner(static_cast<MpsNameTable*>(nullptr), &freeNameTable);
  ulm_malloc_typed(ctx, owner.slot(), 1);
  MpsNameTable* table = owner.get();
  ulm_malloc_typed(ctx, &table->buckets, static_cast<uint64_t>(size));
  table->size = size;
  try {
    drawKey(table->key);
  } catch (...) {
    // No random source: a key from the table's own address and the clock
    // still differs from one load to the next.
    table->key[0] = reinterpret_cast<uintptr_t>(table) * 0x9e3779b97f4a7c15ULL;
    table->key[1] = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  }
  return owner.release();
}

void pushname(UM_context* ctx, MpsNameTable* table, const char* name, int index) {
  UmOwner held(static_cast<MpsNameEntry*>(nullptr), &ulm_free_any<MpsNameEntry>);
  ulm_malloc_typed(ctx, held.slot(), 1);
  held->name = ulm_strdup(ctx, name);
  MpsNameEntry* entry = held.release();
  entry->index = index;
  const uint64_t b = hashName(table, name, std::strlen(name)) % static_cast<uint64_t>(table->size);
  entry->next = table->buckets[b];
  table->buckets[b] = entry;
}

int gethashindex(const MpsNameTable* table, const char* name) {
  if (name == nullptr) return -1;
  return lookup(table, name, std::strlen(name));
}

void freeNameTable(MpsNameTable** table) {
  if (table == nullptr || *table == nullptr) return;
  MpsNameTable* t = *table;
  if (t->buckets != nullptr) {
    for (int b = 0; b < t->size; ++b) {
      MpsNameEntry* e = t->buckets[b];
      while (e != nullptr) {
        MpsNameEntry* next = e->next;
        ulm_free_char(&e->name);
        void* block = e;
        ulm_free(&block);
        e = next;
      }
    }
    void* buckets = t->buckets;
    ulm_free(&buckets);
  }
  void* block = t;
  ulm_free(&block);
  *table = nullptr;
}

namespace {

// Puts the context back to the empty model it held before a failed read,
// keeping the objective goal it had. The read found no variables and no
// constraints, so everything it added goes with the model store.
void emptyTheModel(UM_context* ctx, int objGoal) {
  {
    UlmLock lock(ctx);
    um_free_model(ctx);
    ctx->n = 0;
    ctx->m = 0;
    ctx->nR = 0;
  }
  ctx->illegalCallLatch = 0;
  // Out of memory again here leaves no model at all: latched for good.
  if (um_init(ctx) != 0 || UM_set_obj_goal(ctx, objGoal) != 0) ctx->illegalCallLatch = 1;
}

}  // namespace

int UM_load_mps_file(UM_context* ctx, const char* filename) {
  if (ulm_magic_check(ctx, 0, "UM_load_mps_file") != 0) return UM_RC_BAD_KCPTR;
  if (filename == nullptr) {
    ulm_printf(ctx, "ERROR: Parameter filename passed to UM_load_mps_file() is NULL.\n");
    return UM_RC_NULL_POINTER;
  }
  if (ctx->n > 0 || ctx->m > 0) {
    ulm_printf(ctx, "ERROR: Problem uc should be empty");
    return kNotEmpty;
  }
  // A latched context, or one in a running solve, takes no model call: the
  // first one would fail, and emptying the model would undo the latch or
  // pull the model from under the solve.
  if (ctx->illegalCallLatch != 0 || ctx->solving == 1) return kModelCallFailed;
  // A read loads all of the file or nothing: after any failure (a bad line,
  // a refused model call, memory) the model is empty again, and the code is
  // one of the reader's own.
  const int objGoal = ctx->modelHdr.objGoal;
  const int rc = ulm_call_unlocked(ctx, [&] {
    MpsReader reader(ctx, filename);
    return reader.run();
  });
  if (rc == 0) return 0;
  emptyTheModel(ctx, objGoal);
  if (rc == kNotEmpty || rc == kModelCallFailed || rc == kBadFile) return rc;
  return kModelCallFailed;
}
