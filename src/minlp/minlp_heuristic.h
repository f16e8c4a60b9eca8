// The root heuristic of the classic searches: rounds the fractional root
// relaxation, tests the rounded point, and otherwise solves a feasibility-pump
// or complementarity subproblem on its own node until a (nearly) integral
// point appears, whose integers are then fixed for an NLP solve.
#pragma once

#include <cstdint>
#include <cstdio>

#include "core/context.h"
#include "core/eval_bundle.h"

struct MinlpNodeType;
struct MinlpLinConsType;

constexpr int32_t HEUR_HISTORY_SIZE = 100;

struct MinlpHeuristicType {
  UM_context* ctx;          // solver context; not owned
  int32_t state;            // 0 start, 1 round, 2 test, 3 build, 4 solve, 5 build fixed, 6 solve fixed, 7 done
  double* relaxedX;         // n latest relaxed point; owned
  double** history;         // historySize rounded points (n each, allocated on first use); owned
  int32_t historyPos;       // slot of the latest rounded point; -1 at start
  int32_t historySize;      // slots of the ring
  double* roundedCons;      // m constraint values at the latest rounded point; owned
  double* roundedResid;     // nR residuals there for a least-squares model, else null; owned
  double roundedObj;        // objective at the latest rounded point
  int32_t numIntVars;       // general integer variables
  int32_t numBinVars;       // binary variables
  int32_t iinf;             // integer-infeasible variables of the last subproblem solution
  int32_t iter;             // iterations started
  MinlpNodeType* node;      // the heuristic's own node (slot -1, no parent); owned
  int32_t outlevel;         // mip_outlevel
  int32_t mipDebug;         // 1 logs the rounded point's feasibility
  FILE* debugFile;          // MIP debug log; not owned
  int32_t usePools;         // pool flag the node was allocated with
  uint64_t perturbState;    // generator of the cycle-breaking moves; 0 at start
};

MinlpHeuristicType* HEURconstruct(UM_context* ctx, int mipDebug, FILE* debugFile, int outLevel, int objGoal,
                                  int outSub, int useWarmStarts, int isMilp, int numIntegerVars, int numBinaryVars,
                                  int useCuts);
// Frees the node (and its instance), the rounded points and the record;
// null is ignored.
void HEURdestruct(MinlpHeuristicType* heur);
MinlpNodeType* HEURgetNode(MinlpHeuristicType* heur);
int HEURgetIterCount(const MinlpHeuristicType* heur);
// One iteration on the running mixed-integer record (ctx->minlpRecord).
// 0: x, obj, c and the four errors describe an integer-feasible point;
// -1: no point this iteration; -2: the heuristic cannot go on.
int HEURnext(MinlpHeuristicType* heur, MinlpNodeType* node, MinlpLinConsType* rootCuts, const UmEvalBundle& a,
             double* absFeas, double* relFeas, double* absOpt, double* relOpt);
int HEURnext(MinlpHeuristicType* heur, MinlpNodeType* node, MinlpLinConsType* rootCuts, double* x, double* lambda,
             double* obj, double* c, double* objGrad, double* jac, double* hess, double* hessVector,
             void* userParams, double* absFeas, double* relFeas, double* absOpt, double* relOpt);
// Moves one integer variable of the latest rounded point to the neighbouring
// integer nearest the relaxed point, walking the candidates from *cursor.
void flipRoundedElements(MinlpHeuristicType* heur, int* cursor);
// When the flipped latest rounded point is still a stored one, replaces it
// by random one-unit moves of the plain rounding `rounded` (up to 100
// tries) until it is new.
void perturbStoredPoint(MinlpHeuristicType* heur, const double* rounded);
