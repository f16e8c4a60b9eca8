#include "differential/judge.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <sstream>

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

CheckResult runCheck(const Model& md, const Setting& st, const Outcome& o) {
  CheckResult cr;
  const bool mip = md.isMip();
  const check::Problem pb = toProblem(md, st.maximise != 0);
  check::Answer ans;
  ans.obj = o.obj;
  ans.x = o.x;
  if (!mip) ans.lambda = o.lambda;  // mixed-integer answers: primal only
  ans.c = o.c;
  cr.rep = check::checkAnswer(pb, ans);
  for (const std::string& f : cr.rep.faults) cr.kinds.insert(faultKind(f));
  if (md.kind == Kind::Optimal) {
    const double fs = st.maximise ? -md.fstar : md.fstar;
    const double scale = std::max(1.0, std::fabs(fs));
    cr.objErr = std::fabs(cr.rep.f - fs) / scale;
    // A mixed-integer search stops at its default gaps (mip_opt_gap_abs
    // 1e-6, mip_opt_gap_rel 1e-4): an incumbent that close is its answer.
    if (mip) cr.objTol = std::max(kObjTol, (1e-6 + 1e-4 * std::fabs(fs)) / scale);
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

// False failures the library documents (README, "What the library does not
// do"): an unbounded model with a nonlinear row, or with an objective or
// rows given through callbacks, may end with a no-progress code or -202.
std::string documentedFailure(const Model& md, const Setting& st, int rc) {
  if (md.kind == Kind::Unbounded && (st.form == 1 || md.hasNonlinearRows() || md.hasNonQuadAtoms()) &&
      (rc == -101 || rc == -102 || rc == -103 || rc == -202))
    return "README: an unbounded model with a nonlinear row or callbacks may end -101..-103 or -202";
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

}  // namespace dt
