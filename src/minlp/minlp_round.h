// Rounding heuristic of the classic searches: rounds the fractional integer
// variables of a node's relaxation point away from the nearly active
// constraints and accepts the point or fixes the integers of an NLP on it.
#pragma once

#include <cstdint>
#include <cstdio>

#include "core/context.h"
#include "core/eval_bundle.h"

struct MinlpType;
struct MinlpNodeType;
struct MinlpLinConsType;

// Resume states of ROUNDnext.
enum : int32_t {
  ROUND_EVAL_F = 0,
  ROUND_EVAL_G = 1,
  ROUND_ROUND = 2,
  ROUND_DECIDE = 3,
  ROUND_SOLVE_NLP = 4,
  ROUND_DONE = 5,
};

struct MinlpRoundType {
  UM_context* ctx;   // solver context; not owned
  int32_t state;     // ROUND_*
  int32_t mipDebug;  // 1: the feasibility line goes to debugFile
  FILE* debugFile;   // MIP debug log or null; not owned
  double* savedX;    // n relaxation point being rounded; owned
};

MinlpRoundType* ROUNDconstruct(UM_context* ctx, int mipDebug, FILE* debugFile);
// Null is ignored.
void ROUNDdestruct(MinlpRoundType* round);
void ROUNDstart(const double* x, MinlpRoundType* round);
// One attempt: 0 when x, obj, c and the four errors describe an
// integer-feasible point, else -1.
int ROUNDnext(MinlpRoundType* round, MinlpType* rec, MinlpNodeType* node, MinlpLinConsType* rootList,
              const UmEvalBundle& a, double* absFeas, double* relFeas, double* absOpt, double* relOpt);
int ROUNDnext(MinlpRoundType* round, MinlpType* rec, MinlpNodeType* node, MinlpLinConsType* rootList, double* x,
              double* lambda, int evalStatus, double* obj, double* c, double* objGrad, double* jac, double* hess,
              double* hessVector, void* userParams, double* absFeas, double* relFeas, double* absOpt,
              double* relOpt);
void ROUNDrestorePoint(const MinlpRoundType* round, double* x);
// The rounding rule on savedX with c and the Jacobian values evaluated there.
void roundToIntegers(const MinlpRoundType* round, const double* c, const double* jac, double* x);
