// Classic test problems with published optima. "HS k" is problem k of
// W. Hock, K. Schittkowski, Test Examples for Nonlinear Programming Codes,
// Lecture Notes in Economics and Mathematical Systems 187, Springer 1981;
// their f*, x* and start points are the ones given there.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "models/model_table_classic.h"
#include "models/model_table_hs.h"
#include "models/model_table_hs2.h"
#include "models/model_table_mgh.h"
#include "models/test_model.h"

namespace models {

// ---- nonlinear functions (objective first, then the block's constraints) ----

template <class T>
void rosenbrockFn(const T* x, T* f, T*) {
  *f = 100.0 * sq(x[1] - x[0] * x[0]) + sq(1.0 - x[0]);
}
// The factor 1e-5 leaves f almost flat in x1: with x2 = 0 and x1 = 10 the value is only 1e-5 * 100
// = 0.001, although x1 is 10 away from the minimiser. A close match in f therefore says little
// about x1.
template <class T>
void hs3Fn(const T* x, T* f, T*) {
  *f = x[1] + 1e-5 * sq(x[1] - x[0]);
}
// For x1 >= 1 the value grows in both variables, so with the lower bounds 1 and 0 the minimum lies
// at their corner: (1 + 1)^3 / 3 + 0 = 8/3.
template <class T>
void hs4Fn(const T* x, T* f, T*) {
  *f = ipow(x[0] + 1.0, 3) / 3.0 + x[1];
}
template <class T>
void hs5Fn(const T* x, T* f, T*) {
  using std::sin;
  *f = sin(x[0] + x[1]) + sq(x[0] - x[1]) - 1.5 * x[0] + 2.5 * x[1] + 1.0;
}
template <class T>
void hs6Fn(const T* x, T* f, T* c) {
  *f = sq(1.0 - x[0]);
  c[0] = 10.0 * (x[1] - x[0] * x[0]);
}
template <class T>
void hs7Fn(const T* x, T* f, T* c) {
  using std::log;
  *f = log(1.0 + x[0] * x[0]) - x[1];
  c[0] = sq(1.0 + x[0] * x[0]) + x[1] * x[1] - 4.0;
}
template <class T>
void hs9Fn(const T* x, T* f, T*) {
  using std::cos;
  using std::sin;
  *f = sin(M_PI * x[0] / 12.0) * cos(M_PI * x[1] / 16.0);
}
// The objective pointer stays unnamed and is not written, because x1 - x2 enters through objLin.
// The model must therefore be registered with obj = false.
template <class T>
void hs10Fn(const T* x, T*, T* c) {
  c[0] = -3.0 * x[0] * x[0] + 2.0 * x[0] * x[1] - x[1] * x[1] + 1.0;
}
template <class T>
void hs11Fn(const T* x, T* f, T* c) {
  *f = sq(x[0] - 5.0) + x[1] * x[1] - 25.0;
  c[0] = -x[0] * x[0] + x[1];
}
template <class T>
void hs14Fn(const T* x, T* f, T* c) {
  *f = sq(x[0] - 2.0) + sq(x[1] - 1.0);
  c[0] = -0.25 * x[0] * x[0] - x[1] * x[1] + 1.0;
}
template <class T>
void hs15Fn(const T* x, T* f, T* c) {
  *f = 100.0 * sq(x[1] - x[0] * x[0]) + sq(1.0 - x[0]);
  c[0] = x[0] * x[1];
  c[1] = x[0] + x[1] * x[1];
}
template <class T>
void hs23Fn(const T*, T*, T*) {}  // all structure
template <class T>
void hs27Fn(const T* x, T* f, T*) {
  *f = 0.01 * sq(x[0] - 1.0) + sq(x[1] - x[0] * x[0]);
}
// The constraint's constant 48 is left out of c[0] and sits in the row's lower bound of -48.
// Changing one of the two without the other would shift the feasible set.
template <class T>
void hs29Fn(const T* x, T* f, T* c) {
  *f = -x[0] * x[1] * x[2];
  c[0] = -x[0] * x[0] - 2.0 * x[1] * x[1] - 4.0 * x[2] * x[2];
}
template <class T>
void hs32Fn(const T* x, T* f, T* c) {
  *f = sq(x[0] + 3.0 * x[1] + x[2]) + 4.0 * sq(x[0] - x[1]);
  c[0] = 6.0 * x[1] + 4.0 * x[2] - ipow(x[0], 3);
}
template <class T>
void hs38Fn(const T* x, T* f, T*) {
  *f = 100.0 * sq(x[1] - x[0] * x[0]) + sq(1.0 - x[0]) + 90.0 * sq(x[3] - x[2] * x[2]) + sq(1.0 - x[2]) +
       10.1 * (sq(x[1] - 1.0) + sq(x[3] - 1.0)) + 19.8 * (x[1] - 1.0) * (x[3] - 1.0);
}
// x3 and x4 enter the constraints only as squares and act as slacks: the equalities say x2 >= x1^3
// and x2 <= x1^2. Together they force x1^3 <= x1^2, hence x1 <= 1, which makes -1 the least value
// of -x1.
template <class T>
void hs39Fn(const T* x, T* f, T* c) {
  *f = -x[0];
  c[0] = x[1] - ipow(x[0], 3) - x[2] * x[2];
  c[1] = x[0] * x[0] - x[1] - x[3] * x[3];
}
template <class T>
void hs40Fn(const T* x, T* f, T* c) {
  *f = -x[0] * x[1] * x[2] * x[3];
  c[0] = ipow(x[0], 3) + x[1] * x[1];
  c[1] = x[0] * x[0] * x[3] - x[2];
  c[2] = x[3] * x[3] - x[1];
}
template <class T>
void hs42Fn(const T* x, T* f, T*) {
  *f = sq(x[0] - 1.0) + sq(x[1] - 2.0) + sq(x[2] - 3.0) + sq(x[3] - 4.0);
}
template <class T>
void hs43Fn(const T* x, T* f, T* c) {
  *f = x[0] * x[0] + x[1] * x[1] + 2.0 * x[2] * x[2] + x[3] * x[3] - 5.0 * x[0] - 5.0 * x[1] - 21.0 * x[2] +
       7.0 * x[3];
  c[0] = 8.0 - x[0] * x[0] - x[1] * x[1] - x[2] * x[2] - x[3] * x[3] - x[0] + x[1] - x[2] + x[3];
  c[1] = 10.0 - x[0] * x[0] - 2.0 * x[1] * x[1] - x[2] * x[2] - 2.0 * x[3] * x[3] + x[0] + x[3];
  c[2] = 5.0 - 2.0 * x[0] * x[0] - x[1] * x[1] - x[2] * x[2] - 2.0 * x[0] + x[1] + x[3];
}
template <class T>
void hs45Fn(const T* x, T* f, T*) {
  *f = 2.0 - x[0] * x[1] * x[2] * x[3] * x[4] / 120.0;
}
template <class T>
void hs65Fn(const T* x, T* f, T* c) {
  *f = sq(x[0] - x[1]) + sq(x[0] + x[1] - 10.0) / 9.0 + sq(x[2] - 5.0);
  c[0] = 48.0 - x[0] * x[0] - x[1] * x[1] - x[2] * x[2];
}
// c[0] and c[1] are the bare product and the bare sum of squares; the limits 25 and 40 live in the
// model's row bounds.
template <class T>
void hs71Fn(const T* x, T* f, T* c) {
  *f = x[0] * x[3] * (x[0] + x[1] + x[2]) + x[2];
  c[0] = x[0] * x[1] * x[2] * x[3];
  c[1] = x[0] * x[0] + x[1] * x[1] + x[2] * x[2] + x[3] * x[3];
}
template <class T>
void hs100Fn(const T* x, T* f, T* c) {
  *f = sq(x[0] - 10.0) + 5.0 * sq(x[1] - 12.0) + ipow(x[2], 4) + 3.0 * sq(x[3] - 11.0) + 10.0 * ipow(x[4], 6) +
       7.0 * x[5] * x[5] + ipow(x[6], 4) - 4.0 * x[5] * x[6] - 10.0 * x[5] - 8.0 * x[6];
  c[0] = 127.0 - 2.0 * x[0] * x[0] - 3.0 * ipow(x[1], 4) - x[2] - 4.0 * x[3] * x[3] - 5.0 * x[4];
  c[1] = 282.0 - 7.0 * x[0] - 3.0 * x[1] - 10.0 * x[2] * x[2] - x[3] + x[4];
  c[2] = 196.0 - 23.0 * x[0] - x[1] * x[1] - 6.0 * x[5] * x[5] + 8.0 * x[6];
  c[3] = -4.0 * x[0] * x[0] - x[1] * x[1] + 3.0 * x[0] * x[1] - 2.0 * x[2] * x[2] - 5.0 * x[5] + 11.0 * x[6];
}
template <class T>
void hs110Fn(const T* x, T* f, T*) {
  using std::log;
  using std::pow;
  // The logarithms need 2 < x[i] < 10 and pow needs a positive product; the model's bounds 2.001
  // and 9.999 ensure both. With all ten entries at 9.350265, s is about 41.649 and p^0.2 is x^2,
  // about 87.427, which gives -45.778.
  T s = T(0.0), p = T(1.0);
  for (int i = 0; i < 10; ++i) {
    s += sq(log(x[i] - 2.0)) + sq(log(10.0 - x[i]));
    p *= x[i];
  }
  *f = s - pow(p, 0.2);
}
template <class T>
void extRosenbrockFn(const T* x, T* f, T*) {
  T s = T(0.0);
  // The step of two makes x[i] and x[i + 1] a pair that no other term touches. At the model's
  // start each pair gives 100 * (1 - 1.44)^2 + 2.2^2 = 24.2, so the five pairs add up to 121.
  for (int i = 0; i < 10; i += 2) s += 100.0 * sq(x[i + 1] - x[i] * x[i]) + sq(1.0 - x[i]);
  *f = s;
}
template <class T>
void powellSingularFn(const T* x, T* f, T*) {
  *f = sq(x[0] + 10.0 * x[1]) + 5.0 * sq(x[2] - x[3]) + ipow(x[1] - 2.0 * x[2], 4) + 10.0 * ipow(x[0] - x[3], 4);
}
template <class T>
void bealeFn(const T* x, T* f, T*) {
  *f = sq(1.5 - x[0] + x[0] * x[1]) + sq(2.25 - x[0] + x[0] * x[1] * x[1]) +
       sq(2.625 - x[0] + x[0] * x[1] * x[1] * x[1]);
}
// Writes residuals, not squares, through the third pointer, which the other functions use for
// constraints. r[0]^2 + r[1]^2 equals rosenbrockFn; the factor 1/2 on the sum of squares, seen in
// LSQLine's optimum, does not matter here because the minimum is 0.
template <class T>
void rosenbrockRsd(const T* x, T*, T* r) {
  r[0] = 10.0 * (x[1] - x[0] * x[0]);
  r[1] = 1.0 - x[0];
}

// ---- the problems ----------------------------------------------------------

inline void setCallback(Model& md, bool obj, std::vector<int> cons, EvalD d, EvalHD h) {
  // obj says whether the function writes *f. cons lists the rows its constraint values belong to,
  // c[k] going to row cons[k], so length and order must match what the function writes.
  // UM_MODEL_EVAL supplies both of the last two arguments.
  md.cbObj = obj;
  md.cbCons = std::move(cons);
  md.evalD = d;
  md.evalHD = h;
}

// Builds the table afresh on each call and returns it by value. A block makes a Model from name,
// source, f* and number of variables, fills it in and pushes a copy, so a change to md after
// push_back would not reach the table. Linear entries are {row, variable, coefficient}, quadratic
// ones {row, i, j, coefficient}; indices count from 0 and the objective uses row 0.
inline std::vector<Model> modelTable() {
  std::vector<Model> t;
  const double sqrt2 = std::sqrt(2.0), sqrt7 = std::sqrt(7.0);

  {  // Rosenbrock's banana function from the standard start.
    Model md("Rosenbrock", "Rosenbrock 1960; Moré, Garbow & Hillstrom 1981, problem 1", 0.0, 2);
    md.x0 = {-1.2, 1.0};
    md.xstar = {1.0, 1.0};
    setCallback(md, true, {}, UM_MODEL_EVAL(rosenbrockFn));
    t.push_back(md);
  }
  {
    Model md("HS1", "Hock & Schittkowski 1981, problem 1", 0.0, 2);
    // Only the second entry is set; the first keeps the value the Model was built with. The bound
    // is slack at (1, 1), so the optimum is that of the problem without it.
    md.xlo[1] = -1.5;
    md.x0 = {-2.0, 1.0};
    md.xstar = {1.0, 1.0};
    setCallback(md, true, {}, UM_MODEL_EVAL(rosenbrockFn));
    t.push_back(md);
  }
  {
    Model md("HS2", "Hock & Schittkowski 1981, problem 2", 0.0504261879, 2);
    md.xlo[1] = 1.5;
    md.x0 = {-2.0, 1.0};
    // x2 sits on its bound. x1^2 is then about 1.49908, so f is 100 * 0.000916^2 + 0.22437^2,
    // about 0.00008 + 0.05034 = 0.0504.
    md.xstar = {1.2243707487, 1.5};
    // The objective is Rosenbrock's; with x2 >= 1.5 it has a second local
    // minimiser on that bound, which the published start lies nearer to.
    md.otherFstar = 4.9412293959;
    md.otherMinimum = "the other local minimiser x = (-1.2263, 1.5) on the bound x2 >= 1.5";
    setCallback(md, true, {}, UM_MODEL_EVAL(rosenbrockFn));
    t.push_back(md);
  }
  {
    Model md("HS3", "Hock & Schittkowski 1981, problem 3", 0.0, 2);
    md.xlo[1] = 0.0;
    md.x0 = {10.0, 1.0};
    md.xstar = {0.0, 0.0};
    setCallback(md, true, {}, UM_MODEL_EVAL(hs3Fn));
    t.push_back(md);
  }
  {
    Model md("HS4", "Hock & Schittkowski 1981, problem 4", 8.0 / 3.0, 2);
    md.xlo = {1.0, 0.0};
    md.x0 = {1.125, 0.125};
    md.xstar = {1.0, 0.0};
    setCallback(md, true, {}, UM_MODEL_EVAL(hs4Fn));
    t.push_back(md);
  }
  {  // f* = -sqrt(3)/2 - pi/3
    Model md("HS5", "Hock & Schittkowski 1981, problem 5", -1.9132229549810362, 2);
    md.xlo = {-1.5, -3.0};
    md.xup = {4.0, 3.0};
    md.x0 = {0.0, 0.0};
    // Here x1 + x2 = -2 pi/3 and x1 - x2 = 1. The sine gives -sqrt(3)/2, the square gives 1, and
    // the linear terms equal 0.5 (x1 + x2) - 2 (x1 - x2) = -pi/3 - 2; adding the final 1 leaves
    // -sqrt(3)/2 - pi/3.
    md.xstar = {-M_PI / 3.0 + 0.5, -M_PI / 3.0 - 0.5};
    setCallback(md, true, {}, UM_MODEL_EVAL(hs5Fn));
    t.push_back(md);
  }
  {
    Model md("HS6", "Hock & Schittkowski 1981, problem 6", 0.0, 2);
    // Equal limits make the row an equality; kInf on one side leaves that side open. Rows are
    // numbered from 0 in the order of the addCon calls, and the structure entries and the callback
    // list refer to them by that number.
    md.addCon(0.0, 0.0);
    md.x0 = {-1.2, 1.0};
    md.xstar = {1.0, 1.0};
    setCallback(md, true, {0}, UM_MODEL_EVAL(hs6Fn));
    t.push_back(md);
  }
  {  // f* = -sqrt(3)
    Model md("HS7", "Hock & Schittkowski 1981, problem 7", -1.7320508075688772, 2);
    md.addCon(0.0, 0.0);
    md.x0 = {2.0, 2.0};
    md.xstar = {0.0, std::sqrt(3.0)};
    setCallback(md, true, {0}, UM_MODEL_EVAL(hs7Fn));
    t.push_back(md);
  }
  {  // linear equality by structure, trigonometric objective
    Model md("HS9", "Hock & Schittkowski 1981, problem 9", -0.5, 2);
    md.addCon(0.0, 0.0);
    md.conLin = {{0, 0, 4.0}, {0, 1, -3.0}};
    md.x0 = {0.0, 0.0};
    // The value is sin(-pi/4) * cos(-pi/4) = -0.5, and the row gives -12 + 12 = 0. Adding (12, 16)
    // keeps the row at 0 and flips the sign of both factors, so (9, 12) is just as good: reaching
    // f* does not imply reaching xstar.
    md.xstar = {-3.0, -4.0};
    setCallback(md, true, {}, UM_MODEL_EVAL(hs9Fn));
    t.push_back(md);
  }
  {  // linear objective by structure, nonlinear constraint by callback
    Model md("HS10", "Hock & Schittkowski 1981, problem 10", -1.0, 2);
    md.addCon(0.0, kInf);
    md.objLin = {{0, 0, 1.0}, {0, 1, -1.0}};
    md.x0 = {-10.0, 10.0};
    md.xstar = {0.0, 1.0};
    setCallback(md, false, {0}, UM_MODEL_EVAL(hs10Fn));
    t.push_back(md);
  }
  {
    Model md("HS11", "Hock & Schittkowski 1981, problem 11", -8.498464223, 2);
    md.addCon(0.0, kInf);
    md.x0 = {4.9, 0.1};
    md.xstar = {1.234772825, 1.524663929};
    setCallback(md, true, {0}, UM_MODEL_EVAL(hs11Fn));
    t.push_back(md);
  }
  {  // all quadratic structure: objective and constraint
    Model md("HS12", "Hock & Schittkowski 1981, problem 12", -30.0, 2);
    md.addCon(-kInf, 25.0);  // 4 x1^2 + x2^2 <= 25
    // Coefficients are those of the plain polynomial, with no factor 1/2 and the cross term given
    // once: 0.5 x1^2 + x2^2 - x1 x2 - 7 x1 - 7 x2. At (2, 3) that is 2 + 9 - 6 - 35 = -30, and the
    // row reaches its limit, 16 + 9 = 25.
    md.objQuad = {{0, 0, 0, 0.5}, {0, 1, 1, 1.0}, {0, 0, 1, -1.0}};
    md.objLin = {{0, 0, -7.0}, {0, 1, -7.0}};
    md.conQuad = {{0, 0, 0, 4.0}, {0, 1, 1, 1.0}};
    md.x0 = {0.0, 0.0};
    md.xstar = {2.0, 3.0};
    t.push_back(md);
  }
  {  // f* = 9 - 2.875 sqrt(7); the linear equality by structure
    Model md("HS14", "Hock & Schittkowski 1981, problem 14", 9.0 - 2.875 * sqrt7, 2);
    md.addCon(0.0, kInf);
    // addCon returns the index of the new row, here 1. The nonlinear row has to be added first,
    // since the callback list below names it as row 0.
    const int eq = md.addCon(-1.0, -1.0);  // x1 - 2 x2 = -1
    md.conLin = {{eq, 0, 1.0}, {eq, 1, -2.0}};
    md.x0 = {2.0, 2.0};
    md.xstar = {0.5 * (sqrt7 - 1.0), 0.25 * (sqrt7 + 1.0)};
    setCallback(md, true, {0}, UM_MODEL_EVAL(hs14Fn));
    t.push_back(md);
  }
  {
    Model md("HS15", "Hock & Schittkowski 1981, problem 15", 306.5, 2);
    md.addCon(1.0, kInf);
    md.addCon(0.0, kInf);
    md.xup[0] = 0.5;
    md.x0 = {-2.0, 1.0};
    // x1 is on its upper bound and x1 x2 = 1 meets row 0 exactly, while x1 + x2^2 = 4.5 leaves row
    // 1 slack. f is 100 * 1.75^2 + 0.25 = 306.5.
    md.xstar = {0.5, 2.0};
    setCallback(md, true, {0, 1}, UM_MODEL_EVAL(hs15Fn));
    t.push_back(md);
  }
  {  // convex QP by structure with an objective constant
    Model md("HS21", "Hock & Schittkowski 1981, problem 21", -99.96, 2);
    md.addCon(10.0, kInf);
    md.conLin = {{0, 0, 10.0}, {0, 1, -1.0}};
    // The constant counts towards f*: at (2, 0) the quadratic part gives 0.01 * 4 = 0.04, and only
    // with -100 does that become -99.96.
    md.objConst = -100.0;
    md.objQuad = {{0, 0, 0, 0.01}, {0, 1, 1, 1.0}};
    md.xlo = {2.0, -50.0};
    md.xup = {50.0, 50.0};
    md.x0 = {-1.0, -1.0};
    md.xstar = {2.0, 0.0};
    t.push_back(md);
  }
  {  // quadratic constraints by structure
    Model md("HS23", "Hock & Schittkowski 1981, problem 23", 2.0, 2);
    // The lower limits are 1, 1, 9, 0, 0. Entries of the same row in conLin and conQuad add up, so
    // the rows read x1 + x2 >= 1, x1^2 + x2^2 >= 1, 9 x1^2 + x2^2 >= 9, x1^2 - x2 >= 0 and x2^2 -
    // x1 >= 0. The last two hold with equality at (1, 1).
    for (int i = 0; i < 5; ++i) md.addCon(i == 0 ? 1.0 : (i == 1 ? 1.0 : (i == 2 ? 9.0 : 0.0)), kInf);
    md.objQuad = {{0, 0, 0, 1.0}, {0, 1, 1, 1.0}};
    md.conLin = {{0, 0, 1.0}, {0, 1, 1.0}, {3, 1, -1.0}, {4, 0, -1.0}};
    md.conQuad = {{1, 0, 0, 1.0}, {1, 1, 1, 1.0}, {2, 0, 0, 9.0}, {2, 1, 1, 1.0}, {3, 0, 0, 1.0}, {4, 1, 1, 1.0}};
    md.xlo = {-50.0, -50.0};
    md.xup = {50.0, 50.0};
    md.x0 = {3.0, 1.0};
    md.xstar = {1.0, 1.0};
    t.push_back(md);
  }
  {  // x1 + x3^2 + 1 = 0: linear part by structure, x3^2 by quadratic structure
    Model md("HS27", "Hock & Schittkowski 1981, problem 27", 0.04, 3);
    md.addCon(-1.0, -1.0);
    md.conLin = {{0, 0, 1.0}};
    md.conQuad = {{0, 2, 2, 1.0}};
    md.x0 = {2.0, 2.0, 2.0};
    md.xstar = {-1.0, 1.0, 0.0};
    setCallback(md, true, {}, UM_MODEL_EVAL(hs27Fn));
    t.push_back(md);
  }
  {  // equality-constrained convex QP
    Model md("HS28", "Hock & Schittkowski 1981, problem 28", 0.0, 3);
    md.addCon(1.0, 1.0);
    md.conLin = {{0, 0, 1.0}, {0, 1, 2.0}, {0, 2, 3.0}};
    // This is (x1 + x2)^2 + (x2 + x3)^2 multiplied out; x2^2 occurs in both squares, hence its 2.
    // Both squares vanish at (0.5, -0.5, 0.5), where the row gives 0.5 - 1 + 1.5 = 1.
    md.objQuad = {{0, 0, 0, 1.0}, {0, 1, 1, 2.0}, {0, 2, 2, 1.0}, {0, 0, 1, 2.0}, {0, 1, 2, 2.0}};
    md.x0 = {-4.0, 1.0, 1.0};
    md.xstar = {0.5, -0.5, 0.5};
    t.push_back(md);
  }
  {  // f* = -16 sqrt(2)
    Model md("HS29", "Hock & Schittkowski 1981, problem 29", -16.0 * sqrt2, 3);
    md.addCon(-48.0, kInf);
    md.x0 = {1.0, 1.0, 1.0};
    // 16 + 2 * 8 + 4 * 4 = 48 puts the row on its limit. Flipping the signs of two variables
    // changes neither the product nor the squares, so (-4, -2 sqrt(2), 2) reaches the same f*.
    md.xstar = {4.0, 2.0 * sqrt2, 2.0};
    setCallback(md, true, {0}, UM_MODEL_EVAL(hs29Fn));
    t.push_back(md);
  }
  {
    Model md("HS32", "Hock & Schittkowski 1981, problem 32", 1.0, 3);
    md.addCon(3.0, kInf);
    const int eq = md.addCon(1.0, 1.0);
    md.conLin = {{eq, 0, 1.0}, {eq, 1, 1.0}, {eq, 2, 1.0}};
    md.xlo = {0.0, 0.0, 0.0};
    md.x0 = {0.1, 0.7, 0.2};
    // The callback row gives 4 * 1 = 4, above its limit 3, so the point is held by the equality
    // and the zero bounds on x1 and x2.
    md.xstar = {0.0, 0.0, 1.0};
    setCallback(md, true, {0}, UM_MODEL_EVAL(hs32Fn));
    t.push_back(md);
  }
  {  // convex QP, f* = 1/9
    Model md("HS35", "Hock & Schittkowski 1981, problem 35", 1.0 / 9.0, 3);
    md.addCon(-kInf, 3.0);
    md.conLin = {{0, 0, 1.0}, {0, 1, 1.0}, {0, 2, 2.0}};
    md.objConst = 9.0;
    md.objLin = {{0, 0, -8.0}, {0, 1, -6.0}, {0, 2, -4.0}};
    md.objQuad = {{0, 0, 0, 2.0}, {0, 1, 1, 2.0}, {0, 2, 2, 1.0}, {0, 0, 1, 2.0}, {0, 0, 2, 2.0}};
    md.xlo = {0.0, 0.0, 0.0};
    md.x0 = {0.5, 0.5, 0.5};
    md.xstar = {4.0 / 3.0, 7.0 / 9.0, 4.0 / 9.0};
    t.push_back(md);
  }
  {  // Colville's / Wood's function with bounds
    Model md("HS38", "Hock & Schittkowski 1981, problem 38", 0.0, 4);
    md.xlo.assign(4, -10.0);
    md.xup.assign(4, 10.0);
    md.x0 = {-3.0, -1.0, -3.0, -1.0};
    md.xstar = {1.0, 1.0, 1.0, 1.0};
    setCallback(md, true, {}, UM_MODEL_EVAL(hs38Fn));
    t.push_back(md);
  }
  {
    Model md("HS39", "Hock & Schittkowski 1981, problem 39", -1.0, 4);
    md.addCon(0.0, 0.0);
    md.addCon(0.0, 0.0);
    md.x0 = {2.0, 2.0, 2.0, 2.0};
    md.xstar = {1.0, 1.0, 0.0, 0.0};
    setCallback(md, true, {0, 1}, UM_MODEL_EVAL(hs39Fn));
    t.push_back(md);
  }
  {
    Model md("HS40", "Hock & Schittkowski 1981, problem 40", -0.25, 4);
    md.addCon(1.0, 1.0);
    md.addCon(0.0, 0.0);
    md.addCon(0.0, 0.0);
    md.x0 = {0.8, 0.8, 0.8, 0.8};
    // The powers of two satisfy the rows exactly: x1^3 + x2^2 = 1/2 + 1/2, x1^2 x4 = 2^(-2/3 -
    // 1/4) = x3 and x4^2 = 2^(-1/2) = x2. The four exponents add up to -2, so f = -1/4.
    md.xstar = {std::pow(2.0, -1.0 / 3.0), std::pow(2.0, -0.5), std::pow(2.0, -11.0 / 12.0), std::pow(2.0, -0.25)};
    setCallback(md, true, {0, 1, 2}, UM_MODEL_EVAL(hs40Fn));
    t.push_back(md);
  }
  {  // f* = 28 - 10 sqrt(2); both constraints by structure
    Model md("HS42", "Hock & Schittkowski 1981, problem 42", 28.0 - 10.0 * sqrt2, 4);
    md.addCon(2.0, 2.0);
    md.addCon(2.0, 2.0);
    md.conLin = {{0, 0, 1.0}};
    md.conQuad = {{1, 2, 2, 1.0}, {1, 3, 3, 1.0}};
    md.x0 = {1.0, 1.0, 1.0, 1.0};
    // Row 1 keeps (x3, x4) on a circle of radius sqrt(2). Its point nearest to (3, 4) lies in the
    // direction (0.6, 0.8) at distance 5 - sqrt(2), and x1 = 2 adds 1, so f = 1 + (5 - sqrt(2))^2
    // = 28 - 10 sqrt(2).
    md.xstar = {2.0, 2.0, 0.6 * sqrt2, 0.8 * sqrt2};
    setCallback(md, true, {}, UM_MODEL_EVAL(hs42Fn));
    t.push_back(md);
  }
  {  // Rosen-Suzuki
    Model md("HS43", "Hock & Schittkowski 1981, problem 43", -44.0, 4);
    for (int i = 0; i < 3; ++i) md.addCon(0.0, kInf);
    md.x0 = {0.0, 0.0, 0.0, 0.0};
    // Rows 0 and 2 are zero here, while row 1 is slack at 10 - 2 - 4 - 2 - 1 = 1. f is 1 + 8 + 1 -
    // 5 - 42 - 7 = -44.
    md.xstar = {0.0, 1.0, 2.0, -1.0};
    setCallback(md, true, {0, 1, 2}, UM_MODEL_EVAL(hs43Fn));
    t.push_back(md);
  }
  {
    Model md("HS45", "Hock & Schittkowski 1981, problem 45", 1.0, 5);
    md.xlo.assign(5, 0.0);
    md.xup = {1.0, 2.0, 3.0, 4.0, 5.0};
    // x1 starts above its upper bound of 1. At the solution all five variables are at their upper
    // bounds, the product is 120 and f = 2 - 1 = 1.
    md.x0 = {2.0, 2.0, 2.0, 2.0, 2.0};
    md.xstar = {1.0, 2.0, 3.0, 4.0, 5.0};
    setCallback(md, true, {}, UM_MODEL_EVAL(hs45Fn));
    t.push_back(md);
  }
  {  // equality-constrained convex QP
    Model md("HS48", "Hock & Schittkowski 1981, problem 48", 0.0, 5);
    md.addCon(5.0, 5.0);
    md.addCon(-3.0, -3.0);
    md.conLin = {{0, 0, 1.0}, {0, 1, 1.0}, {0, 2, 1.0}, {0, 3, 1.0}, {0, 4, 1.0},
                 {1, 2, 1.0}, {1, 3, -2.0}, {1, 4, -2.0}};
    md.objConst = 1.0;
    md.objLin = {{0, 0, -2.0}};
    // With the constant and the linear term this is (x1 - 1)^2 + (x2 - x3)^2 + (x4 - x5)^2. The
    // start satisfies both rows and gives 4 + 64 + 16 = 84.
    md.objQuad = {{0, 0, 0, 1.0}, {0, 1, 1, 1.0}, {0, 2, 2, 1.0}, {0, 1, 2, -2.0},
                  {0, 3, 3, 1.0}, {0, 4, 4, 1.0}, {0, 3, 4, -2.0}};
    md.x0 = {3.0, 5.0, -3.0, 2.0, -2.0};
    md.xstar = {1.0, 1.0, 1.0, 1.0, 1.0};
    t.push_back(md);
  }
  {  // equality-constrained convex QP
    Model md("HS51", "Hock & Schittkowski 1981, problem 51", 0.0, 5);
    md.addCon(4.0, 4.0);
    md.addCon(0.0, 0.0);
    md.addCon(0.0, 0.0);
    md.conLin = {{0, 0, 1.0}, {0, 1, 3.0}, {1, 2, 1.0}, {1, 3, 1.0}, {1, 4, -2.0}, {2, 1, 1.0}, {2, 4, -1.0}};
    // (x1-x2)^2 + (x2+x3-2)^2 + (x4-1)^2 + (x5-1)^2
    md.objConst = 6.0;
    // The constant 6 is 4 + 1 + 1 from the last three squares, and x2^2 has coefficient 2 because
    // two squares contain x2. Without the constant the minimum would come out as -6 instead of 0.
    md.objLin = {{0, 1, -4.0}, {0, 2, -4.0}, {0, 3, -2.0}, {0, 4, -2.0}};
    md.objQuad = {{0, 0, 0, 1.0}, {0, 1, 1, 2.0}, {0, 0, 1, -2.0}, {0, 2, 2, 1.0},
                  {0, 1, 2, 2.0}, {0, 3, 3, 1.0}, {0, 4, 4, 1.0}};
    md.x0 = {2.5, 0.5, 2.0, -1.0, 0.5};
    md.xstar = {1.0, 1.0, 1.0, 1.0, 1.0};
    t.push_back(md);
  }
  {  // the start point lies outside the bounds
    Model md("HS65", "Hock & Schittkowski 1981, problem 65", 0.9535288567, 3);
    md.addCon(0.0, kInf);
    md.xlo = {-4.5, -4.5, -5.0};
    md.xup = {4.5, 4.5, 5.0};
    md.x0 = {-5.0, 5.0, 0.0};
    md.xstar = {3.650461821, 3.650461821, 4.620417155};
    setCallback(md, true, {0}, UM_MODEL_EVAL(hs65Fn));
    t.push_back(md);
  }
  {
    Model md("HS71", "Hock & Schittkowski 1981, problem 71", 17.0140173, 4);
    md.addCon(25.0, kInf);
    md.addCon(40.0, 40.0);
    md.xlo.assign(4, 1.0);
    md.xup.assign(4, 5.0);
    md.x0 = {1.0, 5.0, 5.0, 1.0};
    // x1 stays on its lower bound, the product meets 25 and the squares add up to 40. The start
    // has the product 25 too, but its squares add up to 52, so it violates the equality.
    md.xstar = {1.0, 4.742999637, 3.821149984, 1.379408291};
    setCallback(md, true, {0, 1}, UM_MODEL_EVAL(hs71Fn));
    t.push_back(md);
  }
  {  // convex QP, f* = -103/22
    Model md("HS76", "Hock & Schittkowski 1981, problem 76", -103.0 / 22.0, 4);
    md.addCon(-kInf, 5.0);
    md.addCon(-kInf, 4.0);
    md.addCon(1.5, kInf);
    md.conLin = {{0, 0, 1.0}, {0, 1, 2.0}, {0, 2, 1.0}, {0, 3, 1.0}, {1, 0, 3.0}, {1, 1, 1.0},
                 {1, 2, 2.0}, {1, 3, -1.0}, {2, 1, 1.0}, {2, 2, 4.0}};
    md.objLin = {{0, 0, -1.0}, {0, 1, -3.0}, {0, 2, 1.0}, {0, 3, -1.0}};
    md.objQuad = {{0, 0, 0, 1.0}, {0, 1, 1, 0.5}, {0, 2, 2, 1.0}, {0, 3, 3, 0.5}, {0, 0, 2, -1.0}, {0, 2, 3, 1.0}};
    md.xlo.assign(4, 0.0);
    md.x0 = {0.5, 0.5, 0.5, 0.5};
    // Row 0 is active, (3 + 46 + 6) / 11 = 5. The others are slack: 26/11 is below 4 and 23/11 is
    // above 1.5.
    md.xstar = {3.0 / 11.0, 23.0 / 11.0, 0.0, 6.0 / 11.0};
    t.push_back(md);
  }
  {
    Model md("HS100", "Hock & Schittkowski 1981, problem 100", 680.6300573, 7);
    for (int i = 0; i < 4; ++i) md.addCon(0.0, kInf);
    md.x0 = {1.0, 2.0, 0.0, 4.0, 0.0, 1.0, 1.0};
    // The point is rounded to seven digits, so the active rows 0 and 3 come out only close to 0.
    // Rows 1 and 2 are far from their limit, at about 252.6 and 144.9.
    md.xstar = {2.330499, 1.951372, -0.4775414, 4.365726, -0.6244870, 1.038131, 1.594227};
    setCallback(md, true, {0, 1, 2, 3}, UM_MODEL_EVAL(hs100Fn));
    t.push_back(md);
  }
  {
    Model md("HS110", "Hock & Schittkowski 1981, problem 110", -45.77846971, 10);
    md.xlo.assign(10, 2.001);
    md.xup.assign(10, 9.999);
    md.x0.assign(10, 9.0);
    md.xstar.assign(10, 9.350265);
    setCallback(md, true, {}, UM_MODEL_EVAL(hs110Fn));
    t.push_back(md);
  }
  {  // separable pairs, so the start leads to the one minimiser
    Model md("ExtRosenbrock10", "Moré, Garbow & Hillstrom 1981, problem 21 (n = 10)", 0.0, 10);
    // push_back relies on x0 being empty at this point; the loop then supplies exactly the ten
    // entries the model needs.
    for (int i = 0; i < 10; ++i) md.x0.push_back(i % 2 == 0 ? -1.2 : 1.0);
    md.xstar.assign(10, 1.0);
    setCallback(md, true, {}, UM_MODEL_EVAL(extRosenbrockFn));
    t.push_back(md);
  }
  {  // singular Hessian at the solution
    Model md("PowellSingular", "Moré, Garbow & Hillstrom 1981, problem 13", 0.0, 4);
    md.x0 = {3.0, -1.0, 0.0, 1.0};
    // The quartic terms have zero second derivatives at the origin, so only the two squares
    // contribute to the Hessian and its rank is 2 of 4. Newton's method then converges linearly
    // rather than quadratically.
    md.xstar = {0.0, 0.0, 0.0, 0.0};
    setCallback(md, true, {}, UM_MODEL_EVAL(powellSingularFn));
    t.push_back(md);
  }
  {
    Model md("Beale", "Moré, Garbow & Hillstrom 1981, problem 5", 0.0, 2);
    md.x0 = {1.0, 1.0};
    // Each bracket cancels: 1.5 - 3 + 1.5, 2.25 - 3 + 0.75 and 2.625 - 3 + 0.375.
    md.xstar = {3.0, 0.5};
    setCallback(md, true, {}, UM_MODEL_EVAL(bealeFn));
    t.push_back(md);
  }
  {  // LP: Wyndor Glass, min -3 x1 - 5 x2
    Model md("LPWyndor", "Hillier & Lieberman, Introduction to Operations Research, Wyndor Glass Co.", -36.0, 2);
    md.addCon(-kInf, 4.0);
    md.addCon(-kInf, 12.0);
    md.addCon(-kInf, 18.0);
    md.conLin = {{0, 0, 1.0}, {1, 1, 2.0}, {2, 0, 3.0}, {2, 1, 2.0}};
    md.objLin = {{0, 0, -3.0}, {0, 1, -5.0}};
    md.xlo.assign(2, 0.0);
    // Rows 1 and 2 are tight at 2 * 6 = 12 and 6 + 12 = 18, and row 0 has slack 2.
    md.xstar = {2.0, 6.0};
    t.push_back(md);
  }
  {  // LP: balanced transportation problem, 2 sources x 3 sinks. Optimality
     // by the dual certificate u = (-6, 0), v = (9, 12, 13): reduced costs
     // 5 and 3 on the zero routes, dual objective 465.
    Model md("LPTransport", "hand-solved; dual certificate in the comment", 465.0, 6);
    const double cost[6] = {8, 6, 10, 9, 12, 13};
    // Supply 20 + 30 equals demand 10 + 25 + 15, so at a feasible point both <= rows hold with
    // equality.
    md.addCon(-kInf, 20.0);
    md.addCon(-kInf, 30.0);
    md.addCon(10.0, 10.0);
    md.addCon(25.0, 25.0);
    md.addCon(15.0, 15.0);
    for (int s = 0; s < 2; ++s)
      for (int d = 0; d < 3; ++d) {
        // Variable v is the amount shipped from source s to sink d. It enters supply row s and
        // demand row 2 + d, the 2 skipping the supply rows, so the addCon order above must hold.
        // For s = 1, d = 1 this is v = 4, in rows 1 and 3 at cost 12.
        const int v = 3 * s + d;
        md.objLin.push_back({0, v, cost[v]});
        md.conLin.push_back({s, v, 1.0});
        md.conLin.push_back({2 + d, v, 1.0});
      }
    md.xlo.assign(6, 0.0);
    md.xstar = {0.0, 20.0, 0.0, 10.0, 5.0, 15.0};
    t.push_back(md);
  }
  {  // LP with a range row: min x1 + 2 x2 + 3 x3, x1 + x2 + x3 = 6,
     // 1 <= x1 - x2 <= 3; eliminating x1 leaves min 6 + x2 + 2 x3 with
     // 2 x2 + x3 >= 3, so x2 = 1.5, x3 = 0.
    Model md("LPRange", "hand-solved by elimination (comment)", 7.5, 3);
    md.addCon(6.0, 6.0);
    md.addCon(1.0, 3.0);
    md.conLin = {{0, 0, 1.0}, {0, 1, 1.0}, {0, 2, 1.0}, {1, 0, 1.0}, {1, 1, -1.0}};
    md.objLin = {{0, 0, 1.0}, {0, 1, 2.0}, {0, 2, 3.0}};
    md.xlo.assign(3, 0.0);
    md.xup[2] = 10.0;
    md.xstar = {4.5, 1.5, 0.0};
    t.push_back(md);
  }
  {  // convex QP: 0.5 x1^2 + x2^2 - x1 x2 - 2 x1 - 6 x2, three linear rows; f* = -74/9
    Model md("QPSmall", "MATLAB quadprog documentation example; optimum x = (2/3, 4/3)", -74.0 / 9.0, 2);
    md.addCon(-kInf, 2.0);
    md.addCon(-kInf, 2.0);
    md.addCon(-kInf, 3.0);
    md.conLin = {{0, 0, 1.0}, {0, 1, 1.0}, {1, 0, -1.0}, {1, 1, 2.0}, {2, 0, 2.0}, {2, 1, 1.0}};
    md.objLin = {{0, 0, -2.0}, {0, 1, -6.0}};
    md.objQuad = {{0, 0, 0, 0.5}, {0, 1, 1, 1.0}, {0, 0, 1, -1.0}};
    md.xlo.assign(2, 0.0);
    // Rows 0 and 1 are active, 2/3 + 4/3 = 2 and -2/3 + 8/3 = 2, and row 2 is slack at 8/3.
    md.xstar = {2.0 / 3.0, 4.0 / 3.0};
    t.push_back(md);
  }
  {  // least squares by residual structure: line a + b t through (0,1), (1,3), (2,2)
    Model md("LSQLine", "hand-solved normal equations: a = 1.5, b = 0.5, 0.5 * 1.5", 0.75, 2);
    md.nR = 3;
    // The constants are the negated measurements, so residual i is a + b t - y; the first has no b
    // entry because its t is 0. At (1.5, 0.5) the residuals are 0.5, -1 and 0.5, their squares add
    // up to 1.5, and f is half of that.
    md.rsdConst = {-1.0, -3.0, -2.0};
    md.rsdLin = {{0, 0, 1.0}, {1, 0, 1.0}, {1, 1, 1.0}, {2, 0, 1.0}, {2, 1, 2.0}};
    md.x0 = {0.0, 0.0};
    md.xstar = {1.5, 0.5};
    t.push_back(md);
  }
  {  // least squares through the residual callback
    Model md("LSQRosenbrock", "Moré, Garbow & Hillstrom 1981, problem 1 (residual form)", 0.0, 2);
    // nR has to match the two values rosenbrockRsd writes. That function touches neither an
    // objective nor constraint rows, hence obj = false and the empty list below.
    md.nR = 2;
    md.cbRsd = true;
    md.x0 = {-1.2, 1.0};
    md.xstar = {1.0, 1.0};
    setCallback(md, false, {}, UM_MODEL_EVAL(rosenbrockRsd));
    t.push_back(md);
  }
  // The other headers append to the same vector, after the models above. findModel returns the
  // first match, so on a duplicate name the earlier entry would win.
  appendClassicModels(t);
  appendHockSchittkowskiModels(t);
  appendMoreHockSchittkowskiModels(t);
  appendMoreGarbowHillstromModels(t);
  return t;
}

// The table's model of that name; a test failure when there is none.
inline Model findModel(const std::string& name) {
  // The temporary table lives until the loop ends and the match is returned as a copy, so nothing
  // refers to it afterwards. Each lookup builds the complete table.
  for (const Model& md : modelTable())
    if (md.name == name) return md;
  // ADD_FAILURE records the failure but does not leave the function, so a value must still be
  // returned: a model with no variables that carries the name asked for.
  ADD_FAILURE() << "no model " << name;
  return Model(name, "", 0.0, 0);
}

}  // namespace models
