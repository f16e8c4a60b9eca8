// GUB rows: linear rows over binaries with coefficients all +1 or all -1
// that allow at most one (inequality) or exactly one (equality) of their
// variables at 1. Found once per classic mixed-integer solve; branching and
// the node implications walk them through the iterators below. A null
// record stands for a model without GUB rows.
#pragma once

#include <cstdint>
#include <cstdio>

#include "core/context.h"

struct MinlpGubType {
  int32_t numGubs;        // GUB rows found
  int32_t* isInequality;  // numGubs: 0 equality (sum = 1), 1 inequality (sum <= 1); owned
  int32_t* conNumber;     // numGubs: constraint of each GUB in the problem as given; owned
  int32_t* size;          // numGubs: variables of each GUB (at least 2); owned
  int32_t* order;         // numGubs: GUB numbers by decreasing size; owned
  int32_t* start;         // numGubs + 1: start of each GUB's variables in vars; owned
  int32_t* vars;          // start[numGubs]: variables, GUB by GUB, in Jacobian order; owned
};

MinlpGubType* GUBconstruct(UM_context* ctx);
// Frees the arrays and the record; null: nothing.
void GUBdestruct(MinlpGubType* gub);
int GUBgetNumberGubs(const MinlpGubType* gub);
int GUBisEquality(const MinlpGubType* gub, int g);
int GUBgetConNumber(const MinlpGubType* gub, int g);
// The first GUB of the constraint, -1 when none.
int GUBgetGubNumber(const MinlpGubType* gub, int con);
// Iterators; start each with *pos = -1. The next GUB by decreasing size, the
// next one holding variable j, the next variable of GUB g; -1 past the end.
int GUBiterNextGub(const MinlpGubType* gub, int* pos);
int GUBiterNextGubWithVar(const MinlpGubType* gub, int j, int* pos);
int GUBiterNextVar(const MinlpGubType* gub, int g, int* pos);
void GUBdump(FILE* f, const MinlpGubType* gub, const char* title);
