#include "differential/judge.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <set>
#include <sstream>
#include <vector>

namespace dt {

const char* verdictName(Verdict v) {
  switch (v) {
    case Verdict::Right: return "right";
    case Verdict::Wrong: return "wrong success";
    case Verdict::FalseFailure: return "false failure";
    case Verdict::Crash: return "crash";
    case Verdict::Hang: return "hang";
    case Verdict::NotRepeatable: return "not repeatable";
  }
  return "?";
}

namespace {

bool infeasibleCode(int rc, bool mip) {
  // An exhausted search without an integer point (-413) is the
  // mixed-integer searches' own proof of infeasibility.
  return (rc <= -200 && rc >= -205) || rc == -301 || (mip && rc == -413);
}

bool unboundedCode(int rc) { return rc == -300 || rc == -301; }

// Code 0, and for a mixed-integer model -403 ("all nodes explored, integer
// feasible point found"): both claim the optimum of a convex model.
bool successCode(int rc, bool mip) { return rc == 0 || (mip && rc == -403); }

// The kind of each finding of the check, for grouping.
std::string faultKind(const std::string& f) {
  if (f.find("violates") != std::string::npos) return "infeasible point";
  if (f.find("Lagrangian gradient") != std::string::npos) return "not stationary";
  if (f.find("sign of a missing") != std::string::npos) return "multiplier of a missing bound";
  if (f.find("but the value") != std::string::npos) return "multiplier of an inactive bound";
  if (f.find("reported objective") != std::string::npos) return "reported objective is not f(x)";
  if (f.find("reported value") != std::string::npos) return "reported row value is not c(x)";
  if (f.find("integral") != std::string::npos || f.find("binary at") != std::string::npos) return "not integral";
  if (f.find("multiplier") != std::string::npos) return "non-finite multiplier";
  return "non-finite or malformed answer";
}

struct CheckResult {
  check::Report rep;
  double objErr = 0.0;  // relative to max(1, |f*|)
  double objTol = kObjTol;
  bool objOk = true;
  std::set<std::string> kinds;
  std::string detail;
};

// The sum of the sizes of the objective's terms at x as the library gets
// them, a square expanded into its products: the objective rounds by a few
// eps times that wherever it is evaluated, so no reported value or optimum
// can be closer (with squares of weight 1e10 it is some 1e-5).
double objectiveTermsSize(const Model& md, const std::vector<double>& x) {
  if (static_cast<int>(x.size()) != md.n()) return 0.0;
  double size = std::fabs(md.objConst);
  for (int j = 0; j < md.n(); ++j) size += std::fabs(md.c[j] * x[j]);
  for (const Atom& at : md.objAtoms) {
    if (at.kind != AtomKind::Square) {
      size += std::fabs(atomValue(at, x.data()));
      continue;
    }
    double s = std::fabs(at.forms[0].b);
    for (const auto& [j, a] : at.forms[0].a) s += std::fabs(a * x[j]);
    size += at.w * s * s;
  }
  return size;
}

constexpr double kTermRounding = 2.0 * DBL_EPSILON;

// How far rounding moves the Lagrangian gradient through the squares: a
// square w (a x + b)^2 has the gradient 2 w a (a x + b), whose terms, as a
// solver reads them from x in doubles or from the expanded quadratic, round
// by some 2 w |a_j| eps (|b| + sum |a_k x_k|). With w = 1e10 that is 1e-5
// at the best double point, above any stop tolerance, and a solver steered
// by that gradient lands a few units in the last place off; an answer is
// allowed four times it. Rows' squares count with their multipliers.
constexpr double kRoundingShare = 4.0;

std::vector<double> squareRoundingFloor(const Model& md, const std::vector<double>& x,
                                        const std::vector<double>& lambda) {
  std::vector<double> floor(md.n(), 0.0);
  if (static_cast<int>(x.size()) != md.n()) return floor;
  auto add = [&](const Atom& at, double scale) {
    if (at.kind != AtomKind::Square) return;
    double s = std::fabs(at.forms[0].b);
    for (const auto& [k, a] : at.forms[0].a) s += std::fabs(a * x[k]);
    for (const auto& [j, a] : at.forms[0].a)
      floor[j] += kRoundingShare * scale * 2.0 * at.w * std::fabs(a) * DBL_EPSILON * s;
  };
  for (const Atom& at : md.objAtoms) add(at, 1.0);
  if (static_cast<int>(lambda.size()) >= md.m())
    for (int i = 0; i < md.m(); ++i)
      for (const Atom& at : md.rows[i].atoms) add(at, std::fabs(lambda[i]));
  return floor;
}

CheckResult runCheck(const Model& md, const Setting& st, const Outcome& o) {
  CheckResult cr;
  const bool mip = md.isMip();
  const check::Problem pb = toProblem(md, st.maximise != 0);
  check::Answer ans = answerOf(o);
  if (mip) ans.lambda.clear();  // mixed-integer answers: primal only
  // Without rows or finite bounds the gradient vanishes at the optimum and
  // cannot scale the stop test, which is then relative to the objective's
  // size (capped by the gradient at the start): the check's dual scale takes
  // |f| as well.
  check::Tolerances tol;
  tol.dualScaleWithObjective = md.m() == 0 && std::all_of(md.vars.begin(), md.vars.end(),
                                                          [](const Var& v) { return v.lo <= -kInf && v.up >= kInf; });
  const double rounding = kTermRounding * objectiveTermsSize(md, ans.x);
  if (static_cast<int>(ans.x.size()) == md.n())
    tol.values = std::max(tol.values, rounding / std::max(1.0, std::fabs(objValue(md, ans.x.data()))));
  tol.dualExtra = squareRoundingFloor(md, ans.x, ans.lambda);
  cr.rep = check::checkAnswer(pb, ans, tol);
  for (const std::string& f : cr.rep.faults) cr.kinds.insert(faultKind(f));
  if (md.kind == Kind::Optimal) {
    const double fs = st.maximise ? -md.fstar : md.fstar;
    const double scale = std::max(1.0, std::fabs(fs));
    cr.objErr = std::fabs(cr.rep.f - fs) / scale;
    // A mixed-integer search stops at its default gaps (mip_opt_gap_abs
    // 1e-6, mip_opt_gap_rel 1e-4 of max(1, |incumbent|)): an incumbent
    // that close is its answer.
    if (mip) cr.objTol = std::max(kObjTol, (1e-6 + 1e-4 * scale) / scale);
    cr.objTol = std::max(cr.objTol, rounding / scale);
    cr.objOk = cr.objErr <= cr.objTol;  // false for NaN too
    if (!cr.objOk) cr.kinds.insert("objective off the optimum");
  }
  std::ostringstream os;
  int shown = 0;
  for (const std::string& f : cr.rep.faults) {
    if (shown++ == 4) {
      os << "  ... " << cr.rep.faults.size() - 4 << " more\n";
      break;
    }
    os << "  " << f << "\n";
  }
  if (md.kind == Kind::Optimal) {
    char buf[200];
    std::snprintf(buf, sizeof buf, "  objective at x %.12g, certain optimum %.12g (relative error %.2g)\n", cr.rep.f,
                  st.maximise ? -md.fstar : md.fstar, cr.objErr);
    os << buf;
  }
  cr.detail = os.str();
  return cr;
}

std::string joinKinds(const std::set<std::string>& k) {
  std::string s;
  for (const std::string& t : k) s += (s.empty() ? "" : " + ") + t;
  return s;
}

// A variable whose objective coefficient improves without end along one of
// its infinite bounds, in no atom and in rows that the move only relaxes.
bool improvingFreeColumn(const Model& md) {
  auto inForms = [](const std::vector<Atom>& atoms, int j) {
    for (const Atom& a : atoms)
      for (const Affine& f : a.forms)
        for (const auto& t : f.a)
          if (t.first == j) return true;
    return false;
  };
  for (int j = 0; j < md.n(); ++j) {
    const double cj = md.c[j];
    if (cj == 0.0 || (cj > 0.0 ? md.vars[j].lo > -kInf : md.vars[j].up < kInf)) continue;
    const double s = cj > 0.0 ? -1.0 : 1.0;  // the improving move
    bool free = !inForms(md.objAtoms, j);
    for (const Row& r : md.rows) {
      if (inForms(r.atoms, j)) free = false;
      for (const auto& t : r.lin)
        if (t.first == j && t.second != 0.0 && (t.second * s > 0.0 ? r.up < kInf : r.lo > -kInf)) free = false;
    }
    if (free) return true;
  }
  return false;
}

// False failures the library documents (README, "What the library does not
// do"), each for the methods, families and codes named there. Without
// terms: a nonlinear row, an atom other than a square or the callback form,
// so that no direction of unboundedness can be checked from the model's data.
std::string documentedFailure(const Model& md, const Setting& st, int rc) {
  const bool noTerms = st.form == 1 || md.hasNonlinearRows() || md.hasNonQuadAtoms();
  const int alg = st.algorithm;
  const bool quasiNewton = st.hessopt == 2 || st.hessopt == 3 || st.hessopt == 6;
  if (md.kind == Kind::Unbounded) {
    if (noTerms && (rc == -100 || rc == -101 || rc == -102 || rc == -103 || rc == -202))
      return "README: an unbounded model with a nonlinear row or callbacks may end -100..-103 or -202";
    if (noTerms && rc == -400 && (alg == 4 || alg == 5))
      return "README: SQP steps along a direction without curvature are at most |g|/1e-8, too short to pass "
             "objrange within maxit";
    if (noTerms && rc == -400 && alg == 3 && quasiNewton)
      return "README: a quasi-Newton active set keeps its curvature along a linear direction, so its steps stay "
             "of the gradient's size";
    if (noTerms && rc == -400 && alg == 3 && st.hessopt == 4)
      return "README: far out along the ray the active set with difference products repeats one short step until "
             "maxit, as it does with the exact Hessian";
    if (noTerms && rc == -400 && alg == 1)
      return "README: after a singular KKT matrix Interior/Direct steps a free variable without curvature by at "
             "most |g|/1e-8";
    if (noTerms && rc == -400 && alg == 2)
      return "README: Interior/CG's steps along the ray stay short, so it reaches maxit first";
    // The multi-algorithm mode (5) ends with the answer of the methods it runs.
    if (noTerms && ((rc == -200 && (alg == 3 || alg == 4 || alg == 5)) || ((rc == -201 || rc == -410) && alg == 2) ||
                    (rc == -410 && (alg == 4 || alg == 5))))
      return "README: far out along the ray the rows round past their bounds, and without terms no ray is checked";
    if (md.family == "unbnd-nlp" && st.hessopt == 4 && rc == -502)
      return "README: far out along the ray a finite-difference Hessian product overflows an exp term (-502)";
  }
  if (md.kind == Kind::Infeasible && noTerms && rc == -410 && (alg == 1 || alg == 5) && improvingFreeColumn(md))
    return "README: an infeasible model improving without end along a variable its rows do not hold back may reach maxit";
  if (md.kind == Kind::Optimal && md.family == "qp-large" && alg == 3 && quasiNewton && rc == -100)
    return "README: a quasi-Newton active set may stop -100 near the optimum of a larger QP";
  // Node relaxations through callbacks, nonlinear functions or without exact
  // Hessians of the objective's squares cannot prove a ray: the searches end
  // without a proof.
  const bool rayUnprovable = st.form == 1 || md.hasNonlinearRows() || md.hasNonQuadAtoms() ||
                             (st.hessopt != 1 && !md.objAtoms.empty());
  if (md.isMip() && md.kind == Kind::Unbounded && rayUnprovable && rc == -1)
    return "README: a mixed-integer search whose node relaxations cannot prove a ray ends -1";
  return "";
}

}  // namespace

Judgement judge(const Model& md, const Setting& st, const Outcome& o) {
  Judgement j;
  const bool mip = md.isMip();
  switch (o.status) {
    case Outcome::Crashed:
      j.verdict = Verdict::Crash;
      j.message = "signal " + std::to_string(o.signal);
      return j;
    case Outcome::TimedOut:
      j.verdict = Verdict::Hang;
      j.message = "no answer within the time limit";
      return j;
    case Outcome::NoAnswer:
      j.verdict = Verdict::Crash;
      j.message = "the process ended without an answer (exit status " + std::to_string(o.rc) + ")";
      return j;
    case Outcome::Finished: break;
  }
  if (!o.buildCall.empty()) {
    j.verdict = Verdict::FalseFailure;
    j.message = "the model was refused: " + o.buildCall;
    return j;
  }
  const int rc = o.rc;
  const std::string code = "code " + std::to_string(rc);
  switch (md.kind) {
    case Kind::Optimal: {
      if (successCode(rc, mip)) {
        const CheckResult cr = runCheck(md, st, o);
        j.detail = cr.detail;
        if (cr.rep.ok() && cr.objOk) {
          if (rc == 0) return j;
          j.verdict = Verdict::FalseFailure;
          j.message = code + " with the optimum";
          return j;
        }
        j.verdict = Verdict::Wrong;
        j.message = joinKinds(cr.kinds);
        j.objectiveOnlyNear = cr.rep.ok() && cr.objErr <= 10.0 * cr.objTol;
        // Apart from the gross faults: every measure within ten times its
        // tolerance (a stop test a little looser than the check).
        const check::Tolerances tol;
        const check::Report& r = cr.rep;
        const bool near = r.primal <= 10.0 * tol.feas && r.dual <= 10.0 * tol.dual && r.comp <= 10.0 * tol.comp &&
                          r.sign <= 10.0 * tol.dual && r.valueGap <= 10.0 * tol.values &&
                          r.integrality <= 10.0 * tol.integer && cr.objErr <= 10.0 * cr.objTol;
        if (near) j.message += " (within 10x the tolerances)";
        return j;
      }
      j.verdict = Verdict::FalseFailure;
      if (infeasibleCode(rc, mip))
        j.message = code + ": infeasible claimed on a feasible model";
      else if (unboundedCode(rc))
        j.message = code + ": unbounded claimed on a bounded model";
      else {
        const CheckResult cr = runCheck(md, st, o);
        j.detail = cr.detail;
        j.message = code + (cr.rep.ok() && cr.objOk ? " at the optimum" : " away from the optimum");
      }
      break;
    }
    case Kind::Infeasible:
      if (infeasibleCode(rc, mip)) return j;
      if (successCode(rc, mip)) {
        j.verdict = Verdict::Wrong;
        j.message = code + ": optimum claimed on an infeasible model";
        j.detail = runCheck(md, st, o).detail;
        return j;
      }
      j.verdict = Verdict::FalseFailure;
      j.message = code + (unboundedCode(rc) ? ": unbounded claimed on an infeasible model" : " on an infeasible model");
      break;
    case Kind::Unbounded:
      if (unboundedCode(rc)) return j;
      if (successCode(rc, mip)) {
        j.verdict = Verdict::Wrong;
        j.message = code + ": optimum claimed on an unbounded model";
        const CheckResult cr = runCheck(md, st, o);
        char buf[120];
        std::snprintf(buf, sizeof buf, "  objective at x %.12g\n", cr.rep.f);
        j.detail = cr.detail + buf;
        return j;
      }
      j.verdict = Verdict::FalseFailure;
      j.message = code + (infeasibleCode(rc, mip) ? ": infeasible claimed on an unbounded model" : " on an unbounded model");
      break;
  }
  if (j.verdict == Verdict::FalseFailure) j.documented = documentedFailure(md, st, rc);
  return j;
}

check::Answer answerOf(const Outcome& o) {
  check::Answer ans;
  ans.obj = o.obj;
  ans.x = o.x;
  ans.lambda = o.lambda;
  ans.c = o.c;
  return ans;
}

}  // namespace dt
