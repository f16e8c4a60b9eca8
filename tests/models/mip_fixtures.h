// Small mixed-integer models built through the public API, each with its
// optimum (by hand or by enumeration) and the same model as data, from
// which the independent check judges an answer.
#pragma once

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "models/test_model.h"
#include "ulmora.h"

namespace models {

// A fixture's model as data: the record in minimisation form and whether
// the fixture maximises (max -f of the record).
struct MipRecord {
  Model md;
  bool maximise;
};

struct MipFixture {
  const char* name;
  std::function<int(UM_context*)> build;  // adds the model to an empty context
  bool solvable;                           // false: infeasible
  double optimum;                          // objective at the optimum
  std::vector<double> point;               // an optimal point
  std::shared_ptr<const MipRecord> record;  // the model as data; null: none kept
};

// The record of variables in [lo, up] (beyond 1e20: none) with types, rows
// rlo_i <= a_i.x <= rup_i (a_i dense), objective objConst + obj.x + objQuad,
// maximised when asked.
inline std::shared_ptr<const MipRecord> mip_record(const std::vector<double>& lo, const std::vector<double>& up,
                                                   const std::vector<int>& types,
                                                   const std::vector<std::vector<double>>& rows,
                                                   const std::vector<double>& rlo, const std::vector<double>& rup,
                                                   const std::vector<double>& obj, bool maximise,
                                                   double objConst = 0.0, const std::vector<QuadTerm>& objQuad = {},
                                                   const std::vector<QuadTerm>& conQuad = {}) {
  const double s = maximise ? -1.0 : 1.0;
  Model md("", "", 0.0, static_cast<int>(lo.size()));
  for (size_t j = 0; j < lo.size(); ++j) {
    md.xlo[j] = lo[j] > -kInf ? lo[j] : -kInf;
    md.xup[j] = up[j] < kInf ? up[j] : kInf;
  }
  md.types = types;
  for (size_t i = 0; i < rows.size(); ++i) {
    const int r = md.addCon(rlo[i] > -kInf ? rlo[i] : -kInf, rup[i] < kInf ? rup[i] : kInf);
    for (size_t j = 0; j < rows[i].size(); ++j)
      if (rows[i][j] != 0.0) md.conLin.push_back({r, static_cast<int>(j), rows[i][j]});
  }
  md.objConst = s * objConst;
  for (size_t j = 0; j < obj.size(); ++j)
    if (obj[j] != 0.0) md.objLin.push_back({0, static_cast<int>(j), s * obj[j]});
  for (const QuadTerm& t : objQuad) md.objQuad.push_back({0, t.var1, t.var2, s * t.coef});
  md.conQuad = conQuad;
  return std::make_shared<const MipRecord>(MipRecord{std::move(md), maximise});
}

namespace mip_detail {

inline bool integral(double v, double tol) { return std::fabs(v - std::round(v)) <= tol; }

// Variables with bounds and types (0 continuous, 1 integer, 2 binary).
inline int add_vars(UM_context* ctx, const std::vector<double>& lo, const std::vector<double>& up,
                    const std::vector<int>& types) {
  std::vector<int> idx(lo.size());
  int rc = UM_add_vars(ctx, static_cast<int>(lo.size()), idx.data());
  for (size_t i = 0; rc == 0 && i < lo.size(); ++i) {
    rc = UM_set_var_lobnd(ctx, idx[i], lo[i]);
    if (rc == 0 && up[i] < 1e20) rc = UM_set_var_upbnd(ctx, idx[i], up[i]);
    if (rc == 0) rc = UM_set_var_type(ctx, idx[i], types[i]);
  }
  return rc;
}

// One row sum coef[j] x[j] <= upper.
inline int add_row(UM_context* ctx, const std::vector<double>& coef, double upper) {
  int index = -1;
  int rc = UM_add_con(ctx, &index);
  for (size_t j = 0; rc == 0 && j < coef.size(); ++j) {
    if (coef[j] != 0.0) rc = UM_add_con_linear_term(ctx, index, static_cast<int>(j), coef[j]);
  }
  if (rc == 0) rc = UM_set_con_upbnd(ctx, index, upper);
  return rc;
}

inline double dot(const std::vector<double>& a, const std::vector<double>& x) {
  double s = 0.0;
  for (size_t j = 0; j < a.size(); ++j) s += a[j] * x[j];
  return s;
}

}  // namespace mip_detail

// (a) Binary knapsack max 10a + 13b + 7c + 8d, 4a + 6b + 3c + 5d <= 10:
// 23 at (1, 1, 0, 0) by enumerating the 16 points; relaxation (1, 0.5, 1, 0).
// (b) min (x - 2.5)^2 + (y - 1.5)^2, x + y <= 3.5, x, y integer in [0, 5]:
// 0.5 at (2, 1) (every integer point is at least 0.5 away); relaxation
// (2.25, 1.25).
// (c) 2x = 1, x integer in [0, 5]: infeasible (presolve of the mixed-integer
// front end already proves it).
// (e) min -x - y, x^2 + y^2 <= 12.5, x integer in [0, 10], y in [0, 10]:
// -2 - sqrt(8.5) = -4.9154759474 at (2, sqrt(8.5)) (x = 3 gives -3 - sqrt(3.5)
// = -4.87, x = 1 gives -1 - sqrt(11.5) = -4.39); relaxation (2.5, 2.5).
// (f) max 5x + 4y, 6x + 4y <= 24, x + 2y <= 6, x, y integer >= 0: 20 at
// (4, 0) by enumeration; relaxation (3, 1.5).
inline std::vector<MipFixture> mip_fixtures() {
  using namespace mip_detail;
  std::vector<MipFixture> f;
  f.push_back({"a: binary knapsack",
               [](UM_context* c) {
                 int rc = add_vars(c, {0, 0, 0, 0}, {1, 1, 1, 1}, {2, 2, 2, 2});
                 if (rc == 0) rc = add_row(c, {4, 6, 3, 5}, 10);
                 if (rc == 0) rc = UM_set_obj_goal(c, 1);
                 for (int j = 0; rc == 0 && j < 4; ++j) rc = UM_add_obj_linear_term(c, j, std::vector<double>{10, 13, 7, 8}[j]);
                 return rc;
               },
               true, 23.0, {1, 1, 0, 0},
               mip_record({0, 0, 0, 0}, {1, 1, 1, 1}, {2, 2, 2, 2}, {{4, 6, 3, 5}}, {-kInf}, {10}, {10, 13, 7, 8},
                          true)});
  f.push_back({"b: integer least squares",
               [](UM_context* c) {
                 int rc = add_vars(c, {0, 0}, {5, 5}, {1, 1});
                 if (rc == 0) rc = add_row(c, {1, 1}, 3.5);
                 if (rc == 0) rc = UM_add_obj_quadratic_term(c, 0, 0, 1.0);
                 if (rc == 0) rc = UM_add_obj_quadratic_term(c, 1, 1, 1.0);
                 if (rc == 0) rc = UM_add_obj_linear_term(c, 0, -5.0);
                 if (rc == 0) rc = UM_add_obj_linear_term(c, 1, -3.0);
                 if (rc == 0) rc = UM_add_obj_constant(c, 8.5);
                 return rc;
               },
               true, 0.5, {2, 1},
               mip_record({0, 0}, {5, 5}, {1, 1}, {{1, 1}}, {-kInf}, {3.5}, {-5.0, -3.0}, false, 8.5,
                          {{0, 0, 0, 1.0}, {0, 1, 1, 1.0}})});
  f.push_back({"c: infeasible equation",
               [](UM_context* c) {
                 int rc = add_vars(c, {0}, {5}, {1});
                 int index = -1;
                 if (rc == 0) rc = UM_add_con(c, &index);
                 if (rc == 0) rc = UM_add_con_linear_term(c, index, 0, 2.0);
                 if (rc == 0) rc = UM_set_con_lobnd(c, index, 1.0);
                 if (rc == 0) rc = UM_set_con_upbnd(c, index, 1.0);
                 if (rc == 0) rc = UM_add_obj_linear_term(c, 0, 1.0);
                 return rc;
               },
               false, 0.0, {}, mip_record({0}, {5}, {1}, {{2.0}}, {1.0}, {1.0}, {1.0}, false)});
  f.push_back({"e: integer point on a disc",
               [](UM_context* c) {
                 int rc = add_vars(c, {0, 0}, {10, 10}, {1, 0});
                 int index = -1;
                 if (rc == 0) rc = UM_add_con(c, &index);
                 if (rc == 0) rc = UM_add_con_quadratic_term(c, index, 0, 0, 1.0);
                 if (rc == 0) rc = UM_add_con_quadratic_term(c, index, 1, 1, 1.0);
                 if (rc == 0) rc = UM_set_con_upbnd(c, index, 12.5);
                 if (rc == 0) rc = UM_add_obj_linear_term(c, 0, -1.0);
                 if (rc == 0) rc = UM_add_obj_linear_term(c, 1, -1.0);
                 return rc;
               },
               true, -4.9154759474, {2, std::sqrt(8.5)},
               mip_record({0, 0}, {10, 10}, {1, 0}, {{0.0, 0.0}}, {-kInf}, {12.5}, {-1.0, -1.0}, false, 0.0, {},
                          {{0, 0, 0, 1.0}, {0, 1, 1, 1.0}})});
  f.push_back({"f: two-row integer program",
               [](UM_context* c) {
                 int rc = add_vars(c, {0, 0}, {1e30, 1e30}, {1, 1});
                 if (rc == 0) rc = add_row(c, {6, 4}, 24);
                 if (rc == 0) rc = add_row(c, {1, 2}, 6);
                 if (rc == 0) rc = UM_set_obj_goal(c, 1);
                 if (rc == 0) rc = UM_add_obj_linear_term(c, 0, 5.0);
                 if (rc == 0) rc = UM_add_obj_linear_term(c, 1, 4.0);
                 return rc;
               },
               true, 20.0, {4, 0},
               mip_record({0, 0}, {kInf, kInf}, {1, 1}, {{6, 4}, {1, 2}}, {-kInf, -kInf}, {24, 6}, {5.0, 4.0}, true)});
  return f;
}

}  // namespace models
