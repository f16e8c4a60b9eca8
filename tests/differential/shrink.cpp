#include "differential/shrink.h"

#include <algorithm>
#include <cmath>

#include "differential/generators.h"

namespace dt {

namespace {

bool isInt(const Var& v) { return v.type != 0; }

// Atoms whose forms lost every variable are constants.
void foldConstantAtoms(std::vector<Atom>* atoms, double sign, double* konst) {
  for (size_t k = atoms->size(); k-- > 0;) {
    const Atom& a = (*atoms)[k];
    bool empty = true;
    for (const Affine& f : a.forms) empty = empty && f.a.empty();
    if (!empty) continue;
    *konst += sign * atomValue(a, nullptr);
    atoms->erase(atoms->begin() + static_cast<long>(k));
  }
}

void substituteLin(Lin* a, int j, double v, double* konst) {
  Lin out;
  for (const auto& [k, c] : *a) {
    if (k == j)
      *konst += c * v;
    else
      out.push_back({k > j ? k - 1 : k, c});
  }
  *a = out;
}

void substituteAtoms(std::vector<Atom>* atoms, int j, double v) {
  for (Atom& at : *atoms)
    for (Affine& f : at.forms) substituteLin(&f.a, j, v, &f.b);
}

template <class T>
void eraseAt(std::vector<T>* v, size_t k) {
  if (k < v->size()) v->erase(v->begin() + static_cast<long>(k));
}

// Variable j fixed at v and taken out.
Model fixVar(const Model& md, int j, double v) {
  Model r = md;
  r.objConst += md.c[j] * v;
  eraseAt(&r.c, j);
  substituteAtoms(&r.objAtoms, j, v);
  foldConstantAtoms(&r.objAtoms, 1.0, &r.objConst);
  for (Row& row : r.rows) {
    substituteLin(&row.lin, j, v, &row.konst);
    substituteAtoms(&row.atoms, j, v);
    foldConstantAtoms(&row.atoms, row.atomSign, &row.konst);
  }
  eraseAt(&r.vars, j);
  eraseAt(&r.start, j);
  eraseAt(&r.xstar, j);
  eraseAt(&r.dir, j);
  if (!r.lamstar.empty()) eraseAt(&r.lamstar, static_cast<size_t>(md.m() + j));
  return r;
}

void addLin(Lin* a, int j, double v) {
  for (auto& t : *a)
    if (t.first == j) {
      t.second += v;
      return;
    }
  a->push_back({j, v});
}

// Row i folded into the objective with its multiplier: objective +
// lambda_i row_i(x) keeps x* stationary, and convex (the sign of a
// multiplier is the one that keeps a convex row convex in the sum).
bool foldRow(Model* r, int i) {
  const double l = r->lamstar[i];
  const Row& row = r->rows[i];
  if (l != 0.0) {
    for (const auto& [j, a] : row.lin) r->c[j] += l * a;
    r->objConst += l * row.konst;
    for (Atom at : row.atoms) {
      at.w *= l * row.atomSign;
      if (!(at.w > 0.0)) return false;
      r->objAtoms.push_back(at);
    }
  }
  eraseAt(&r->rows, i);
  eraseAt(&r->lamstar, i);
  return true;
}

// An atom replaced by its linearisation at x (scaled by sign): value and
// gradient at x stay, the function stays convex on its side.
void linearise(const Atom& at, double sign, const std::vector<double>& x, Lin* lin, std::vector<double>* dense,
               double* konst) {
  const int n = static_cast<int>(x.size());
  std::vector<double> g(n, 0.0);
  atomGradient(at, x.data(), sign, g.data());
  double v = sign * atomValue(at, x.data());
  for (int j = 0; j < n; ++j) {
    if (g[j] == 0.0) continue;
    v -= g[j] * x[j];
    if (dense != nullptr)
      (*dense)[j] += g[j];
    else
      addLin(lin, j, g[j]);
  }
  *konst += v;
}

bool refresh(Model* r) {
  if (r->isMip() && r->kind != Kind::Unbounded) {
    double f = 0.0;
    std::vector<double> x;
    bool unb = false, amb = false;
    const bool feasible = enumerate(*r, &f, &x, &unb, &amb);
    if (amb || unb) return false;
    if (r->kind == Kind::Optimal) {
      if (!feasible) return false;
      r->fstar = f;
      r->xstar = x;
    } else if (feasible) {
      return false;
    }
  } else if (r->kind == Kind::Optimal) {
    r->fstar = objValue(*r, r->xstar.data());
  }
  return verifyAnswer(*r).empty();
}

// Removes rows [a, b) and fixes variables [c, d) at the answer, as the
// single reductions below do; false when one of them does not apply.
bool removeBlock(const Model& md, int a, int b, int c, int d, Model* out) {
  const bool kkt = md.kind == Kind::Optimal && !md.isMip();
  Model r = md;
  for (int i = b - 1; i >= a; --i) {
    if (kkt) {
      if (!foldRow(&r, i)) return false;
    } else {
      if (md.kind == Kind::Infeasible && !md.isMip() && r.lamstar[i] != 0.0) return false;
      eraseAt(&r.rows, i);
      if (!r.lamstar.empty()) eraseAt(&r.lamstar, i);
    }
  }
  for (int j = d - 1; j >= c; --j) {
    double v;
    if (static_cast<int>(r.xstar.size()) == r.n()) {
      if (md.kind == Kind::Unbounded && r.dir[j] != 0.0) return false;
      v = r.xstar[j];
    } else {
      v = std::min(std::max(0.0, r.vars[j].lo), r.vars[j].up);
    }
    r = fixVar(r, j, v);
  }
  *out = std::move(r);
  return true;
}

}  // namespace

std::vector<Model> reductions(const Model& md) {
  std::vector<Model> out;
  const int n = md.n(), m = md.m();
  const bool mip = md.isMip();
  const bool kkt = md.kind == Kind::Optimal && !mip;
  const auto keep = [&](Model r) {
    if (refresh(&r)) out.push_back(std::move(r));
  };
  // Large models first lose blocks of rows and of variables: halves, then
  // quarters, and so on down to blocks of two.
  for (int size = m / 2; size >= 2 && m >= 4; size /= 2)
    for (int a = 0; a + size <= m; a += size) {
      Model r;
      if (removeBlock(md, a, a + size, 0, 0, &r)) keep(r);
    }
  for (int size = n / 2; size >= 2 && n >= 4; size /= 2)
    for (int c = 0; c + size <= n; c += size) {
      Model r;
      if (removeBlock(md, 0, 0, c, c + size, &r)) keep(r);
    }
  // Rows.
  for (int i = m - 1; i >= 0; --i) {
    Model r = md;
    if (kkt) {
      if (!foldRow(&r, i)) continue;
    } else {
      if (md.kind == Kind::Infeasible && !mip && md.lamstar[i] != 0.0) continue;
      eraseAt(&r.rows, i);
      if (!r.lamstar.empty()) eraseAt(&r.lamstar, i);
    }
    keep(r);
  }
  // Variables, fixed at the answer (for an infeasible model at a point of
  // their box: the certificate only gains).
  for (int j = n - 1; j >= 0 && n > 1; --j) {
    double v = 0.0;
    if (!md.xstar.empty() && static_cast<int>(md.xstar.size()) == n) {
      if (md.kind == Kind::Unbounded && md.dir[j] != 0.0) continue;
      v = md.xstar[j];
    } else {
      v = std::min(std::max(0.0, md.vars[j].lo), md.vars[j].up);
    }
    keep(fixVar(md, j, v));
  }
  // Objective atoms.
  for (int k = static_cast<int>(md.objAtoms.size()) - 1; k >= 0; --k) {
    Model r = md;
    if (kkt) linearise(md.objAtoms[k], 1.0, md.xstar, nullptr, &r.c, &r.objConst);
    eraseAt(&r.objAtoms, k);
    keep(r);
  }
  // Row atoms.
  for (int i = 0; i < m; ++i)
    for (int k = static_cast<int>(md.rows[i].atoms.size()) - 1; k >= 0; --k) {
      Model r = md;
      Row& row = r.rows[i];
      if (kkt) linearise(md.rows[i].atoms[k], row.atomSign, md.xstar, &row.lin, nullptr, &row.konst);
      eraseAt(&row.atoms, k);
      keep(r);
    }
  // An objective constant only shifts the optimum; a row constant moves
  // into the row's bounds.
  if (md.objConst != 0.0) {
    Model r = md;
    r.objConst = 0.0;
    keep(r);
  }
  for (int i = 0; i < m; ++i) {
    if (md.rows[i].konst == 0.0) continue;
    Model r = md;
    Row& row = r.rows[i];
    if (row.lo > -kInf) row.lo -= row.konst;
    if (row.up < kInf) row.up -= row.konst;
    row.konst = 0.0;
    keep(r);
  }
  // Objective terms of an infeasible model do not matter.
  if (md.kind == Kind::Infeasible) {
    bool any = md.objConst != 0.0 || !md.objAtoms.empty();
    for (double c : md.c) any = any || c != 0.0;
    if (any) {
      Model r = md;
      std::fill(r.c.begin(), r.c.end(), 0.0);
      r.objConst = 0.0;
      r.objAtoms.clear();
      keep(r);
    }
  }
  // Variable bounds, each side dropped (continuous variables); the
  // multiplier it carried moves into the objective.
  for (int j = 0; j < n; ++j) {
    const Var& v = md.vars[j];
    if (isInt(v)) {
      // A smaller integer range around the answer.
      if (md.kind != Kind::Optimal || v.type == 2 || v.up - v.lo < 1) continue;
      const double xs = md.xstar[j];
      Model r = md;
      if (xs - v.lo >= v.up - xs)
        r.vars[j].lo = std::max(v.lo, xs - std::floor((xs - v.lo) / 2));
      else
        r.vars[j].up = std::min(v.up, xs + std::floor((v.up - xs) / 2));
      if (r.vars[j].lo != v.lo || r.vars[j].up != v.up) keep(r);
      continue;
    }
    for (int side = 0; side < 2; ++side) {
      if ((side == 0 && v.lo <= -kInf) || (side == 1 && v.up >= kInf)) continue;
      Model r = md;
      Var& w = r.vars[j];
      if (side == 0)
        w.lo = -kInf;
      else
        w.up = kInf;
      if (kkt) {
        double& l = r.lamstar[m + j];
        const bool supported = (l < 0 && w.lo > -kInf && md.xstar[j] == w.lo) ||
                               (l > 0 && w.up < kInf && md.xstar[j] == w.up) || l == 0.0;
        if (!supported) {
          r.c[j] += l;
          l = 0.0;
        }
      }
      keep(r);
    }
  }
  // Row sides a multiplier does not need.
  for (int i = 0; i < m; ++i) {
    const Row& row = md.rows[i];
    for (int side = 0; side < 2; ++side) {
      if ((side == 0 && row.lo <= -kInf) || (side == 1 && row.up >= kInf)) continue;
      if (!row.atoms.empty()) continue;
      Model r = md;
      Row& w = r.rows[i];
      if (side == 0)
        w.lo = -kInf;
      else
        w.up = kInf;
      if (kkt) {
        const double l = r.lamstar[i];
        const double act = rowValue(w, md.xstar.data());
        const bool supported = l == 0.0 || (l < 0 && w.lo > -kInf && act == w.lo) || (l > 0 && w.up < kInf && act == w.up);
        if (!supported) continue;
      }
      keep(r);
    }
  }
  return out;
}

Model shrink(const Model& md, const std::function<int(const std::vector<Model>&)>& stillFails, int maxTrials,
             int batch) {
  Model cur = md;
  int trials = 0;
  for (;;) {
    const std::vector<Model> cands = reductions(cur);
    bool progressed = false;
    for (size_t k = 0; k < cands.size() && trials < maxTrials; k += static_cast<size_t>(batch)) {
      const size_t end = std::min(cands.size(), k + static_cast<size_t>(batch));
      const std::vector<Model> part(cands.begin() + static_cast<long>(k), cands.begin() + static_cast<long>(end));
      trials += static_cast<int>(part.size());
      const int hit = stillFails(part);
      if (hit >= 0) {
        cur = part[static_cast<size_t>(hit)];
        progressed = true;
        break;
      }
    }
    if (!progressed || trials >= maxTrials) return cur;
  }
}

}  // namespace dt
