// The problem printer.
#include "presolve/problem_printer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "core/alloc.h"
#include "core/array_utils.h"
#include "core/owner.h"
#include "core/print.h"
#include "model/linear_structure.h"
#include "model/model_store.h"
#include "model/quadratic_structure.h"
#include "presolve/objective_sense.h"
#include "presolve/presolve_record.h"
#include "presolve/presolve_shared.h"

namespace {

// While a problem is written to a file the text goes there instead of
// through ulm_printf; per thread, so other threads' printing is untouched.
thread_local FILE* tlsSink = nullptr;

// The attribute lets the compiler check each call's arguments against its format string: the
// format is parameter 2 and the values start at parameter 3.
void out(UM_context* ctx, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// All problem text goes through here, so one per-thread pointer decides between the file and
// ulm_printf. Text sent straight to ulm_printf would be absent from files made by
// writeProblemFile.
void out(UM_context* ctx, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  if (tlsSink != nullptr) {
    std::vfprintf(tlsSink, fmt, ap);
    va_end(ap);
    return;
  }
  // The text is formatted twice, first to measure and then to fill, and a va_list cannot be reused
  // after vsnprintf has consumed it. The measuring pass therefore works on a copy.
  va_list copy;
  va_copy(copy, ap);
  const int len = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  // An encoding error makes len negative; the text then stays empty and the second pass is
  // skipped.
  std::string text(len > 0 ? static_cast<size_t>(len) : 0, '\0');
  if (len > 0) std::vsnprintf(&text[0], text.size() + 1, fmt, ap);
  va_end(ap);
  // The finished text is passed as an argument and not as the format, so a percent sign inside a
  // user's name is printed as it is.
  ulm_printf(ctx, "%s", text.c_str());
}

// Bounds at or beyond this magnitude count as infinite: the printers test lo > -B and up < B and
// leave out a side that fails its test.
double bndRange(const UM_context* ctx) { return ctx->bndrange; }

// A missing array and a null entry both fall back to the prefix and index, so index 4 with prefix
// 'x' prints x4. The index must be in the numbering that names was built for.
void printName(UM_context* ctx, char* const* names, int index, char prefix) {
  if (names != nullptr && names[index] != nullptr)
    out(ctx, "%s", names[index]);
  else
    out(ctx, "%c%d", prefix, index);
}

// A null result is the signal to printName to use generated names, whether names are switched off
// or the user gave none.
char* const* userVarNames(const UM_context* ctx, int names) { return names != 0 ? ctx->xNames : nullptr; }

// A variable without a recorded kind counts as not matching, so its term is not folded into a
// row's constant. The removed flag is tested first, since the kind is used only for removed
// variables.
bool removedOfCodes1to3(const UM_context* ctx, int j) {
  if (ctx->xRemoved == nullptr || ctx->xRemoved[j] == 0 || ctx->xRemovedKind == nullptr) return false;
  const int k = ctx->xRemovedKind[j];
  return k >= 1 && k <= 3;
}

// The user's constant of constraint i plus the removed variables of codes
// 1-3 of its Jacobian row at their presolve lower bounds.
double constantWithRemoved(const UM_context* ctx, int i, const int32_t* vars, const double* coefs, nnzint first,
                           nnzint end) {
  // printConstraintLine subtracts this sum from the bounds. With constant 1 and one matching
  // variable of coefficient 2 whose presolve lower bound is 3, the result is 7, and an upper bound
  // of 10 is shown as 3.
  double d = ctx->cConstants != nullptr ? ctx->cConstants[i] : 0.0;
  if (ctx->xLoBndsPresolve == nullptr) return d;
  for (nnzint k = first; k < end; ++k)
    if (removedOfCodes1to3(ctx, vars[k])) d += coefs[k] * ctx->xLoBndsPresolve[vars[k]];
  return d;
}

// Reads the row from the user's Jacobian, because the removed variables that contribute to the
// constant no longer have an index in the presolved one. Without row starts only the user's
// constant is left.
double constantOfUserRow(const UM_context* ctx, int u) {
  if (ctx->jacRowStarts == nullptr) return ctx->cConstants != nullptr ? ctx->cConstants[u] : 0.0;
  return constantWithRemoved(ctx, u, ctx->jacIndexVars, ctx->jac, ctx->jacRowStarts[u], ctx->jacRowStarts[u + 1]);
}

const char* conNameOf(const UM_context* ctx, int names, int i) {
  return names != 0 && ctx->cNames != nullptr ? ctx->cNames[i] : nullptr;
}

// Lists the variables of a constraint's entries first..end-1 and the value
// of its linear terms at x.
template <class PrintVar>
void printLinearTerms(UM_context* ctx, nnzint first, nnzint end, const int32_t* vars, const double* coefs,
                      const double* x, PrintVar&& printVar) {
  // The sum covers the Jacobian entries alone, without the constraint's constant or quadratic
  // terms. x is read for each entry, so it must not be null when the range is not empty.
  double sum = 0.0;
  for (nnzint k = first; k < end; ++k) {
    const int j = vars[k];
    printVar(j);
    sum += coefs[k] * x[j];
  }
  out(ctx, "Constraint lin. variables terms value: %g\n", sum);
}

// Prints problem with text directed to path.
template <class Print>
int writeProblemFile(UM_context* ctx, const char* path, Print&& print) {
  // The file is truncated on opening, so earlier contents are lost even if printing fails later.
  FILE* f = std::fopen(path, "w");
  if (f == nullptr) {
    // Reported through ulm_printf and not out, so the message does not land in the file of an
    // enclosing write on this thread.
    ulm_printf(ctx, "Failed to open %s for writing\n", path);
    return -1;
  }
  // The previous sink is kept and put back, not simply cleared, so a write started while another
  // is active returns to the outer file.
  FILE* saved = tlsSink;
  tlsSink = f;
  {
    // Covers the case where print() throws: the sink must not keep pointing at a closed file. The
    // normal path below does the same two steps itself, so the guard must act on unwinding alone,
    // or the file would be closed twice.
    const UmOnUnwind restore([&] {
      tlsSink = saved;
      std::fclose(f);
    });
    print();
  }
  tlsSink = saved;
  // Buffered text may reach the disk only at this point, so a failing fclose, for instance on a
  // full disk, also gives -1.
  return std::fclose(f) == 0 ? 0 : -1;
}

}  // namespace

// --- searches and maps ----------------------------------------------------------

int findSortedArrayStartEnd(const int32_t* array, int64_t count, int32_t value, int64_t* first, int64_t* end) {
  // On a result of 1 or 2 the outputs are left untouched, so callers must test the result before
  // using the range.
  if (count <= 0 || array == nullptr) return 1;
  int64_t lo = 0;
  int64_t hi = count - 1;
  // Narrows to the first element not below value. For {1,1,3,3,3,7} and value 3, lo and hi go 0,5
  // then 0,2 then 2,2, and the scan below then gives the range [2, 5). If all elements are
  // smaller, lo stops at the last one and the comparison after the loop rejects it.
  while (lo < hi) {
    const int64_t mid = lo + (hi - lo) / 2;
    if (array[mid] < value)
      lo = mid + 1;
    else
      hi = mid;
  }
  if (array[lo] != value) return 2;
  int64_t e = lo;
  while (e < count && array[e] == value) ++e;
  *first = lo;
  *end = e;
  return 0;
}

// Relies on pre_jacIndexCons being ascending, so that a constraint's entries form one run. A
// constraint without Jacobian entries is reported as absent (2).
int findPreConstraintStart(const UM_context* ctx, int con, int64_t* first, int64_t* end) {
  return findSortedArrayStartEnd(ctx->pre_jacIndexCons, ctx->pre_nnzJ, con, first, end);
}

// The search may start at p because a map that drops variables and keeps the order of the rest
// never gives a variable a higher index than it had. With the map {0,-1,1,2}, p = 1 skips j = 1
// and returns 2.
int getVarAppIndexFromPreIndex(const UM_context* ctx, int p) {
  if (p >= ctx->n) return p;
  for (int j = p; j < ctx->n; ++j)
    if (ctx->xAppToPre[j] == p) return j;
  return ctx->n;
}

// Same search over the constraint map, with the same need for an order-keeping map. A result of m
// means no user constraint was found, which printPreConstraint turns into -1.
int getConAppIndexFromPreIndex(const UM_context* ctx, int p) {
  if (p >= ctx->m) return p;
  for (int i = p; i < ctx->m; ++i)
    if (ctx->cAppToPre[i] == p) return i;
  return ctx->m;
}

const char* getConTypeString(int kind) {
  switch (kind) {
    case 0: return "free";
    case 1: return "lower";
    case 2: return "upper";
    case 3: return "range";
    case 4: return "equality";
    case 5: return "socone";
    case 6: return "conetoquad";
    default: return "unknown";
  }
}

// --- names of the presolved problem ------------------------------------------------

namespace {

// Fills a presolved-index array from the user's side. The strings are either borrowed from
// userNames or newly allocated, and freePreNames has to be told which.
void buildPreNames(UM_context* ctx, char*** names, int appCount, int preCount, const int32_t* appToPre,
                   char** userNames, char prefix) {
  // Frees the pointer array of an earlier call, not its strings. The caller must pass a null
  // pointer or an array from the same allocator, never an uninitialised one.
  ulm_free_any(names);
  void* block = nullptr;
  ulm_malloc_sized(ctx, &block, static_cast<uint64_t>(preCount), sizeof(char*));
  *names = static_cast<char**>(block);
  for (int j = 0; j < appCount; ++j) {
    const int p = appToPre != nullptr ? appToPre[j] : j;
    // A negative target marks a user index with no presolved counterpart; writing it would go
    // outside the array.
    if (p < 0 || p >= preCount) continue;
    if (userNames != nullptr) {
      (*names)[p] = userNames[j];
    } else {
      // The generated name carries the user's index j and not p. If user variable 2 became
      // presolved variable 1 it is called x2 here, whereas printing without names shows x1. 24
      // bytes hold the prefix, any 32-bit number and the terminator.
      char buf[24];
      const int len = std::snprintf(buf, sizeof buf, "%c%d", prefix, j);
      ulm_malloc_char(ctx, &(*names)[p], static_cast<uint64_t>(len) + 1);
      std::memcpy((*names)[p], buf, static_cast<size_t>(len) + 1);
    }
  }
}

// With owned false the strings belong to the user's name array and only the pointer array goes. A
// null array is accepted, so callers can free without checking whether names were requested.
void freePreNames(char*** names, int count, bool owned) {
  if (*names == nullptr) return;
  if (owned)
    for (int p = 0; p < count; ++p) ulm_free_char(&(*names)[p]);
  ulm_free_any(names);
}

}  // namespace

void getPreVariablesNames(UM_context* ctx, char*** names) {
  buildPreNames(ctx, names, ctx->n, ctx->pre_n, ctx->xAppToPre, ctx->xNames, 'x');
}
void getPreConstraintsNames(UM_context* ctx, char*** names) {
  buildPreNames(ctx, names, ctx->m, ctx->pre_m, ctx->cAppToPre, ctx->cNames, 'c');
}
// Ownership is worked out again from ctx->xNames, and the length from pre_n, so neither may change
// between getting and freeing the names.
void freePreVariablesNames(UM_context* ctx, char*** names) { freePreNames(names, ctx->pre_n, ctx->xNames == nullptr); }
void freePreConstraintsNames(UM_context* ctx, char*** names) {
  freePreNames(names, ctx->pre_m, ctx->cNames == nullptr);
}

// --- line printers ------------------------------------------------------------------

void printConstraintSection(UM_context* ctx) { out(ctx, "\nSubject To\n"); }
void printBoundsSection(UM_context* ctx) { out(ctx, "\nBounds\n"); }
void printEnd(UM_context* ctx) { out(ctx, "\nEnd\n"); }

void printLinearTerm(UM_context* ctx, int var, char* const* varNames, double coef) {
  // The sign is printed as an operator and the magnitude after it, with a magnitude of 1 left out:
  // -2.5 on x3 gives " - 2.5 x3" and 1 gives " + x3".
  out(ctx, coef >= 0.0 ? " + " : " - ");
  if (std::fabs(coef) != 1.0) out(ctx, "%g ", std::fabs(coef));
  printName(ctx, varNames, var, 'x');
}

void printObjective(UM_context* ctx, int goal, int funcType, int count, const double* coefs, char* const* varNames,
                    double value, int values) {
  out(ctx, "%s\nobj", goal == 1 ? "max" : "min");
  // A linear objective has constant coefficients, so its terms are the objective itself. Otherwise
  // the coefficients are just derivatives, and they are listed as name and value pairs, zeros
  // included, under the label obj_grad. Null coefs give no terms in the first form and zeros in
  // the second.
  if (funcType == 1) {
    out(ctx, ":");
    for (int j = 0; j < count; ++j)
      if (coefs != nullptr && coefs[j] != 0.0) printLinearTerm(ctx, j, varNames, coefs[j]);
  } else {
    out(ctx, "_grad:");
    for (int j = 0; j < count; ++j) {
      if (j > 0) out(ctx, ",");
      out(ctx, " ");
      printName(ctx, varNames, j, 'x');
      out(ctx, ": %g", coefs != nullptr ? coefs[j] : 0.0);
    }
  }
  if (values != 0) out(ctx, "\t(=%g)", value);
  out(ctx, "\n");
}

void printAppObjective(UM_context* ctx, int names, int values) {
  printObjective(ctx, ctx->modelHdr.objGoal, ctx->modelHdr.objType, ctx->n, ctx->objGrad, userVarNames(ctx, names),
                 ctx->obj, values);
}

void printPreObjective(UM_context* ctx, int names, int values) {
  char** preNames = nullptr;
  if (names != 0) getPreVariablesNames(ctx, &preNames);
  // The function type comes from pclass and not from modelHdr as in printAppObjective, so the two
  // printouts of one problem may use different forms.
  printObjective(ctx, ctx->pre_objGoal, ctx->pclass.objFnType, ctx->pre_n, ctx->pre_objGrad, preNames, ctx->pre_obj,
                 values);
  freePreVariablesNames(ctx, &preNames);
}

void printVariable(UM_context* ctx, int j, double lo, double up, char* const* varNames, const double* value,
                   const double* mult) {
  // Each side is printed only when finite. Bounds 0 and 5 give "0 <= x1 <= 5"; with both sides
  // infinite the name is followed by "free". The padding keeps the names roughly aligned when a
  // side is missing.
  const double B = bndRange(ctx);
  if (lo > -B)
    out(ctx, "%g <=", lo);
  else
    out(ctx, "\t    ");
  out(ctx, " ");
  printName(ctx, varNames, j, 'x');
  if (up < B)
    out(ctx, " <= %g", up);
  else if (lo <= -B)
    out(ctx, " free\t");
  else
    out(ctx, "    \t");
  if (value != nullptr) out(ctx, "\t(=%g)", *value);
  if (mult != nullptr) out(ctx, "\t(l=%g)", *mult);
  out(ctx, "\n");
}

void printAppVariable(UM_context* ctx, int j, int names, int values, int mults) {
  // lambda holds the m constraint multipliers first and the variables' after them, so with m = 3
  // the multiplier of variable 2 is lambda[5].
  printVariable(ctx, j, ctx->xLoBnds[j], ctx->xUpBnds[j], userVarNames(ctx, names),
                values != 0 && ctx->x != nullptr ? &ctx->x[j] : nullptr,
                mults != 0 && ctx->lambda != nullptr ? &ctx->lambda[ctx->m + j] : nullptr);
}

void printAppVariables(UM_context* ctx, int names, int values, int mults) {
  for (int j = 0; j < ctx->n; ++j) printAppVariable(ctx, j, names, values, mults);
}

namespace {
// Takes a ready name array so that a loop over variables builds it once; printPreVariable builds
// and frees one for each call.
void printPreVariableNamed(UM_context* ctx, int j, char* const* preNames, int values, int mults) {
  printVariable(ctx, j, ctx->pre_xLoBnds[j], ctx->pre_xUpBnds[j], preNames,
                values != 0 && ctx->pre_x != nullptr ? &ctx->pre_x[j] : nullptr,
                mults != 0 && ctx->pre_lambda != nullptr ? &ctx->pre_lambda[ctx->pre_m + j] : nullptr);
}
}  // namespace

void printPreVariable(UM_context* ctx, int j, int names, int values, int mults) {
  char** preNames = nullptr;
  if (names != 0) getPreVariablesNames(ctx, &preNames);
  printPreVariableNamed(ctx, j, preNames, values, mults);
  freePreVariablesNames(ctx, &preNames);
}

void printPreVariables(UM_context* ctx, int names, int values, int mults) {
  char** preNames = nullptr;
  if (names != 0) getPreVariablesNames(ctx, &preNames);
  for (int j = 0; j < ctx->pre_n; ++j) printPreVariableNamed(ctx, j, preNames, values, mults);
  freePreVariablesNames(ctx, &preNames);
}

// con and the variable indices are in the user's numbering, also when a presolved constraint is
// being printed. A con outside 0..m-1, such as the -1 used when no user constraint is known,
// prints nothing.
void printQuadraticTerms(UM_context* ctx, int con, char* const* varNames, const double* scale) {
  const UMMOD* mod = ctx->model;
  const UMQUAD* quad = mod != nullptr ? mod->quad : nullptr;
  if (quad == nullptr || quad->conTermStarts == nullptr || con < 0 || con >= ctx->m) return;
  const nnzint first = quad->conTermStarts[con];
  const nnzint last = quad->conTermStarts[con + 1];
  if (first >= last) return;
  out(ctx, " [");
  for (nnzint t = first; t < last; ++t) {
    const int i = quad->termIndexVars1[t];
    const int j = quad->termIndexVars2[t];
    double q = quad->termCoefs[t];
    // The stored coefficient of a square belongs to a form with a factor of one half, so a stored
    // 2 on (0,0) prints as "+ x0^2". Products of two different variables are printed with the
    // stored value.
    if (i == j) q *= 0.5;
    if (scale != nullptr) q *= *scale;
    out(ctx, " ");
    if (q == 1.0)
      out(ctx, "+ ");
    else if (q == -1.0)
      out(ctx, "- ");
    else
      out(ctx, "%+g ", q);
    printName(ctx, varNames, i, 'x');
    if (i == j) {
      out(ctx, "^2");
    } else {
      out(ctx, " * ");
      printName(ctx, varNames, j, 'x');
    }
  }
  out(ctx, " ]");
  // Linear terms in variables that also occur nonlinearly: the Jacobian
  // entries of those variables mix both parts, so they come from the store.
  const UMLIN* lin = mod->lin;
  int64_t lf = 0;
  int64_t le = 0;
  // The range search needs conIndexCons in ascending order. A constraint with no linear entries
  // ends here, its bracket already printed.
  if (lin == nullptr || findSortedArrayStartEnd(lin->conIndexCons, lin->conNnz, con, &lf, &le) != 0) return;
  for (int64_t k = lf; k < le; ++k)
    if (!appIsLinearVariable(ctx, lin->conIndexVars[k]))
      printLinearTerm(ctx, lin->conIndexVars[k], varNames, lin->conCoefs[k]);
}

namespace {

// The constraint line; appVarOf (may be null: the same numbering) gives the
// user's variable of each index in vars, for the linear-variable test.
void printConstraintLine(UM_context* ctx, int quadIndex, int shown, int funcType, int bndKind, nnzint first,
                         nnzint end, double lo, double up, double constant, const int32_t* vars, const double* coefs,
                         const int32_t* removed, const double* value, const double* mult, char* const* varNames,
                         const char* conName, const double* point, const double* scale, int types,
                         const int32_t* appVarOf) {
  const double B = bndRange(ctx);
  if (conName != nullptr)
    out(ctx, "%s", conName);
  else
    out(ctx, "c%d", shown);
  if (types != 0) {
    static const char* const kMarks[] = {"#constant", "#general", "#lin", "#quad", "#conic"};
    // The marks start at function type -1, hence the shift by one: type 1 gives "#lin". Types
    // outside -1..3 get no mark, which keeps the index inside the table.
    if (funcType >= -1 && funcType <= 3) out(ctx, "%s", kMarks[funcType + 1]);
  }
  out(ctx, ":");
  // The constant moves to the bounds so that the line shows variable terms alone: 2 x + 3 <= 7 is
  // printed as 2 x <= 4. Infinite bounds are not shifted, as that could bring them inside the
  // range and make them look finite.
  if (lo > -B) lo -= constant;
  if (up < B) up -= constant;
  int kind = bndKind;
  // The kind may describe fewer sides than the current bounds have, for instance after presolve
  // tightened one. An upper-only row with bounds 1 and 5 is then printed as a range, and with
  // bounds 5 and 5 as an equality.
  if ((kind == 2 && lo > -B) || (kind == 1 && up < B)) kind = lo == up ? 4 : 3;
  if (kind == 3) out(ctx, " %g <=", lo);

  // Removed variables are skipped in the terms; the caller accounts for fixed ones through
  // constant.
  auto isRemoved = [&](int v) { return removed != nullptr && removed[v] != 0; };
  double f = 0.0;
  if (funcType == 1) {
    for (nnzint k = first; k < end; ++k) {
      if (isRemoved(vars[k])) continue;
      printLinearTerm(ctx, vars[k], varNames, coefs[k]);
      // f sums the same terms that are printed, without the constant, so it compares directly with
      // the shifted bounds.
      if (point != nullptr) f += coefs[k] * point[vars[k]];
    }
  } else if (funcType == 2) {
    // The quadratic terms use the user's indices, so their names must come from ctx->xNames.
    // varNames may be indexed by presolved variables and only tells here whether names are wanted.
    printQuadraticTerms(ctx, quadIndex, ctx->xNames != nullptr && varNames != nullptr ? ctx->xNames : nullptr, scale);
    // Jacobian entries are used just for variables that occur linearly. printQuadraticTerms takes
    // the linear parts of the others from the model store, so without this test those variables
    // would appear again with derivative values.
    for (nnzint k = first; k < end; ++k)
      if (!isRemoved(vars[k]) && appIsLinearVariable(ctx, appVarOf != nullptr ? appVarOf[vars[k]] : vars[k]))
        printLinearTerm(ctx, vars[k], varNames, coefs[k]);
    // The value cannot be formed from the Jacobian entries, so NaN marks the feasibility as
    // unknown.
    f = std::numeric_limits<double>::quiet_NaN();
  } else {
    out(ctx, " c(");
    bool firstShown = true;
    for (nnzint k = first; k < end; ++k) {
      if (isRemoved(vars[k])) continue;
      if (!firstShown) out(ctx, ", ");
      printName(ctx, varNames, vars[k], 'x');
      firstShown = false;
    }
    out(ctx, ")");
    f = std::numeric_limits<double>::quiet_NaN();
  }

  if (kind == 2 || kind == 3)
    out(ctx, " <= %g", up);
  else if (kind == 1)
    out(ctx, " >= %g", lo);
  else if (kind == 4)
    out(ctx, " = %g", lo);
  if (value != nullptr) out(ctx, "\t(=%g)", *value);
  if (mult != nullptr) out(ctx, "\t(l=%g)", *mult);
  if (point != nullptr) {
    // For a linear row this is the distance outside the bounds: with up = 4 and f = 5 it is 1, and
    // inside the bounds it is 0. Other bound kinds keep 0 unless f is NaN.
    double viol = 0.0;
    if (kind == 2)
      viol = std::fmax(0.0, f - up);
    else if (kind == 3)
      viol = std::isnan(f) ? f : std::fmax(std::fmax(0.0, f - up), lo - f);
    else if (kind == 1)
      viol = std::isnan(f) ? f : std::fmax(0.0, lo - f);
    else if (kind == 4)
      viol = std::fabs(lo - f);
    // fmax drops a NaN operand and would report 0, that is feasible, for an unknown value. This
    // line puts the NaN back for every kind.
    if (std::isnan(f)) viol = f;
    out(ctx, "\t(feas=%g)", viol);
  }
  out(ctx, "\n");
}

}  // namespace

void printConstraint(UM_context* ctx, int quadIndex, int shown, int funcType, int bndKind, nnzint first, nnzint end,
                     double lo, double up, double constant, const int32_t* vars, const double* coefs,
                     const int32_t* removed, const double* value, const double* mult, char* const* varNames,
                     const char* conName, const double* point, const double* scale, int types) {
  // The null map means vars already holds the user's indices. Presolved rows call
  // printConstraintLine directly with a map.
  printConstraintLine(ctx, quadIndex, shown, funcType, bndKind, first, end, lo, up, constant, vars, coefs, removed,
                      value, mult, varNames, conName, point, scale, types, nullptr);
}

void printCompConstraint(UM_context* ctx, int pair, int var1, int var2, char* const* varNames, const char* pairName,
                         const double* point) {
  if (pairName != nullptr)
    out(ctx, "%s ", pairName);
  else
    out(ctx, "cc%d#compcon: ", pair);
  printName(ctx, varNames, var1, 'x');
  out(ctx, " \u27c2 ");
  printName(ctx, varNames, var2, 'x');
  // The annotation is the product of the two values, which is zero when at least one of the pair
  // is zero.
  if (point != nullptr) out(ctx, "\t(feas=%g)", point[var1] * point[var2]);
  out(ctx, "\n");
}

// --- the user's problem -------------------------------------------------------------

namespace {

// Row i is the slice jacRowStarts[i]..jacRowStarts[i+1]-1, so jacRowStarts must exist. Nothing is
// flagged as removed, since this is the user's complete problem.
void printAppConstraintLine(UM_context* ctx, int i, int names, int values, int mults, int x, int types) {
  printConstraint(ctx, i, i, ctx->cTypes[i], ctx->cBndTypes[i], ctx->jacRowStarts[i], ctx->jacRowStarts[i + 1],
                  ctx->cLoBnds[i], ctx->cUpBnds[i], ctx->cConstants != nullptr ? ctx->cConstants[i] : 0.0,
                  ctx->jacIndexVars, ctx->jac, nullptr, values != 0 && ctx->c != nullptr ? &ctx->c[i] : nullptr,
                  mults != 0 && ctx->lambda != nullptr ? &ctx->lambda[i] : nullptr, userVarNames(ctx, names),
                  conNameOf(ctx, names, i), x != 0 ? ctx->x : nullptr, nullptr, types);
}

}  // namespace

void printAppConstraints(UM_context* ctx, int names, int values, int mults, int x, int types) {
  // Rows without Jacobian entries are left out of the listing; printAppConstraint still prints
  // such a row when asked for it. Complementarity pairs follow with their own numbering.
  for (int i = 0; i < ctx->m; ++i)
    if (ctx->jacRowStarts[i + 1] > ctx->jacRowStarts[i]) printAppConstraintLine(ctx, i, names, values, mults, x, types);
  for (int k = 0; k < ctx->modelHdr.numCompCons; ++k)
    printCompConstraint(ctx, k, ctx->ccIndexVars1[k], ctx->ccIndexVars2[k], userVarNames(ctx, names),
                        names != 0 && ctx->ccNames != nullptr ? ctx->ccNames[k] : nullptr, x != 0 ? ctx->x : nullptr);
}

void printAppConstraint(UM_context* ctx, int con, int names, int values, int mults, int x, int types,
                        int varLines) {
  printAppConstraintLine(ctx, con, names, values, mults, x, types);
  if (varLines == 0) return;
  // The variable lines show values and multipliers whatever the flags say, and the sum reads
  // ctx->x, so this option needs a current point.
  printLinearTerms(ctx, ctx->jacRowStarts[con], ctx->jacRowStarts[con + 1], ctx->jacIndexVars, ctx->jac, ctx->x,
                   [&](int j) { printAppVariable(ctx, j, names, 1, 1); });
}

void printAppProblem(UM_context* ctx, int names, int values, int mults, int x, int types) {
  printAppObjective(ctx, names, values);
  printConstraintSection(ctx);
  printAppConstraints(ctx, names, values, mults, x, types);
  printBoundsSection(ctx);
  printAppVariables(ctx, names, values, mults);
  printEnd(ctx);
}

int writeAppProblem(UM_context* ctx, const char* path, int names, int values, int mults, int x, int types) {
  // The lambda runs on the calling thread while the sink is set, which is why the ordinary
  // printers need no file argument.
  return writeProblemFile(ctx, path, [&] { printAppProblem(ctx, names, values, mults, x, types); });
}

// --- the presolved problem -------------------------------------------------------

namespace {

// One presolved constraint p with entries first..end-1 of the presolved
// Jacobian; constant as given.
void printPreConstraintLine(UM_context* ctx, int p, nnzint first, nnzint end, double constant, int quadIndex,
                            char* const* preNames, const char* conName, int values, int mults, int x, int types) {
  // Presolved rows may be scaled, while the quadratic terms come unscaled from the model store.
  // The row's factor is handed on to bring them to the scale of the presolved bounds and Jacobian.
  const double* scale = ctx->pre_cScaleFactors != nullptr ? &ctx->pre_cScaleFactors[p] : nullptr;
  // The linear-variable flags are kept in the user's numbering.
  std::vector<int32_t> appVarOf(static_cast<size_t>(ctx->pre_n > 0 ? ctx->pre_n : 1), 0);
  // Starts as the identity so that presolved variables no user variable maps to still have an
  // entry, then the map overwrites the rest. With xAppToPre {0,-1,1}, appVarOf becomes {0,2}. The
  // table is rebuilt for each line, at a cost that grows with n.
  for (int j = 0; j < ctx->pre_n; ++j) appVarOf[j] = j;
  if (ctx->xAppToPre != nullptr)
    for (int j = 0; j < ctx->n; ++j)
      if (ctx->xAppToPre[j] >= 0 && ctx->xAppToPre[j] < ctx->pre_n) appVarOf[ctx->xAppToPre[j]] = j;
  printConstraintLine(ctx, quadIndex, p, ctx->pre_cTypes[p], ctx->pre_cBndTypes[p], first, end, ctx->pre_cLoBnds[p],
                      ctx->pre_cUpBnds[p], constant, ctx->pre_jacIndexVars, ctx->pre_jac, nullptr,
                      values != 0 && ctx->pre_c != nullptr ? &ctx->pre_c[p] : nullptr,
                      mults != 0 && ctx->pre_lambda != nullptr ? &ctx->pre_lambda[p] : nullptr, preNames, conName,
                      x != 0 ? ctx->pre_x : nullptr, scale, types, appVarOf.data());
}

void printPreConstraintsWith(UM_context* ctx, char* const* preNames, char* const* preConNames, int values, int mults,
                             int x, int types) {
  int* preToApp = nullptr;
  // The inverse constraint map is fetched once for the whole listing and freed after the loop.
  getPreAppConIndex(ctx, &preToApp);
  nnzint k = 0;
  while (k < ctx->pre_nnzJ) {
    // Walks the Jacobian by runs of equal constraint index, so entries of a constraint must be
    // adjacent. Constraints 0,0,2 give lines for 0 and 2; constraint 1 has no entries and no line.
    const int p = ctx->pre_jacIndexCons[k];
    nnzint e = k;
    while (e < ctx->pre_nnzJ && ctx->pre_jacIndexCons[e] == p) ++e;
    // -1 stands for no known user constraint: the constant is then 0 and no quadratic terms are
    // looked up.
    const int u = preToApp != nullptr ? preToApp[p] : -1;
    const double constant = u >= 0 ? constantOfUserRow(ctx, u) : 0.0;
    printPreConstraintLine(ctx, p, k, e, constant, u, preNames, preConNames != nullptr ? preConNames[p] : nullptr,
                           values, mults, x, types);
    k = e;
  }
  ulm_free_int(&preToApp);
}

}  // namespace

void printPreConstraints(UM_context* ctx, int names, int values, int mults, int x, int types) {
  char** preNames = nullptr;
  char** preConNames = nullptr;
  if (names != 0) {
    getPreVariablesNames(ctx, &preNames);
    getPreConstraintsNames(ctx, &preConNames);
  }
  printPreConstraintsWith(ctx, preNames, preConNames, values, mults, x, types);
  freePreConstraintsNames(ctx, &preConNames);
  freePreVariablesNames(ctx, &preNames);
}

void printPreConstraint(UM_context* ctx, int index, int isAppIndex, int names, int varLines, int x, int types) {
  int p = index;
  int u = -1;
  if (isAppIndex != 0) {
    // A negative map entry, or no map at all, is reported as removed. This must come before the
    // lookup below, which needs a presolved index.
    if (ctx->cAppToPre == nullptr || ctx->cAppToPre[index] < 0) {
      out(ctx, "Removed constraint.\n");
      return;
    }
    u = index;
    p = ctx->cAppToPre[index];
  } else {
    // The user's index is still needed when a presolved one is given, because the quadratic terms
    // are stored under it.
    u = getConAppIndexFromPreIndex(ctx, p);
    if (u >= ctx->m) u = -1;
  }
  int64_t first = 0;
  int64_t end = 0;
  // Checked before the names are built, so the early return has nothing to free.
  if (findPreConstraintStart(ctx, p, &first, &end) != 0) {
    out(ctx, "Constraint not found.\n");
    return;
  }
  char** preNames = nullptr;
  char** preConNames = nullptr;
  if (names != 0) {
    getPreVariablesNames(ctx, &preNames);
    getPreConstraintsNames(ctx, &preConNames);
  }
  // Values and multipliers are always requested here, since the function has no flags for them;
  // they still appear only if their arrays exist.
  printPreConstraintLine(ctx, p, first, end, 0.0, u, preNames, preConNames != nullptr ? preConNames[p] : nullptr, 1,
                         1, x, types);
  if (varLines != 0)
    printLinearTerms(ctx, first, end, ctx->pre_jacIndexVars, ctx->pre_jac, ctx->pre_x,
                     [&](int j) { printPreVariableNamed(ctx, j, preNames, 1, 1); });
  freePreConstraintsNames(ctx, &preConNames);
  freePreVariablesNames(ctx, &preNames);
}

void printPreProblem(UM_context* ctx, int names, int values, int mults, int x, int types) {
  printPreObjective(ctx, names, values);
  printConstraintSection(ctx);
  printPreConstraints(ctx, names, values, mults, x, types);
  printBoundsSection(ctx);
  printPreVariables(ctx, names, values, mults);
  printEnd(ctx);
}

int writePreProblem(UM_context* ctx, const char* path, int names, int values, int mults, int x, int types) {
  return writeProblemFile(ctx, path, [&] { printPreProblem(ctx, names, values, mults, x, types); });
}

// --- standard output redirection ------------------------------------------------------

int connectStdoutToFile(const char* path) {
  // Text already buffered belongs to the old standard output; without the flush it would end up in
  // the file.
  std::fflush(stdout);
  const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) {
    std::printf("Failed to open %s for writing\n", path);
    return -1;
  }
  // Keeps the old standard output reachable, since dup2 below replaces it. Each failure path
  // closes the descriptors opened so far.
  const int saved = dup(STDOUT_FILENO);
  if (saved < 0) {
    std::printf("Failed to duplicate standard output");
    close(fd);
    return -1;
  }
  if (dup2(fd, STDOUT_FILENO) < 0) {
    std::printf("Failed to duplicate %s to standard output\n", path);
    close(fd);
    close(saved);
    return -1;
  }
  // Descriptor 1 now refers to the file by itself, so the first descriptor is no longer needed.
  // The caller owns the returned one and hands it to disconnectStdoutFromFile.
  close(fd);
  return saved;
}

int disconnectStdoutFromFile(int saved) {
  // Pushes buffered text into the file before the descriptor is switched back; otherwise it would
  // appear on the restored output.
  std::fflush(stdout);
  if (dup2(saved, STDOUT_FILENO) < 0) {
    std::printf("Failed to reinstate standard output");
    return -1;
  }
  // saved is closed once it has been reinstated, so it must not be used again. After a failure it
  // stays open.
  close(saved);
  return 0;
}

// --- presolve state ------------------------------------------------------------------

void printPresolvingConstraint(UM_context* ctx, int con, int types) {
  // Without a presolve record or its row storage nothing is printed, so the call is harmless
  // outside presolve.
  const UMPresolve* rec = presolveRecord(ctx);
  if (rec == nullptr || rec->rowStorage == nullptr) return;
  const SparseStorage* rows = rec->rowStorage;
  const nnzint first = rows->rows[con].begin;
  const nnzint end = rows->rows[con].end;
  const double constant = constantWithRemoved(ctx, con, rows->columns, rows->values, first, end);
  // Rows still carry the user's numbering at this stage, so con serves as both store index and
  // shown number. The bounds are the presolve ones, while the bound kind is the user's;
  // printConstraintLine reconciles the two.
  printConstraint(ctx, con, con, ctx->cTypes[con], ctx->cBndTypes[con], first, end, ctx->cLoBndsPresolve[con],
                  ctx->cUpBndsPresolve[con], constant, rows->columns, rows->values,
                  ctx->xRemoved != nullptr ? ctx->xRemoved : nullptr, nullptr, nullptr, ctx->xNames,
                  ctx->cNames != nullptr ? ctx->cNames[con] : nullptr, nullptr, nullptr, types);
}

void printPresolvingConstraints(UM_context* ctx) {
  // Without a cRemoved array every constraint counts as still present.
  for (int i = 0; i < ctx->m; ++i)
    if (ctx->cRemoved == nullptr || ctx->cRemoved[i] == 0) printPresolvingConstraint(ctx, i, 1);
}

void printPresolvingVariableConstraints(UM_context* ctx, int var) {
  const UMPresolve* rec = presolveRecord(ctx);
  if (rec == nullptr || rec->colStorage == nullptr || rec->rowStorage == nullptr) return;
  const SparseStorage* cols = rec->colStorage;
  const SparseStorage* rows = rec->rowStorage;
  // Neighbouring constraints often share variables; the set makes sure that each variable's bounds
  // are printed once, after the first constraint that contains it.
  std::set<int> shown;
  for (int64_t k = cols->rows[var].begin; k < cols->rows[var].end; ++k) {
    // In the column storage the roles are swapped: rows is indexed by variable and columns holds
    // constraint indices.
    const int i = cols->columns[k];
    if (ctx->cRemoved != nullptr && ctx->cRemoved[i] != 0) continue;
    printPresolvingConstraint(ctx, i, 1);
    for (int64_t t = rows->rows[i].begin; t < rows->rows[i].end; ++t) {
      const int j = rows->columns[t];
      // The removed test comes first, so removed variables never enter the set. insert reports
      // false in second for a variable already shown.
      if ((ctx->xRemoved != nullptr && ctx->xRemoved[j] != 0) || !shown.insert(j).second) continue;
      printVariable(ctx, j, ctx->xLoBndsPresolve[j], ctx->xUpBndsPresolve[j], ctx->xNames, nullptr, nullptr);
    }
  }
}
