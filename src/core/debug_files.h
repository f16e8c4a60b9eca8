// Algorithm debug files: the per-aspect text files that the interior-point
// and active-set solvers write with the debug option, the profile each set
// ends with, and the printers of their headers and iteration lines.
//
// The solvers keep the state records below current and then call the
// printers; other diagnostics of the solvers go straight into the open
// streams.
#pragma once

#include <cstdint>
#include <cstdio>

#include "core/context.h"

// Slots of the interior-point set.
enum : int {
  ULM_DBG_BAR_SUMM = 0,
  ULM_DBG_BAR_STEP = 1,
  ULM_DBG_BAR_BARRIER = 2,
  ULM_DBG_BAR_NORMAL = 3,
  ULM_DBG_BAR_TANG = 4,
  ULM_DBG_BAR_DIRECT = 5,
  ULM_DBG_BAR_PROFILE = 6,
  ULM_DBG_BAR_SLOTS = 7,
};

// Slots of the active-set set.
enum : int {
  ULM_DBG_AS_SUMM = 0,
  ULM_DBG_AS_STEP = 1,
  ULM_DBG_AS_LP = 2,
  ULM_DBG_AS_EQP = 3,
  ULM_DBG_AS_ACTSET = 4,
  ULM_DBG_AS_PROFILE = 5,
  ULM_DBG_AS_SLOTS = 6,
};

// Interior-point values of the current iteration and the totals of the run.
struct UMBarDebugState {
  int32_t stepKind;         // line kind of the iteration: 1 and 4 accepted, 2 rejected, else an error
  double obj;               // objective of the presolved, scaled problem
  double dualFeas;          // dual infeasibility
  double comp;              // complementarity
  double minComp;           // smallest complementarity product
  double maxComp;           // largest complementarity product
  double aveComp;           // average complementarity product
  double maxLambda;         // largest absolute multiplier
  double minIneqLambda;     // smallest inequality multiplier
  double minSlack;          // smallest slack
  double maxSlack;          // largest slack
  int32_t cgIters;          // CG iterations of the step
  double mu;                // barrier parameter
  double theta;             // quasi-Newton scaling (printed with hessopt 6)
  int32_t globalizeCount;   // "*" marker when above 1
  int32_t mode;             // "F" marker when 3
  int32_t lineSearchFlag;   // "W" marker when 1
  double delta;             // trust-region radius
  double stepNorm;          // ||step||
  int32_t stepMode;         // 1 or 3: a CG step, whose ||v|| and ||Zu|| are printed
  double vNorm;             // ||v|| of the normal step
  double ZuNorm;            // ||Zu|| of the tangential step
  int32_t socComputed;      // 1 when a second-order correction was computed
  double socNorm;           // ||SOC||
  double alphaS;            // step length of the slacks
  double alphaLS;           // line-search step length
  int32_t numBacktracks;    // #bk
  int32_t numCorrections;   // #cr
  double pertH;             // Hessian perturbation
  double regKKT;            // KKT regularisation
  double regAUG;            // augmented-system regularisation
  double barrierObj;        // barrier objective
  double barrierPrimalInf;  // barrier primal infeasibility
  double barrierDualInf;    // barrier dual infeasibility
  double barrierComp;       // barrier complementarity
  double piObj;             // pi_obj
  double piCon;             // pi_con
  double nuLow;             // nu_low
  double nu;                // penalty parameter
  double aRed;              // actual reduction
  double aCred;             // actual constraint reduction
  double pRed;              // predicted reduction
  double pCred;             // predicted constraint reduction
  double penaltyError;      // penalty or complementarity error of the barrier file
  double vCNorm;            // ||vC||
  double vINorm;            // ||vI||
  double vNNorm;            // ||vN||
  double cred;              // constraint reduction of the normal step
  double cNorm;             // ||c||
  double cAvNorm;           // ||c+Av||
  int32_t normalStepType;   // 1 ZERO .. 10 Ntr
  int32_t cgTermType;       // CG termination of the tangential step
  // Totals written at close.
  int32_t augForms, augAnalyses, augFactorizations, augSolves;
  int32_t kktForms, kktAnalyses, kktFactorizations, kktSolves;
  int32_t fixedMajorIters;  // major iterations with a fixed barrier parameter
  int32_t fixedMinorIters;  // minor iterations with a fixed barrier parameter
  int32_t restorationIters; // restoration iterations
  int32_t hessPerturbations;// Hessian perturbations
};

// Active-set values of the current iteration and the totals of the run.
struct UMSlqpDebugState {
  int32_t accepted;         // 1 for an accepted step
  double obj;               // objective of the presolved, scaled problem
  double primFeas;          // primal infeasibility
  double dualFeas;          // dual infeasibility
  double comp;              // complementarity
  int32_t cgIters;          // CG iterations
  double ared;              // actual reduction
  double pred;              // predicted reduction
  double dNorm;             // ||d||
  double lambdaNorm;        // ||lmbda||
  double nu;                // penalty parameter
  int32_t summaryFlag;      // one-digit flag of the summary line
  int32_t misqpMode;        // 1 in the mixed-integer SQP mode
  double deltaC;            // continuous trust region (mixed-integer SQP)
  double deltaI;            // integer trust region (mixed-integer SQP)
  double dINorm;            // ||dI||
  double dSOCNorm;          // ||dSOC||
  int32_t restartEvent;     // "*Restart from better X" at this iteration
  int32_t rescaleEvent;     // "*Rescale Hessian" at this iteration
  int32_t relaxEvent;       // "*Relax MIQP and Round" at this iteration
  double deltaLP;           // LP trust region
  double alphaLP;           // LP step length
  double dLPNorm;           // ||dLP||
  double dNNorm;            // ||dN||
  double deltaEQP;          // EQP trust region
  double alphaEQP;          // EQP step length
  double dEQPNorm;          // ||dEQP||
  double delta;             // trust region
  double tauPLP;            // tauPLP
  int32_t stepType;         // 1..6
  int32_t directStep;       // 1 when the step solve is factorised, 0 for CG
  int32_t stepFlag;         // " F" marker
  double lpObj;             // LP objective
  double lpInfeas;          // LP infeasibility
  int32_t numLP;            // #LP
  int32_t numQP;            // #QP
  int32_t lpIters;          // LP iterations
  int32_t lpStatus;         // LP status
  double eqpObj;            // EQP objective
  double eqpTol;            // EQP tolerance
  int32_t numEQP;           // #EQP
  int32_t eqpCgIters;       // CG iterations of the EQP
  int32_t eqpStatus;        // EQP status
  double tauEQP;            // tauEQP
  int32_t cgTermType;       // CG termination of the EQP
  int32_t newViol;          // newly violated constraints
  double maxViol;           // largest violation
  double distViol;          // distance to the violated set
  int32_t workingSet[12];   // #work #eq #ineq #bnds #TR #ch(wk) #ch(TR) #deg #degEq #degIn #degBd bnd=TR
  // Totals written at close.
  int32_t totalCgIters;     // CG iterations of all EQP steps
  int32_t totalEqpSolves;   // EQP solves
  int32_t totalLpSolves;    // LP subproblems solved
  int32_t totalLpIters;     // LP iterations
  int32_t totalIqpSolves;   // IQP subproblems
  int32_t totalIqpIters;    // IQP iterations
  int32_t extraLpPenalty;   // extra LP solves (penalty)
  int32_t extraLpItersPenalty;
  int32_t extraLpCauchy;    // extra LP solves (cauchy)
  int32_t extraLpItersCauchy;
  int32_t analyses;         // factorisation analyses
  int32_t factorizations;   // factorisations
};

struct UMBarDebugFiles {
  FILE* files[ULM_DBG_BAR_SLOTS];  // streams in slot order, null when not open; owned
  UMBarDebugState state;           // filled by the interior-point solver
};

struct UMSlqpDebugFiles {
  FILE* files[ULM_DBG_AS_SLOTS];   // streams in slot order, null when not open; owned
  UMSlqpDebugState state;          // filled by the active-set solver
};

// Open a set when debug is 1 and outlev is above 0. 1 on success or when
// debugging is off; 0 when a file could not be opened (returnCode -505).
int openBarrierDebugFiles(UM_context* ctx);
int openSlqpDebugFiles(UM_context* ctx);
// Write the profile and totals, close the set and free the record.
void closeBarrierDebugFiles(UM_context* ctx);
void closeSlqpDebugFiles(UM_context* ctx);

void printDebugHeadBar(UM_context* ctx, UMBarDebugFiles* files, int m, int iter, const double* residual, double obj,
                       double feasError, double mu, double delta, double nu, double barrierObj);
void printDebugIterBar(UM_context* ctx, UMBarDebugFiles* files);
void printDebugHeadAS(UM_context* ctx, UMSlqpDebugFiles* files, int iter, double obj, double feasError, double nu);
void printDebugIterAS(UM_context* ctx, UMSlqpDebugFiles* files);

// Marker texts of the iteration lines.
const char* ulmDebugNormalStepType(int type);
const char* ulmDebugCgTermType(int type);
const char* ulmDebugASStepType(int type, int directStep);
