#include "differential/generators.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <set>

#include "differential/rng.h"

namespace dt {

namespace {

// ---- small pieces --------------------------------------------------------

// Sizes: mostly tiny models (the smallest failing one is the reproducer),
// some up to a dozen variables.
int smallN(Rng& r) {
  switch (r.pick({35, 40, 25})) {
    case 0: return r.range(1, 3);
    case 1: return r.range(4, 7);
    default: return r.range(8, 12);
  }
}

// A coefficient: a non-zero integer up to k, sometimes a half.
double coef(Rng& r, int k) {
  const double v = r.nonzero(k);
  return r.chance(0.2) ? 0.5 * v : v;
}

std::vector<int> choose(Rng& r, const std::vector<int>& pool, int k) {
  std::vector<int> p(pool);
  r.shuffle(p);
  p.resize(std::min<size_t>(p.size(), static_cast<size_t>(std::max(k, 0))));
  std::sort(p.begin(), p.end());
  return p;
}

Lin sparseLin(Rng& r, const std::vector<int>& pool, int k, int coefMax) {
  Lin a;
  for (int j : choose(r, pool, k)) a.push_back({j, coef(r, coefMax)});
  return a;
}

double linValue(const Lin& a, const std::vector<double>& x) {
  double v = 0.0;
  for (const auto& [j, c] : a) v += c * x[j];
  return v;
}

double mult(Rng& r) { return r.chance(0.2) ? 0.0 : r.grid(0.5, 4.0, 0.5); }

std::vector<int> iota(int n) {
  std::vector<int> v(n);
  for (int j = 0; j < n; ++j) v[j] = j;
  return v;
}

// An atom over pool whose inner forms take moderate values at x (so that
// exp and the fourth power stay well scaled near the answer).
Atom makeAtom(Rng& r, AtomKind kind, const std::vector<int>& pool, const std::vector<double>& x) {
  Atom at;
  at.kind = kind;
  const int maxK = std::min<int>(3, static_cast<int>(pool.size()));
  const auto smallForm = [&](double tlo, double thi) {
    Affine f;
    for (int j : choose(r, pool, r.range(1, std::min(2, maxK)))) f.a.push_back({j, r.chance(0.5) ? 0.5 * r.nonzero(2) : r.nonzero(1)});
    f.b = r.grid(tlo, thi, 0.5) - linValue(f.a, x);
    return f;
  };
  switch (kind) {
    case AtomKind::Square: {
      Affine f;
      f.a = sparseLin(r, pool, r.range(1, maxK), 3);
      f.b = r.chance(0.3) ? -linValue(f.a, x) + r.grid(-2.0, 2.0, 0.5) : r.grid(-2.0, 2.0, 0.5);
      at.forms.push_back(f);
      at.w = r.grid(0.5, 2.0, 0.5);
      break;
    }
    case AtomKind::Exp:
      at.forms.push_back(smallForm(-2.0, 1.0));
      at.w = r.grid(0.5, 2.0, 0.5);
      break;
    case AtomKind::Pow4:
      at.forms.push_back(smallForm(-1.5, 1.5));
      at.w = r.grid(0.25, 1.0, 0.25);
      break;
    case AtomKind::Lse: {
      const int K = r.range(2, 3);
      for (int k = 0; k < K; ++k) at.forms.push_back(smallForm(-2.0, 1.0));
      at.w = r.grid(0.5, 2.0, 0.5);
      break;
    }
  }
  return at;
}

// The multiplier of an item with value v in [lo, up] at the answer, in the
// minimisation convention: either sign on an equality, <= 0 at an active
// lower bound, >= 0 at an active upper bound, else 0.
double itemMultiplier(Rng& r, double v, double lo, double up) {
  if (lo == up) return r.chance(0.15) ? 0.0 : r.grid(-4.0, 4.0, 0.5);
  if (lo > -kInf && v == lo) return -mult(r);
  if (up < kInf && v == up) return mult(r);
  return 0.0;
}

// Bounds of a linear row whose value at the answer is act: equality,
// active at one side (one-sided or ranged), inactive, or free.
void rowBounds(Rng& r, double act, double* lo, double* up) {
  const double slack = r.grid(0.5, 4.0, 0.5);
  const double slack2 = r.grid(0.5, 4.0, 0.5);
  *lo = -kInf;
  *up = kInf;
  switch (r.pick({18, 17, 17, 10, 16, 10, 6})) {
    case 0: *lo = *up = act; break;
    case 1: *lo = act; break;
    case 2: *up = act; break;
    case 3:
      if (r.chance(0.5)) {
        *lo = act;
        *up = act + slack;
      } else {
        *lo = act - slack;
        *up = act;
      }
      break;
    case 4:
      if (r.chance(0.5))
        *lo = act - slack;
      else
        *up = act + slack;
      break;
    case 5:
      *lo = act - slack;
      *up = act + slack2;
      break;
    default: break;  // free row
  }
}

// Bounds of a variable with value x at the answer and its multiplier.
void varBounds(Rng& r, double x, Var* v, double* lam) {
  const double w1 = r.grid(0.5, 4.0, 0.5), w2 = r.grid(0.5, 4.0, 0.5);
  *lam = 0.0;
  switch (r.pick({12, 8, 22, 16, 42})) {
    case 0: break;  // free
    case 1:
      v->lo = v->up = x;
      *lam = r.chance(0.15) ? 0.0 : r.grid(-4.0, 4.0, 0.5);
      break;
    case 2:
      v->lo = x;
      if (r.chance(0.5)) v->up = x + w1;
      *lam = -mult(r);
      break;
    case 3:
      v->up = x;
      if (r.chance(0.5)) v->lo = x - w1;
      *lam = mult(r);
      break;
    default:
      if (r.chance(0.6)) v->lo = x - w1;
      if (r.chance(0.6)) v->up = x + w2;
      break;
  }
}

std::vector<double> startPoint(Rng& r, const Model& md) {
  std::vector<double> s;
  for (const Var& v : md.vars) {
    double x = r.grid(-3.0, 3.0, 0.5) + 0.25;
    if (r.chance(0.85)) x = std::min(std::max(x, v.lo), v.up);
    s.push_back(x);
  }
  return s;
}

// ---- continuous models around a KKT point -----------------------------------

struct KktSpec {
  int n = 1, m = 0;
  int objAtoms = 0;
  std::vector<AtomKind> objKinds;
  double rowAtomProb = 0.0;
  std::vector<AtomKind> rowKinds;
  int maxRowNnz = 3;
};

// Chooses x*, the active rows and bounds and their signed multipliers, the
// convex atoms, then the linear objective that makes x* a KKT point: by
// convexity its value is the optimum, unique or not.
Model kktModel(Rng& r, const KktSpec& sp) {
  Model md;
  const int n = sp.n;
  md.vars.resize(n);
  std::vector<double> xs(n), lamx(n, 0.0);
  for (int j = 0; j < n; ++j) {
    xs[j] = r.grid(-4.0, 4.0, 0.5);
    varBounds(r, xs[j], &md.vars[j], &lamx[j]);
  }
  // Empty columns: in no row and no atom.
  std::vector<int> pool;
  for (int j = 0; j < n; ++j)
    if (n == 1 || !r.chance(0.1)) pool.push_back(j);
  if (pool.empty()) pool.push_back(0);

  std::vector<double> lamc;
  for (int i = 0; i < sp.m; ++i) {
    Row row;
    const bool dup = i > 0 && r.chance(0.12);
    if (dup) {
      // A parallel row: an earlier linear row times alpha, with its bounds
      // carried over or new ones.
      const int p = r.range(0, i - 1);
      const Row& orig = md.rows[p];
      if (orig.atoms.empty()) {
        const double alphas[] = {1.0, -1.0, 2.0, -0.5};
        const double alpha = alphas[r.range(0, 3)];
        for (const auto& [j, a] : orig.lin) row.lin.push_back({j, alpha * a});
        row.konst = alpha * orig.konst;
        if (r.chance(0.5)) {
          row.lo = alpha > 0 ? (orig.lo > -kInf ? alpha * orig.lo : -kInf) : (orig.up < kInf ? alpha * orig.up : -kInf);
          row.up = alpha > 0 ? (orig.up < kInf ? alpha * orig.up : kInf) : (orig.lo > -kInf ? alpha * orig.lo : kInf);
        } else {
          rowBounds(r, rowValue(row, xs.data()), &row.lo, &row.up);
        }
        lamc.push_back(itemMultiplier(r, rowValue(row, xs.data()), row.lo, row.up));
        md.rows.push_back(row);
        continue;
      }
    }
    const int k = r.chance(0.15) ? 1 : r.range(1, std::max(1, std::min<int>(sp.maxRowNnz, static_cast<int>(pool.size()))));
    row.lin = sparseLin(r, pool, k, 4);
    if (r.chance(0.1)) row.konst = r.grid(-2.0, 2.0, 0.5);
    if (!sp.rowKinds.empty() && r.chance(sp.rowAtomProb)) {
      const int na = r.range(1, 2);
      for (int t = 0; t < na; ++t)
        row.atoms.push_back(makeAtom(r, sp.rowKinds[r.range(0, static_cast<int>(sp.rowKinds.size()) - 1)], pool, xs));
      row.atomSign = r.chance(0.7) ? 1.0 : -1.0;
      const double act = rowValue(row, xs.data());
      const bool active = r.chance(0.65);
      const double slack = active ? 0.0 : r.grid(0.5, 3.0, 0.5);
      double lam = 0.0;
      if (row.atomSign > 0) {
        row.up = act + slack;
        if (active) lam = mult(r);
      } else {
        row.lo = act - slack;
        if (active) lam = -mult(r);
      }
      lamc.push_back(lam);
      md.rows.push_back(row);
      continue;
    }
    const double act = rowValue(row, xs.data());
    rowBounds(r, act, &row.lo, &row.up);
    lamc.push_back(itemMultiplier(r, act, row.lo, row.up));
    md.rows.push_back(row);
  }

  for (int t = 0; t < sp.objAtoms && !pool.empty(); ++t)
    md.objAtoms.push_back(makeAtom(r, sp.objKinds[r.range(0, static_cast<int>(sp.objKinds.size()) - 1)], pool, xs));
  if (r.chance(0.3)) md.objConst = r.grid(-5.0, 5.0, 0.5);

  // c = -(grad atoms + J^T lambda_c + lambda_x) at x*.
  md.c.assign(n, 0.0);
  std::vector<double> g(n, 0.0);
  for (const Atom& a : md.objAtoms) atomGradient(a, xs.data(), 1.0, g.data());
  std::vector<double> gr(n);
  for (int i = 0; i < md.m(); ++i) {
    rowGradient(md.rows[i], xs.data(), n, gr.data());
    for (int j = 0; j < n; ++j) g[j] += lamc[i] * gr[j];
  }
  for (int j = 0; j < n; ++j) md.c[j] = -(g[j] + lamx[j]);

  md.kind = Kind::Optimal;
  md.xstar = xs;
  md.lamstar = lamc;
  md.lamstar.insert(md.lamstar.end(), lamx.begin(), lamx.end());
  md.fstar = objValue(md, xs.data());
  md.start = startPoint(r, md);
  return md;
}

KktSpec continuousSpec(Rng& r, const std::string& family) {
  KktSpec sp;
  const bool large = family.size() > 6 && family.compare(family.size() - 6, 6, "-large") == 0;
  sp.n = large ? r.range(30, 60) : smallN(r);
  sp.m = large ? r.range(sp.n / 2, sp.n) : r.range(0, std::max(1, (3 * sp.n + 1) / 2));
  sp.maxRowNnz = large ? 5 : 3;
  const std::string base = large ? family.substr(0, family.size() - 6) : family;
  if (base == "qp" || base == "qcqp") {
    sp.objAtoms = large ? r.range(sp.n / 4, sp.n) : r.range(0, sp.n);
    sp.objKinds = {AtomKind::Square};
  }
  if (base == "qcqp") {
    sp.rowAtomProb = 0.35;
    sp.rowKinds = {AtomKind::Square};
  }
  if (base == "nlp") {
    sp.objAtoms = r.range(1, sp.n + 1);
    sp.objKinds = {AtomKind::Square, AtomKind::Exp, AtomKind::Pow4, AtomKind::Lse};
    sp.rowAtomProb = 0.35;
    sp.rowKinds = {AtomKind::Square, AtomKind::Exp, AtomKind::Lse, AtomKind::Pow4};
  }
  return sp;
}

// ---- infeasible continuous models -----------------------------------------------

// Rows a_i x <= u_i with weights y_i > 0 whose sum r^T x cannot reach down
// to sum y_i u_i inside the box (a Farkas certificate), among other rows;
// each certificate row may be written as a lower-bound row, an equality or
// a ranged row instead.
Model infeasibleLp(Rng& r) {
  Model md;
  const int n = std::max(1, smallN(r));
  md.vars.resize(n);
  for (Var& v : md.vars) {
    const double x = r.grid(-3.0, 3.0, 0.5);
    if (r.chance(0.5)) v.lo = x - r.grid(0.0, 3.0, 0.5);
    if (r.chance(0.5)) v.up = x + r.grid(0.0, 3.0, 0.5);
  }
  const std::vector<int> all = iota(n);
  const int k = r.range(1, 3);
  std::vector<Lin> a(k);
  std::vector<double> y(k), u(k);
  std::vector<double> rv(n, 0.0);
  for (int i = 0; i < k; ++i) {
    a[i] = sparseLin(r, all, r.range(1, std::min(3, n)), 3);
    y[i] = r.grid(0.5, 2.0, 0.5);
    for (const auto& [j, c] : a[i]) rv[j] += y[i] * c;
  }
  double minbox = 0.0;
  for (int j = 0; j < n; ++j) {
    if (rv[j] > 0 && md.vars[j].lo <= -kInf) md.vars[j].lo = std::min(md.vars[j].up, r.grid(-3.0, 1.0, 0.5));
    if (rv[j] < 0 && md.vars[j].up >= kInf) md.vars[j].up = std::max(md.vars[j].lo, r.grid(-1.0, 3.0, 0.5));
    if (rv[j] > 0) minbox += rv[j] * md.vars[j].lo;
    if (rv[j] < 0) minbox += rv[j] * md.vars[j].up;
  }
  const double margin = r.grid(0.5, 2.0, 0.5);
  double sum = 0.0;
  for (int i = 0; i + 1 < k; ++i) {
    u[i] = r.grid(-3.0, 3.0, 0.5);
    sum += y[i] * u[i];
  }
  u[k - 1] = (minbox - margin - sum) / y[k - 1];
  std::vector<double> lam;
  for (int i = 0; i < k; ++i) {
    Row row;
    row.lin = a[i];
    double w = y[i];
    switch (r.pick({50, 25, 15, 10})) {
      case 0: row.up = u[i]; break;
      case 1:  // -a x >= -u
        for (auto& t : row.lin) t.second = -t.second;
        row.lo = -u[i];
        w = -w;
        break;
      case 2: row.lo = row.up = u[i]; break;
      default:
        row.lo = u[i] - r.grid(0.5, 3.0, 0.5);
        row.up = u[i];
        break;
    }
    md.rows.push_back(row);
    lam.push_back(w);
  }
  // Other rows, satisfiable on their own around a point of the box.
  std::vector<double> p(n);
  for (int j = 0; j < n; ++j) p[j] = std::min(std::max(r.grid(-2.0, 2.0, 0.5), md.vars[j].lo), md.vars[j].up);
  const int extra = r.range(0, n);
  for (int i = 0; i < extra; ++i) {
    Row row;
    row.lin = sparseLin(r, all, r.range(1, std::min(3, n)), 4);
    rowBounds(r, linValue(row.lin, p), &row.lo, &row.up);
    md.rows.push_back(row);
    lam.push_back(0.0);
  }
  // Certificate rows among the others.
  std::vector<int> order = iota(md.m());
  r.shuffle(order);
  std::vector<Row> rows;
  std::vector<double> l2;
  for (int i : order) {
    rows.push_back(md.rows[i]);
    l2.push_back(lam[i]);
  }
  md.rows = rows;
  md.lamstar = l2;
  md.lamstar.resize(md.m() + n, 0.0);
  md.c.resize(n);
  for (double& c : md.c) c = r.chance(0.7) ? r.grid(-3.0, 3.0, 0.5) : 0.0;
  const std::vector<int> pool = iota(n);
  if (r.chance(0.4)) md.objAtoms.push_back(makeAtom(r, AtomKind::Square, pool, p));
  md.kind = Kind::Infeasible;
  md.certificate = "rows weighted by lamstar: their sum stays above the sum of their bounds over the box";
  md.start = startPoint(r, md);
  return md;
}

// A ball sum w (x_j - c_j)^2 <= R and a half-space a^T x >= a^T c +
// sqrt(R / w) |a| + margin that misses it, among rows that the ball's centre
// satisfies.
Model infeasibleNlp(Rng& r) {
  Model md;
  const int n = r.range(1, 6);
  md.vars.resize(n);
  std::vector<double> cen(n);
  for (int j = 0; j < n; ++j) cen[j] = r.grid(-2.0, 2.0, 0.5);
  for (int j = 0; j < n; ++j) {
    if (r.chance(0.3)) md.vars[j].lo = cen[j] - r.grid(1.0, 4.0, 0.5);
    if (r.chance(0.3)) md.vars[j].up = cen[j] + r.grid(1.0, 4.0, 0.5);
  }
  const std::vector<int> all = iota(n);
  const std::vector<int> S = choose(r, all, r.range(1, n));
  const double w = r.grid(0.5, 2.0, 0.5), R = r.grid(1.0, 4.0, 1.0);
  Row ball;
  for (int j : S) {
    Atom at;
    at.kind = AtomKind::Square;
    at.w = w;
    at.forms.push_back(Affine{{{j, 1.0}}, -cen[j]});
    ball.atoms.push_back(at);
  }
  ball.up = R;
  Row half;
  double ac = 0.0, an = 0.0;
  for (int j : S) {
    const double a = r.nonzero(3);
    half.lin.push_back({j, a});
    ac += a * cen[j];
    an += a * a;
  }
  const double margin = r.grid(0.5, 2.0, 0.5);
  half.lo = std::ceil(2.0 * (ac + std::sqrt(R / w * an) + margin)) / 2.0;
  // lambda_ball (ball - R) - lambda_half (a^T x - lo) > 0 everywhere with
  // the weights of the tangent point: lambda_half 1, lambda_ball
  // sqrt(|a|^2 / (4 w R)).
  const double lb = std::sqrt(an / (4.0 * w * R));
  std::vector<Row> rows = {ball, half};
  std::vector<double> lam = {lb, -1.0};
  const int extra = r.range(0, 3);
  for (int i = 0; i < extra; ++i) {
    Row row;
    row.lin = sparseLin(r, all, r.range(1, std::min(3, n)), 3);
    if (r.chance(0.4)) {
      row.atoms.push_back(makeAtom(r, r.chance(0.5) ? AtomKind::Exp : AtomKind::Square, all, cen));
      row.up = rowValue(row, cen.data()) + r.grid(0.5, 2.0, 0.5);
    } else {
      rowBounds(r, linValue(row.lin, cen), &row.lo, &row.up);
    }
    rows.push_back(row);
    lam.push_back(0.0);
  }
  std::vector<int> order = iota(static_cast<int>(rows.size()));
  r.shuffle(order);
  for (int i : order) {
    md.rows.push_back(rows[i]);
    md.lamstar.push_back(lam[i]);
  }
  md.lamstar.resize(md.m() + n, 0.0);
  md.c.assign(n, 0.0);
  for (double& c : md.c) c = r.grid(-2.0, 2.0, 0.5);
  if (r.chance(0.5)) md.objAtoms.push_back(makeAtom(r, AtomKind::Exp, all, cen));
  md.kind = Kind::Infeasible;
  md.certificate = "a ball and a half-space that misses it, weighted by lamstar";
  md.start = startPoint(r, md);
  return md;
}

// ---- unbounded continuous models ------------------------------------------------

// A feasible x0 and a direction d that every row and bound allows, along
// which c^T d < 0 while the atoms do not grow: squares with b^T d = 0,
// exponentials with a^T d <= 0.
Model unboundedContinuous(Rng& r, bool quad, bool nonlinear) {
  Model md;
  const int n = smallN(r);
  md.vars.resize(n);
  std::vector<double> x0(n), d(n, 0.0);
  const std::vector<int> all = iota(n);
  const std::vector<int> supp = choose(r, all, r.range(1, std::min(2, n)));
  for (int j : supp) d[j] = r.chance(0.5) ? 1.0 : -1.0;
  for (int j = 0; j < n; ++j) {
    x0[j] = r.grid(-3.0, 3.0, 0.5);
    Var& v = md.vars[j];
    if (d[j] > 0) {
      if (r.chance(0.6)) v.lo = x0[j] - r.grid(0.0, 2.0, 0.5);
    } else if (d[j] < 0) {
      if (r.chance(0.6)) v.up = x0[j] + r.grid(0.0, 2.0, 0.5);
    } else {
      double lam;
      varBounds(r, x0[j], &v, &lam);
    }
  }
  // Makes the form's slope along d equal to target by moving the
  // coefficient of one direction variable.
  const auto steer = [&](Lin* a, double target) {
    const int p = supp[r.range(0, static_cast<int>(supp.size()) - 1)];
    double s = linValue(*a, d);
    auto it = std::find_if(a->begin(), a->end(), [p](const auto& t) { return t.first == p; });
    if (it == a->end()) {
      a->push_back({p, 0.0});
      it = a->end() - 1;
    }
    it->second += (target - s) / d[p];
    if (it->second == 0.0) a->erase(it);
  };
  const int m = r.range(0, std::max(1, (3 * n + 1) / 2));
  for (int i = 0; i < m; ++i) {
    Row row;
    row.lin = sparseLin(r, all, r.range(1, std::min(3, n)), 4);
    if (r.chance(0.3)) steer(&row.lin, 0.0);
    if (nonlinear && r.chance(0.3)) {
      // A convex row that does not grow along d: exponentials falling or
      // flat along it, a linear part that does not rise.
      Atom at = makeAtom(r, AtomKind::Exp, all, x0);
      steer(&at.forms[0].a, r.chance(0.5) ? 0.0 : -1.0);
      at.forms[0].b = r.grid(-2.0, 1.0, 0.5) - linValue(at.forms[0].a, x0);
      if (!at.forms[0].a.empty()) row.atoms.push_back(at);
      if (linValue(row.lin, d) > 0) steer(&row.lin, 0.0);
      row.up = rowValue(row, x0.data()) + r.grid(0.0, 2.0, 0.5);
      md.rows.push_back(row);
      continue;
    }
    const double s = linValue(row.lin, d), act = linValue(row.lin, x0);
    const double slack = r.chance(0.4) ? 0.0 : r.grid(0.5, 3.0, 0.5);
    if (s > 0)
      row.lo = act - slack;
    else if (s < 0)
      row.up = act + slack;
    else
      rowBounds(r, act, &row.lo, &row.up);
    md.rows.push_back(row);
  }
  md.c.assign(n, 0.0);
  for (double& c : md.c) c = r.chance(0.8) ? r.grid(-3.0, 3.0, 0.5) : 0.0;
  double ctd = 0.0;
  for (int j = 0; j < n; ++j) ctd += md.c[j] * d[j];
  if (ctd >= 0) {
    Lin a;
    for (int j = 0; j < n; ++j)
      if (md.c[j] != 0.0) a.push_back({j, md.c[j]});
    steer(&a, -r.grid(0.5, 2.0, 0.5));
    std::fill(md.c.begin(), md.c.end(), 0.0);
    for (const auto& [j, v] : a) md.c[j] = v;
  }
  if (quad) {
    const int na = r.range(1, n);
    for (int t = 0; t < na; ++t) {
      Atom at = makeAtom(r, AtomKind::Square, all, x0);
      steer(&at.forms[0].a, 0.0);
      if (at.forms[0].a.empty()) continue;
      md.objAtoms.push_back(at);
    }
  }
  if (nonlinear) {
    Atom at = makeAtom(r, AtomKind::Exp, all, x0);
    steer(&at.forms[0].a, -1.0);
    at.forms[0].b = r.grid(-2.0, 1.0, 0.5) - linValue(at.forms[0].a, x0);
    if (!at.forms[0].a.empty()) md.objAtoms.push_back(at);
  }
  md.kind = Kind::Unbounded;
  md.xstar = x0;
  md.dir = d;
  md.start = startPoint(r, md);
  return md;
}

// ---- mixed-integer models --------------------------------------------------------

struct MipSpec {
  bool nonlinear = false;
};

bool isInt(const Var& v) { return v.type != 0; }

// Lattice points of the integer variables, in order.
void forLattice(const Model& md, const std::function<void(const std::vector<double>&)>& fn) {
  const int n = md.n();
  std::vector<int> ints;
  for (int j = 0; j < n; ++j)
    if (isInt(md.vars[j])) ints.push_back(j);
  std::vector<double> x(n, 0.0);
  for (int j : ints) x[j] = std::ceil(md.vars[j].type == 2 ? std::max(0.0, md.vars[j].lo) : md.vars[j].lo);
  for (;;) {
    fn(x);
    size_t k = 0;
    for (; k < ints.size(); ++k) {
      const int j = ints[k];
      const double hi = md.vars[j].type == 2 ? std::min(1.0, md.vars[j].up) : md.vars[j].up;
      if (x[j] + 1.0 <= hi) {
        x[j] += 1.0;
        break;
      }
      x[j] = std::ceil(md.vars[j].type == 2 ? std::max(0.0, md.vars[j].lo) : md.vars[j].lo);
    }
    if (k == ints.size()) return;
  }
}

// A convex mixed-integer model: a small integer box, continuous variables
// each with a one-dimensional convex part once the integers are fixed, rows
// that a target point satisfies; the optimum comes from enumeration.
bool mipModel(Rng& r, const MipSpec& sp, Model* out) {
  Model md;
  const int nI = r.range(1, 5);
  const int nC = r.range(0, sp.nonlinear ? 2 : 3);
  const int n = nI + nC;
  md.vars.resize(n);
  double lattice = 1.0;
  std::vector<double> xT(n, 0.0);
  for (int j = 0; j < nI; ++j) {
    Var& v = md.vars[j];
    if (r.chance(0.3)) {
      v.type = 2;
      v.lo = 0.0;
      v.up = 1.0;
    } else {
      v.type = 1;
      v.lo = r.range(-3, 2);
      int width = r.range(1, 4);
      if (lattice * (width + 1) > 2000) width = 1;
      v.up = v.lo + width;
    }
    lattice *= v.up - v.lo + 1;
    xT[j] = v.lo + r.range(0, static_cast<int>(v.up - v.lo));
  }
  std::vector<int> ints = iota(nI), conts;
  for (int j = nI; j < n; ++j) conts.push_back(j);
  md.c.assign(n, 0.0);
  for (int j = 0; j < nI; ++j) md.c[j] = r.range(-5, 5);
  for (int j : conts) {
    Var& v = md.vars[j];
    v.lo = r.grid(-4.0, 0.0, 0.5);
    v.up = v.lo + r.grid(1.0, 6.0, 0.5);
    xT[j] = r.grid(v.lo, v.up, 0.5);
    if (r.chance(0.5)) {
      // w (y - a^T x_I - b)^2: convex jointly, closed form in y.
      Atom at;
      at.kind = AtomKind::Square;
      at.w = r.grid(0.5, 2.0, 0.5);
      Affine f;
      f.a.push_back({j, 1.0});
      for (int i : choose(r, ints, r.range(1, std::min(2, nI)))) f.a.push_back({i, -static_cast<double>(r.nonzero(2))});
      f.b = r.grid(-2.0, 2.0, 0.5);
      at.forms.push_back(f);
      md.objAtoms.push_back(at);
      if (r.chance(0.2)) {
        if (r.chance(0.5))
          v.up = kInf;
        else
          v.lo = -kInf;
      }
      md.c[j] = r.chance(0.5) ? r.grid(-2.0, 2.0, 0.5) : 0.0;
    } else {
      md.c[j] = r.grid(-3.0, 3.0, 0.5);
    }
  }
  if (sp.nonlinear) {
    const int na = r.range(1, 2);
    for (int t = 0; t < na; ++t) {
      Atom at;
      if (r.chance(0.5)) {
        at.kind = AtomKind::Square;
        at.w = r.grid(0.5, 2.0, 0.5);
        at.forms.push_back(Affine{sparseLin(r, ints, r.range(1, std::min(2, nI)), 2), r.grid(-2.0, 2.0, 0.5)});
      } else {
        at.kind = AtomKind::Exp;
        at.w = r.grid(0.5, 2.0, 0.5);
        Lin a;
        for (int i : choose(r, ints, r.range(1, std::min(2, nI)))) a.push_back({i, 0.5 * r.nonzero(2)});
        at.forms.push_back(Affine{a, r.grid(-1.0, 1.0, 0.5)});
      }
      md.objAtoms.push_back(at);
    }
  }
  const int m = r.range(1, nI + 2);
  for (int i = 0; i < m; ++i) {
    Row row;
    row.lin = sparseLin(r, ints, r.range(1, std::min(3, nI)), 4);
    for (auto& t : row.lin) t.second = std::round(t.second) == 0.0 ? 1.0 : std::round(t.second);
    const bool withCont = !conts.empty() && r.chance(0.4);
    if (withCont) row.lin.push_back({conts[r.range(0, static_cast<int>(conts.size()) - 1)], coef(r, 3)});
    if (sp.nonlinear && r.chance(0.4)) {
      Atom at;
      at.kind = r.chance(0.5) ? AtomKind::Square : AtomKind::Exp;
      at.w = r.grid(0.5, 2.0, 0.5);
      Lin a = sparseLin(r, ints, r.range(1, std::min(2, nI)), 2);
      if (at.kind == AtomKind::Exp)
        for (auto& t : a) t.second = 0.5 * (t.second > 0 ? 1 : -1);
      at.forms.push_back(Affine{a, r.grid(-1.0, 1.0, 0.5)});
      row.atoms.push_back(at);
      row.atomSign = r.chance(0.7) ? 1.0 : -1.0;
      const double act = rowValue(row, xT.data());
      if (withCont) {
        if (row.atomSign > 0)
          row.up = act + r.grid(0.0, 2.0, 0.5);
        else
          row.lo = act - r.grid(0.0, 2.0, 0.5);
      } else {
        // The bound halfway between the target's value and the next
        // value a lattice point takes, so no point sits near it.
        std::set<double> vals;
        forLattice(md, [&](const std::vector<double>& x) { vals.insert(rowValue(row, x.data())); });
        if (row.atomSign > 0) {
          auto it = vals.upper_bound(act);
          row.up = it == vals.end() ? act + 1.0 : 0.5 * (act + *it);
        } else {
          auto it = vals.lower_bound(act);
          row.lo = it == vals.begin() ? act - 1.0 : 0.5 * (act + *std::prev(it));
        }
      }
      md.rows.push_back(row);
      continue;
    }
    const double act = rowValue(row, xT.data());
    const double s1 = withCont ? r.grid(0.0, 3.0, 0.5) : r.range(0, 3);
    const double s2 = withCont ? r.grid(0.0, 3.0, 0.5) : r.range(0, 3);
    switch (r.pick({15, 30, 30, 25})) {
      case 0: row.lo = row.up = act; break;
      case 1: row.lo = act - s1; break;
      case 2: row.up = act + s1; break;
      default:
        row.lo = act - s1;
        row.up = act + s2;
        break;
    }
    md.rows.push_back(row);
  }
  md.kind = Kind::Optimal;
  bool unb = false, amb = false;
  if (!enumerate(md, &md.fstar, &md.xstar, &unb, &amb) || unb || amb) return false;
  md.start = startPoint(r, md);
  *out = md;
  return true;
}

// A row over the integers whose range falls strictly between two
// neighbouring values it takes on the lattice: the relaxation may pass it,
// no integer point does.
bool infeasibleMip(Rng& r, Model* out) {
  Model md;
  if (!mipModel(r, MipSpec{r.chance(0.3)}, &md)) return false;
  std::vector<int> ints;
  for (int j = 0; j < md.n(); ++j)
    if (isInt(md.vars[j])) ints.push_back(j);
  Row row;
  row.lin = sparseLin(r, ints, r.range(1, std::min<int>(3, static_cast<int>(ints.size()))), 3);
  for (auto& t : row.lin) t.second = std::round(t.second) == 0.0 ? 2.0 : 2.0 * std::round(t.second);
  std::set<double> vals;
  forLattice(md, [&](const std::vector<double>& x) { vals.insert(rowValue(row, x.data())); });
  if (vals.size() < 2) return false;
  std::vector<double> v(vals.begin(), vals.end());
  const int k = r.range(0, static_cast<int>(v.size()) - 2);
  const double gap = v[k + 1] - v[k];
  const double lo = v[k] + 0.25 * gap, up = v[k + 1] - 0.25 * gap;
  if (r.chance(0.6)) {
    row.lo = lo;
    row.up = up;
    md.rows.push_back(row);
  } else {
    // The same as two rows, the second scaled.
    Row a = row, b = row;
    a.lo = lo;
    for (auto& t : b.lin) t.second *= -2.0;
    b.lo = -2.0 * up;
    md.rows.push_back(a);
    md.rows.push_back(b);
  }
  const int at = r.range(0, md.m() - 1);
  std::rotate(md.rows.begin() + at, md.rows.end() - 1, md.rows.end());
  double f;
  std::vector<double> x;
  bool unb, amb;
  if (enumerate(md, &f, &x, &unb, &amb) || amb) return false;
  md.kind = Kind::Infeasible;
  md.xstar.clear();
  md.fstar = 0.0;
  md.certificate = "no lattice point satisfies the rows (enumerated)";
  *out = md;
  return true;
}

// A feasible mixed-integer model with one more variable, continuous or
// integer, unbounded on one side, whose objective falls along it and which
// enters only rows it cannot violate that way.
bool unboundedMip(Rng& r, Model* out) {
  Model md;
  if (!mipModel(r, MipSpec{r.chance(0.3)}, &md)) return false;
  const int u = md.n();
  Var v;
  v.type = r.chance(0.5) ? 1 : 0;
  const double sgn = r.chance(0.7) ? 1.0 : -1.0;  // direction
  const double b0 = r.range(-2, 2);
  if (sgn > 0)
    v.lo = b0;
  else
    v.up = b0;
  md.vars.push_back(v);
  md.c.push_back(-sgn * r.range(1, 3));
  // Rows it enters keep x0 feasible (the bound moves by the term's value
  // at x0) and only loosen along the direction.
  for (Row& row : md.rows) {
    if (!row.atoms.empty() || !r.chance(0.5)) continue;
    if (row.lo <= -kInf && row.up < kInf) {
      const double a = -sgn * r.range(1, 3);
      row.lin.push_back({u, a});
      row.up += a * b0;
    } else if (row.up >= kInf && row.lo > -kInf) {
      const double a = sgn * r.range(1, 3);
      row.lin.push_back({u, a});
      row.lo += a * b0;
    }
  }
  md.xstar.push_back(b0);
  md.dir.assign(md.n(), 0.0);
  md.dir[u] = sgn;
  md.kind = Kind::Unbounded;
  md.fstar = 0.0;
  md.start.push_back(b0 + sgn);
  *out = md;
  return true;
}

// ---- steep models -----------------------------------------------------------------

// Squares of weight 1e4..1e10 in some variables beside O(1) linear costs on
// others, with no row between the two kinds, so the answer is in closed
// form (by enumeration when the steep variable is integer): each square's
// centre clamped to its variable's bounds, each linear variable at the bound
// (or single-variable row) its cost falls toward. A bound that cuts a centre
// off leaves a gradient of the weight's size at the answer, beside a slope
// of 1. The unbounded variant leaves one linear variable free on that side:
// a ray along a direction without curvature.
bool steepModel(Rng& r, Model* out) {
  Model md;
  const int nS = r.range(1, 2), nL = r.range(1, 2), n = nS + nL;
  const bool unbounded = r.chance(0.4), integer = r.chance(0.25);
  md.vars.resize(n);
  md.c.assign(n, 0.0);
  std::vector<double> xs(n, 0.0), lamx(n, 0.0), lamc, dir;
  const double weights[] = {1e4, 1e6, 1e8, 1e10};
  for (int k = 0; k < nS; ++k) {
    Var& v = md.vars[k];
    const bool isInteger = integer && k == 0;
    Atom at;
    at.kind = AtomKind::Square;
    at.w = weights[r.range(0, 3)];
    const double s = r.grid(-2.0, 2.0, 0.5) + (r.chance(0.6) ? 0.3 : 0.0);
    at.forms.push_back(Affine{{{k, 1.0}}, -s});
    md.objAtoms.push_back(at);
    xs[k] = s;
    switch (r.pick({25, 35, 40})) {
      case 0:  // free (an integer one in a wide box)
        if (isInteger) {
          v.lo = -10.0;
          v.up = 10.0;
        }
        break;
      case 1:  // a box around the centre
        v.lo = std::floor(s) - r.range(1, 10);
        v.up = std::ceil(s) + r.range(isInteger ? 0 : 1, 10);
        break;
      default:  // a bound that cuts the centre off
        if (r.chance(0.5)) {
          v.up = std::floor(s) < s ? std::floor(s) : s - 1.0;
          if (isInteger || r.chance(0.5)) v.lo = v.up - r.range(1, 11);
          xs[k] = v.up;
        } else {
          v.lo = std::ceil(s) > s ? std::ceil(s) : s + 1.0;
          if (isInteger || r.chance(0.5)) v.up = v.lo + r.range(1, 11);
          xs[k] = v.lo;
        }
        break;
    }
    if (isInteger) v.type = 1;
    std::vector<double> g(n, 0.0);
    atomGradient(at, xs.data(), 1.0, g.data());
    lamx[k] = -g[k];
  }
  dir.assign(n, 0.0);
  for (int j = nS; j < n; ++j) {
    Var& v = md.vars[j];
    const double c = r.chance(0.3) ? 0.5 * r.nonzero(3) : r.nonzero(3);
    md.c[j] = c;
    const double b = r.grid(-3.0, 3.0, 0.5), width = r.grid(0.5, 4.0, 0.5);
    xs[j] = b;
    // The side the cost falls toward, and the other.
    double& fallSide = c > 0 ? v.lo : v.up;
    double& otherSide = c > 0 ? v.up : v.lo;
    if (r.chance(0.4)) otherSide = c > 0 ? b + width : b - width;
    if (unbounded && j == nS) {
      dir[j] = c > 0 ? -1.0 : 1.0;
      xs[j] = otherSide > -kInf && otherSide < kInf ? otherSide : b;
      continue;
    }
    if (r.chance(0.3)) {
      // The bound as a row a x_j on the same side.
      const double as[] = {2.0, -1.0, 0.5};
      const double a = as[r.range(0, 2)];
      Row row;
      row.lin.push_back({j, a});
      if ((c > 0) == (a > 0))
        row.lo = a * b;
      else
        row.up = a * b;
      md.rows.push_back(row);
      lamc.push_back(-c / a);
    } else {
      fallSide = b;
      lamx[j] = -c;
    }
  }
  if (integer) {
    const Var& v = md.vars[0];
    xs[0] = std::min(std::max(std::round(xs[0]), v.lo), v.up);
    double f;
    std::vector<double> x;
    bool unb = false, amb = false;
    const bool found = enumerate(md, &f, &x, &unb, &amb);
    if (amb || unb != unbounded || (!unbounded && !found)) return false;
    if (!unbounded) xs = x;
  }
  // Without the squares' value at the answer the optimum is O(1), so that an
  // answer off along a linear variable is off in the objective as well.
  if (!unbounded && r.chance(0.5))
    for (const Atom& at : md.objAtoms) md.objConst -= atomValue(at, xs.data());
  md.xstar = xs;
  if (unbounded) {
    md.kind = Kind::Unbounded;
    md.dir = dir;
  } else {
    md.kind = Kind::Optimal;
    md.fstar = objValue(md, xs.data());
    if (!integer) {
      md.lamstar = lamc;
      md.lamstar.insert(md.lamstar.end(), lamx.begin(), lamx.end());
    }
  }
  md.start = startPoint(r, md);
  *out = md;
  return true;
}

}  // namespace

// ---- enumeration ----------------------------------------------------------------

bool enumerate(const Model& md, double* fstar, std::vector<double>* xstar, bool* unbounded, bool* ambiguous) {
  const int n = md.n();
  *unbounded = false;
  bool ambiguousDummy = false;
  if (ambiguous == nullptr) ambiguous = &ambiguousDummy;
  *ambiguous = false;
  std::vector<int> conts;
  for (int j = 0; j < n; ++j)
    if (!isInt(md.vars[j])) conts.push_back(j);
  bool found = false;
  double best = 0.0;
  std::vector<double> y(n);
  forLattice(md, [&](const std::vector<double>& xl) {
    std::vector<double> x(xl);
    std::vector<double> L(n, -kInf), U(n, kInf);
    for (int j : conts) {
      L[j] = md.vars[j].lo;
      U[j] = md.vars[j].up;
      x[j] = 0.0;
    }
    // Rows: the integer part at x, and the interval each row leaves to its
    // one continuous variable.
    for (const Row& row : md.rows) {
      int cj = -1;
      double e = 0.0;
      for (const auto& [j, a] : row.lin)
        if (!isInt(md.vars[j])) {
          cj = j;
          e = a;
        }
      const double v = rowValue(row, x.data());  // continuous variables at 0
      if (cj < 0) {
        const double scale = std::max(1.0, std::fabs(v));
        const double viol = std::max(row.lo > -kInf ? row.lo - v : 0.0, row.up < kInf ? v - row.up : 0.0);
        if (viol > 1e-12 * scale && viol < 1e-4 * scale) *ambiguous = true;
        if (viol > 1e-12 * scale) return;
        continue;
      }
      double lo, up;
      if (e > 0) {
        lo = row.lo > -kInf ? (row.lo - v) / e : -kInf;
        up = row.up < kInf ? (row.up - v) / e : kInf;
      } else {
        lo = row.up < kInf ? (row.up - v) / e : -kInf;
        up = row.lo > -kInf ? (row.lo - v) / e : kInf;
      }
      L[cj] = std::max(L[cj], lo);
      U[cj] = std::min(U[cj], up);
    }
    // Each continuous variable: q(y) = A y^2 + B y from its linear
    // coefficient and the squares that hold it.
    for (int j : conts) {
      const double gap = L[j] - U[j], scale = std::max(1.0, std::fabs(U[j]));
      if (gap > 1e-12 * scale && gap < 1e-4 * scale) *ambiguous = true;
      if (gap > 1e-12 * scale) return;
      double A = 0.0, B = md.c[j];
      for (const Atom& at : md.objAtoms) {
        double alpha = 0.0, rest = at.forms[0].b;
        for (const auto& [k, a] : at.forms[0].a) {
          if (k == j)
            alpha = a;
          else if (isInt(md.vars[k]))
            rest += a * x[k];
        }
        if (alpha == 0.0) continue;
        A += at.w * alpha * alpha;
        B += 2.0 * at.w * alpha * rest;
      }
      double yj;
      if (A > 0.0) {
        yj = std::min(std::max(-B / (2.0 * A), L[j]), U[j]);
      } else if (B > 0.0) {
        if (L[j] <= -kInf) {
          *unbounded = true;
          return;
        }
        yj = L[j];
      } else if (B < 0.0) {
        if (U[j] >= kInf) {
          *unbounded = true;
          return;
        }
        yj = U[j];
      } else {
        yj = L[j] > -kInf ? L[j] : (U[j] < kInf ? U[j] : 0.0);
      }
      x[j] = std::max(std::min(yj, U[j]), L[j]);
    }
    const double f = objValue(md, x.data());
    if (!found || f < best) {
      found = true;
      best = f;
      y = x;
    }
  });
  if (found) {
    *fstar = best;
    *xstar = y;
  }
  return found;
}

// ---- verification ------------------------------------------------------------------

namespace {

// min over the box of sum_i lam_i (row_i(x) - bound_i), bound_i the upper
// bound where lam_i > 0 and the lower one where lam_i < 0, for rows whose
// atoms are squares of one variable each: the sum is then separable. Every
// feasible x makes the sum <= 0, so a positive minimum proves infeasibility.
bool separableMinimum(const Model& md, const std::vector<double>& lam, double* minimum) {
  const int n = md.n();
  std::vector<double> A(n, 0.0), B(n, 0.0);
  double C = 0.0;
  for (int i = 0; i < md.m(); ++i) {
    const double l = lam[i];
    if (l == 0.0) continue;
    const Row& row = md.rows[i];
    const double bnd = l > 0 ? row.up : row.lo;
    if (std::fabs(bnd) >= kInf) return false;
    C += l * (row.konst - bnd);
    for (const auto& [j, a] : row.lin) B[j] += l * a;
    for (const Atom& at : row.atoms) {
      if (at.kind != AtomKind::Square || at.forms[0].a.size() != 1) return false;
      const double s = l * row.atomSign;
      if (s < 0) return false;  // concave part: no certificate of this form
      const auto [j, a] = at.forms[0].a[0];
      const double b = at.forms[0].b;
      A[j] += s * at.w * a * a;
      B[j] += s * 2.0 * at.w * a * b;
      C += s * at.w * b * b;
    }
  }
  double total = C;
  for (int j = 0; j < n; ++j) {
    const double lo = md.vars[j].lo, up = md.vars[j].up;
    double best;
    if (A[j] > 0.0) {
      const double v = std::min(std::max(-B[j] / (2.0 * A[j]), lo), up);
      best = A[j] * v * v + B[j] * v;
    } else if (B[j] > 0.0) {
      if (lo <= -kInf) return false;
      best = B[j] * lo;
    } else if (B[j] < 0.0) {
      if (up >= kInf) return false;
      best = B[j] * up;
    } else {
      best = 0.0;
    }
    total += best;
  }
  *minimum = total;
  return true;
}

std::string primalFaults(const Model& md, const std::vector<double>& x) {
  check::Tolerances tol;
  tol.feas = 1e-9;
  tol.integer = 1e-12;
  const check::Problem pb = toProblem(md, false);
  check::Answer ans;
  ans.x = x;
  ans.obj = objValue(md, x.data());
  const check::Report rep = check::checkAnswer(pb, ans, tol);
  return rep.summary();
}

}  // namespace

std::string verifyAnswer(const Model& md) {
  const int n = md.n();
  switch (md.kind) {
    case Kind::Optimal: {
      if (static_cast<int>(md.xstar.size()) != n) return "no optimum point";
      if (md.isMip()) {
        const std::string p = primalFaults(md, md.xstar);
        if (!p.empty()) return "the enumerated optimum fails the check: " + p;
        double f;
        std::vector<double> x;
        bool unb;
        if (!enumerate(md, &f, &x, &unb, nullptr) || unb) return "enumeration finds no optimum";
        if (std::fabs(f - md.fstar) > 1e-9 * std::max(1.0, std::fabs(f))) return "enumeration gives another optimum";
        return "";
      }
      check::Tolerances tol;
      tol.feas = tol.dual = tol.comp = 1e-9;
      tol.values = 1e-12;
      const check::Problem pb = toProblem(md, false);
      check::Answer ans;
      ans.x = md.xstar;
      ans.lambda = md.lamstar;
      ans.obj = md.fstar;
      const check::Report rep = check::checkAnswer(pb, ans, tol);
      if (!rep.ok()) return "the KKT point fails the check: " + rep.summary();
      return "";
    }
    case Kind::Unbounded: {
      if (static_cast<int>(md.xstar.size()) != n || static_cast<int>(md.dir.size()) != n) return "no ray";
      const double f0 = objValue(md, md.xstar.data());
      double prev = f0;
      for (double t : {1.0, 10.0, 1000.0}) {
        std::vector<double> x(md.xstar);
        for (int j = 0; j < n; ++j) x[j] += t * md.dir[j];
        const std::string p = primalFaults(md, x);
        if (!p.empty()) return "the ray leaves the feasible set at t = " + std::to_string(t) + ": " + p;
        const double f = objValue(md, x.data());
        if (!(f < prev)) return "the objective does not fall along the ray";
        prev = f;
      }
      if (!(prev < f0 - 100.0)) return "the objective falls too slowly along the ray";
      return "";
    }
    case Kind::Infeasible: {
      if (md.isMip()) {
        double f;
        std::vector<double> x;
        bool unb;
        if (enumerate(md, &f, &x, &unb, nullptr)) return "enumeration finds a feasible point";
        return "";
      }
      double mn = 0.0;
      if (static_cast<int>(md.lamstar.size()) < md.m()) return "no certificate";
      if (!separableMinimum(md, md.lamstar, &mn)) return "the certificate is not of the separable form";
      if (!(mn > 0.1)) return "the certificate's minimum " + std::to_string(mn) + " is not positive";
      return "";
    }
  }
  return "unknown kind";
}

// ---- families ------------------------------------------------------------------------

namespace {

struct Family {
  std::string name;
  double weight;
};

const std::vector<Family>& families() {
  static const std::vector<Family> f = {
      {"lp", 12},
      {"qp", 14},
      {"qcqp", 8},
      {"nlp", 12},
      {"lp-large", 2},
      {"qp-large", 2},
      {"milp", 13},
      {"minlp", 9},
      {"infeas-lp", 4},
      {"infeas-nlp", 2},
      {"infeas-mip", 4},
      {"unbnd-lp", 3},
      {"unbnd-qp", 2},
      {"unbnd-nlp", 2},
      // Only when named (--family steep): the methods' stalls on its
      // unbounded models and short of its optima are not documented, and
      // the mixed-integer searches still claim optima on its rays, so the
      // CI list does not draw it yet. A weight of 0 before the last entry
      // leaves every seed's draw as it was.
      {"steep", 0},
      {"unbnd-mip", 4},
  };
  return f;
}

}  // namespace

const std::vector<std::string>& familyNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> v;
    for (const Family& f : families()) v.push_back(f.name);
    return v;
  }();
  return names;
}

Model generate(uint64_t seed, const std::string& family) {
  Rng pickRng(mixSeed(seed, 1));
  std::string fam = family;
  if (fam.empty()) {
    std::vector<double> w;
    for (const Family& f : families()) w.push_back(f.weight);
    fam = families()[pickRng.pick(w)].name;
  }
  // Mixed-integer generators may draw an unusable model; the next draw of
  // the same stream follows.
  for (uint64_t attempt = 0;; ++attempt) {
    Rng r(mixSeed(seed, 2, attempt));
    Model md;
    bool ok = true;
    if (fam == "lp" || fam == "qp" || fam == "qcqp" || fam == "nlp" || fam == "lp-large" || fam == "qp-large")
      md = kktModel(r, continuousSpec(r, fam));
    else if (fam == "milp")
      ok = mipModel(r, MipSpec{false}, &md);
    else if (fam == "minlp")
      ok = mipModel(r, MipSpec{true}, &md);
    else if (fam == "infeas-lp")
      md = infeasibleLp(r);
    else if (fam == "infeas-nlp")
      md = infeasibleNlp(r);
    else if (fam == "infeas-mip")
      ok = infeasibleMip(r, &md);
    else if (fam == "unbnd-lp")
      md = unboundedContinuous(r, false, false);
    else if (fam == "unbnd-qp")
      md = unboundedContinuous(r, true, false);
    else if (fam == "unbnd-nlp")
      md = unboundedContinuous(r, r.chance(0.5), true);
    else if (fam == "unbnd-mip")
      ok = unboundedMip(r, &md);
    else if (fam == "steep")
      ok = steepModel(r, &md);
    else
      return Model();
    if (!ok && attempt < 50) continue;
    md.family = fam;
    md.seed = seed;
    return md;
  }
}

}  // namespace dt
