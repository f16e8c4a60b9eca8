// The solver context record: everything about one model and its solves.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "core/barrier_link.h"
#include "core/layer_calls.h"
#include "core/option_values.h"
#include "core/request_codes.h"
#include "core/types.h"
#include "ulmora.h"

struct UMTimerSet;
struct CpuInfo;
struct UMMOD;
struct BarrierState;
struct ActiveSetState;
struct UMBarDebugFiles;
struct UMSlqpDebugFiles;
namespace treesearch {
class AbstractTask;
}
namespace ulmora {
class MachineGlobalData;
}

// Number of MIP options whose user values a mixed-integer solve keeps.
constexpr int32_t ULM_NUM_USER_MIP_OPTIONS = 22;

// Capacity of the limited-memory tables; lmsize never exceeds it.
constexpr int32_t ULM_LBFGS_MAX_PAIRS = 100;

// Signature word of a live context.
constexpr int32_t ULM_MAGIC = 0x4aec329a;

// Entries of the function tables of the external LP libraries.
constexpr int ULM_CPLEX_NUM_FNS = 19;
constexpr int ULM_GORVAT_NUM_FNS = 24;

// Option field types of the option table.
#define ULM_OPTTYPE_INT int32_t
#define ULM_OPTTYPE_DBL double
#define ULM_OPTTYPE_STR char*

// --- tuner work area: types of the tuner option list ---------------------
constexpr int32_t ULM_TUNER_MAX_OPTIONS = 150;  // entries of the tuner option list
constexpr int32_t ULM_TUNER_MAX_VALUES = 100;   // candidate values of one entry
constexpr int32_t ULM_TUNER_NAME_LEN = 50;      // bytes of an entry's option name

// One candidate value of one tuner-list entry with the tuner's statistics.
struct TunerValue {
  double value;        // the candidate value (an integer option's value as a double)
  double sumRealTime;  // sum of the real times of the counted trials with this value
  double sumFCEvals;   // sum of their function evaluation counts
  double sumIters;     // sum of their iteration counts
  double numOptimal;   // optimal trials with this value
  double numFeasible;  // trials of the feasible class (mixed-integer bookkeeping)
  double sumRelGap;    // sum of their relative MIP gaps (mixed-integer bookkeeping)
  int32_t numRuns;     // recorded trials with this value
  int32_t sumNodes;    // sum of their node counts (mixed-integer bookkeeping)
};
typedef TunerValue TunerValueRow[ULM_TUNER_MAX_VALUES];
typedef char TunerOptionName[ULM_TUNER_NAME_LEN];


// State of one solve. It owns nothing, so a cold start resets it by value
// (ctx->run = UMSolveRun{}) with nothing to release first.
struct UMSolveRun {
  double feasErrorScale;          // scale of the feasibility error
  double absOptError;             // absolute optimality error
  double optErrorScale;           // scale of the optimality error
  int32_t findiffErrorStop;       // 1 when the finite-difference error stopped the solve
  int32_t infeasIsLocal;          // 1 when an infeasible result may be only locally infeasible
  int32_t setupStage;             // stage reached by the solve driver's set-up
  int32_t presolveAnalysisDone;   // 1 once the presolve analysis ran for this solve
  double bestFeasError;           // feasibility error of the best point so far
  double bestOptError;            // optimality error of the best point so far
  double bestObj;                 // objective of the best point so far
  // solve entry and its initialisation
  int32_t x0EvalState;            // known at the start point: 0 nothing, 1 values, 3 also first derivatives
  int32_t x0EvalResult;           // result of the first evaluation at the start point (0 success)
  int32_t x0RetryEvalResult;      // result of the evaluation at the start point chosen after presolve
  double x0Obj;                   // objective at the first start point
  double x0FeasError;             // absolute feasibility error at the first start point
  int32_t inCrossover;            // 1 while the active-set method continues an interior-point run
  int32_t algorithmStarted;       // 1 once an algorithm run started in this solve
  // which point the user's value and derivative arrays belong to
  int32_t valuesPointKnown;       // 1 when valuesPoint holds the point of obj and c (rsd)
  int32_t derivsPointKnown;       // 1 when derivsPoint holds the point of objGrad and jac (rsdJac)
  int32_t bestAtOnePoint;         // 1 when the best-point store's values and derivatives belong to bestX
  // finite-difference error control
  int32_t fdBoundsReady;          // 1 once fdErrBounds hold the gradient error bounds of this run
  int32_t fdSmallStepIters;       // active-set stop test: consecutive negligible steps under differencing
  int32_t fdSmallObjChangeIters;  // active-set stop test: consecutive negligible objective changes
  // interior-point set-up
  int32_t barLowMemLinsys;        // interior-point low-memory storage mode
  int32_t numCones;               // identified cone constraints
  // single-solve loop and crossover
  int32_t crossoverBarrierCode;   // return code of the interior-point run before crossover
  double crossoverMaxStep;        // largest |step| over the first pre_n entries of the last interior-point step
  int32_t gomoryCutsTaken;        // result of the Gomory cut preparation of a node solve
  // 1 when a warm-start request (warmStart 2) met a context without the
  // records of an earlier solve of its own (a child copied from a solved
  // one): the solve runs afresh, and its first LP starts from the basis
  // statuses the context carries (cStatus, xStatus)
  int32_t warmBasis;
  int32_t liftProjectCutsTaken;   // result of the lift-and-project cut preparation of a node solve
};

// Counters of one cut family in the main context's separation records.
struct MinlpSeparationDataType {
  int32_t rootCuts;     // cuts of the family added at the root
  int32_t treeCuts;     // cuts of the family added to node pools
  int32_t calls;        // calls of the family's tree callback
  int32_t skipCounter;  // nodes skipped since the separator last ran
  int32_t skipFactor;   // the separator runs once skipCounter reaches it; 0: at every node
};
// Records: 0 knapsack cover, 1 zero-half, 2 clique, 3 mixed-integer
// rounding, 4 lift-and-project, 5 Gomory.
constexpr int ULM_NUM_SEPARATION_RECORDS = 6;

// The model's header as the user set it through the model calls (written
// by the model calls of api/ and model/); a child takes it whole.
struct UMModelHeader {
  int32_t objGoal;              // 0 minimise, 1 maximise
  int32_t objType;              // objective function type: -1 none yet, 0 general, 1 linear, 2 quadratic, 3 conic
  int32_t objProperty;          // declared objective curvature: 1 convex, -1 concave, 0 none
  double objScaleFactor;        // objective scale factor
  int32_t objScalingSet;        // 1 once a positive objective scale factor was given
  int32_t linearVarsSet;        // 1 once variable properties were given
  int32_t honorBndsSet;         // 1 once per-variable honour-bounds settings were given
  int32_t cHonorBndsSet;        // 1 once per-constraint honour-bounds settings were given
  int32_t feasTolsSet;          // 1 once variable, constraint or pair tolerances were given
  int32_t namesSet;             // 1 once any objective, variable, constraint or pair name was given
  int32_t xScalingsSet;         // 1 once variable scalings were given
  int32_t cScalingsSet;         // 1 once constraint or pair scalings were given
  int32_t xPrioritiesSet;       // branching priorities accepted so far
  int32_t xStrategyRelaxCount;  // integer-variable strategies 1 (relax) assigned so far
  int32_t xStrategyMpecCount;   // integer-variable strategies 2 (complementarity) assigned so far
  int32_t numCompCons;          // complementarity pairs of the user's problem
  int32_t compConsGiven;        // 1 once complementarity pairs were added
};

// Option values in force for one solve, resolved from the automatic values
// by the solve driver (the option layer and some methods adjust a few).
struct UMEffectiveOptions {
  int32_t algorithm;           // algorithm in force for this solve
  int32_t hessopt;             // Hessian option in force for this solve
  int32_t linsolver;           // linear solver in force for this solve
  int32_t blasoption;          // BLAS back end in force
  int32_t ncvx_qcqp_init;      // nonconvex QCQP initialisation in force
  int32_t honorbnds;           // honour-bounds rule in force
  int32_t bar_feasible;        // feasibility emphasis in force
  int32_t bar_penaltycons;     // penalised constraints in force
  int32_t bar_penaltyrule;     // penalty-parameter rule in force
  int32_t bar_murule;          // barrier-parameter rule in force
  int32_t bar_initpt;          // barrier start-point strategy in force
  double bar_initmu;           // initial barrier parameter in force
  int32_t bar_switchrule;      // phase-switching rule in force
  int32_t bar_directinterval;  // CG steps before a forced direct step
  int32_t bar_maxcorrectors;   // correctors per primal-dual step
  int32_t soc;                 // second-order correction rule in force
  double bar_slackboundpush;   // initial slack push in force
  int32_t bar_linsys;          // barrier linear-system form in force
  int32_t linesearch;          // line-search method in force
  int32_t maxit;               // iteration limit in force
  int32_t restarts;            // internal restarts in force
  int32_t cg_pmem;             // preconditioner memory in force
  int32_t act_qpalg;           // QP sub-problem algorithm in force
  int32_t ms_seed;             // multistart seed in force (never negative)
  // presolve: effective settings, resolved per solve by the solve driver
  int32_t presolve_level;           // 0 presolve off; reductions of level 2 run when above 1
  int32_t presolveop_tighten;       // 1 variable bounds, 2 coefficients, 3 both, 4 bounds in every pass
  int32_t presolveop_substitution;  // above 0 simple substitution, 2 or more also n-ary
  int32_t presolve_initpt;          // 0 noshift, 1 linshift, 2 anyshift
};

// Class and counts of the presolved problem, written by presolve's analysis
// (the barrier records convexity; a local-search task takes its main
// context's LP mark).
struct UMProblemClass {
  int32_t isLP;                   // 1 for a linear program
  int32_t isQP;                   // 1 for a quadratic program
  int32_t isQCQP;                 // 1 for a quadratically constrained QP
  int32_t isMPEC;                 // 1 when complementarity constraints are present
  int32_t objFnType;              // -1 constant, 0 general, 1 linear, 2 quadratic
  int32_t pre_numEqCons;          // equality constraints
  int32_t pre_numIneqCons;        // inequality constraints
  int32_t convexity;              // 1 once convexity is established
  int32_t pre_numFixedVars;       // variables with equal bounds
  int32_t pre_numVarBnds;         // finite variable bounds (a doubly bounded variable counts 2)
  int32_t pre_numFreeVars;        // variables without a finite bound
  int32_t pre_numLinEqCons;       // linear equality rows
  int32_t pre_numNonlinEqCons;    // nonlinear equality rows
  int32_t pre_numLinIneqCons;     // linear rows of the other kinds
  int32_t pre_numNonlinIneqCons;  // nonlinear rows of the other kinds
  int32_t pre_numRangedCons;      // ranged rows of the presolved problem
  nnzint pre_nnzJEq;              // Jacobian nonzeros in equality rows
  nnzint pre_nnzJIneq;            // Jacobian nonzeros in the other rows
  int32_t allConsLinear;          // 1 when no row is nonlinear
  int32_t isUnconstrained;        // 1 without rows, pairs or finite bounds
  int32_t isBndConstrained;       // 1 without rows or pairs but with a finite bound
  int32_t isLinearLsq;            // 1 for least squares with only constant or linear residuals
  int32_t convexityCertified;     // 1 when the problem is classified convex
  int32_t objConvexResult;        // convexity check of the objective: -1 not tested, 1 passed, 0 failed
  // class flag read by the automatic options
  int32_t eqOverdetermined;  // 1 when there are more equality rows than variables
};

// Counters of the last solve that the user reads back: evaluations,
// iterations, nodes and the tree search's times.
struct UMRunStats {
  int32_t numFCevals;        // function and constraint evaluations
  int32_t numGAevals;        // gradient and Jacobian evaluations
  int32_t numHevals;         // Hessian evaluations
  int32_t numHVevals;        // Hessian-vector products
  int32_t numIters;          // major iterations
  int32_t numMinorIters;     // minor iterations
  int32_t numCGiters;        // conjugate-gradient iterations
  int32_t mipNumNodes;       // nodes of the mixed-integer search
  int32_t mipNumSolves;      // sub-problem solves of the mixed-integer search
  int32_t numLPSubproblems;  // LP sub-problem solves of the mixed-integer search
  int32_t numLPIters;        // simplex iterations of the last solve (LP sub-problems summed in a MIP solve)
  double mipChildSetupTime;  // tree search: wall seconds building and freeing node relaxation contexts
  double mipCutRoundTime;    // tree search: wall seconds in cut rounds (separation and selection)
};

// Results of the last mixed-integer solve that the user reads back.
struct UMMipResult {
  int32_t incumbentExists;  // 1 once an integer-feasible point was found
  double absGap;            // absolute gap of the last MIP solve
  double relGap;            // relative gap of the last MIP solve
  double incumbentObj;      // objective of the incumbent
  double relaxationBnd;     // bound from the relaxations
  double lastNodeObj;       // objective of the last node sub-problem
  int32_t solveFlag;        // 1 when the last solve went to the mixed-integer entry
};

struct UM_context {
  // --- header and kind flags ---------------------------------------------
  int32_t magic;                  // ULM_MAGIC while the context is live
  UM_context* rootContext;        // the top-level context (itself for an application context)
  int32_t isTopLevel;             // 1 for an application context, 0 for a child
  int32_t isMip;                  // 1 when the model has an integer or binary variable
  int32_t isMipNodeSubproblem;    // kind 1, 8, 9: node, dive or task sub-problem
  int32_t isModelSubproblem;      // kind 6: modified model of the integer strategy
  int32_t isMultistartSubproblem; // kind 2: one multistart solve
  int32_t isMultiAlgSubproblem;   // kind 3: one multi-algorithm solve
  int32_t isTunerSubproblem;      // kind 4: one tuner trial
  int32_t isQpSubproblem;         // kind 5: QP sub-problem of the active-set solver
  int32_t isNcvxqpSubproblem;     // kind 7: nonconvex QP relaxation
  int32_t subproblemType;         // kind given at creation (0 application, -1 regression)
  int32_t problemInitialized;     // 1 once a problem is defined
  int32_t isLeastSquares;         // 1 for a model with residuals
  int32_t xInitIsDefault;         // 1 until the user gives primal initial values
  int32_t lambdaInitIsDefault;    // 1 until the user gives dual initial values
  int32_t solving;                // 1 while a solve runs
  int32_t heldByRoutine;          // > 0 while a user routine of a running search has the context in hand
  int32_t inUserEvaluation;       // user evaluation routines running on the context (changed atomically)
  int32_t illegalCallLatch;       // the error latch: once 1, calls answer -515
  int32_t quietSubsolve;          // 1 while a nested heuristic solve runs quietly
  int32_t textDiscarded;          // 1 when the print callback drops all text: none is formatted
  int32_t warmStart;              // 0 cold, 1 normal, 2 re-solve with unchanged structure
  int32_t solveState;             // 0 never solved, -1 solved and unchanged, 1 linear terms changed
  int32_t updateOnly;             // 1 while UM_update loads without solving
  // kind flag and run slots of the solve entry
  int32_t isMipRootSubproblem;    // 1 in the child that solves the root-node relaxation
  void* tunerState;               // tuner run record while a tuner run exists, or null
  void* maState;                  // multi-algorithm run record while one exists, or null
  void* msMemory;                 // multistart run record while one exists, or null
  // cut preparation of a node solve
  int32_t useGomoryCuts;          // 1 when a node solve prepares Gomory mixed-integer cuts
  int32_t useLiftProjectCuts;     // 1 when a node solve prepares lift-and-project cuts
  int32_t gomoryCutCount;         // Gomory cuts prepared by the last node solve (rows of gomoryCutCoefs)
  int32_t liftProjectCutCount;    // lift-and-project cuts prepared by the last node solve
  // separation records of a mixed-integer solve (main context); every
  // update is made under cutSeparationMutex, since tree-search workers
  // separate on one main context at once
  MinlpSeparationDataType cutSeparationData[ULM_NUM_SEPARATION_RECORDS];
  pthread_mutex_t cutSeparationMutex;  // guards cutSeparationData and the debug checksum during separation
  int32_t ownSeparationData;      // 1: separation at this node context updates its own cutSeparationData

  // --- options: one typed field per option, generated from the table ------
#define ULM_OPTION(type, field, ...) ULM_OPTTYPE_##type field;
#include "core/option_table.def"
#undef ULM_OPTION

  // --- effective copies resolved per solve from the automatic values -----
  UMEffectiveOptions eff;  // option values in force for this solve

  // --- lock -----------------------------------------------------------------
  pthread_mutex_t mutex;          // serialises calls that change the context

  // --- debug settings -----------------------------------------------------
  int32_t debugCompanion;         // companion setting of the debug option

  // --- callbacks ------------------------------------------------------------
  UM_puts_callback putsCallback;  // the user's print callback, or null
  void* putsUserData;             // user pointer given back to putsCallback
  void* parentUserData;           // user pointer given to a child at creation
  UM_newpt_callback newptCallback;                // called after each accepted iterate, or null
  void* newptUserData;                            // user pointer given back to newptCallback
  // Called by the active-set LP driver before each simplex solve with
  // (context, null, null, lpSolveHookUserData), or null.
  void (*lpSolveHook)(UM_context* ctx, void* x, void* lambda, void* data);
  void* lpSolveHookUserData;                      // user pointer given back to lpSolveHook, not owned
  // Test hook: handed each solution (a const ulmora::Solution*) that a
  // mixed-integer search on this context puts in its pool, under the
  // search's lock and in no fixed order between its tasks; or null.
  void (*mipSolutionObserver)(const void* solution, void* data);
  void* mipSolutionObserverData;                  // user pointer given back to mipSolutionObserver, not owned
  // Test hook: makes the first task of each tree search on this context (not
  // of nested searches on other contexts) in place of node processing's; or null.
  std::unique_ptr<treesearch::AbstractTask> (*mipInitialTask)(ulmora::MachineGlobalData& machine, void* data);
  void* mipInitialTaskData;                       // user pointer given back to mipInitialTask, not owned
  UM_mip_node_callback nodeCallback;              // called after each node sub-problem, or null
  void* nodeUserData;                             // user pointer given back to nodeCallback
  UM_mip_usercuts_callback usercutsCallback;      // adds user cuts at a node, or null
  void* usercutsUserData;                         // user pointer given back to usercutsCallback
  UM_mip_lazyconstraints_callback lazyCallback;   // adds lazy constraints for a candidate, or null
  void* lazyUserData;                             // user pointer given back to lazyCallback
  UM_ms_process_callback msProcessCallback;       // called after each multistart solve, or null
  void* msProcessUserData;                        // user pointer given back to msProcessCallback
  UM_ms_initpt_callback msInitptCallback;         // supplies multistart start points, or null
  void* msInitptUserData;                         // user pointer given back to msInitptCallback
  UM_linsolver_callback linsolverCallback;        // replaces the internal sparse solver, or null
  void* linsolverUserData;                        // user pointer given back to linsolverCallback
  // older interface: routines set one by one (null when unset)
  ULM_callback ulmFuncCallback;                   // objective and constraint values
  ULM_callback64 ulmFuncCallback64;               // the same, 64-bit counts
  ULM_callback ulmGradCallback;                   // first derivatives
  ULM_callback64 ulmGradCallback64;               // the same, 64-bit counts
  ULM_callback ulmHessCallback;                   // Hessian values or products
  ULM_callback64 ulmHessCallback64;               // the same, 64-bit counts
  ULM_newpoint_callback ulmNewpointCallback;      // after each accepted iterate
  ULM_point_callback ulmNewptCallback;            // after each accepted iterate, with values
  ULM_point_callback64 ulmNewptCallback64;        // the same, 64-bit counts
  ULM_point_callback ulmMipNodeCallback;          // after each node sub-problem
  ULM_point_callback64 ulmMipNodeCallback64;      // the same, 64-bit counts
  ULM_point_callback ulmMsProcessCallback;        // after each multistart solve
  ULM_point_callback64 ulmMsProcessCallback64;    // the same, 64-bit counts
  ULM_ms_initpt_callback ulmMsInitptCallback;     // multistart start points
  ULM_lsq_callback_nvec ulmLsqResCallbackNvec;    // residual values, vector form
  ULM_lsq_callback_nvec ulmLsqJacCallbackNvec;    // residual Jacobian, vector form
  ULM_lsq_callback ulmLsqResCallback;             // residual values
  ULM_lsq_callback ulmLsqJacCallback;             // residual Jacobian
  ULM_lsq_callback64 ulmLsqResCallback64;         // residual values, 64-bit counts
  ULM_lsq_callback64 ulmLsqJacCallback64;         // residual Jacobian, 64-bit counts
  void* ulmUserParams;                            // user pointer of the running ULM_solve
  // reverse-communication state of ULM_check_first_ders (arrays in context_arrays.def)
  int32_t derivCheckState;                        // 0 idle, 1 to 3 waiting for values
  int32_t derivCheckVar;                          // variable under test
  double derivCheckObj;                           // kept objective value
  double derivCheckXSaved;                        // unperturbed value of that variable
  double derivCheckStep;                          // divisor of the current quotient

  // --- log ------------------------------------------------------------------
  FILE* logFile;                  // open log file or null; owned
  FILE* csvFile;                  // open CSV summary file or null; owned

  // --- model links ----------------------------------------------------------
  void* minlpRecord;              // mixed-integer record of the running MIP solve (MinlpType), or null
  void* modelRecord;              // modified-model record of the integer-variable strategy while it runs, or null
  void* gubRecord;                // GUB record while a classic mixed-integer method runs, or null
  int32_t modelApi;               // 1 once the model API initialised the context
  UMMOD* model;                   // the model store, owned

  // --- the user's and the presolved problem -------------------------------
  int32_t n;                      // number of variables
  int32_t m;                      // number of constraints
  int32_t pre_n;                  // variables of the presolved problem
  int32_t pre_m;                  // constraints of the presolved problem
#define ULM_CTX_ARRAY(type, field) type* field;
#include "core/context_arrays.def"
#undef ULM_CTX_ARRAY
  // presolve: kind flags of tree-search children that presolve reads
  int32_t isLpRelaxationChild;    // 1 in a child built for a node's linear relaxation
  int32_t nodeAlgorithmSet;       // 1 when that child carries an algorithm choice for the node
  // presolve: the analysis and the maps between the two numberings
  int32_t presolveDone;           // 1 once an analysis completed for the current problem
  int32_t problemReloaded;        // 1 when the problem was (re)loaded since the last analysis
  int32_t prevSolveNumCons;       // constraints at the previous solve call
  int32_t modelChangedAfterSolve; // 1 when linear structure changed after a solve
  int32_t numTightenedVarBnds;    // variables whose tightest bounds lie strictly inside the user's
  const double* appJacRowVals;    // view: the user's Jacobian values by rows
  const int32_t* appJacRowVars;   // view: their variables
  const nnzint* appJacRowStarts;  // view: m + 1 row starts
  const int32_t* appJacRowCounts; // view: m entries per row
  // the presolved problem: scalars (arrays in context_arrays.def)
  double pre_obj;                 // objective value
  int32_t pre_objGoal;            // always 0: the presolved problem is a minimisation
  int32_t pre_numContVars;        // continuous variables
  int32_t pre_numIntVars;         // integer variables
  int32_t pre_numBinVars;         // binary variables
  nnzint pre_nnzJKept;            // Jacobian nonzeros before the copies of split rows
  int32_t pre_firstSplitRow;      // kept constraints; later rows are second rows of split constraints
  int32_t pre_numCompCons;        // complementarity pairs

  // --- user's problem (loader): sizes and counts of the loaded arrays -----
  double obj;                     // objective value of the last point
  nnzint app_nnzJ;                // Jacobian nonzeros of the loaded problem
  nnzint app_nnzH;                // Hessian nonzeros (upper triangle) of the loaded problem
  nnzint rsd_nnzJ;                // residual-Jacobian nonzeros of the loaded problem
  int32_t rsdNumVars;             // columns of the residual Jacobian (n)
  int32_t numRangedCons;          // constraints with two different finite bounds
  nnzint rangedConsNnzJ;          // Jacobian nonzeros of the ranged constraints
  int32_t numLinearCons;          // linear constraints
  int32_t loadedN;                // n at the end of the last solve
  int32_t loadedM;                // m at the end of the last solve
  nnzint loadedNnzJ;              // app_nnzJ at the end of the last solve
  int32_t firstLoadDone;          // 1 once the model store went through its first load
  int32_t loadedCbCount;          // callback blocks present at the last load
  nnzint loadedCbHessTotal;       // callback Hessian entries kept from the last Hessian load
  int32_t lsqHessByProducts;      // 1 when the Gauss-Newton Hessian is only used through products
  nnzint pre_nnzJ;                // Jacobian nonzeros of the presolved problem
  nnzint pre_nnzH;                // Hessian nonzeros of the presolved problem
  void* debugOptionsDoc;          // parsed debug-options file while a solve runs, owned

  // --- options: fields of the option layer beyond the table --------------

  // --- model API: model store and per-item user settings ----------------
  int32_t nR;                     // number of residuals
  UMModelHeader modelHdr;         // the model header

  // --- evaluation, derivatives and scaling ---------------------------------
  int32_t inEvalCallback;         // 1 while the last function values are usable; 0 after an evaluation error
  int32_t evalPointLen;           // length of valuesPoint and derivsPoint
  int32_t numGNHevals;            // Gauss-Newton Hessian formations
  int32_t curPointFeasible;       // 1 when the solver's current iterate is feasible (kept by the solvers)
  std::atomic<int32_t> stopChildSolves;  // 1 asks the running child solves of this run to stop (read by their threads)
  double findiffErrBound;         // relative error bound of the objective used by the step rule
  double findiffCurvFactor;       // curvature factor of the forward-difference step rule
  int32_t fdErrCtrl;              // 1 while finite-difference error control keeps its records
  int32_t findiffThreadMsgDone;   // 1 once the finite-difference thread line was printed
  int32_t scalingDone;            // 1 once this solve's scale factors were computed or adopted

  // --- quasi-Newton approximations ------------------------------------------
  int32_t useQuasiNewton;         // 1 when the effective hessopt is bfgs, sr1 or lbfgs
  int32_t lbfgsMidOrder;          // row stride of lbfgsMid: 2 lmsize under lbfgs, else 1
  int32_t lbfgsNumUpdates;        // limited-memory updates accepted since the last start
  int32_t lbfgsNumPairs;          // pairs stored: min(lbfgsNumUpdates, lmsize)
  int32_t lbfgsHead;              // 1-based slot of the oldest stored pair
  int32_t lbfgsTail;              // 1-based slot of the newest stored pair
  double lbfgsSigma;              // scaling sigma of the initial matrix sigma I
  double* lbfgsD;                 // lmsize: s_k^T y_k of the stored pairs, oldest first; owned (L-BFGS only)
  double* lbfgsSS;                // lmsize x lmsize: S^T S, upper triangle, row stride lmsize; owned
  double* lbfgsSY;                // lmsize x lmsize: strictly lower part of S^T Y, row stride lmsize; owned

  // --- problem classification (presolved problem) ---------------------------
  UMProblemClass pclass;  // class and counts of the presolved problem

  // --- presolve and MIP results --------------------------------------------
  void* presolveRec;              // presolve record, owned
  UMMipResult mipResult;          // results of the last mixed-integer solve
  int32_t hasIntegerVars;         // 1 when some variable is integer or binary (set before the MIP entry)
  double mipImproveTolAbs;        // absolute objective improvement an incumbent needs (opttolabs)
  double mipImproveTolRel;        // relative objective improvement an incumbent needs (opttol)
  int32_t userMipOptions[ULM_NUM_USER_MIP_OPTIONS];  // MIP options as the user set them, before the automatic choice

  // --- tuner work area: the option list a tuner file fills ---------------
  // The per-entry arrays (tunerNumValues, tunerStride, tunerValueType,
  // tunerOptionName, tunerValues) are owned arrays of ULM_TUNER_MAX_OPTIONS
  // entries, created when a list is first filled (context_arrays.def).
  int32_t tunerFileLoaded;        // 1 once a tuner file was read: the tuner uses this list
  int32_t tunerNumOptions;        // entries of the list, 0 to ULM_TUNER_MAX_OPTIONS
  int32_t tunerAlgorithmTuned;    // 1 when the list has an "algorithm" entry (always the last)
  int64_t tunerNumCombinations;   // product of the value counts; -1 when it overflows

  // --- statistics -------------------------------------------------------------
  UMTimerSet* timers;             // timer set, owned
  CpuInfo* cpuInfo;               // processor description, owned
  int32_t threadingDone;          // 1 once the thread set-up ran for this model
  int32_t threadCount;            // threads of the solver's own parallel work
  int32_t mipThreadCount;         // threads of the tree search (1 otherwise)
  int32_t ompTeamSize;            // OpenMP team size the thread set-up chose (0: the host's)
  int32_t blasLoaded;             // 1 while a run-time BLAS library is bound
  void* blasRoutineTable;         // routines of the run-time BLAS library
  UMRunStats stats;               // counters of the last solve

  // --- linear algebra: BLAS back end and counters ---------------------------
  int32_t blasCallCounts;         // BLAS-style calls counted while debug is 1
  int32_t lapackCallCount;        // timed LAPACK and LINPACK calls while debug is 1

  // --- linear algebra: sparse kernel counters (debug 1) -------------------
  int32_t avProductCount;         // A*v products
  int32_t atvProductCount;        // A^T*v products
  int32_t hvProductCount;         // H*v products
  int32_t ataProductCount;        // A^T A value products
  int32_t ataPatternCount;        // A^T A patterns and counts

  int64_t testAllocFailCountdown; // tests only: >0 makes the allocation at which it reaches 0 fail
  int32_t testProcessorCount;     // tests only: >0 is the processor count this context's thread set-up sees

  // --- run report and files ---------------------------------------------------
  // Problem characteristics of the user's problem, rewritten by printHead at
  // every call and read by the CSV summary after the solve.
  int32_t numVarsLowerOnly;       // variables with a finite lower bound only
  int32_t numVarsUpperOnly;       // variables with a finite upper bound only
  int32_t numVarsBoxed;           // variables with two finite, different bounds
  int32_t app_numVarsFixed;       // variables with two finite, equal bounds
  int32_t app_numVarsFree;        // variables without a finite bound
  int32_t app_numLinEq;           // linear equality constraints
  int32_t app_numLinIneq;         // linear inequalities, one- and two-sided
  int32_t numQuadEq;              // quadratic equality constraints
  int32_t numQuadIneq;            // quadratic inequalities, one- and two-sided
  int32_t numGenEq;               // general nonlinear equality constraints
  int32_t numGenIneq;             // general nonlinear inequalities, one- and two-sided
  int32_t app_numNonlinEq;        // numQuadEq + numGenEq
  int32_t app_numNonlinIneq;      // numQuadIneq + numGenIneq
  int32_t app_numEq;              // equality constraints of all kinds
  int32_t numTwoSided;            // two-sided inequalities of all kinds
  int32_t numNonlinTwoSided;      // two-sided quadratic and general inequalities
  int32_t app_numIntVars;         // integer variables (mixed-integer problems only)
  int32_t app_numBinVars;         // binary variables (mixed-integer problems only)
  int32_t pre_nR;                 // residuals of the presolved problem
  nnzint pre_rsd_nnzJ;            // residual-Jacobian nonzeros of the presolved problem
  int32_t problemAnalyzed;        // 1 once presolve classified the problem in this solve
  std::atomic<int32_t> msFeasibleFound;  // 1 when multistart found a feasible point (read by the children's threads)
  std::atomic<int32_t> maFeasibleFound;  // 1 once the multi-algorithm run recorded a solve of the feasible class
  std::atomic<int32_t> tunerFeasibleFound;  // 1 once the tuner recorded a trial of the feasible class
  int32_t runTimersStarted;       // 1 when the public solve started the run timers of this call
  UMBarDebugFiles* barrierDebugFiles;  // open interior-point debug files, owned, or null
  UMSlqpDebugFiles* slqpDebugFiles;    // open active-set debug files, owned, or null
  UmLayerCalls layerCalls;        // calls into the layers above core, set at creation

  // --- current point and solve marks kept across a cold start ---------------
  int32_t fstopvalReached;        // 1 when a feasible iterate reached fstopval; cleared by each solve call
  double absFeasError;            // absolute feasibility error of the current point

  // --- per-solve state: value-initialised by ulm_zero_all_but_params --------
  UMSolveRun run;                 // owns nothing

  // --- codes ------------------------------------------------------------------
  int32_t returnCode;             // code of the last failure or solve
  int32_t requestCode;            // solve stage and evaluation request

  // --- algorithm work -----------------------------------------------------------
  int32_t barNumPrimal;           // length of barX; barX and bar are released by barrierFreeWork
  BarrierState* bar;              // interior-point state, owned; released by the solve work release
  const UmBarrierLink* barrierLink;  // the interior point's record for the layers below it while bar exists, else null
  ActiveSetState* as;             // active-set state, owned; released by the active-set work release
  double penaltyParam;            // nu of the l1 merit function: the interior point's and the active set's
  // Routines of the external LP libraries, bound at run time by the active
  // set (null until bound; a bound table stays for the context's life).
  void* cplexFns[ULM_CPLEX_NUM_FNS];
  void* gorvatFns[ULM_GORVAT_NUM_FNS];

  // --- tail -------------------------------------------------------------------
  int32_t numDivingGuides;        // number of diving guide solutions
  double** divingGuides;          // numDivingGuides owned vectors of n doubles
  void* jsonRoot;                 // JSON summary being built
  int32_t checksum;               // integrity checksum while debug is 2
};

// Creation and checks used inside the library.
// A zero-filled context with its signature, callbacks, mutex and timer set;
// null when out of memory. The creators in api/ finish it.
UM_context* ulm_allocate_context(UM_puts_callback putsCallback, void* putsUserData, void* parentUserData);
// The out-of-memory message of a failed creation.
void ulm_report_creation_failure(UM_puts_callback putsCallback, void* userData);
// The kind flag of a child context of the given kind.
void ulm_set_kind_flag(UM_context* ctx, int kind);
// Frees what core owns of a context (its arrays, diving guides, timers and
// string options) and the record itself; the caller holds the mutex, which
// is released and destroyed.
void ulm_release_context(UM_context* ctx);
int ulm_magic_check(UM_context* ctx, int quiet, const char* fnName);
// Cold start: the run record back to its zero values, the codes and the
// checksum cleared. Releases nothing: the caller releases the interior-point
// work first; the model, the options and the owned blocks stay.
void ulm_zero_all_but_params(UM_context* ctx);
int ulm_compute_checksum(const UM_context* ctx);
// Records the checksum of the context as it is now; the magic check compares
// against it.
void ulm_store_checksum(UM_context* ctx);
// The facts of a linear-solver kit through ctx->kitFacts. A context made
// without them (below the layer that sets them) sees an available kit
// with no special traits.
UMKitFacts ulm_kit_facts(const UM_context* ctx, int32_t kit);

// While a user evaluation routine runs on a context (also outside a solve:
// a search evaluates rounded points on a solved child), the context is the
// library's: calls that would change, solve or free it are refused.
class UlmEvaluationMark {
 public:
  explicit UlmEvaluationMark(UM_context* ctx) : ctx_(ctx) {
    __atomic_add_fetch(&ctx_->inUserEvaluation, 1, __ATOMIC_ACQ_REL);
  }
  ~UlmEvaluationMark() { __atomic_sub_fetch(&ctx_->inUserEvaluation, 1, __ATOMIC_ACQ_REL); }
  UlmEvaluationMark(const UlmEvaluationMark&) = delete;
  UlmEvaluationMark& operator=(const UlmEvaluationMark&) = delete;

 private:
  UM_context* ctx_;  // not owned
};

// Whether a call made now would change a context a solve or an evaluation
// is using.
inline bool ulm_context_busy(const UM_context* ctx) {
  return ctx->solving == 1 || __atomic_load_n(&ctx->inUserEvaluation, __ATOMIC_ACQUIRE) > 0;
}

// Marks a context handed to a user routine of a running search (the
// lazy-constraint, user-cut and node routines) while the routine runs: the
// routine may add rows to it, but freeing it would pull it from under the
// search, so ULM_free refuses.
class UlmRoutineHold {
 public:
  explicit UlmRoutineHold(UM_context* ctx) : ctx_(ctx) {
    if (ctx_ != nullptr) ++ctx_->heldByRoutine;
  }
  ~UlmRoutineHold() {
    if (ctx_ != nullptr) --ctx_->heldByRoutine;
  }
  UlmRoutineHold(const UlmRoutineHold&) = delete;
  UlmRoutineHold& operator=(const UlmRoutineHold&) = delete;

 private:
  UM_context* ctx_;  // not owned
};
