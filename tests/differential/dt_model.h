// The tester's model record: variables with bounds and types, a linear
// objective and linear rows, plus convex atoms (w (a^T x + b)^2, w exp(..),
// w (..)^4, w log sum exp(..)) in the objective and in rows, each row with
// atoms bounded on the side that keeps it convex. The record evaluates
// itself with exact derivatives, prints itself as a compact formula and as a
// text dump that the tester reads back, and carries the answer it was built
// around (a KKT point, an enumerated optimum, or a certificate of
// infeasibility or unboundedness).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "support/solution_check.h"

namespace dt {

constexpr double kInf = 1e30;  // beyond check::kInf: an absent bound

using Lin = std::vector<std::pair<int, double>>;  // (variable, coefficient)

struct Affine {
  Lin a;
  double b = 0.0;
};

enum class AtomKind { Square, Exp, Pow4, Lse };

// w * phi(forms); w > 0. Square, Exp and Pow4 use forms[0]; Lse is
// w * log(sum_k exp(forms[k])).
struct Atom {
  AtomKind kind = AtomKind::Square;
  double w = 1.0;
  std::vector<Affine> forms;
};

struct Var {
  double lo = -kInf, up = kInf;
  int type = 0;  // 0 continuous, 1 integer, 2 binary
};

// Value: constant + lin + sum of atoms. Rows with atoms have a finite upper
// bound only (the atoms then enter with +), or with atomSign -1 a finite
// lower bound only (the row is -(atoms) + lin, concave).
struct Row {
  Lin lin;
  std::vector<Atom> atoms;
  double atomSign = 1.0;
  double konst = 0.0;
  double lo = -kInf, up = kInf;
};

enum class Kind { Optimal, Infeasible, Unbounded };

struct Model {
  std::string family;
  uint64_t seed = 0;
  Kind kind = Kind::Optimal;
  std::vector<Var> vars;
  std::vector<double> c;  // linear objective, n
  double objConst = 0.0;
  std::vector<Atom> objAtoms;
  std::vector<Row> rows;
  std::vector<double> start;  // user start point, n

  // The answer (minimisation form): for Optimal the optimum fstar, a point
  // xstar attaining it and, for continuous models, multipliers lamstar
  // (m + n) that make it a KKT point; for Unbounded a feasible xstar and a
  // direction dir along which the objective falls without end; for
  // Infeasible a short note on the certificate.
  double fstar = 0.0;
  std::vector<double> xstar;
  std::vector<double> lamstar;
  std::vector<double> dir;
  std::string certificate;

  int n() const { return static_cast<int>(vars.size()); }
  int m() const { return static_cast<int>(rows.size()); }
  bool isMip() const;
  // Atoms other than squares appear (the structure form then needs a
  // callback block); rows with atoms appear.
  bool hasNonQuadAtoms() const;
  bool hasNonlinearRows() const;
};

// Values and exact derivatives of the minimisation form.
double atomValue(const Atom& at, const double* x);
void atomGradient(const Atom& at, const double* x, double scale, double* g);
// Adds scale * Hessian to the dense symmetric n x n matrix H.
void atomHessian(const Atom& at, const double* x, double scale, int n, double* H);
double objValue(const Model& md, const double* x);
double rowValue(const Row& r, const double* x);
void objGradient(const Model& md, const double* x, double* g);  // n, overwritten
void rowGradient(const Row& r, const double* x, int n, double* g);  // n, overwritten

// The problem as the user states it, for the independent check: the
// maximisation twin states max -f.
check::Problem toProblem(const Model& md, bool maximise);

// Compact formula of the model (what a catalogue entry shows).
std::string formula(const Model& md);

// Text dump and its reader. The reader returns false with a message.
std::string dump(const Model& md);
bool parse(const std::string& text, Model* md, std::string* error);

std::string kindName(Kind k);

}  // namespace dt
