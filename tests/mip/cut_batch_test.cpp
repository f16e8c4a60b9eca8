// Cuts added to a context together give the rows that adding them one by
// one gives: same count, order, bounds and coefficients.
#include <gtest/gtest.h>

#include <cfloat>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "mip/cut.h"
#include "hs71_fixture.h"
#include "ulmora.h"

namespace {

using CutList = std::vector<std::shared_ptr<const ulmora::Cut>>;

// The type is fixed because these tests compare only bounds and terms. A bound of -DBL_MAX or
// DBL_MAX leaves that side open.
std::shared_ptr<const ulmora::Cut> make(double lower, double upper, std::vector<int> indices,
                                        std::vector<double> values) {
  return std::make_shared<const ulmora::Cut>(ulmora::Gomory, lower, upper, indices, values);
}

// Bounds and coefficients (by variable) of row i of ctx.
struct Row {
  double lower = 0.0, upper = 0.0;
  std::map<int, double> coefficients;
};

// Goes through the cut constructor that reads a row of a context, so UM_update must have run
// before. The map drops the storage order and adds up repeated variables, so two rows compare
// equal when their totals per variable agree.
Row read_row(UM_context* ctx, int i) {
  const ulmora::Cut back(ctx, i, ulmora::Gomory);
  Row row{back.lower_bound, back.upper_bound, {}};
  for (size_t k = 0; k < back.values.size(); ++k) row.coefficients[back.variable_indices[k]] += back.values[k];
  return row;
}

}  // namespace

TEST(CutBatch, SameRowsAsOneByOne) {
  const auto twice = make(-1.0, 3.0, {1, 2}, {0.5, -1.5});
  struct Case {
    std::string name;
    CutList cuts;
  };
  const std::vector<Case> cases = {
      {"none", {}},
      {"one ranged", {make(-2.0, 7.0, {0, 3}, {1.0, 2.0})}},
      {"lower only, upper only, ranged",
       {make(4.0, DBL_MAX, {3, 0}, {1.0, 2.0}), make(-DBL_MAX, 10.0, {0, 1, 2, 3}, {1.0, 1.0, 1.0, 1.0}),
        make(1.0, 2.0, {2}, {-3.0})}},
      // The same cut twice makes two equal rows.
      {"repeated", {twice, make(0.0, DBL_MAX, {1}, {1.0}), twice}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Hs71Fixture single, batch;
    const int m0 = single.ctx->m;
    ASSERT_EQ(batch.ctx->m, m0);
    for (const auto& cut : c.cuts) cut->apply(single.ctx);
    ulmora::apply_cuts(c.cuts, batch.ctx);
    ASSERT_EQ(UM_update(single.ctx), 0);
    ASSERT_EQ(UM_update(batch.ctx), 0);
    // Guards the loop below, which uses i - m0 as an index into the cut list.
    ASSERT_EQ(single.ctx->m, m0 + static_cast<int>(c.cuts.size()));
    ASSERT_EQ(batch.ctx->m, single.ctx->m);
    // Cut k has to become row m0 + k: in the repeated case rows m0 and m0 + 2 both hold the same
    // cut.
    for (int i = m0; i < single.ctx->m; ++i) {
      SCOPED_TRACE(i);
      const Row a = read_row(single.ctx, i), b = read_row(batch.ctx, i);
      const ulmora::Cut& cut = *c.cuts[static_cast<size_t>(i - m0)];
      EXPECT_EQ(b.lower, a.lower);
      EXPECT_EQ(b.upper, a.upper);
      EXPECT_EQ(b.coefficients, a.coefficients);
      // An open side is only compared between the two contexts, since the value read back for it
      // need not be the DBL_MAX that was passed in.
      if (cut.lower_bound > -DBL_MAX) {
        EXPECT_EQ(b.lower, cut.lower_bound);
      }
      if (cut.upper_bound < DBL_MAX) {
        EXPECT_EQ(b.upper, cut.upper_bound);
      }
      EXPECT_EQ(b.coefficients.size(), cut.values.size());
    }
  }
}

TEST(CutBatch, BadVariableIsRefused) {
  Hs71Fixture f;
  // Variables run from 0 to n - 1, so n + 3 is out of range. A good cut comes first, so checking
  // only the head of the list would not pass.
  const CutList cuts = {make(0.0, 1.0, {0}, {1.0}), make(0.0, 1.0, {f.ctx->n + 3}, {1.0})};
  EXPECT_THROW(ulmora::apply_cuts(cuts, f.ctx), std::runtime_error);
}
