// Multistart: one continuous model solved many times from different start
// points on child contexts, the best solution handed back to the caller.
//
// The run record (MultiStartMemory) owns a repository of distinct feasible
// points (MSREP, also written to the points file) and a clustering record
// (MSCluster) that may reject start points near known solutions and decide
// that new local solutions have become unlikely.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>

#include "core/context.h"

struct UMTimerSet;

// --- repository of feasible points ------------------------------------------

struct MSREP {
  int32_t capacity;          // most points kept; lowered when a point's memory cannot be had
  double saveTol;            // duplicate tolerance
  int32_t writeFile;         // 1: rewrite the points file after every accepted point
  int32_t objGoal;           // 0 minimise, 1 maximise, other: no objective ordering
  int32_t numVars;           // variables per point
  int32_t numCons;           // constraints (residuals of a least-squares model)
  int32_t numLambda;         // multipliers per point
  int32_t count;             // points held
  double* pointObj;          // capacity objective values, owned
  double* pointAbsFeasError; // capacity absolute feasibility errors, owned
  double* pointRelFeasError; // capacity relative feasibility errors, owned
  double* pointAbsOptError;  // capacity absolute optimality errors, owned
  double* pointRelOptError;  // capacity relative optimality errors, owned
  int32_t* pointStatus;      // capacity return codes, owned
  int32_t* pointSolveNumber; // capacity completed-solve counts at the offer, owned
  int32_t* pointWritten;     // capacity work flags of the file writer, owned
  double** pointX;           // capacity points of numVars values (slot k once used), owned
  double** pointLambda;      // capacity multiplier vectors of numLambda values, owned
};

// Null when capacity < 0, numVars < 1 or numCons < 0. Capacity 0 gives a
// record without arrays that ignores every point.
MSREP* MSREPconstruct(UM_context* ctx, int32_t capacity, int32_t writeFile, int32_t objGoal, int32_t numVars,
                      int32_t numCons, double saveTol);
void MSREPdestruct(MSREP** rep);
void MSREPaddPoint(MSREP* rep, UM_context* ctx, const double* x, const double* lambda, int32_t status,
                   int32_t solveNumber, double obj, double absFeasError, double relFeasError, double absOptError,
                   double relOptError);
// Rewrites "ulmora_mspoints.log" in outdir, best point first.
void MSREPwriteToFile(MSREP* rep, UM_context* ctx);

// --- clustering record -------------------------------------------------------

struct MSClusterModel {
  int32_t numCoefs;  // coefficients (2 N + 2)
  int32_t label;     // local-solution label it predicts
  double* coefs;     // numCoefs coefficients, owned
  double* scales;    // numCoefs column scales (model 0 only), owned
};

struct MSCluster {
  int32_t checkInterval;     // tests between two radius updates
  int32_t numTests;          // calls of MSCluster_isPointClustered
  int32_t numRepAtTest;      // repository points at the last test
  int32_t numStored;         // start points stored
  int32_t numFinal;          // final points stored
  int32_t capacity;          // slots for start and final points
  int32_t windowHits;        // distance rejections since the last radius update
  int32_t numSingletons;     // feasible local solutions met once
  int32_t numLocal;          // distinct local solutions (labels 1..numLocal)
  int32_t enabled;           // 1: the slot arrays exist and the record is in use
  int32_t numModels;         // fitted regression models
  int32_t maxModels;         // room for models
  int32_t minClassSize;      // samples needed on each side of a model
  int32_t updateInterval;    // stored start points between two refits
  double probThreshold;      // probability above which a model rejects a point
  int32_t numVars;           // coordinates of the points and the features (the repository's)
  double** startPoints;      // capacity start points, each allocated on first use, owned
  double* startObj;          // capacity objective values at the start points, owned
  double* startFeasError;    // capacity feasibility errors at the start points, owned
  double* finalObj;          // capacity objective values of the final points, owned
  double* finalFeasError;    // capacity feasibility errors of the final points, owned
  double* matchCount;        // capacity counts of final points sharing the slot's solution, owned
  int32_t* label;            // capacity labels of the final points, -1 while none, owned
  double radius;             // critical distance of the distance tests (DBL_MAX while unset)
  MSREP* repository;         // the run's repository, not owned; null for a model without variables
  MSClusterModel* models;    // maxModels models, owned
  int32_t modelSeed;         // generator state of the model test, its own
  int32_t lastRefitStored;   // numStored at the last refit (one refit per trigger)
  std::mutex lock;           // serialises tests, stores, repository changes and refits
};

MSCluster* MSCluster_construct(UM_context* ctx, MSREP* repository, int32_t maxSolves);
void MSCluster_destruct(MSCluster** cluster);
// Slot of the stored start point, -1 when the record is not in use.
int32_t MSCluster_storeStartingPointInfo(UM_context* ctx, MSCluster* cl, const double* x, const double* c,
                                         double objective);
void MSCluster_storeFinalPointInfo(UM_context* ctx, MSCluster* cl, int32_t slot, const double* x, double objective,
                                   double absFeasError);
// 1 rejects the start point x; c null when its evaluation failed.
int MSCluster_isPointClustered(UM_context* ctx, MSCluster* cl, const double* x, const double* c, double objective);
// 1 when new local solutions have become unlikely after completed solves.
int MSCluster_checkTerminationRule(UM_context* ctx, MSCluster* cl, int32_t completed, double threshold);
void MSCluster_updateRegressionModels(UM_context* ctx, MSCluster* cl);

// --- run record ---------------------------------------------------------------

struct MultiStartMemory {
  // Counters written under locks; atomic because the draws read them without.
  std::atomic<int32_t> numStarted;    // solves started
  std::atomic<int32_t> numCompleted;  // results processed by the best-solution bookkeeping
  std::atomic<int32_t> numFeasible;   // feasible results
  double* basePoint;         // n centre of the draws around a point, owned
  int32_t foundOptimal;      // a result with return code 0 was seen
  int32_t foundFeasible;     // a feasible result was seen
  int32_t ruleFired;         // the rule-based termination test fired
  double bestObj;            // objective of the best result
  double* bestX;             // n x of the best result, owned
  double* bestLambda;        // numLambda multipliers of the best result, owned
  double* bestC;             // m constraint (residual) values of the best result, owned
  double* bestObjGrad;       // n objective gradient at the best result, owned
  double bestAbsFeasError;   // absolute feasibility error of the best result
  double bestFeasErrorScale; // absolute / relative feasibility error of the best result
  double bestAbsOptError;    // absolute optimality error of the best result
  double bestOptErrorScale;  // absolute / relative optimality error of the best result
  int32_t bestReturnCode;    // return code of the best solve
  int32_t bestSolveNumber;   // numCompleted when the best result was taken
  int32_t bestSolveId;       // solve number of the best result (ties in deterministic runs)
  int32_t failuresAtStop;    // consecutive evaluation failures of the thread that stopped the run
  int32_t failureLimit;      // consecutive start-point evaluation failures that stop the run
  int32_t sumIters;          // sums over the run's solves
  int32_t sumMinorIters;
  int32_t sumCGIters;
  int32_t sumFCEvals;
  int32_t sumGAEvals;
  int32_t sumHEvals;
  int32_t sumHVEvals;
  float startEvalTime;       // seconds of start-point evaluations
  float solveEvalTime;       // evaluation seconds of the solves
  MSREP* repository;         // feasible points, owned; null without variables
  MSCluster* cluster;        // clustering record, owned

  // Settings of the run, resolved from the options without writing them back.
  int32_t n;                 // variables
  int32_t m;                 // constraints, or residuals of a least-squares model
  int32_t numLambda;         // multipliers
  int32_t leastSquares;      // 1 for a least-squares model with residuals
  int32_t maxSolves;         // solves of the run (ms_maxsolves, 0 resolved)
  int32_t numToSave;         // repository capacity (ms_num_to_save, raised for clustering)
  int32_t deterministic;     // ms_deterministic
  std::atomic<int> outsub;   // per-solve logs (ms_outsub, 0 after a log failed to open)

  // Shared flags of the loop.
  std::atomic<int> stopFlag;       // 1 once the run must end: every later pass returns at once
  std::atomic<int> sharedCounter;  // last solve number handed out
  std::atomic<int> fatalCode;      // first fatal code raised inside a thread, 0 while none
  int32_t callbackFailed;          // 1 once the process callback failed (its -500 is kept)
  int32_t userStopped;             // 1 once the process callback asked the run to stop (-504)
  int32_t runCode;                 // code set while the run goes (callback result, a latched child)
};

// Creates the record for the options of ctx (run settings resolved into
// the record) and stores it in *rec; -503 on allocation failure.
void initMultiStartMemory(UM_context* ctx, MultiStartMemory** rec);
void freeMultiStartMemory(UM_context* ctx, MultiStartMemory** rec);
// Draws a start point of n values into x. failures: the caller's consecutive
// failed evaluations; state: the generator state the draws advance.
void generateNewStartPoint(UM_context* ctx, MultiStartMemory* rec, int32_t failures, int* state, double* x);

// --- driver and pass -----------------------------------------------------------

// Print record of a child: the parent context must come first, since the
// child's evaluation layer reaches the parent through it.
struct MSPutsData {
  UM_context* parent;      // the caller's context
  FILE* logFile;           // per-solve log, or null
  MultiStartMemory* run;   // the run record
};

int msPuts(const char* text, void* record);

// Per-thread state of the loop, handed to every pass.
struct MSThreadState {
  int32_t threadNum;       // OpenMP thread number
  int32_t solveNumber;     // current solve number
  int32_t failures;        // consecutive failed start-point evaluations
  int32_t solves;          // solves done by the thread
  int randomState;         // generator state of non-deterministic draws
  double* x;               // n values
  double* lambda;          // numLambda values
  double* c;               // m values
  MSPutsData* puts;        // print record of the child
  UMTimerSet* timers;      // the thread's own timer set (timer 6)
  UM_context* child;       // the thread's child context (kind 2)
};

// 1 when the run is complete (results copied into ctx), else 0.
int multiStartComplete(UM_context* ctx, MultiStartMemory* rec, const int32_t* stats, UMTimerSet* timers);

// One solve of the run for loop index i.
int multiStartOnePass(UM_context* ctx, int32_t i, int32_t threadCount, double initialObj, MultiStartMemory* rec,
                      MSThreadState* ts);

// 1 when timer 1 of ctx has reached a multistart time limit.
bool msTimeIsUp(UM_context* ctx);
