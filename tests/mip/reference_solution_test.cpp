// Reference solutions read from debug files: the two formats, and files that
// are missing, malformed or cannot be matched.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "hs71_fixture.h"
#include "mip/solution.h"
#include "mip_models.h"
#include "support/tolerance.h"
#include "treesearch/file_open_error.h"

namespace {

// The stream is a temporary, so it is flushed and closed at the end of its statement, and the file
// is complete before its path goes to a reader. Opening it truncates, so the cases of a loop can
// reuse one name.
std::string write_file(const std::string& name, const std::string& text) {
  const std::string path = ::testing::TempDir() + name;
  std::ofstream(path) << text;
  return path;
}

// The binary model relaxed to an LP (or three bare variables without names)
// and solved once, so that the context holds a loaded problem to evaluate
// reference points on.
struct ReferenceFixture {
  ModelFixture model;
  explicit ReferenceFixture(bool names = true) {
    if (names) {
      mip_models::build_binary_milp(model, 0);
    } else {
      // The checks here are EXPECT because ASSERT returns from the enclosing function, which a
      // constructor does not allow.
      EXPECT_EQ(UM_add_vars(model, 3, nullptr), 0);
    }
    EXPECT_EQ(UM_solve(model), 0);
  }
};

}  // namespace

TEST(ReferenceSolution, ReadsBothFormats) {
  ReferenceFixture f;
  // Declared after the fixture, the machine is destroyed first, while the context it was built on
  // still exists.
  QuietMachine machine(f.model.ctx, ulmora::MachineGlobalData::Parameters{});
  struct Case {
    const char* name;
    bool miplib;
    const char* text;
    std::vector<double> x;
    double objective;
  };
  const std::vector<Case> cases = {
      {"MIPLIB: objective line, empty line, a missing variable is 0", true, "=obj= 17\nx1 1\n\nx3 2.5\n",
       {1.0, 0.0, 2.5}, 12.5},
      {"MIPLIB: a name the model lacks changes nothing; the rest of a line is ignored", true,
       "x1 1 extra words\ny7 4\nx2 1\n", {1.0, 1.0, 0.0}, 9.0},
      {"MIPLIB: white space only counts as empty", true, "  \t\nx3 1\n", {0.0, 0.0, 1.0}, 3.0},
      {"solver format: three header tokens, then name and value", false, "a b c x1 1 x2 0 x3 2", {1.0, 0.0, 2.0},
       11.0},
      {"solver format: tokens across lines", false, "a\nb c\nx1\n0 x2 1\n\nx3 1\n", {0.0, 1.0, 1.0}, 7.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = write_file("reference.sol", c.text);
    const auto s = c.miplib ? machine.read_miplib_solution(path) : machine.read_ulmora_solution(path);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->x, c.x);
    // The objective is computed from the values, with weights 5, 4 and 3: in the first case 5 * 1
    // + 3 * 2.5 = 12.5, whatever "=obj= 17" in the file says.
    EXPECT_TRUE(near(s->objective, c.objective, 1e-12));
    EXPECT_EQ(s->name, "DBG");
    EXPECT_EQ(s->optimality_error, 0.0);
  }
}

TEST(ReferenceSolution, RefusesMissingAndMalformedFiles) {
  ReferenceFixture f;
  QuietMachine machine(f.model.ctx, ulmora::MachineGlobalData::Parameters{});
  // A bare name without a directory keeps the message the same on every machine, so it can be
  // compared whole. remove() clears a leftover file; its result is ignored because the file is
  // usually absent.
  const std::string missing = "ref.sol";
  std::remove(missing.c_str());
  try {
    machine.read_miplib_solution(missing);
    ADD_FAILURE() << "no exception";
  } catch (const treesearch::FileOpenError& e) {
    EXPECT_STREQ(e.what(), "Unable to open file \"ref.sol\".");
  }
  EXPECT_THROW(machine.read_ulmora_solution(missing), treesearch::FileOpenError);

  struct Case {
    const char* name;
    bool miplib;
    const char* text;
    const char* expected;  // part of the message besides the file name
  };
  const std::vector<Case> cases = {
      {"MIPLIB: unreadable value", true, "x1 1\nx2 abc\n", "line 2: unreadable value \"abc\""},
      {"MIPLIB: number followed by letters", true, "x1 1.5e\n", "line 1: unreadable value"},
      {"MIPLIB: name without value", true, "=obj= 3\nx1 1\n\nx3\n", "line 4: no value after \"x3\""},
      {"solver format: file ends in the header", false, "a b", "line 1: the file ends inside its header"},
      {"solver format: file ends early", false, "a b c\nx1 1\nx2 0\n", "the value of variable 2"},
      {"solver format: unreadable value", false, "a b c\nx1 1\nx2 zero\nx3 1\n",
       "line 3: unreadable value \"zero\" of variable 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = write_file("malformed.sol", c.text);
    try {
      if (c.miplib)
        machine.read_miplib_solution(path);
      else
        machine.read_ulmora_solution(path);
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
      const std::string text = e.what();
      // The path depends on the machine, so the test searches for its quoted form and for the
      // case's fragment instead of comparing the whole message.
      EXPECT_NE(text.find("\"" + path + "\""), std::string::npos) << text;
      EXPECT_NE(text.find(c.expected), std::string::npos) << text;
    }
  }
}

TEST(ReferenceSolution, MiplibFileNeedsVariableNames) {
  ReferenceFixture f(false);
  QuietMachine machine(f.model.ctx, ulmora::MachineGlobalData::Parameters{});
  const std::string path = write_file("unnamed.sol", "x1 1\n");
  try {
    machine.read_miplib_solution(path);
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    const std::string text = e.what();
    EXPECT_NE(text.find("\"" + path + "\""), std::string::npos) << text;
    EXPECT_NE(text.find("no variable names"), std::string::npos) << text;
  }
  // The solver's own format needs no names.
  const auto s = machine.read_ulmora_solution(write_file("unnamed2.sol", "h h h a 1 b 2 c 3"));
  // The names a, b and c match nothing in the model: the values go to the variables by position.
  EXPECT_EQ(s->x, (std::vector<double>{1.0, 2.0, 3.0}));
}
