/*
 * Turns a model and its setting into the text of a complete C program that builds the model
 * through the solver's C API, solves it and prints the result. Each atom takes one of two routes:
 * inBlock sends it to a callback block, written as constant tables plus the fixed evaluator text,
 * or leaves it to be expanded into linear and quadratic API calls. The tables are collected first
 * and written ahead of the evaluator, which finds them by name. main() then sets parameters,
 * variables, rows and structure, registers the block and solves.
 */
#include "differential/cprog.h"

#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <vector>

namespace dt {

namespace {

// Seventeen significant digits let the C compiler read back the same double. A value printed like
// an integer gets ".0", so 3 becomes 3.0 and stays a double literal in the program; text with a
// point or an exponent, and inf or nan, is left as it is.
std::string num(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  std::string s = buf;
  if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
  return s;
}

// An empty vector still yields one element, 0, because C allows no empty array. The element is
// never used as data: the counts the program works with come from the vectors, not from the
// arrays.
template <class T, class F>
std::string table(const char* type, const char* name, const std::vector<T>& v, F fmt) {
  std::ostringstream os;
  os << "static const " << type << " " << name << "[] = {";
  if (v.empty()) os << "0";
  for (size_t k = 0; k < v.size(); ++k) os << (k ? ", " : "") << fmt(v[k]);
  os << "};\n";
  return os.str();
}

std::string ints(const char* name, const std::vector<int>& v) {
  return table("int", name, v, [](int x) { return std::to_string(x); });
}
std::string dbls(const char* name, const std::vector<double>& v) { return table("double", name, v, num); }

// The evaluator of the callback block, over the tables the program holds.
const char* kEvaluator = R"(
/* Value, gradient (scaled by s, added to g) and Hessian (scaled by s, added
   to the dense n x n H) of atom k at x. */
static double atomEval(int k, const double* x, double s, double* g, double* H) {
  int f, t, u, v, nf = atomNForms[k], f0 = atomForm0[k];
  double tv[8], p[8], val = 0.0, w = atomW[k];
  for (f = 0; f < nf; ++f) {
    tv[f] = formB[f0 + f];
    for (t = formT0[f0 + f]; t < formT0[f0 + f] + formNT[f0 + f]; ++t) tv[f] += termCoef[t] * x[termVar[t]];
  }
  if (atomKind[k] == 3) { /* w log sum exp */
    double mx = tv[0], sum = 0.0;
    for (f = 1; f < nf; ++f) if (tv[f] > mx) mx = tv[f];
    for (f = 0; f < nf; ++f) sum += exp(tv[f] - mx);
    val = w * (mx + log(sum));
    for (f = 0; f < nf; ++f) p[f] = exp(tv[f] - mx) / sum;
    for (f = 0; f < nf; ++f)
      for (t = formT0[f0 + f]; t < formT0[f0 + f] + formNT[f0 + f]; ++t) {
        if (g) g[termVar[t]] += s * w * p[f] * termCoef[t];
        if (!H) continue;
        for (u = 0; u < nf; ++u)
          for (v = formT0[f0 + u]; v < formT0[f0 + u] + formNT[f0 + u]; ++v)
            H[termVar[t] * N + termVar[v]] += s * w * ((f == u ? p[f] : 0.0) - p[f] * p[u]) * termCoef[t] * termCoef[v];
      }
    return val;
  } else {
    double z = tv[0], d1 = 0.0, d2 = 0.0;
    switch (atomKind[k]) {
      case 0: val = w * z * z; d1 = 2.0 * z; d2 = 2.0; break;
      case 1: val = w * exp(z); d1 = exp(z); d2 = exp(z); break;
      default: val = w * z * z * z * z; d1 = 4.0 * z * z * z; d2 = 12.0 * z * z; break;
    }
    for (t = formT0[f0]; t < formT0[f0] + formNT[f0]; ++t) {
      if (g) g[termVar[t]] += s * w * d1 * termCoef[t];
      if (H)
        for (v = formT0[f0]; v < formT0[f0] + formNT[f0]; ++v)
          H[termVar[t] * N + termVar[v]] += s * w * d2 * termCoef[t] * termCoef[v];
    }
    return val;
  }
}

/* The callback block: the objective (when cbObj) and the rows cbRows. */
static int evalBlock(UM_context* ctx, UMCB* cb, const UMCBrequest* rq, UMCBresult* rs, void* user) {
  const double* x = rq->x;
  double g[N > 0 ? N : 1], H[N * N > 0 ? N * N : 1];
  int i, j, k, r, p;
  (void)ctx; (void)cb; (void)user;
  if (rq->type == EVALFC || rq->type == EVALFCGA) {
    if (rs->obj && cbObj) {
      double f = cbObjConst;
      for (j = 0; j < N; ++j) f += cbC[j] * x[j];
      for (k = 0; k < NATOMS; ++k) if (atomOwner[k] < 0) f += atomEval(k, x, 1.0, 0, 0);
      *rs->obj = OBJSIGN * f;
    }
    for (r = 0; r < NCBROWS; ++r) {
      double c = cbKonst[r];
      for (p = linT0[r]; p < linT0[r] + linNT[r]; ++p) c += linCoef[p] * x[linVar[p]];
      for (k = 0; k < NATOMS; ++k) if (atomOwner[k] == cbRows[r]) c += atomSign[k] * atomEval(k, x, 1.0, 0, 0);
      rs->c[r] = c;
    }
    if (rq->type == EVALFC) return 0;
  }
  if (rq->type == EVALGA || rq->type == EVALFCGA) {
    if (rs->objGrad && cbObj) {
      for (j = 0; j < N; ++j) g[j] = cbC[j];
      for (k = 0; k < NATOMS; ++k) if (atomOwner[k] < 0) atomEval(k, x, 1.0, g, 0);
      for (p = 0; p < NGRAD; ++p) rs->objGrad[p] = OBJSIGN * g[gradVar[p]];
    }
    if (rs->jac) {
      int q = 0;
      for (r = 0; r < NCBROWS; ++r) {
        for (j = 0; j < N; ++j) g[j] = 0.0;
        for (p = linT0[r]; p < linT0[r] + linNT[r]; ++p) g[linVar[p]] += linCoef[p];
        for (k = 0; k < NATOMS; ++k) if (atomOwner[k] == cbRows[r]) atomEval(k, x, atomSign[k], g, 0);
        for (; q < NJAC && jacRow[q] == cbRows[r]; ++q) rs->jac[q] = g[jacVar[q]];
      }
    }
    return 0;
  }
  if (rq->type == EVALH || rq->type == EVALH_NO_F || rq->type == EVALHV || rq->type == EVALHV_NO_F) {
    const double sigma = (rq->type == EVALH || rq->type == EVALHV) && rq->sigma ? *rq->sigma : 0.0;
    for (i = 0; i < N * N; ++i) H[i] = 0.0;
    for (k = 0; k < NATOMS; ++k) {
      const double l = atomOwner[k] < 0 ? OBJSIGN * sigma : rq->lambda[atomOwner[k]] * atomSign[k];
      if (l != 0.0) atomEval(k, x, l, 0, H);
    }
    if (rq->type == EVALH || rq->type == EVALH_NO_F)
      for (p = 0; p < NHESS; ++p) rs->hess[p] = H[hessI[p] * N + hessJ[p]];
    else
      for (i = 0; i < N; ++i) {
        rs->hessVec[i] = 0.0;
        for (j = 0; j < N; ++j) rs->hessVec[i] += H[i * N + j] * rq->vec[j];
      }
    return 0;
  }
  return -1;
}
)";

// Squares can be written as quadratic terms, so in the mixed form they stay out of the callback
// block; the other kinds have no such form and must go in. With all set, everything goes in.
bool inBlock(const Atom& a, bool all) { return all || a.kind != AtomKind::Square; }

}  // namespace

std::string cProgram(const Model& md, const Setting& st) {
  const int n = md.n(), m = md.m();
  const bool all = st.form == 1;
  // The model is a minimisation. To pose it as a maximisation the program maximises the negated
  // objective, so the optimum, the objective's terms and OBJSIGN carry this sign, while the rows
  // do not.
  const double s = st.maximise ? -1.0 : 1.0;
  std::ostringstream os;
  os << "/* " << formula(md) << "\n   setting: " << settingText(st) << "\n";
  // Both branches close the C comment opened above.
  if (md.kind == Kind::Optimal) os << "   certain optimum " << num(s * md.fstar) << " */\n";
  else os << "   the model is " << kindName(md.kind) << " */\n";
  os << "#include <math.h>\n#include <stdio.h>\n\n#include \"ulmora.h\"\n\n#define N " << n << "\n#define M " << m << "\n";

  // The callback block's tables.
  std::vector<int> atomKind, atomOwner, atomForm0, atomNForms, formT0, formNT, termVar;
  std::vector<double> atomW, atomSign, formB, termCoef;
  // Flattens one atom into three levels: the atom points to its forms, each form to its terms.
  // Every start is the table's size before the new entries go in. A first atom with forms of 2 and
  // 1 terms gives atomForm0 0, formT0 {0, 2} and formNT {2, 1}; the next atom then starts at form
  // 2 and term 3. The evaluator holds the forms of one atom in arrays of eight, so an atom may
  // have no more than that.
  const auto addAtom = [&](const Atom& a, int owner, double sign) {
    // The evaluator tests these numbers literally: 0 square, 1 exp, 3 log-sum-exp, anything else
    // fourth power. A change to the order of AtomKind has to be made there too.
    atomKind.push_back(static_cast<int>(a.kind));
    atomW.push_back(a.w);
    atomOwner.push_back(owner);
    atomSign.push_back(sign);
    atomForm0.push_back(static_cast<int>(formB.size()));
    atomNForms.push_back(static_cast<int>(a.forms.size()));
    for (const Affine& f : a.forms) {
      formB.push_back(f.b);
      formT0.push_back(static_cast<int>(termVar.size()));
      formNT.push_back(static_cast<int>(f.a.size()));
      for (const auto& [j, v] : f.a) {
        termVar.push_back(j);
        termCoef.push_back(v);
      }
    }
  };
  bool cbObj = all;
  std::set<int> gradVars;
  std::set<std::pair<int, int>> hess;
  // Collects the variables of all forms together, because a log-sum-exp has second derivatives
  // between variables of different forms. Pairs are stored with i <= j, the upper triangle, and
  // the set merges pairs shared by several atoms. The first derivatives go to the caller's set,
  // the objective's or one row's, while the Hessian pattern is common to the whole block.
  const auto atomPattern = [&](const Atom& a, std::set<int>* vars) {
    std::set<int> v;
    for (const Affine& f : a.forms)
      for (const auto& t : f.a) v.insert(t.first);
    for (int i : v) {
      vars->insert(i);
      for (int j : v)
        if (i <= j) hess.insert({i, j});
    }
  };
  for (const Atom& a : md.objAtoms)
    if (inBlock(a, all)) {
      addAtom(a, -1, 1.0);
      cbObj = true;
      atomPattern(a, &gradVars);
    }
  if (all)
    for (int j = 0; j < n; ++j)
      if (md.c[j] != 0.0) gradVars.insert(j);
  std::vector<int> cbRows, linT0, linNT, linVar, jacRow, jacVar;
  std::vector<double> cbKonst, linCoef;
  for (int i = 0; i < m; ++i) {
    const Row& r = md.rows[i];
    // When everything goes through the callback, a row belongs to the block even without atoms, as
    // its linear part is computed there too.
    bool any = all;
    std::set<int> vars;
    for (const Atom& a : r.atoms)
      if (inBlock(a, all)) {
        any = true;
        addAtom(a, i, r.atomSign);
        atomPattern(a, &vars);
      }
    if (!any) continue;
    cbRows.push_back(i);
    // In the mixed form the constant and the linear terms are written as API calls further down.
    // The block must leave them out, or they would count twice.
    cbKonst.push_back(all ? r.konst : 0.0);
    linT0.push_back(static_cast<int>(linVar.size()));
    linNT.push_back(all ? static_cast<int>(r.lin.size()) : 0);
    if (all)
      for (const auto& [j, v] : r.lin) {
        linVar.push_back(j);
        linCoef.push_back(v);
        vars.insert(j);
      }
    if (st.dense)
      for (int j = 0; j < n; ++j) vars.insert(j);
    // The evaluator walks jacRow with a single index that only moves forward, row by row in the
    // order of cbRows. The entries of one row must therefore stay together and the rows must keep
    // this order.
    for (int j : vars) {
      jacRow.push_back(i);
      jacVar.push_back(j);
    }
  }
  const bool block = cbObj || !cbRows.empty();
  // The runner's dense pattern: every variable in the gradient and each row,
  // every pair in the Hessian.
  if (block && st.dense) {
    // The dense pattern lists entries that are structurally zero; the evaluator fills them from
    // its full work arrays, where they come out as 0. The Hessian still lists the upper triangle
    // only.
    for (int i = 0; i < n; ++i) {
      if (cbObj) gradVars.insert(i);
      for (int j = i; j < n; ++j) hess.insert({i, j});
    }
  }
  if (block) {
    // The evaluator reads all N entries, so the table has full length even in the mixed form,
    // where it holds zeros.
    std::vector<double> cbC(n, 0.0);
    if (all) cbC = md.c;
    std::vector<int> hi, hj, gv(gradVars.begin(), gradVars.end());
    for (const auto& [i, j] : hess) {
      hi.push_back(i);
      hj.push_back(j);
    }
    os << "\n/* The callback block: atoms (kind 0 square, 1 exp, 2 fourth power, 3 log-sum-exp; owner -1 the\n"
          "   objective, else a row), their affine forms and terms, the linear parts it computes. */\n";
    os << "#define NATOMS " << atomKind.size() << "\n#define NCBROWS " << cbRows.size() << "\n#define NGRAD "
       << gv.size() << "\n#define NJAC " << jacRow.size() << "\n#define NHESS " << hi.size() << "\n#define OBJSIGN "
       << num(s) << "\n";
    os << "static const int cbObj = " << (cbObj ? 1 : 0) << ";\nstatic const double cbObjConst = "
       << num(all ? md.objConst : 0.0) << ";\n";
    os << ints("atomKind", atomKind) << dbls("atomW", atomW) << ints("atomOwner", atomOwner)
       << dbls("atomSign", atomSign) << ints("atomForm0", atomForm0) << ints("atomNForms", atomNForms)
       << dbls("formB", formB) << ints("formT0", formT0) << ints("formNT", formNT) << ints("termVar", termVar)
       << dbls("termCoef", termCoef) << dbls("cbC", cbC) << ints("cbRows", cbRows) << dbls("cbKonst", cbKonst)
       << ints("linT0", linT0) << ints("linNT", linNT) << ints("linVar", linVar) << dbls("linCoef", linCoef)
       << ints("gradVar", gv) << ints("jacRow", jacRow) << ints("jacVar", jacVar) << ints("hessI", hi)
       << ints("hessJ", hj);
    // The evaluator is fixed text that refers to the macros and tables by name, so it has to
    // follow them, and renaming one means changing both places. For second derivatives it fills a
    // full N by N matrix and then either picks the listed pairs or multiplies by the given vector.
    os << kEvaluator;
    // The pattern arrays, as the API takes them.
  }

  // lambda holds the M row multipliers followed by one for each variable. The lengths fall back to
  // 1 because C has no arrays of length zero.
  os << "\nint main(void) {\n  UM_context* ctx = NULL;\n  double x[N > 0 ? N : 1], lambda[M + N > 0 ? M + N : 1], obj = 0.0;\n"
        "  int status = 0, rc, j;\n";
  if (block) os << "  UMCB* cb = NULL;\n";
  os << "  UM_new(&ctx);\n  UM_set_int_param_by_name(ctx, \"outlev\", 1);\n";
  // An algorithm of 0 writes no call and leaves the solver's own default in place; mip_method
  // below works the same way.
  if (st.algorithm) os << "  UM_set_int_param_by_name(ctx, \"algorithm\", " << st.algorithm << ");\n";
  os << "  UM_set_int_param_by_name(ctx, \"presolve\", " << st.presolve << ");\n";
  os << "  UM_set_int_param_by_name(ctx, \"hessopt\", " << st.hessopt << ");\n";
  os << "  UM_set_int_param_by_name(ctx, \"numthreads\", " << st.threads << ");\n";
  if (md.isMip() && st.mipMethod) os << "  UM_set_int_param_by_name(ctx, \"mip_method\", " << st.mipMethod << ");\n";
  if (md.isMip()) os << "  UM_set_int_param_by_name(ctx, \"mip_outlevel\", 0);\n";
  os << "  UM_add_vars(ctx, N, NULL);\n";
  for (int j = 0; j < n; ++j) {
    const Var& v = md.vars[j];
    // Equal bounds become one fixing call. Otherwise an infinite side is not written at all, so
    // the solver's default for that side applies.
    if (v.lo == v.up)
      os << "  UM_set_var_fxbnd(ctx, " << j << ", " << num(v.lo) << ");\n";
    else {
      if (v.lo > -kInf) os << "  UM_set_var_lobnd(ctx, " << j << ", " << num(v.lo) << ");\n";
      if (v.up < kInf) os << "  UM_set_var_upbnd(ctx, " << j << ", " << num(v.up) << ");\n";
    }
    if (v.type) os << "  UM_set_var_type(ctx, " << j << ", " << v.type << ");\n";
  }
  if (st.start && !md.start.empty()) {
    os << "  {\n    static const double x0[N] = {";
    for (int j = 0; j < n; ++j) os << (j ? ", " : "") << num(md.start[j]);
    os << "};\n    UM_set_var_primal_init_values_all(ctx, x0);\n  }\n";
  }
  if (m > 0) os << "  UM_add_cons(ctx, M, NULL);\n";
  for (int i = 0; i < m; ++i) {
    const Row& r = md.rows[i];
    if (r.lo == r.up) {
      os << "  UM_set_con_eqbnd(ctx, " << i << ", " << num(r.lo) << ");\n";
      continue;
    }
    if (r.lo > -kInf) os << "  UM_set_con_lobnd(ctx, " << i << ", " << num(r.lo) << ");\n";
    if (r.up < kInf) os << "  UM_set_con_upbnd(ctx, " << i << ", " << num(r.up) << ");\n";
  }
  if (st.maximise) os << "  UM_set_obj_goal(ctx, 1);\n";
  if (!all) {
    // Structure: linear terms and the squares expanded.
    std::map<int, double> lin;
    std::map<std::pair<int, int>, double> quad;
    double konst = md.objConst;
    // Expands w (a'x + b)^2. For (x0 + 2 x1 - 3)^2 with w = 1 the quadratic terms are 1 for (0,
    // 0), 4 for (0, 1) and 4 for (1, 1), the linear ones -6 and -12, and the constant is 9. The
    // inner loop starts at p, so each mixed pair is met once and needs the factor 2.
    const auto expand = [](const Atom& a, double sign, std::map<int, double>* l, std::map<std::pair<int, int>, double>* q,
                           double* k) {
      const Affine& f = a.forms[0];
      const double w = sign * a.w;
      for (size_t p = 0; p < f.a.size(); ++p) {
        for (size_t r = p; r < f.a.size(); ++r) {
          int i = f.a[p].first, j = f.a[r].first;
          // Ordered keys make x0 x1 and x1 x0 the same entry, so their coefficients add up.
          if (i > j) std::swap(i, j);
          (*q)[{i, j}] += w * f.a[p].second * f.a[r].second * (p == r ? 1.0 : 2.0);
        }
        (*l)[f.a[p].first] += 2.0 * w * f.b * f.a[p].second;
      }
      *k += w * f.b * f.b;
    };
    // The costs and the linear parts of the squares are summed per variable before anything is
    // written. This gives at most one call for each term, and terms that cancel to zero are
    // dropped.
    for (int j = 0; j < n; ++j) lin[j] += md.c[j];
    for (const Atom& a : md.objAtoms)
      if (a.kind == AtomKind::Square) expand(a, 1.0, &lin, &quad, &konst);
    if (konst != 0.0) os << "  UM_add_obj_constant(ctx, " << num(s * konst) << ");\n";
    for (const auto& [j, v] : lin)
      if (v != 0.0) os << "  UM_add_obj_linear_term(ctx, " << j << ", " << num(s * v) << ");\n";
    for (const auto& [ij, v] : quad)
      if (v != 0.0)
        os << "  UM_add_obj_quadratic_term(ctx, " << ij.first << ", " << ij.second << ", " << num(s * v) << ");\n";
    for (int i = 0; i < m; ++i) {
      const Row& r = md.rows[i];
      std::map<int, double> rl;
      std::map<std::pair<int, int>, double> rq;
      double rk = r.konst;
      for (const auto& [j, v] : r.lin) rl[j] += v;
      // A square in a row takes the sign of that row's atoms, not the objective's sign s. Atoms of
      // other kinds are skipped here because the block already holds them.
      for (const Atom& a : r.atoms)
        if (a.kind == AtomKind::Square) expand(a, r.atomSign, &rl, &rq, &rk);
      if (rk != 0.0) os << "  UM_add_con_constant(ctx, " << i << ", " << num(rk) << ");\n";
      for (const auto& [j, v] : rl)
        if (v != 0.0) os << "  UM_add_con_linear_term(ctx, " << i << ", " << j << ", " << num(v) << ");\n";
      for (const auto& [ij, v] : rq)
        if (v != 0.0)
          os << "  UM_add_con_quadratic_term(ctx, " << i << ", " << ij.first << ", " << ij.second << ", " << num(v)
             << ");\n";
    }
  }
  if (block) {
    // The generated calls pass NULL wherever a count is 0, since the table behind it then holds
    // just its filler element. evalBlock serves as the callback for values, gradients and Hessians
    // alike and tells them apart by the request type.
    os << "  UM_add_eval_callback(ctx, cbObj, NCBROWS, NCBROWS ? cbRows : NULL, evalBlock, &cb);\n"
          "  UM_set_cb_grad(ctx, cb, cbObj ? NGRAD : 0, NGRAD ? gradVar : NULL, NJAC, NJAC ? jacRow : NULL,\n"
          "                 NJAC ? jacVar : NULL, evalBlock);\n"
          "  UM_set_cb_hess(ctx, cb, NHESS, NHESS ? hessI : NULL, NHESS ? hessJ : NULL, evalBlock);\n";
  }
  // The solution is fetched and printed whatever code the solve returns, with enough digits to
  // recover each double exactly.
  os << "  rc = UM_solve(ctx);\n  UM_get_solution(ctx, &status, &obj, x, lambda);\n"
        "  printf(\"code %d, objective %.17g\\n\", rc, obj);\n"
        "  for (j = 0; j < N; ++j) printf(\"x%d = %.17g\\n\", j, x[j]);\n"
        "  for (j = 0; j < M + N; ++j) printf(\"lambda[%d] = %.17g\\n\", j, lambda[j]);\n"
        "  UM_free(&ctx);\n  return 0;\n}\n";
  return os.str();
}

}  // namespace dt
