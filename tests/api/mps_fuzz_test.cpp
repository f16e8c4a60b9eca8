// The MPS reader on random input: mutated valid files, random bytes, long
// lines and tokens. Every read ends with one of the reader's codes.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "options/temp_files.h"
#include "support/model_fixture.h"
#include "ulmora.h"

namespace {

// Feeds the MPS reader 1500 generated files and requires each load to return 0, 16 or 32. The seed
// text below is split into lines; nine rounds in ten edit a copy of those lines, and the tenth
// builds random bytes instead. The text goes through a temporary file into a new model, since a
// load wants an empty one. One generator with a fixed seed drives the choices, so adding or
// removing a draw shifts the files that follow.
const char* const kSeed =
    "NAME          FUZZ\n"
    "OBJSENSE\n"
    "    MAX\n"
    "ROWS\n"
    " N  COST\n"
    " E  R1\n"
    " L  R2\n"
    " G  R3\n"
    "COLUMNS\n"
    "    MARKER    'MARKER'  'INTORG'\n"
    "    X1        COST      1         R1        2\n"
    "    MARKER    'MARKER'  'INTEND'\n"
    "    X2        R2        1         R3        -1\n"
    "RHS\n"
    "    RHS       R1        3         R2        4\n"
    "RANGES\n"
    "    RNG       R1        2\n"
    "BOUNDS\n"
    " UP BND       X1        4\n"
    " LI BND       X2        1\n"
    "QUADOBJ\n"
    "    X1        X2        1\n"
    "QCMATRIX R3\n"
    "    X2        X2        1\n"
    "ENDATA\n";

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t k = 0; k < text.size(); ++k)
    if (text[k] == '\n') {
      // The newline stays with its line, so joining the pieces gives the text back. A last line
      // without a newline would be dropped, which the seed avoids by ending in one.
      out.push_back(text.substr(start, k - start + 1));
      start = k + 1;
    }
  return out;
}

std::string mutate(std::mt19937& rng, const std::vector<std::string>& seed) {
  std::vector<std::string> ls = seed;
  const char* words[] = {"ROWS", "COLUMNS", "RHS", "RANGES", "BOUNDS", "QUADOBJ", "QMATRIX", "QCMATRIX R1",
                         "ENDATA", "OBJSENSE", " UP BND X1", " FX BND X9 1", " BV BND X2", "    X1 R9 1",
                         "    X1 COST", "nan", "1e999", "-inf", "'MARKER'", "\t", "\r", "*", " "};
  // One to six edits. The loop also stops once erasing has emptied the list, because rng() %
  // ls.size() would then divide by zero.
  const int edits = 1 + static_cast<int>(rng() % 6);
  for (int e = 0; e < edits && !ls.empty(); ++e) {
    const size_t at = rng() % ls.size();
    switch (rng() % 7) {
      case 0: ls.erase(ls.begin() + static_cast<long>(at)); break;
      case 1: std::swap(ls[at], ls[rng() % ls.size()]); break;
      case 2: ls.insert(ls.begin() + static_cast<long>(at), ls[rng() % ls.size()]); break;
      case 3: ls[at] = std::string(words[rng() % (sizeof words / sizeof words[0])]) + "\n"; break;
      case 4:
        if (!ls[at].empty()) ls[at][rng() % ls[at].size()] = static_cast<char>(rng() % 256);
        break;
      // A cut line loses its newline unless the full length is drawn, so it runs into the next
      // line and can form new tokens.
      case 5: ls[at] = ls[at].substr(0, rng() % (ls[at].size() + 1)); break;
      // A run of up to 700 characters goes past the reader's limits of 511 for a line and 127 for
      // a token.
      default: ls[at] = std::string(1 + rng() % 700, "x \n"[rng() % 3]); break;
    }
  }
  std::string text;
  for (const std::string& l : ls) text += l;
  return text;
}

TEST(MpsFuzz, RandomFilesNeverCrashTheReader) {
  TempDir dir;
  std::mt19937 rng(1217);
  const std::vector<std::string> seed = lines(kSeed);
  int accepted = 0;
  for (int round = 0; round < 1500; ++round) {
    std::string text;
    if (round % 10 == 9) {
      const size_t len = rng() % 2000;
      for (size_t k = 0; k < len; ++k) text += static_cast<char>(rng() % 256);
    } else {
      text = mutate(rng, seed);
    }
    const std::string path = dir.write("fuzz.mps", text);
    ModelFixture fixture;
    UM_context* ctx = fixture.ctx;
    ASSERT_EQ(UM_set_int_param_by_name(ctx, "outlev", 0), 0);
    const int rc = UM_load_mps_file(ctx, path.c_str());
    EXPECT_TRUE(rc == 0 || rc == 16 || rc == 32) << "rc " << rc << " for:\n" << text;
    if (rc == 0) ++accepted;
  }
  EXPECT_GT(accepted, 0);  // the mutations leave some files readable
}

}  // namespace
