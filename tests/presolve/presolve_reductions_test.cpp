// The reductions of forcing constraints, singleton columns, doubleton
// equalities and variable-bound strengthening through UM_solve: each small
// model gives the same optimum with presolve on and off, and with presolve
// on the returned multipliers make the Lagrangian gradient vanish at the
// returned point. Then the messages and deductions of these reductions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include "core/alloc.h"
#include "presolve/presolve.h"
#include "presolve/presolve_activity.h"
#include "presolve/presolve_fixture.h"
#include "presolve/presolve_forcing.h"
#include "presolve/presolve_models.h"
#include "presolve/presolve_record.h"
#include "presolve/presolve_shared.h"
#include "presolve/presolve_streng_var_bnd.h"
#include "presolve/presolve_streng_var_coef.h"
#include "support/tolerance.h"

namespace {

struct Solved {
  int rc = 1;
  double obj = 0.0;
  std::vector<double> x, lambda;
  std::string out;
};

struct Setting {
  const char* name;
  int value;
};

Solved solve(const ApiModel& d, int presolve, int substitution, const std::vector<Setting>& extra = {}) {
  PrintCapture out;
  UM_context* ctx = loadApiModel(d, &out);
  EXPECT_EQ(UM_set_int_param_by_name(ctx, "presolve", presolve), 0);
  EXPECT_EQ(UM_set_int_param_by_name(ctx, "presolveop_substitution", substitution), 0);
  for (const Setting& s : extra) EXPECT_EQ(UM_set_int_param_by_name(ctx, s.name, s.value), 0) << s.name;
  Solved r;
  r.rc = UM_solve(ctx);
  const size_t n = d.xLo.size();
  const size_t m = d.cLo.size();
  r.x.assign(n, 0.0);
  r.lambda.assign(m + n, 0.0);
  int status = 0;
  EXPECT_EQ(UM_get_solution(ctx, &status, &r.obj, r.x.data(), r.lambda.data()), 0);
  r.out = out.text;
  UM_free(&ctx);
  return r;
}

// |grad f + J^T lambda + z|_inf at the returned point, in the library's sign
// convention for both goals.
double dualResidual(const ApiModel& d, const Solved& s) {
  const size_t n = d.xLo.size();
  const size_t m = d.cLo.size();
  std::vector<double> r(n, 0.0);
  for (const auto& [j, c] : d.obj) r[j] += c;
  for (const auto& [a, b, q] : d.quad) {
    if (a == b) {
      r[a] += 2.0 * q * s.x[a];
    } else {
      r[a] += q * s.x[b];
      r[b] += q * s.x[a];
    }
  }
  for (const auto& [i, j, a] : d.lin) r[j] += a * s.lambda[i];
  double norm = 0.0;
  for (size_t j = 0; j < n; ++j) norm = std::max(norm, std::fabs(r[j] + s.lambda[m + j]));
  return norm;
}

struct Case {
  const char* name;
  ApiModel model;
  double fstar;  // the known optimum
  int substitution;
  std::vector<Setting> extra;
};

ApiModel lp(std::vector<double> xLo, std::vector<double> xUp, std::vector<double> cLo, std::vector<double> cUp,
            std::vector<std::tuple<int, int, double>> lin, std::vector<std::pair<int, double>> obj, int goal = 0) {
  ApiModel d;
  d.xLo = std::move(xLo);
  d.xUp = std::move(xUp);
  d.cLo = std::move(cLo);
  d.cUp = std::move(cUp);
  d.lin = std::move(lin);
  d.obj = std::move(obj);
  d.goal = goal;
  return d;
}

std::vector<Case> cases() {
  std::vector<Case> t;
  t.push_back({"fixed variable then singleton constraint", fixedAndSingleton(), 1.0, 0, {}});
  t.push_back({"forcing at the lower bound",
               lp({0, 0}, {1, 1}, {2}, {kInf}, {{0, 0, 1.0}, {0, 1, 1.0}}, {{0, 1.0}, {1, 1.0}}), 2.0, 0, {}});
  t.push_back({"forcing at the upper bound, maximised",
               lp({0, 0}, {1, 1}, {-kInf}, {0}, {{0, 0, 1.0}, {0, 1, 1.0}}, {{0, 1.0}, {1, 2.0}}, 1), 0.0, 0, {}});
  t.push_back({"forcing equality with mixed objective signs",
               lp({0, 0}, {1, 1}, {2}, {2}, {{0, 0, 1.0}, {0, 1, 1.0}}, {{0, 1.0}, {1, -1.0}}), 0.0, 2, {}});
  t.push_back({"forcing with a negative coefficient and a second row",
               lp({0, 0, 0}, {1, 1, 4}, {1, 1}, {kInf, kInf}, {{0, 0, 1.0}, {0, 1, -1.0}, {1, 1, 1.0}, {1, 2, 1.0}},
                  {{0, 1.0}, {1, 3.0}, {2, 1.0}}),
               2.0, 0, {}});
  t.push_back({"ranged row loses its implied side",
               lp({0, 0}, {1, 1}, {1}, {10}, {{0, 0, 1.0}, {0, 1, 1.0}}, {{0, 1.0}, {1, 1.0}}), 1.0, 0, {}});
  t.push_back({"ranged implied free row, maximised",
               lp({0, 0}, {1, 1}, {0}, {2}, {{0, 0, 1.0}, {0, 1, 1.0}}, {{0, 1.0}, {1, 1.0}}, 1), 2.0, 1, {}});
  t.push_back({"singleton column",
               lp({0, 0}, {1, kInf}, {4}, {kInf}, {{0, 0, 1.0}, {0, 1, 2.0}}, {{0, 1.0}, {1, 1.0}}), 2.0, 0, {}});
  t.push_back({"singleton column, maximised",
               lp({0, 0}, {1, kInf}, {4}, {kInf}, {{0, 0, 1.0}, {0, 1, 2.0}}, {{0, -1.0}, {1, -1.0}}, 1), -2.0, 0,
               {}});
  t.push_back({"singleton column in a ranged equality chain",
               lp({0, 0, 0}, {10, kInf, 10}, {4, 1}, {4, 5}, {{0, 0, 1.0}, {0, 1, 2.0}, {1, 0, 1.0}, {1, 2, 1.0}},
                  {{0, 1.0}, {1, 1.0}, {2, 1.0}}),
               2.5, 0, {}});
  t.push_back({"doubleton equality, transferred bound active",
               lp({0, 0, 0}, {1, 10, 5}, {4, 1}, {4, kInf}, {{0, 0, 2.0}, {0, 1, 1.0}, {1, 1, 1.0}, {1, 2, 1.0}},
                  {{0, 1.0}, {1, 3.0}, {2, 1.0}}),
               7.0, 0, {}});
  t.push_back({"doubleton equality, inside the transferred bounds",
               lp({0, 0, 0}, {1, 10, 5}, {4, 3}, {4, kInf}, {{0, 0, 2.0}, {0, 1, 1.0}, {1, 1, 1.0}, {1, 2, 1.0}},
                  {{0, 1.0}, {1, 1.0}, {2, 2.0}}),
               3.5, 0, {}});
  t.push_back({"doubleton equality, maximised",
               lp({0, 0, 0}, {1, 10, 5}, {4, 1}, {4, kInf}, {{0, 0, 2.0}, {0, 1, 1.0}, {1, 1, 1.0}, {1, 2, 1.0}},
                  {{0, -1.0}, {1, -3.0}, {2, -1.0}}, 1),
               -7.0, 0, {}});
  t.push_back({"bound strengthening drops implied bounds",
               lp({0, 0}, {10, 10}, {-kInf, -kInf}, {4, 100}, {{0, 0, 1.0}, {0, 1, 1.0}, {1, 0, 1.0}, {1, 1, -1.0}},
                  {{0, -1.0}, {1, -2.0}}),
               -8.0, 0, {{"presolveop_tighten", 1}}});
  t.push_back({"bound strengthening in every pass",
               lp({0, 0}, {10, 10}, {-kInf, 1}, {4, kInf}, {{0, 0, 1.0}, {0, 1, 1.0}, {1, 0, 1.0}, {1, 1, -1.0}},
                  {{0, -1.0}, {1, -2.0}}),
               -5.5, 0, {{"presolveop_tighten", 4}, {"presolveop_varbnd_drop_redundant", 2}}});
  // x = 2 - y, z = 3 - y: 2y^2 - 7y + 3 is least at y = 1.75.
  ApiModel qp = lp({0, 0, 0}, {10, 10, 10}, {2, 3}, {2, 3}, {{0, 0, 1.0}, {0, 1, 1.0}, {1, 1, 1.0}, {1, 2, 1.0}},
                   {{0, -2.0}, {1, -4.0}, {2, 1.0}});
  qp.quad = {{0, 0, 1.0}, {1, 1, 1.0}};
  t.push_back({"doubleton equality in a QP", qp, -3.125, 0, {}});
  return t;
}

TEST(PresolveReductions, SameOptimumWithPresolveOnAndOffAndDualFeasible) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    std::vector<Setting> extra = c.extra;
    const Solved on = solve(c.model, 1, c.substitution, extra);
    const Solved off = solve(c.model, 0, c.substitution, extra);
    ASSERT_EQ(on.rc, 0) << on.out;
    ASSERT_EQ(off.rc, 0) << off.out;
    EXPECT_PRED_FORMAT4(isNear, on.obj, c.fstar, 1e-6, 1e-6);
    EXPECT_PRED_FORMAT4(isNear, off.obj, c.fstar, 1e-6, 1e-6);
    EXPECT_LE(std::fabs(on.obj - off.obj), 1e-6);
    EXPECT_LE(dualResidual(c.model, on), 1e-6) << on.out;
    for (double v : on.lambda) EXPECT_TRUE(std::isfinite(v));
  }
}

}  // namespace
