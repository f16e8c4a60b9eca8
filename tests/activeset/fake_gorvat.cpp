// A fake Gorvat optimizer library for the run-time binding tests: the 25
// routines the solver binds, answering LPs with Clp and logging each call
// with its key arguments. A QP load (GRVTloadqp64) is logged with its Hessian
// count but only its linear part is solved. Variants:
//   FAKE_GRVT_NO_DELCOLS  without GRVTdelcols;
//   FAKE_GRVT_INIT_FAILS  GRVTinit answers 7.
#include "fake_lp_common.h"

using fakelp::logCall;
using fakelp::Lp;

namespace {

// The problem handle is the Lp itself; there is no environment object, so controls are stored per
// problem.
Lp* asLp(void* prob) { return static_cast<Lp*>(prob); }

// Common tail of GRVTloadlp64 and GRVTloadqp64, reached only after each has logged its call and
// found no scripted failure.
int load(void* prob, const char* name, int ncols, int nrows, const char* rowtype, const double* rhs,
         const double* obj, const long long* start, const int* collen, const int* rowind, const double* rowcoef,
         const double* lb, const double* ub) {
  (void)name;
  asLp(prob)->load(ncols, nrows, rowtype, rhs, obj, start, collen, rowind, rowcoef, lb, ub);
  return 0;
}

}  // namespace

extern "C" {

const char* fakelp_test(const char* command, const char* routine, int value) {
  // "log" matches none of the commands that control() acts on; it changes nothing and just gets
  // the log that every command returns.
  return fakelp::control(command, routine, value);
}

int GRVTinit(const char* path) {
  logCall("GRVTinit %s", path == nullptr ? "null" : path);
#ifdef FAKE_GRVT_INIT_FAILS
  // This variant does not consult the script, so a failure scripted for GRVTinit stays pending.
  return 7;
#else
  return fakelp::scriptedFailure("GRVTinit");
#endif
}

int GRVTfree(void) {
  logCall("GRVTfree");
  return 0;
}

int GRVTcreateprob(void** prob) {
  logCall("GRVTcreateprob");
  // On failure nothing is allocated and the caller's handle is set to null, so no stale pointer is
  // left to destroy.
  if (int rc = fakelp::scriptedFailure("GRVTcreateprob")) {
    *prob = nullptr;
    return rc;
  }
  *prob = new Lp();
  return 0;
}

int GRVTdestroyprob(void* prob) {
  logCall("GRVTdestroyprob");
  // The handle comes by value, so the caller's copy still points at the freed Lp and must not be
  // used again.
  delete asLp(prob);
  return 0;
}

int GRVTcopyprob(void* dest, void* src, const char* name) {
  logCall("GRVTcopyprob '%s'", name);
  Lp* d = asLp(dest);
  const Lp* s = asLp(src);
  d->model = s->model;
  d->model.setLogLevel(0);
  // sense and rhs must travel with the model: changeRhs() rebuilds row bounds from them and
  // slacks() subtracts activity from rhs. Controls are left to GRVTcopycontrols, and the last
  // status and iteration count are not copied.
  d->sense = s->sense;
  d->rhs = s->rhs;
  return 0;
}

int GRVTcopycontrols(void* dest, void* src) {
  logCall("GRVTcopycontrols");
  // Assignment replaces the whole map, so a control set only on dest is lost.
  asLp(dest)->intControls = asLp(src)->intControls;
  asLp(dest)->dblControls = asLp(src)->dblControls;
  return 0;
}

int GRVTsetcheckedmode(int mode) {
  logCall("GRVTsetcheckedmode %d", mode);
  return fakelp::scriptedFailure("GRVTsetcheckedmode");
}

int GRVTsetintcontrol64(void* prob, int control, long long value) {
  logCall("GRVTsetintcontrol64 %d %lld", control, value);
  // Stored before the failure lookup, so the control changes even when the call reports an error.
  asLp(prob)->intControls[control] = value;
  return fakelp::scriptedFailure("GRVTsetintcontrol64");
}

int GRVTsetdblcontrol(void* prob, int control, double value) {
  logCall("GRVTsetdblcontrol %d %g", control, value);
  asLp(prob)->dblControls[control] = value;
  return fakelp::scriptedFailure("GRVTsetdblcontrol");
}

int GRVTloadlp64(void* prob, const char* name, int ncols, int nrows, const char* rowtype, const double* rhs,
                 const double* range, const double* obj, const long long* start, const int* collen,
                 const int* rowind, const double* rowcoef, const double* lb, const double* ub) {
  logCall("GRVTloadlp64 %s %d %d%s", name, ncols, nrows, range == nullptr ? "" : " ranges");
  if (int rc = fakelp::scriptedFailure("GRVTloadlp64")) return rc;
  return load(prob, name, ncols, nrows, rowtype, rhs, obj, start, collen, rowind, rowcoef, lb, ub);
}

int GRVTloadqp64(void* prob, const char* name, int ncols, int nrows, const char* rowtype, const double* rhs,
                 const double* range, const double* obj, const long long* start, const int* collen,
                 const int* rowind, const double* rowcoef, const double* lb, const double* ub, int nqtr,
                 const int* qcol1, const int* qcol2, const double* qval) {
  (void)range;
  (void)qcol1;
  (void)qcol2;
  (void)qval;
  // The count nqtr is all that is kept of the quadratic part; from here the load is the same as
  // for an LP.
  logCall("GRVTloadqp64 %s %d %d hessian %d", name, ncols, nrows, nqtr);
  if (int rc = fakelp::scriptedFailure("GRVTloadqp64")) return rc;
  return load(prob, name, ncols, nrows, rowtype, rhs, obj, start, collen, rowind, rowcoef, lb, ub);
}

int GRVTchgmcoef64(void* prob, long long n, const int* rows, const int* cols, const double* vals) {
  logCall("GRVTchgmcoef64 %lld", n);
  // Applied one entry at a time, so for a repeated position the last value wins.
  for (long long k = 0; k < n; ++k) asLp(prob)->model.modifyCoefficient(rows[k], cols[k], vals[k]);
  return 0;
}

int GRVTchgmcoef(void* prob, int n, const int* rows, const int* cols, const double* vals) {
  logCall("GRVTchgmcoef %d", n);
  for (int k = 0; k < n; ++k) asLp(prob)->model.modifyCoefficient(rows[k], cols[k], vals[k]);
  return fakelp::scriptedFailure("GRVTchgmcoef");
}

int GRVTchgmqobj64(void* prob, long long n, const int* c1, const int* c2, const double* v) {
  (void)prob;
  (void)c1;
  (void)c2;
  (void)v;
  // The Hessian is not stored, so there is nothing to update; the log line is the only trace of
  // the call.
  logCall("GRVTchgmqobj64 %lld", n);
  return 0;
}

int GRVTgetqobj(void* prob, int c1, int c2, double* v) {
  (void)prob;
  // With no Hessian stored, every entry reads as zero, whatever was loaded or changed before.
  logCall("GRVTgetqobj %d %d", c1, c2);
  *v = 0.0;
  return 0;
}

int GRVTchgobj(void* prob, int n, const int* idx, const double* obj) {
  logCall("GRVTchgobj %d", n);
  for (int k = 0; k < n; ++k) asLp(prob)->model.setObjectiveCoefficient(idx[k], obj[k]);
  return fakelp::scriptedFailure("GRVTchgobj");
}

int GRVTchgbounds(void* prob, int n, const int* idx, const char* type, const double* bnd) {
  // Guards type[0] for an empty change list, which is logged as "- 0".
  logCall("GRVTchgbounds %c %d", n > 0 ? type[0] : '-', n);
  for (int k = 0; k < n; ++k) {
    // The same 1e20 cut-off as in load(), so a bound changed later means the same as one given at
    // load time.
    const double b = fakelp::toClpBound(bnd[k]);
    if (type[k] == 'L' || type[k] == 'B') asLp(prob)->model.setColumnLower(idx[k], b);
    if (type[k] == 'U' || type[k] == 'B') asLp(prob)->model.setColumnUpper(idx[k], b);
  }
  return fakelp::scriptedFailure("GRVTchgbounds");
}

int GRVTchgrhs(void* prob, int n, const int* idx, const double* rhs) {
  logCall("GRVTchgrhs %d", n);
  // idx must name rows of the loaded problem, as it indexes the stored rhs directly.
  asLp(prob)->changeRhs(n, idx, rhs);
  return fakelp::scriptedFailure("GRVTchgrhs");
}

int GRVTlpoptimize(void* prob, const char* flags) {
  logCall("GRVTlpoptimize '%s'", flags);
  if (int rc = fakelp::scriptedFailure("GRVTlpoptimize")) return rc;
  // Only the first letter counts: "p" selects primal, while "d" or an empty string selects dual.
  // flags must not be null.
  asLp(prob)->solve(flags[0] == 'p');
  return 0;
}

int GRVTgetintattrib64(void* prob, int attrib, long long* value) {
  Lp* lp = asLp(prob);
  if (attrib == 1010) {
    // Taken only for attribute 1010, so asking for iterations first does not use up a scripted
    // status. Attribute queries are not logged.
    const int scripted = fakelp::takeScriptedStatus();
    // Indexed by lastStatus: an infeasible solve (1) answers 2, and a status outside 0..3 answers
    // 6. A fresh Lp has status 0 and so answers 1 before any solve.
    static const int kStatus[] = {1, 2, 5, 4};  // Clp's 0..3: optimal, infeasible, unbounded, stopped
    *value = scripted != 0 ? scripted : (lp->lastStatus >= 0 && lp->lastStatus <= 3 ? kStatus[lp->lastStatus] : 6);
  } else if (attrib == 1009) {
    *value = lp->iterations;
  } else {
    *value = 0;
  }
  return 0;
}

int GRVTgetdblattrib(void* prob, int attrib, double* value) {
  *value = attrib == 2001 ? asLp(prob)->model.objectiveValue() : 0.0;
  return 0;
}

int GRVTgetlpsol(void* prob, double* x, double* slack, double* duals, double* dj) {
  logCall("GRVTgetlpsol");
  // A scripted failure leaves all four output arrays untouched.
  if (int rc = fakelp::scriptedFailure("GRVTgetlpsol")) return rc;
  Lp* lp = asLp(prob);
  const int n = lp->model.numberColumns();
  const int m = lp->model.numberRows();
  if (x != nullptr && n > 0) std::memcpy(x, lp->model.getColSolution(), sizeof(double) * n);
  // Slack is right-hand side minus activity whatever the sense, so a satisfied 'G' row gives zero
  // or less: rhs 4 with activity 6 gives -2.
  if (slack != nullptr) lp->slacks(slack);
  if (duals != nullptr && m > 0) std::memcpy(duals, lp->model.getRowPrice(), sizeof(double) * m);
  if (dj != nullptr && n > 0) std::memcpy(dj, lp->model.getReducedCost(), sizeof(double) * n);
  return 0;
}

int GRVTgetbasis(void* prob, int* rstatus, int* cstatus) {
  logCall("GRVTgetbasis");
  // This routine takes rows first but basis() takes columns first, hence the swapped arguments.
  // Both arrays are filled even when a failure code follows.
  asLp(prob)->basis(cstatus, rstatus);
  return fakelp::scriptedFailure("GRVTgetbasis");
}

int GRVTloadbasis(void* prob, const int* rstatus, const int* cstatus) {
  (void)prob;
  (void)rstatus;
  (void)cstatus;
  // The statuses are not handed to Clp, so the next solve starts from whatever basis the model
  // itself holds.
  logCall("GRVTloadbasis");
  return 0;
}

#ifndef FAKE_GRVT_NO_DELCOLS
int GRVTdelcols(void* prob, int n, const int* idx) {
  // idx uses the numbering before the call; columns behind a deleted one move down.
  asLp(prob)->model.deleteColumns(n, idx);
  // The count is read after the deletion, so removing one of four columns logs "1 cols 3".
  logCall("GRVTdelcols %d cols %d", n, asLp(prob)->model.numberColumns());
  return 0;
}
#endif

}  // extern "C"
