// A debugging aid: prints an optimisation problem as LP-like text (an
// objective line, "Subject To", "Bounds", "End") through ulm_printf. The
// user's problem (app), the presolved problem (pre) or single constraints in
// their current presolve state; values, multipliers and the feasibility of a
// point can be annotated on each line. Flags are int (0 off): names uses the
// user's names, values the current values, mults the multipliers, x the
// feasibility at the current point, types the constraint function type.
#pragma once

#include <cstdint>

#include "core/context.h"
#include "core/types.h"

// Whole problems.
void printAppProblem(UM_context* ctx, int names, int values, int mults, int x, int types);
void printPreProblem(UM_context* ctx, int names, int values, int mults, int x, int types);
// The same written into the file at path, whatever outlev and outmode; the
// process's standard output is left alone. 0, or -1 when the file does not
// open.
int writeAppProblem(UM_context* ctx, const char* path, int names, int values, int mults, int x, int types);
int writePreProblem(UM_context* ctx, const char* path, int names, int values, int mults, int x, int types);

// Points the process's standard output at path; returns the saved descriptor
// of the old standard output, or -1. The library itself does not use them.
int connectStdoutToFile(const char* path);
int disconnectStdoutFromFile(int saved);

// Objective lines.
void printAppObjective(UM_context* ctx, int names, int values);
void printPreObjective(UM_context* ctx, int names, int values);
// goal 1 maximise; funcType 1 linear (one term per non-zero coefficient),
// otherwise the gradient; varNames may be null (x%d).
void printObjective(UM_context* ctx, int goal, int funcType, int count, const double* coefs,
                    char* const* varNames, double value, int values);

// Constraint lines.
void printAppConstraints(UM_context* ctx, int names, int values, int mults, int x, int types);
void printPreConstraints(UM_context* ctx, int names, int values, int mults, int x, int types);
void printAppConstraint(UM_context* ctx, int con, int names, int values, int mults, int x, int types,
                        int varLines);
// index is the user's constraint when isAppIndex, else a presolved one.
void printPreConstraint(UM_context* ctx, int index, int isAppIndex, int names, int varLines, int x, int types);
// One constraint line from explicit data: quadIndex selects the constraint's
// quadratic terms in the model store (the user's numbering), shown the number
// printed without a name; entries first..end-1 of vars/coefs; removed (may be
// null) flags variables left out; value, mult and point may be null (not
// annotated); scale (may be null) multiplies the quadratic terms.
void printConstraint(UM_context* ctx, int quadIndex, int shown, int funcType, int bndKind, nnzint first, nnzint end,
                     double lo, double up, double constant, const int32_t* vars, const double* coefs,
                     const int32_t* removed, const double* value, const double* mult, char* const* varNames,
                     const char* conName, const double* point, const double* scale, int types);
void printQuadraticTerms(UM_context* ctx, int con, char* const* varNames, const double* scale);
void printLinearTerm(UM_context* ctx, int var, char* const* varNames, double coef);
void printCompConstraint(UM_context* ctx, int pair, int var1, int var2, char* const* varNames, const char* pairName,
                         const double* point);

// Bound lines.
void printAppVariables(UM_context* ctx, int names, int values, int mults);
void printPreVariables(UM_context* ctx, int names, int values, int mults);
void printAppVariable(UM_context* ctx, int j, int names, int values, int mults);
void printPreVariable(UM_context* ctx, int j, int names, int values, int mults);
void printVariable(UM_context* ctx, int j, double lo, double up, char* const* varNames, const double* value,
                   const double* mult);

// Constraints in their current presolve state.
void printPresolvingConstraints(UM_context* ctx);
void printPresolvingVariableConstraints(UM_context* ctx, int var);

void printConstraintSection(UM_context* ctx);
void printBoundsSection(UM_context* ctx);
void printEnd(UM_context* ctx);

// Range of value in an ascending array: 0 and [*first, *end); 1 for an empty
// array; 2 when value is absent.
int findSortedArrayStartEnd(const int32_t* array, int64_t count, int32_t value, int64_t* first, int64_t* end);
int findPreConstraintStart(const UM_context* ctx, int con, int64_t* first, int64_t* end);
// The user's index behind a presolved one (p itself from app_n / app_m on;
// app_n / app_m when none maps to it).
int getVarAppIndexFromPreIndex(const UM_context* ctx, int p);
int getConAppIndexFromPreIndex(const UM_context* ctx, int p);

// Word of a constraint bound kind.
const char* getConTypeString(int kind);

// Name arrays of the presolved problem: the user's names (shared strings)
// or new "x%d" / "c%d" strings.
void getPreVariablesNames(UM_context* ctx, char*** names);
void getPreConstraintsNames(UM_context* ctx, char*** names);
void freePreVariablesNames(UM_context* ctx, char*** names);
void freePreConstraintsNames(UM_context* ctx, char*** names);
