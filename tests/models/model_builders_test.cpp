// The model table itself: each model builds through the UM_ API, its
// published minimiser gives its published optimum and is feasible, and the
// derivatives its callback hands the library agree with central differences.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "models/model_table.h"
#include "support/model_fixture.h"
#include "support/tolerance.h"
#include "ulmora.h"

namespace {

using models::Model;

// A point away from the bounds' edges and from the solution, where the
// functions of every model are defined.
std::vector<double> probePoint(const Model& md) {
  if (!md.xprobe.empty()) return md.xprobe;
  std::vector<double> p(md.n);
  for (int j = 0; j < md.n; ++j) {
    const double start = md.x0.empty() ? 0.0 : md.x0[j];
    p[j] = 0.5 * (start + md.xstar[j]) + 0.01 * (j + 1);
  }
  return p;
}

int request(const Model& md, models::CallbackData& data, int type, const std::vector<double>& x,
            const std::vector<double>& lambda, const std::vector<double>& vec, double* obj, std::vector<double>& c,
            std::vector<double>& grad, std::vector<double>& jac, std::vector<double>& hess,
            std::vector<double>& hv) {
  const int n = md.n;
  const size_t rows = md.cbRsd ? md.nR : md.cbCons.size();
  c.assign(rows, 0.0);
  grad.assign(n, 0.0);
  jac.assign(rows * n, 0.0);
  hess.assign(static_cast<size_t>(n) * (n + 1) / 2, 0.0);
  hv.assign(n, 0.0);
  const double sigma = 1.0;
  UMCBrequest rq{type, 0, x.data(), lambda.data(), &sigma, vec.data()};
  UMCBresult rs{};
  *obj = 0.0;
  rs.obj = obj;
  if (md.cbRsd) {
    rs.rsd = c.data();
    rs.rsdJac = jac.data();
  } else {
    rs.c = c.data();
    rs.objGrad = grad.data();
    rs.jac = jac.data();
    rs.hess = hess.data();
    rs.hessVec = hv.data();
  }
  return models::modelCallback(nullptr, nullptr, &rq, &rs, &data);
}

TEST(ModelTable, HasTheClassicsWithDistinctNames) {
  const std::vector<Model> table = models::modelTable();
  EXPECT_GE(table.size(), 30u);
  for (size_t i = 0; i < table.size(); ++i)
    for (size_t k = i + 1; k < table.size(); ++k) EXPECT_NE(table[i].name, table[k].name);
}

TEST(ModelTable, BuildsThroughTheModelApi) {
  for (const Model& md : models::modelTable()) {
    SCOPED_TRACE(md.name);
    for (bool maximise : {false, true}) {
      if (maximise && md.isLsq()) continue;
      ModelFixture fixture;
      UM_context* ctx = fixture.ctx;
      models::CallbackData data;
      EXPECT_EQ(models::buildModel(ctx, md, maximise, &data), 0);
      EXPECT_EQ(UM_update(ctx), 0);
      int nV = -1, nC = -1;
      EXPECT_EQ(UM_get_number_vars(ctx, &nV), 0);
      EXPECT_EQ(UM_get_number_cons(ctx, &nC), 0);
      EXPECT_EQ(nV, md.n);
      EXPECT_EQ(nC, md.m());
    }
  }
}

TEST(ModelTable, PublishedMinimiserGivesPublishedOptimum) {
  for (const Model& md : models::modelTable()) {
    SCOPED_TRACE(md.name);
    ASSERT_EQ(static_cast<int>(md.xstar.size()), md.n);
    double f;
    std::vector<double> c;
    models::evalModel(md, md.xstar.data(), &f, c);
    EXPECT_TRUE(near(f, md.fstar, 1e-6, 1e-6)) << f << " vs " << md.fstar;
    for (int j = 0; j < md.n; ++j) {
      EXPECT_GE(md.xstar[j], md.xlo[j] - 1e-6) << "variable " << j;
      EXPECT_LE(md.xstar[j], md.xup[j] + 1e-6) << "variable " << j;
    }
    for (int i = 0; i < md.m(); ++i) {
      const double tol = 1e-6 * std::max(1.0, std::fabs(c[i]));
      if (md.clo[i] > -models::kInf) {
        EXPECT_GE(c[i], md.clo[i] - tol) << "constraint " << i;
      }
      if (md.cup[i] < models::kInf) {
        EXPECT_LE(c[i], md.cup[i] + tol) << "constraint " << i;
      }
    }
  }
}

// What the library receives: gradients and Jacobians against central
// differences of the values, the Hessian of the Lagrangian against central
// differences of its gradient, and the Hessian-vector product against the
// Hessian.
TEST(ModelTable, CallbackDerivativesMatchCentralDifferences) {
  for (const Model& md : models::modelTable()) {
    if (!md.hasCallback()) continue;
    SCOPED_TRACE(md.name);
    for (double sign : {1.0, -1.0}) {
      if (sign < 0 && md.isLsq()) continue;
      models::CallbackData data{&md, sign};
      const int n = md.n;
      const std::vector<double> x = probePoint(md);
      std::vector<double> lambda(md.m(), 0.0), vec(n);
      for (int i = 0; i < md.m(); ++i) lambda[i] = 0.7 - 0.3 * i;
      for (int j = 0; j < n; ++j) vec[j] = 1.0 - 0.25 * j;
      const bool lsq = md.cbRsd;
      double obj;
      std::vector<double> c, g, jac, hess, hv, cp, cm, gp, gm, jp, jm, dummyH, dummyHv;
      ASSERT_EQ(request(md, data, lsq ? EVALRJ : EVALGA, x, lambda, vec, &obj, c, g, jac, hess, hv), 0);
      const size_t rows = c.size();
      for (int j = 0; j < n; ++j) {
        const double h = 1e-5 * std::max(1.0, std::fabs(x[j]));
        std::vector<double> xp(x), xm(x);
        xp[j] += h;
        xm[j] -= h;
        double fp, fm;
        const int valueReq = lsq ? EVALR : EVALFC;
        ASSERT_EQ(request(md, data, valueReq, xp, lambda, vec, &fp, cp, gp, jp, dummyH, dummyHv), 0);
        ASSERT_EQ(request(md, data, valueReq, xm, lambda, vec, &fm, cm, gm, jm, dummyH, dummyHv), 0);
        if (md.cbObj) {
          const double fd = (fp - fm) / (2 * h);
          EXPECT_TRUE(near(g[j], fd, 1e-6, 1e-6)) << "objective gradient " << j << ": " << g[j] << " vs " << fd;
        }
        for (size_t r = 0; r < rows; ++r) {
          const double fd = (cp[r] - cm[r]) / (2 * h);
          EXPECT_TRUE(near(jac[r * n + j], fd, 1e-6, 1e-6)) << "row " << r << " variable " << j;
        }
      }
      if (lsq) continue;

      // Gradient of the block Lagrangian sigma f + sum lambda_i c_i.
      auto lagGrad = [&](const std::vector<double>& at) {
        double o;
        std::vector<double> cc, gg, jj, hh, vv;
        EXPECT_EQ(request(md, data, EVALGA, at, lambda, vec, &o, cc, gg, jj, hh, vv), 0);
        std::vector<double> out(n, 0.0);
        if (md.cbObj) out = gg;
        for (size_t r = 0; r < md.cbCons.size(); ++r)
          for (int k = 0; k < n; ++k) out[k] += lambda[md.cbCons[r]] * jj[r * n + k];
        return out;
      };
      ASSERT_EQ(request(md, data, EVALH, x, lambda, vec, &obj, c, g, jac, hess, hv), 0);
      std::vector<double> full(static_cast<size_t>(n) * n);
      size_t p = 0;
      for (int i = 0; i < n; ++i)
        for (int k = i; k < n; ++k, ++p) full[i * n + k] = full[k * n + i] = hess[p];
      for (int j = 0; j < n; ++j) {
        const double h = 1e-5 * std::max(1.0, std::fabs(x[j]));
        std::vector<double> xp(x), xm(x);
        xp[j] += h;
        xm[j] -= h;
        const std::vector<double> lp = lagGrad(xp), lm = lagGrad(xm);
        for (int i = 0; i < n; ++i) {
          const double fd = (lp[i] - lm[i]) / (2 * h);
          EXPECT_TRUE(near(full[i * n + j], fd, 1e-5, 1e-6)) << "Hessian " << i << "," << j;
        }
      }
      ASSERT_EQ(request(md, data, EVALHV, x, lambda, vec, &obj, c, g, jac, hess, hv), 0);
      for (int i = 0; i < n; ++i) {
        double e = 0.0;
        for (int k = 0; k < n; ++k) e += full[i * n + k] * vec[k];
        EXPECT_TRUE(near(hv[i], e, 1e-12, 1e-12)) << "product " << i;
      }
    }
  }
}

// The suite's stationarity floor: at the minimiser of Meyer's function
// (refined in 50-digit arithmetic, then rounded to doubles) the gradient
// computed in doubles is as large as the floor says it can be, and far
// above any fixed tolerance; on a well-scaled model the floor is negligible.
TEST(ModelTable, StationarityFloorIsWhatRoundingXLeaves) {
  const std::vector<Model> table = models::modelTable();
  const auto find = [&](const char* name) {
    for (const Model& md : table)
      if (md.name == name) return md;
    ADD_FAILURE() << name;
    return table.front();
  };
  {
    const Model md = find("MGH10Meyer");
    const std::vector<double> x = {0.005609636471028053, 6181.346346286372, 345.2236346241365};
    std::vector<double> g, J;
    models::evalModelGradient(md, x.data(), g, J);
    const std::vector<double> floor = models::stationarityFloor(md, x.data(), nullptr);
    EXPECT_GT(std::fabs(g[0]), 1e-4);  // the best double point is not stationary to 1e-4
    for (int j = 0; j < md.n; ++j) {
      EXPECT_LE(std::fabs(g[j]), floor[j]) << "variable " << j;
      EXPECT_GE(std::fabs(g[j]), 1e-3 * floor[j]) << "variable " << j;  // and the floor is not far above it
    }
  }
  {
    const Model md = find("HS71");
    const std::vector<double> lambda(md.m() + md.n, 1.0);
    const std::vector<double> floor = models::stationarityFloor(md, md.xstar.data(), lambda.data());
    for (int j = 0; j < md.n; ++j) EXPECT_LT(floor[j], 1e-13) << "variable " << j;
  }
}

}  // namespace
