// Reads a linear or quadratic model in free-format MPS into an empty
// context, entirely through the model-building calls.
//
// The file is outside input: every line and token is bounded, every number
// is checked, and a malformed line ends the read with a message and code 32.
#include "api/mps_reader.h"

#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "api/api_frame.h"
#include "core/alloc.h"
#include "core/fatal.h"
#include "core/input_file.h"
#include "core/print.h"
#include "model/model_store.h"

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
uint64_t rotl(uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

void sipRound(uint64_t& v0, uint64_t& v1, uint64_t& v2, uint64_t& v3) {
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

uint64_t hashName(const MpsNameTable* table, const char* name) {
  const uint64_t k0 = table->key[0];
  const uint64_t k1 = table->key[1];
  uint64_t v0 = k0 ^ 0x736f6d6570736575ULL;
  uint64_t v1 = k1 ^ 0x646f72616e646f6dULL;
  uint64_t v2 = k0 ^ 0x6c7967656e657261ULL;
  uint64_t v3 = k1 ^ 0x7465646279746573ULL;
  const size_t len = std::strlen(name);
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

bool isBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// The tokens of a line, split on white space. A token longer than the
// dialect allows makes the whole split fail.
struct Tokens {
  static constexpr int kMax = 8;
  char text[kMax][ULM_MPS_TOKEN_MAX + 1];
  int count = 0;
  bool overlong = false;

  explicit Tokens(const char* line) {
    const char* p = line;
    while (*p != '\0') {
      while (*p != '\0' && isBlank(*p)) ++p;
      if (*p == '\0') break;
      const char* start = p;
      while (*p != '\0' && !isBlank(*p)) ++p;
      const size_t len = static_cast<size_t>(p - start);
      if (len > static_cast<size_t>(ULM_MPS_TOKEN_MAX)) {
        overlong = true;
        return;
      }
      if (count < kMax) {
        std::memcpy(text[count], start, len);
        text[count][len] = '\0';
      }
      ++count;
    }
  }
  // Token k, or "" when the line has fewer.
  const char* operator[](int k) const { return k < count && k < kMax ? text[k] : ""; }
};

// Reads a number token: the whole token must convert, NaN is refused and an
// infinity (or overflow) reads as the infinite bound.
bool parseNumber(const char* token, double* value) {
  if (token[0] == '\0') return false;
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

// Sum of a right-hand side and a range, held to the infinite bounds.
double boundSum(double a, double b) {
  const double s = a + b;
  if (s >= ULM_INFINITY) return ULM_INFINITY;
  if (s <= -ULM_INFINITY) return -ULM_INFINITY;
  return s;
}

// One line at a time, at most ULM_MPS_LINE_MAX bytes with the line feed;
// the rest of a longer line is consumed and the line marked.
class LineReader {
 public:
  explicit LineReader(FILE* f) : f_(f) { buf_[0] = '\0'; }

  bool next() {
    tooLong_ = false;
    int c = std::getc(f_);
    if (c == EOF) {
      buf_[0] = '\0';
      return false;
    }
    int len = 0;
    while (c != EOF) {
      if (len < ULM_MPS_LINE_MAX)
        buf_[len++] = static_cast<char>(c);
      else
        tooLong_ = true;
      if (c == '\n') break;
      c = std::getc(f_);
    }
    buf_[len] = '\0';
    return true;
  }
  const char* text() const { return buf_; }
  bool tooLong() const { return tooLong_; }

 private:
  FILE* f_;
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

class MpsReader {
 public:
  MpsReader(UM_context* ctx, const char* filename) : ctx_(ctx), filename_(filename), lines_(nullptr) {
    for (long& p : pos_) p = -1;
  }
  ~MpsReader() {
    freeNameTable(&rowTable_);
    freeNameTable(&colTable_);
    if (f_ != nullptr) std::fclose(f_);
  }
  MpsReader(const MpsReader&) = delete;
  MpsReader& operator=(const MpsReader&) = delete;

  int run() {
    if (ctx_->n > 0 || ctx_->m > 0) {
      ulm_printf(ctx_, "ERROR: Problem uc should be empty");
      return kNotEmpty;
    }
    // Only a regular file: a directory would read as an empty model.
    f_ = ulmOpenInputFile(filename_, "rb");
    if (f_ == nullptr) {
      ulm_printf(ctx_, "ERROR: file %s not found.\n", filename_);
      return kBadFile;
    }
    lines_ = LineReader(f_);
    int rc = scan();
    if (rc == 0) rc = readObjsense();
    if (rc == 0) rc = readRowCounts();
    if (rc == 0) rc = readColumnCounts();
    if (rc == 0) rc = readRowTypes();
    if (rc == 0) rc = readRhs();
    if (rc == 0) rc = readColumns();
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
      const long start = std::ftell(f_);
      if (!lines_.next()) break;
      ++lineNo;
      const char* s = lines_.text();
      if (lines_.tooLong()) {
        ulm_printf(ctx_, "ERROR: Line %lld of MPS file %s is longer than %d characters.\n", lineNo, filename_,
                   ULM_MPS_LINE_MAX);
        return kBadFile;
      }
      const char c = s[0];
      if (c == '*' || c == '#') continue;
      const Tokens t(s);
      if (t.overlong) {
        ulm_printf(ctx_, "ERROR: Line %lld of MPS file %s has a token longer than %d characters.\n", lineNo,
                   filename_, ULM_MPS_TOKEN_MAX);
        return kBadFile;
      }
      if (c == ' ' || c == '\r' || c == '\n' || c == '\0') continue;
      const long after = std::ftell(f_);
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
    if (std::fseek(f_, pos_[section], SEEK_SET) != 0) return kBadFile;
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

  bool isObjectiveRow(const char* name) const { return hasObjRow_ && objRow_ == name; }

  // --- sections ------------------------------------------------------------------

  int readObjsense() {
    if (pos_[kObjsense] < 0) return 0;
    if (std::fseek(f_, pos_[kObjsense], SEEK_SET) != 0 || !lines_.next()) return kBadFile;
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

  int readRowCounts() {
    int64_t count = 0;
    const int rc = forEachDataLine(kRows, [&](const char* line) -> int {
      const Tokens t(line);
      if (!enoughTokens(t, 2)) return malformed("ERROR: Incorrect row in MPS file: %s", line);
      if (!hasObjRow_ && std::strcmp(t[0], "N") == 0) {
        hasObjRow_ = true;
        objRow_ = t[1];
      } else if (++count > INT32_MAX) {
        return malformed("ERROR: Too many rows in MPS file at: %s", line);
      }
      return 0;
    });
    if (rc != 0) return rc;
    m_ = static_cast<int32_t>(count);
    return UM_add_cons(ctx_, m_, nullptr) == 0 ? 0 : kModelCallFailed;
  }

  int readColumnCounts() {
    int64_t count = 0;
    std::string previous;
    bool any = false;
    const int rc = forEachDataLine(kColumns, [&](const char* line) -> int {
      const int fields = get_number_fields(line);
      if (fields != 3 && fields != 5) return malformed("ERROR: invalid number of columns in MPS file: %s", line);
      const Tokens t(line);
      if (!enoughTokens(t, fields)) return malformed("ERROR: invalid number of columns in MPS file: %s", line);
      if (isMarkerLine(t)) return 0;
      if (!any || previous != t[0]) {
        if (++count > INT32_MAX) return malformed("ERROR: Too many columns in MPS file at: %s", line);
        previous = t[0];
        any = true;
      }
      return 0;
    });
    if (rc != 0) return rc;
    n_ = static_cast<int32_t>(count);
    return UM_add_vars(ctx_, n_, nullptr) == 0 ? 0 : kModelCallFailed;
  }

  int readRowTypes() {
    rowTypes_.assign(static_cast<size_t>(m_), 0);
    rowTable_ = create_hash_table(ctx_, m_);
    bool objSkipped = false;
    int32_t index = 0;
    return forEachDataLine(kRows, [&](const char* line) -> int {
      const Tokens t(line);
      if (!enoughTokens(t, 2)) return malformed("ERROR: Incorrect row in MPS file: %s", line);
      if (!objSkipped && hasObjRow_ && std::strcmp(t[0], "N") == 0) {
        objSkipped = true;
        return 0;
      }
      if (index >= m_) return malformed("ERROR: Incorrect row in MPS file: %s", line);
      int type = 0;
      if (std::strcmp(t[0], "L") == 0) type = 1;
      else if (std::strcmp(t[0], "G") == 0) type = 2;
      else if (std::strcmp(t[0], "N") == 0) type = 3;
      rowTypes_[index] = type;
      pushname(ctx_, rowTable_, t[1], index);
      ++index;
      return 0;
    });
  }

  int readRhs() {
    rhs_.assign(static_cast<size_t>(m_), 0.0);
    int rc = forEachDataLine(kRhs, [&](const char* line) -> int {
      const int fields = get_number_fields(line);
      if (fields != 3 && fields != 5) return malformed("ERROR: Incorrect RHS in MPS file: %s\n", line);
      const Tokens t(line);
      if (!enoughTokens(t, fields)) return malformed("ERROR: Incorrect RHS in MPS file: %s\n", line);
      for (int p = 1; p < fields; p += 2) {
        double value = 0.0;
        if (!parseNumber(t[p + 1], &value)) return badNumber(t[p + 1], line);
        if (isObjectiveRow(t[p])) {
          if (UM_add_obj_constant(ctx_, -value) != 0) return kModelCallFailed;
          continue;
        }
        const int i = gethashindex(rowTable_, t[p]);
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

  int readColumns() {
    colTable_ = create_hash_table(ctx_, n_);
    isInt_.assign(static_cast<size_t>(n_), 0);
    std::vector<int32_t> conIdx, conVar, objVar, intVars;
    std::vector<double> conVal, objVal;
    std::string previous;
    bool any = false;
    bool integerMode = false;
    int32_t column = -1;
    const char* kBadColumn = "ERROR: Uncorrect column in MPS file:\n %s\n.";
    int rc = forEachDataLine(kColumns, [&](const char* line) -> int {
      const int fields = get_number_fields(line);
      if (fields != 3 && fields != 5) return malformed(kBadColumn, line);
      const Tokens t(line);
      if (!enoughTokens(t, fields)) return malformed(kBadColumn, line);
      if (isMarkerLine(t)) {
        if (std::strcmp(t[2], "'INTORG'") == 0) integerMode = true;
        if (std::strcmp(t[2], "'INTEND'") == 0) integerMode = false;
        return 0;
      }
      if (!any || previous != t[0]) {
        ++column;
        if (column >= n_) return malformed(kBadColumn, line);
        previous = t[0];
        any = true;
        pushname(ctx_, colTable_, t[0], column);
        if (integerMode) {
          isInt_[column] = 1;
          intVars.push_back(column);
        }
      }
      for (int p = 1; p < fields; p += 2) {
        double value = 0.0;
        if (!parseNumber(t[p + 1], &value)) return badNumber(t[p + 1], line);
        if (isObjectiveRow(t[p])) {
          objVar.push_back(column);
          objVal.push_back(value);
        } else {
          conIdx.push_back(gethashindex(rowTable_, t[p]));
          conVar.push_back(column);
          conVal.push_back(value);
        }
      }
      return 0;
    });
    if (rc != 0) return rc;

    // Integer columns start at lower bound 0.
    const std::vector<int32_t> intTypes(intVars.size(), 1);
    const std::vector<double> zeros(intVars.size(), 0.0);
    const int count = static_cast<int>(intVars.size());
    if (UM_set_var_types(ctx_, count, intVars.data(), intTypes.data()) != 0) return kModelCallFailed;
    if (UM_set_var_lobnds(ctx_, count, intVars.data(), zeros.data()) != 0) return kModelCallFailed;

    if (objVar.size() > static_cast<size_t>(INT32_MAX)) {
      ulm_printf(ctx_, "ERROR: Too many objective coefficients in MPS file %s.\n", filename_);
      return kBadFile;
    }
    if (UM_add_con_linear_struct(ctx_, static_cast<int64_t>(conIdx.size()), conIdx.data(), conVar.data(),
                                 conVal.data()) != 0)
      return kModelCallFailed;
    if (UM_add_obj_linear_struct(ctx_, static_cast<int>(objVar.size()), objVar.data(), objVal.data()) != 0)
      return kModelCallFailed;
    if (loadNames(colTable_, UM_set_var_name) != 0 || loadNames(rowTable_, UM_set_con_name) != 0)
      return kModelCallFailed;
    return 0;
  }

  // Gives every name of a table to the model, bucket by bucket.
  int loadNames(const MpsNameTable* table, int (*setName)(UM_context*, int, const char*)) {
    for (int b = 0; b < table->size; ++b)
      for (const MpsNameEntry* e = table->buckets[b]; e != nullptr; e = e->next)
        if (setName(ctx_, e->index, e->name) != 0) return kModelCallFailed;
    return 0;
  }

  int readBounds() {
    std::vector<char> loGiven(static_cast<size_t>(n_), 0), upGiven(static_cast<size_t>(n_), 0);
    int rc = forEachDataLine(kBounds, [&](const char* line) -> int {
      const Tokens t(line);
      if (t.overlong) return malformed("ERROR: Incomplete BOUNDS line in MPS file: %s", line);
      const BoundType type = boundType(t[0]);
      const int j = t.count >= 3 ? gethashindex(colTable_, t[2]) : -1;
      if (type == kBadBound || j < 0) {
        ulm_printf(ctx_, "ERROR: parsing MPS file: %s is not a valid identifier for bounds", t[0]);
        return kBadFile;
      }
      const bool needsValue = type == kUP || type == kLO || type == kFX || type == kLI || type == kUI;
      double value = 0.0;
      if (needsValue) {
        if (t.count < 4) return malformed("ERROR: Incomplete BOUNDS line in MPS file: %s", line);
        if (!parseNumber(t[3], &value)) return badNumber(t[3], line);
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
      const int fields = get_number_fields(line);
      if (fields != 3 && fields != 5) return malformed(kBadRange, line);
      const Tokens t(line);
      if (!enoughTokens(t, fields)) return malformed(kBadRange, line);
      for (int p = 1; p < fields; p += 2) {
        const int i = gethashindex(rowTable_, t[p]);
        if (i < 0) {
          if (p == 1) return malformed(kBadRange, line);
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
    if (std::fseek(f_, pos_[kQuad], SEEK_SET) != 0) return kBadFile;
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
    if (std::fseek(f_, pos_[kQcmatrix], SEEK_SET) != 0) return kBadFile;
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
  FILE* f_ = nullptr;
  LineReader lines_;
  long pos_[kNumSections];
  bool hasObjRow_ = false;
  std::string objRow_;
  int32_t m_ = 0;
  int32_t n_ = 0;
  std::vector<int> rowTypes_;  // m types: 0 E, 1 L, 2 G, 3 N
  std::vector<double> rhs_;    // m right-hand sides
  std::vector<char> isInt_;    // n flags: 1 for an integer column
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
  void* block = nullptr;
  ulm_malloc(ctx, &block, sizeof(MpsNameTable));
  auto* table = static_cast<MpsNameTable*>(block);
  void* buckets = nullptr;
  try {
    ulm_malloc_sized(ctx, &buckets, static_cast<uint64_t>(size), sizeof(MpsNameEntry*));
  } catch (...) {
    freeNameTable(&table);
    throw;
  }
  table->buckets = static_cast<MpsNameEntry**>(buckets);
  table->size = size;
  try {
    drawKey(table->key);
  } catch (...) {
    // No random source: a key from the table's own address and the clock
    // still differs from one load to the next.
    table->key[0] = reinterpret_cast<uintptr_t>(table) * 0x9e3779b97f4a7c15ULL;
    table->key[1] = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  }
  return table;
}

void pushname(UM_context* ctx, MpsNameTable* table, const char* name, int index) {
  void* block = nullptr;
  ulm_malloc(ctx, &block, sizeof(MpsNameEntry));
  auto* entry = static_cast<MpsNameEntry*>(block);
  try {
    entry->name = ulm_strdup(ctx, name);
  } catch (...) {
    ulm_free(&block);
    throw;
  }
  entry->index = index;
  const uint64_t b = hashName(table, name) % static_cast<uint64_t>(table->size);
  entry->next = table->buckets[b];
  table->buckets[b] = entry;
}

int gethashindex(const MpsNameTable* table, const char* name) {
  if (table == nullptr || name == nullptr) return -1;
  const uint64_t b = hashName(table, name) % static_cast<uint64_t>(table->size);
  for (const MpsNameEntry* e = table->buckets[b]; e != nullptr; e = e->next)
    if (std::strcmp(e->name, name) == 0) return e->index;
  return -1;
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
  const int objGoal = ctx->objGoal;
  const int rc = ulm_call_unlocked(ctx, [&] {
    MpsReader reader(ctx, filename);
    return reader.run();
  });
  if (rc == 0) return 0;
  emptyTheModel(ctx, objGoal);
  if (rc == kNotEmpty || rc == kModelCallFailed || rc == kBadFile) return rc;
  return kModelCallFailed;
}
