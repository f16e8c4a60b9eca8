// The cut pool of a round: admission against the node solve's tolerance,
// grouping by index vector, and the hash of index vectors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "core/context.h"
#include "mip/cut.h"
#include "mip/cut_pool.h"

namespace {

using CutPtr = std::shared_ptr<const ulmora::Cut>;

// A node context holding only what the pool reads: the point and the
// feasibility tolerances of its solve.
struct PointContext {
  PointContext(std::vector<double> point, double feastolabs, double feastol, double scale) : x(std::move(point)) {
    ctx->n = static_cast<int32_t>(x.size());
    ctx->x = x.data();
    ctx->feastolabs = feastolabs;
    ctx->feastol = feastol;
    ctx->run.feasErrorScale = scale;
  }
  ~PointContext() { ctx->x = nullptr; }
  std::vector<double> x;
  std::unique_ptr<UM_context> ctx{new UM_context()};
};

CutPtr upper_row(std::vector<int> indices, std::vector<double> values, double upper) {
  return std::make_shared<const ulmora::Cut>(ulmora::User, -DBL_MAX, upper, indices, values);
}

}  // namespace

TEST(CutPool, AdmitsOnlyCutsViolatedBeyondTheTolerance) {
  struct Case {
    const char* name;
    double feastolabs, feastol, scale;
    double x0;  // the row is x0 <= 0, so its violation is x0 when positive
    int expected;
  };
  const std::vector<Case> cases = {
      {"satisfied", 1e-6, 1e-6, 1.0, -1.0, -1},
      {"violated by exactly the tolerance", 1e-6, 1.0, 1.0, 1e-6, -1},
      {"violated by twice the tolerance", 1e-6, 1.0, 1.0, 2e-6, 0},
      {"scaled relative tolerance is the smaller", 1.0, 1e-7, 10.0, 1e-6, -1},
      {"scaled relative tolerance admits above it", 1.0, 1e-7, 10.0, 1.5e-6, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PointContext node({c.x0, 0.0}, c.feastolabs, c.feastol, c.scale);
    ulmora::CutPool pool(node.ctx.get());
    EXPECT_EQ(pool.add(upper_row({0}, {1.0}, 0.0)), c.expected);
    EXPECT_EQ(pool.get_cuts().size(), c.expected == 0 ? 1u : 0u);
  }
}

TEST(CutPool, GroupsByIndexVectorAndKeepsDuplicates) {
  PointContext node({1.0, 1.0, 1.0}, 1e-6, 1e-6, 1.0);
  ulmora::CutPool empty(node.ctx.get());
  EXPECT_TRUE(empty.get_cuts().empty());

  ulmora::CutPool pool(node.ctx.get());
  const CutPtr a = upper_row({0, 1}, {1.0, 1.0}, 1.0);
  const CutPtr b = upper_row({0, 1}, {2.0, 1.0}, 0.5);  // same indices, other row
  const CutPtr c = upper_row({1, 0}, {1.0, 1.0}, 1.0);  // same indices in another order
  for (const CutPtr& cut : {a, b, c, a}) ASSERT_EQ(pool.add(cut), 0);
  const std::vector<CutPtr> all = pool.get_cuts();
  ASSERT_EQ(all.size(), 4u);
  // One group holds a, b, a in insertion order; c forms a group of its own.
  std::vector<CutPtr> group;
  for (const CutPtr& cut : all) {
    if (cut->variable_indices == a->variable_indices) group.push_back(cut);
  }
  EXPECT_EQ(group, (std::vector<CutPtr>{a, b, a}));
  EXPECT_EQ(std::count(all.begin(), all.end(), c), 1);
}

TEST(CutPool, VectorHasherWrapsIn32Bits) {
  // Values worked out in wrapping 32-bit signed arithmetic, then
  // sign-extended: seed = size; seed ^= v + 0x9e3779b9 + (seed << 6) + (seed >> 2).
  struct Case {
    std::vector<int> v;
    std::size_t hash;
  };
  const std::vector<Case> cases = {
      {{}, 0x0},
      {{1}, static_cast<std::size_t>(0xffffffff9e3779fbull)},
      {{1, 2}, static_cast<std::size_t>(0xffffffff8d949c71ull)},
      {{2, 1}, static_cast<std::size_t>(0xffffffff8d949cb1ull)},
      {{-1, 5, 7}, static_cast<std::size_t>(0x6b2b7bbeull)},
  };
  const ulmora::VectorHasher hasher;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.v));
    EXPECT_EQ(hasher(c.v), c.hash);
  }
}
