// Mixed-integer models unbounded along an integer variable. Through
// callbacks the node relaxations cannot prove the ray, and their points run
// out to magnitudes where consecutive integers are no longer doubles: a split
// there holds the same value in both children, so the search must stop
// splitting and end within its node limit without claiming an optimum or
// infeasibility. By structure the ray is provable, and children must not
// start from the point where an unproved relaxation stopped.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "support/model_fixture.h"
#include "ulmora.h"

namespace {

constexpr double kInf = UM_INFBOUND;  // the default of an unset bound

// c.x + w (b + sum of terms)^2 over one callback block; rows are linear.
// The square's terms are summed in their given order: the points these
// searches reach are so large that the order of the sum changes them.
struct Model {
  const char* name;
  std::vector<double> xlo, xup;
  std::vector<int> types;
  std::vector<double> c;
  double w, b;
  std::vector<std::pair<int, double>> terms;
  std::vector<double> clo, cup;
  std::vector<std::vector<double>> rows;  // dense, one per row
  std::vector<double> start;              // the user's start point, or empty
  std::vector<double> a = {};             // the terms' coefficients by variable
  // Sparse patterns of the callbacks, from the nonzeros above.
  std::vector<int> gradVars = {}, jacRows = {}, jacVars = {}, hessRows = {}, hessCols = {};
};

int nv(const Model& md) { return static_cast<int>(md.xlo.size()); }
int nc(const Model& md) { return static_cast<int>(md.clo.size()); }

int evaluate(UM_context*, UMCB*, const UMCBrequest* rq, UMCBresult* rs, void* user) {
  const Model& md = *static_cast<const Model*>(user);
  const int n = nv(md), m = nc(md);
  const double* x = rq->x;
  double z = md.b;
  for (const auto& [j, coef] : md.terms) z += coef * x[j];
  if (rq->type == EVALFC || rq->type == EVALFCGA) {
    double f = md.w * z * z;
    for (int j = 0; j < n; ++j) f += md.c[j] * x[j];
    *rs->obj = f;
    for (int i = 0; i < m; ++i) {
      rs->c[i] = 0.0;
      for (int j = 0; j < n; ++j) rs->c[i] += md.rows[i][j] * x[j];
    }
  }
  if (rq->type == EVALGA || rq->type == EVALFCGA) {
    for (size_t k = 0; k < md.gradVars.size(); ++k) {
      const int j = md.gradVars[k];
      rs->objGrad[k] = md.c[j] + 2.0 * md.w * z * md.a[j];
    }
    for (size_t k = 0; k < md.jacRows.size(); ++k) rs->jac[k] = md.rows[md.jacRows[k]][md.jacVars[k]];
  }
  if (rq->type == EVALH || rq->type == EVALH_NO_F || rq->type == EVALHV || rq->type == EVALHV_NO_F) {
    const double sigma = (rq->type == EVALH || rq->type == EVALHV) ? *rq->sigma : 0.0;
    if (rq->type == EVALH || rq->type == EVALH_NO_F) {
      for (size_t k = 0; k < md.hessRows.size(); ++k)
        rs->hess[k] = sigma * 2.0 * md.w * md.a[md.hessRows[k]] * md.a[md.hessCols[k]];
    } else {
      double av = 0.0;
      for (int q = 0; q < n; ++q) av += md.a[q] * rq->vec[q];
      for (int p = 0; p < n; ++p) rs->hessVec[p] = sigma * 2.0 * md.w * md.a[p] * av;
    }
  }
  return 0;
}

void build(ModelFixture& mf, Model& md) {
  UM_context* ctx = mf.ctx;
  ASSERT_EQ(UM_add_vars(ctx, nv(md), nullptr), 0);
  ASSERT_EQ(UM_set_var_lobnds_all(ctx, md.xlo.data()), 0);
  ASSERT_EQ(UM_set_var_upbnds_all(ctx, md.xup.data()), 0);
  ASSERT_EQ(UM_set_var_types_all(ctx, md.types.data()), 0);
  for (int i = 0; i < nc(md); ++i) mf.addCon(md.clo[i], md.cup[i]);
  if (!md.start.empty()) {
    ASSERT_EQ(UM_set_var_primal_init_values_all(ctx, md.start.data()), 0);
  }
  md.a.assign(static_cast<size_t>(nv(md)), 0.0);
  for (const auto& [j, coef] : md.terms) md.a[j] += coef;
  md.gradVars.clear();
  md.jacRows.clear();
  md.jacVars.clear();
  md.hessRows.clear();
  md.hessCols.clear();
  for (int j = 0; j < nv(md); ++j)
    if (md.c[j] != 0.0 || md.a[j] != 0.0) md.gradVars.push_back(j);
  for (int i = 0; i < nc(md); ++i)
    for (int j = 0; j < nv(md); ++j)
      if (md.rows[i][j] != 0.0) {
        md.jacRows.push_back(i);
        md.jacVars.push_back(j);
      }
  for (int p = 0; p < nv(md); ++p)
    for (int q = p; q < nv(md); ++q)
      if (md.a[p] != 0.0 && md.a[q] != 0.0) {
        md.hessRows.push_back(p);
        md.hessCols.push_back(q);
      }
  std::vector<int> rowsOfBlock(static_cast<size_t>(nc(md)));
  for (int i = 0; i < nc(md); ++i) rowsOfBlock[i] = i;
  UMCB* cb = nullptr;
  ASSERT_EQ(UM_add_eval_callback(ctx, 1, nc(md), rowsOfBlock.data(), evaluate, &cb), 0);
  ASSERT_EQ(UM_set_cb_user_params(ctx, cb, &md), 0);
  ASSERT_EQ(UM_set_cb_grad(ctx, cb, static_cast<int>(md.gradVars.size()), md.gradVars.data(),
                           static_cast<int64_t>(md.jacRows.size()), md.jacRows.data(), md.jacVars.data(), evaluate),
            0);
  const bool hess = !md.hessRows.empty();
  ASSERT_EQ(UM_set_cb_hess(ctx, cb, static_cast<int64_t>(md.hessRows.size()), hess ? md.hessRows.data() : nullptr,
                           hess ? md.hessCols.data() : nullptr, evaluate),
            0);
}

bool infeasibleClaim(int rc) { return (rc <= -200 && rc >= -205) || rc == -413; }

TEST(MipUnboundedInteger, SearchEndsWithoutAClaim) {
  // min 2 x0 + 4 x1 + x4 + 1.5 (x3 - 2 x0 + 2 x1 - 2)^2
  // s.t. x0 - x1 - 3 x2 + x4 <= 7, x4 <= 1 integer: unbounded along -x4.
  std::vector<Model> models = {
      {"integer ray under a nonlinear objective",
       {-1, 0, 0, -1, -kInf},
       {3, 1, 1, 4.5, 1},
       {1, 1, 2, 0, 1},
       {2, 4, 0, 0, 1},
       1.5,
       -2,
       {{3, 1}, {0, -2}, {1, 2}},
       {-kInf},
       {7},
       {{1, -1, -3, 0, 1}},
       {}},
      // min 5 x0 + 2 x1 + 4 x2 + 5 x3 + 2 x4 s.t. 2 x1 + 4 x2 + 4 x3 >= 7,
      // 8 <= 2 x0 <= 10, x4 <= -1 continuous, from a start point: the hybrid
      // search's first master started where the root relaxation stopped on
      // the ray, claimed infeasibility, and the search ended -403 there.
      {"continuous ray from a start point",
       {0, 0, 1, 0, -kInf},
       {4, 3, 5, 2, -1},
       {1, 1, 1, 1, 0},
       {5, 2, 4, 5, 2},
       0.0,
       0.0,
       {},
       {7, 8},
       {kInf, 10},
       {{0, 2, 4, 4, 0}, {2, 0, 0, 0, 0}},
       {0, 1.75, 1, 0, -2}},
  };
  for (Model& md : models) {
    for (const int method : {2, 4}) {
      for (const int presolve : {0, 1}) {
        SCOPED_TRACE(std::string(md.name) + ", mip_method " + std::to_string(method) + ", presolve " +
                     std::to_string(presolve));
        ModelFixture mf;
        build(mf, md);
        ASSERT_EQ(UM_set_int_param_by_name(mf, "mip_method", method), 0);
        ASSERT_EQ(UM_set_int_param_by_name(mf, "presolve", presolve), 0);
        ASSERT_EQ(UM_set_int_param_by_name(mf, "numthreads", 1), 0);
        ASSERT_EQ(UM_set_int_param_by_name(mf, "mip_maxnodes", 500), 0);
        const int rc = UM_solve(mf);
        EXPECT_NE(rc, -416) << "the node limit ended a search that splits the same value again";
        EXPECT_NE(rc, -406);
        EXPECT_TRUE(rc != 0 && rc != -403) << rc;
        EXPECT_FALSE(infeasibleClaim(rc)) << rc;
      }
    }
  }
}

}  // namespace

namespace {

// An unbounded MILP by structure whose root relaxation (active set) stops
// short along the ray: its children used to start from that runaway point,
// where their solves claimed infeasibility and the search ended -413.
// min 4 x0 + 2 x2 + 3 x3 s.t. -x1 - 2 x3 >= 2; -12.5 <= -4 x0 - 2 x1 - 3 x2 <= -7.5;
// -2 x0 + 2 x1 + x3 <= 0; 7 <= 3 x0 + x1 + x2 <= 9.5; x3 <= -2 integer.
TEST(MipUnboundedInteger, ChildrenOfAnUnprovedRootDoNotStartOnItsRay) {
  ModelFixture mf;
  const double lo[] = {1, 2, -2.5, -kInf}, up[] = {2, 6, 0.5, -2};
  const int types[] = {1, 1, 0, 1};
  ASSERT_EQ(UM_add_vars(mf, 4, nullptr), 0);
  ASSERT_EQ(UM_set_var_lobnds_all(mf, lo), 0);
  ASSERT_EQ(UM_set_var_upbnds_all(mf, up), 0);
  ASSERT_EQ(UM_set_var_types_all(mf, types), 0);
  mf.addCon(2, kInf);
  mf.addCon(-12.5, -7.5);
  mf.addCon(-kInf, 0);
  mf.addCon(7, 9.5);
  const int rows[] = {0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3};
  const int vars[] = {1, 3, 0, 1, 2, 0, 1, 3, 0, 1, 2};
  const double vals[] = {-1, -2, -4, -2, -3, -2, 2, 1, 3, 1, 1};
  ASSERT_EQ(UM_add_con_linear_struct(mf, 11, rows, vars, vals), 0);
  const int objVars[] = {0, 2, 3};
  const double objCoefs[] = {4, 2, 3};
  ASSERT_EQ(UM_add_obj_linear_struct(mf, 3, objVars, objCoefs), 0);
  const double x0[] = {1, -1.25, -1.75, -3};
  ASSERT_EQ(UM_set_var_primal_init_values_all(mf, x0), 0);
  ASSERT_EQ(UM_set_int_param_by_name(mf, "algorithm", 3), 0);
  ASSERT_EQ(UM_set_int_param_by_name(mf, "presolve", 0), 0);
  ASSERT_EQ(UM_set_int_param_by_name(mf, "numthreads", 1), 0);
  ASSERT_EQ(UM_set_int_param_by_name(mf, "mip_method", 4), 0);
  const int rc = UM_solve(mf);
  EXPECT_TRUE(rc == -300 || rc == -301) << rc;
}

}  // namespace
