// A fake CPLEX callable library for the run-time binding tests: the 19
// routines the solver binds, answering LPs with Clp and logging each call
// with its key arguments. Variants:
//   FAKE_CPX_NO_GETBASE   without CPXLgetbase;
//   FAKE_CPX_OPEN_FAILS   CPXLopenCPLEX fails with status 32201.
#include "fake_lp_common.h"

using fakelp::logCall;
using fakelp::Lp;

namespace {

// The environment handle keeps nothing but parameters, keyed by number. LP data lives in the
// separate Lp handle, so CPXLlpopt needs both: the method from here and the model from there.
struct Env {
  std::map<int, int> intParams;
  std::map<int, double> dblParams;
};

Env* asEnv(void* env) { return static_cast<Env*>(env); }
Lp* asLp(void* lp) { return static_cast<Lp*>(lp); }

}  // namespace

extern "C" {

// The returned pointer is the shared log's own buffer, so copy the text before the next logged
// call, which may reallocate it.
const char* fakelp_test(const char* command, const char* routine, int value) {
  return fakelp::control(command, routine, value);
}

void* CPXLopenCPLEX(int* status) {
  logCall("CPXLopenCPLEX");
#ifdef FAKE_CPX_OPEN_FAILS
  *status = 32201;
  return nullptr;
#else
  *status = 0;
  return new Env();
#endif
}

int CPXLcloseCPLEX(void** env) {
  logCall("CPXLcloseCPLEX");
  // Deleting null does nothing, and the caller's handle is cleared below, so closing twice through
  // the same variable is harmless. env itself must not be null.
  delete asEnv(*env);
  *env = nullptr;
  return 0;
}

const char* CPXLgeterrorstring(void* env, int status, char* buffer) {
  (void)env;
  // The caller's buffer must hold 1024 bytes. The code is padded to five places: 32201 fills them,
  // while 7 gets four leading blanks.
  std::snprintf(buffer, 1024, "CPLEX Error %5d: fake environment failure.\n", status);
  return buffer;
}

void* CPXLcreateprob(void* env, int* status, const char* name) {
  (void)env;
  logCall("CPXLcreateprob %s", name);
  *status = 0;
  return new Lp();
}

int CPXLfreeprob(void* env, void** lp) {
  (void)env;
  logCall("CPXLfreeprob");
  delete asLp(*lp);
  *lp = nullptr;
  return 0;
}

int CPXLsetintparam(void* env, int param, int value) {
  logCall("CPXLsetintparam %d %d", param, value);
  // The value is stored before the scripted failure is looked up, so a call that reports failure
  // has still changed the parameter.
  asEnv(env)->intParams[param] = value;
  return fakelp::scriptedFailure("CPXLsetintparam");
}

int CPXLsetdblparam(void* env, int param, double value) {
  logCall("CPXLsetdblparam %d %g", param, value);
  asEnv(env)->dblParams[param] = value;
  return fakelp::scriptedFailure("CPXLsetdblparam");
}

int CPXLcopylp(void* env, void* lp, int ncols, int nrows, int objsense, const double* obj, const double* rhs,
               const char* sense, const long long* matbeg, const int* matcnt, const int* matind,
               const double* matval, const double* lb, const double* ub, const double* rngval) {
  (void)env;
  // Logged ahead of the failure check, so a rejected load still shows in the log. objsense and
  // rngval go into this line only; load() receives neither.
  logCall("CPXLcopylp %d %d sense %d%s", ncols, nrows, objsense, rngval == nullptr ? "" : " ranges");
  // A scripted failure returns before load(), leaving the model as it was. The code is used up
  // here, so a retry succeeds.
  if (int rc = fakelp::scriptedFailure("CPXLcopylp")) return rc;
  asLp(lp)->load(ncols, nrows, sense, rhs, obj, matbeg, matcnt, matind, matval, lb, ub);
  return 0;
}

int CPXLchgobj(void* env, void* lp, int n, const int* idx, const double* values) {
  (void)env;
  logCall("CPXLchgobj %d", n);
  // Unlike CPXLcopylp, the change routines edit the model first and report a scripted failure
  // afterwards.
  for (int k = 0; k < n; ++k) asLp(lp)->model.setObjectiveCoefficient(idx[k], values[k]);
  return fakelp::scriptedFailure("CPXLchgobj");
}

int CPXLchgcoeflist(void* env, void* lp, long long n, const int* rows, const int* cols, const double* vals) {
  (void)env;
  logCall("CPXLchgcoeflist %lld", n);
  for (long long k = 0; k < n; ++k) asLp(lp)->model.modifyCoefficient(rows[k], cols[k], vals[k]);
  return fakelp::scriptedFailure("CPXLchgcoeflist");
}

int CPXLchgrhs(void* env, void* lp, int n, const int* idx, const double* values) {
  (void)env;
  logCall("CPXLchgrhs %d", n);
  // Goes through Lp rather than the model because the row bounds depend on the stored sense: a new
  // value 4 gives an 'L' row (-inf, 4] and a 'G' row [4, inf).
  asLp(lp)->changeRhs(n, idx, values);
  return fakelp::scriptedFailure("CPXLchgrhs");
}

int CPXLchgbds(void* env, void* lp, int n, const int* idx, const char* lu, const double* bd) {
  (void)env;
  // lu[0] is read only when there is an entry. The letter logged is that of the first change, even
  // if later ones differ.
  logCall("CPXLchgbds %c %d", n > 0 ? lu[0] : '-', n);
  for (int k = 0; k < n; ++k) {
    // Values of 1e20 or more in magnitude become Clp's infinity; smaller ones pass unchanged.
    const double b = fakelp::toClpBound(bd[k]);
    // 'B' passes both tests and so fixes the column at b.
    if (lu[k] == 'L' || lu[k] == 'B') asLp(lp)->model.setColumnLower(idx[k], b);
    if (lu[k] == 'U' || lu[k] == 'B') asLp(lp)->model.setColumnUpper(idx[k], b);
  }
  return fakelp::scriptedFailure("CPXLchgbds");
}

int CPXLlpopt(void* env, void* lp) {
  // count() is asked first so that an unset parameter gives 0 without operator[] inserting an
  // entry.
  const int method = asEnv(env)->intParams.count(1062) != 0 ? asEnv(env)->intParams[1062] : 0;
  logCall("CPXLlpopt method %d", method);
  if (int rc = fakelp::scriptedFailure("CPXLlpopt")) return rc;
  // Method 1 runs the primal simplex, any other value the dual. The call returns 0 even for an
  // infeasible LP; the outcome is read through CPXLgetstat or CPXLsolution.
  asLp(lp)->solve(method == 1);
  return 0;
}

int realStatus(void* lp) {
  static const int kStatus[] = {1, 3, 2, 10};  // Clp's 0..3: optimal, infeasible, unbounded, stopped
  const int s = asLp(lp)->lastStatus;
  // The range check guards the table lookup: status 1 gives 3, while a status such as 4 or -1
  // gives 12.
  return s >= 0 && s <= 3 ? kStatus[s] : 12;
}

int CPXLgetstat(void* env, void* lp) {
  (void)env;
  // Taking the scripted status also clears it, so it covers one query and the next one reports the
  // real result.
  const int scripted = fakelp::takeScriptedStatus();
  return scripted != 0 ? scripted : realStatus(lp);
}

int CPXLsolution(void* env, void* lp, int* stat, double* obj, double* x, double* pi, double* slack, double* dj) {
  logCall("CPXLsolution");
  if (int rc = fakelp::scriptedFailure("CPXLsolution")) return rc;
  Lp* p = asLp(lp);
  const int n = p->model.numberColumns();
  const int m = p->model.numberRows();
  (void)env;
  // Reports the real status and leaves a scripted one pending for CPXLgetstat. Null output
  // pointers mean the caller does not want that part.
  if (stat != nullptr) *stat = realStatus(lp);
  if (obj != nullptr) *obj = p->model.objectiveValue();
  if (x != nullptr && n > 0) std::memcpy(x, p->model.getColSolution(), sizeof(double) * n);
  if (pi != nullptr && m > 0) std::memcpy(pi, p->model.getRowPrice(), sizeof(double) * m);
  if (slack != nullptr) p->slacks(slack);
  if (dj != nullptr && n > 0) std::memcpy(dj, p->model.getReducedCost(), sizeof(double) * n);
  return 0;
}

int CPXLgetitcnt(void* env, void* lp) {
  (void)env;
  return asLp(lp)->iterations;
}

#ifndef FAKE_CPX_NO_GETBASE
int CPXLgetbase(void* env, void* lp, int* cstat, int* rstat) {
  (void)env;
  logCall("CPXLgetbase");
  asLp(lp)->basis(cstat, rstat);
  return fakelp::scriptedFailure("CPXLgetbase");
}
#endif

int CPXLgetx(void* env, void* lp, double* x, int begin, int end) {
  (void)env;
  logCall("CPXLgetx %d %d", begin, end);
  if (int rc = fakelp::scriptedFailure("CPXLgetx")) return rc;
  const double* sol = asLp(lp)->model.getColSolution();
  // end is inclusive: begin 2 and end 4 copy three values into x[0] to x[2].
  for (int j = begin; j <= end; ++j) x[j - begin] = sol[j];
  return 0;
}

int CPXLdelsetcols(void* env, void* lp, int* delstat) {
  (void)env;
  std::vector<int> which;
  for (int j = 0; j < asLp(lp)->model.numberColumns(); ++j)
    if (delstat[j] == 1) which.push_back(j);
  // Columns are removed in one call after all flags are read, so the indices in which still refer
  // to the old numbering.
  asLp(lp)->model.deleteColumns(static_cast<int>(which.size()), which.data());
  // Logged after the deletion, so the second number is what remains: two flagged out of five gives
  // "2 cols 3".
  logCall("CPXLdelsetcols %d cols %d", static_cast<int>(which.size()), asLp(lp)->model.numberColumns());
  return 0;
}

}  // extern "C"
