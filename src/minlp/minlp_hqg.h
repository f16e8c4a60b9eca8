// The hybrid Quesada-Grossmann search keeps one linear master problem over
// the model variables and an objective variable: the model's linear rows
// exactly, plus linearizations of the objective and of the nonlinear
// constraints at the NLP solutions met during the search.
#pragma once

#include <cstdint>
#include <cstdio>

#include "core/context.h"

struct MinlpType;
struct MinlpTreeType;
struct MinlpNodeType;
struct MinlpLinConsType;
struct MinlpPseudoCostsType;
struct MinlpRoundType;

struct MinlpHQGType {
  UM_context* ctx;                    // solver context; not owned
  MinlpType* minlp;                   // mixed-integer record; not owned
  int32_t state;                      // resume state, 17 finished
  int32_t mipDebug;                   // mip_debug
  FILE* debugFile;                    // MIP debug log; not owned
  MinlpTreeType* tree;                // node store; not owned
  MinlpNodeType* node;                // node being processed; not owned
  MinlpLinConsType* rootList;         // root cut list; not owned
  MinlpPseudoCostsType* pseudoCosts;  // kept for the branching rule; not owned
  MinlpRoundType* round;              // rounding record; owned
  double* varLoBnds;                  // n lower bounds of the mixed-integer record; not owned
  double* varUpBnds;                  // n upper bounds of the mixed-integer record; not owned
  int32_t roundingStarted;            // 1 while a rounding attempt is under way
  int32_t numIntInfeas;               // integer-infeasible variables of the master solution; -1 after a build
  MinlpLinConsType* master;           // master rows over n + 1 columns (column n: the objective); owned
  int32_t numNonlinCons;              // model constraints that are not linear
  int32_t numNonlinJacEntries;        // Jacobian entries of those constraints
  int32_t nlpBetter;                  // 1 when the last fixed-integer NLP improved the incumbent
  int32_t usePools;                   // cut flag of the mixed-integer record
};

MinlpHQGType* HQGconstruct(UM_context* ctx, int mipDebug, FILE* debugFile, MinlpType* rec, MinlpTreeType* tree,
                           MinlpPseudoCostsType* pc, MinlpLinConsType* rootCuts, double* varLoBnds, double* varUpBnds);
// Frees the rounding record, the master and the record; null is ignored.
void HQGdestruct(MinlpHQGType* hqg);
int HQGsolve(MinlpHQGType* hqg, double* x, double* lambda, int evalStatus, double* obj, double* c, double* objGrad,
             double* jac, double* hess, double* hessVector, void* userParams);

// The initial master at the root relaxation solution x (objective f,
// gradient g, Jacobian values jac): the objective row of a linear objective
// and every linear constraint exactly.
MinlpLinConsType* initializeHQGM(UM_context* ctx, MinlpHQGType* hqg, const double* x, const double* g,
                                 const double* jac, double f);
// Appends linearizations at x: kind 0 the objective (unless linear) and the
// nonlinear constraints with a nonzero multiplier, kind 1 the nonlinear
// constraints that x violates.
void addValidIneqs(UM_context* ctx, MinlpHQGType* hqg, int kind, const double* x, const double* lambda,
                   const double* c, double f, const double* g, const double* jac, MinlpLinConsType* master);
