// The hybrid Quesada-Grossmann search keeps one linear master problem over
// the model variables and an objective variable: the model's linear rows
// exactly, plus linearizations of the objective and of the nonlinear
// constraints at the NLP solutions met during the search.
#pragma once

#include <cstdint>
#include <cstdio>

#include "core/context.h"
#include "core/eval_bundle.h"

struct MinlpType;
struct MinlpTreeType;
struct MinlpNodeType;
struct MinlpLinConsType;
struct MinlpPseudoCostsType;
struct MinlpRoundType;

// Where HQGsolve resumes.
enum : int32_t {
  HQG_NEW = 0,
  HQG_EVAL_ROOT_FC = 1,
  HQG_EVAL_ROOT_GA = 2,
  HQG_SELECT = 3,
  HQG_BUILD_MASTER = 4,
  HQG_SOLVE_MASTER = 5,
  HQG_TEST_INTEGRALITY = 6,
  HQG_SOLVE_FIXED_INT = 7,
  HQG_EVAL_NLP_FC = 8,
  HQG_EVAL_NLP_GA = 9,
  HQG_SOLVE_FEASIBILITY = 10,
  HQG_EVAL_FEAS_FC = 11,
  HQG_EVAL_FEAS_GA = 12,
  HQG_SOLVE_RELAXATION = 13,
  HQG_ROUND = 14,
  HQG_EVAL_RELAX_FC = 15,
  HQG_EVAL_RELAX_GA = 16,
  HQG_FINISHED = 17,
};

// Kinds of node-log line of the hybrid search.
enum : int32_t {
  HQG_LINE_PLAIN = 0,
  HQG_LINE_PRUNED = 1,
  HQG_LINE_FATHOMED = 2,   // " f": master or fixed-integer NLP cannot improve
  HQG_LINE_RESOLVE = 3,    // "re": the node goes back for a re-solve
  HQG_LINE_NLP_INFEAS = 4, // "ri": the fixed-integer NLP was infeasible
  HQG_LINE_FINAL = 5,
};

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
  int32_t nlpOptimal;                 // 1 when the last fixed-integer NLP proved its point optimal
  int32_t usePools;                   // cut flag of the mixed-integer record
  double* masterX;                    // n: the integral master solution whose NLPs are being solved; owned
};

MinlpHQGType* HQGconstruct(UM_context* ctx, int mipDebug, FILE* debugFile, MinlpType* rec, MinlpTreeType* tree,
                           MinlpPseudoCostsType* pc, MinlpLinConsType* rootCuts, double* varLoBnds, double* varUpBnds);
// Frees the rounding record, the master and the record; null is ignored.
void HQGdestruct(MinlpHQGType* hqg);
// Runs the search; the arrays are the caller's, handed to every node solve.
// A positive code is a pending request: a further call resumes.
int HQGsolve(MinlpHQGType* hqg, const UmEvalBundle& a);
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
// One node-log line of the hybrid search: integer-infeasible count (-1
// none), code, kind (HQG_LINE_*), objective.
void printNodeIter(MinlpHQGType* hqg, int count, int rc, int kind, double obj);
