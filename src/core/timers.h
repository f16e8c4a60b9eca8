// Numbered wall-clock and CPU timers of a context.
#pragma once

#include <cstdint>

constexpr int ULM_NUM_CPU_TIMERS = 6;
constexpr int ULM_NUM_WALL_TIMERS = 65;

// Wall-clock timer slots.
enum UlmWallTimer : int {
  ULM_WT_SOLVE = 0,  // whole solve; read for the real-time limit
  ULM_WT_MULTISTART = 1,
  ULM_WT_EVAL_FC = 2,
  ULM_WT_EVAL_GA = 3,
  ULM_WT_EVAL_H = 4,
  ULM_WT_EVAL_ALL = 5,  // sum of the three evaluation timers above
  ULM_WT_MS_SUBSOLVE = 6,
  ULM_WT_BLAS = 8,
  ULM_WT_LAPACK = 9,
  ULM_WT_SETUP = 10,  // solve set-up up to the end of the algorithm set-up
  ULM_WT_NORMAL_STEP = 11,
  ULM_WT_TANGENTIAL_STEP = 12,
  ULM_WT_LSQ_MULTIPLIERS = 13,
  ULM_WT_AUG_ANALYSIS = 14,
  ULM_WT_AUG_FACTOR = 15,
  ULM_WT_AUG_SOLVE = 16,
  ULM_WT_KKT_ANALYSIS = 17,
  ULM_WT_KKT_FACTOR = 18,
  ULM_WT_KKT_SOLVE = 19,
  ULM_WT_LP_SOLVE = 20,
  ULM_WT_EQP_SOLVE = 21,
  ULM_WT_ACT_LINESEARCH = 22,
  ULM_WT_MIP = 23,  // whole mixed-integer solve
  ULM_WT_MIP_NODES = 24,
  ULM_WT_MIP_ROOT = 25,
  ULM_WT_MIP_RELAXED = 26,
  ULM_WT_MIP_FIXED = 27,
  ULM_WT_HQG_MASTER = 28,  // hybrid Quesada-Grossman master problems
  ULM_WT_HQG_FEASIBILITY = 29,
  ULM_WT_MIP_HEURISTIC = 30,
  ULM_WT_MIP_ROUNDING = 31,
  ULM_WT_STRONG_BRANCHING = 32,
  ULM_WT_MULTI_ALGORITHM = 33,
  ULM_WT_AV = 34,
  ULM_WT_ATV = 35,
  ULM_WT_HV = 36,
  ULM_WT_TUNER = 37,
  ULM_WT_IQP_SOLVE = 38,
  ULM_WT_PRESOLVE = 39,
  ULM_WT_ATA_PRODUCT = 40,
  ULM_WT_ATA_PATTERN = 41,
  ULM_WT_EQPREC_ANALYSIS = 42,  // equality-preconditioner augmented system
  ULM_WT_EQPREC_FACTOR = 43,
  ULM_WT_EQPREC_SOLVE = 44,
  ULM_WT_MODEL_LOAD = 45,     // model copied into the solver arrays
  ULM_WT_INTERNAL_EVAL = 46,  // linear, quadratic and conic parts of the model
  ULM_WT_CONVEXITY = 47,
  ULM_WT_AUG_FORM = 48,
  ULM_WT_KKT_FORM = 49,
  ULM_WT_PSV_FIXED_VARS = 50,  // presolve operations from here on
  ULM_WT_PSV_SINGLETON_CONS = 51,
  ULM_WT_PSV_FORCING_CONS = 52,
  ULM_WT_PSV_SINGLETON_VARS = 53,
  ULM_WT_PSV_VAR_BOUNDS = 54,
  ULM_WT_PSV_COEFS = 55,
  ULM_WT_PSV_IMPLIED_COMPL = 56,
  ULM_WT_PSV_SIMPLE_SUBST = 57,
  ULM_WT_PSV_SUBST = 58,
  ULM_WT_PSV_DUP_CONS = 59,
  ULM_WT_PSV_IMPLIED_EQS = 60,
  // Interior-point work outside the other timed parts (each exclusive of
  // every timed part nested in it).
  ULM_WT_BAR_SETUP = 61,        // set-up of the iteration and the start point
  ULM_WT_BAR_DIRECT_STEP = 62,  // right-hand sides, recovery and checks of the direct steps
  ULM_WT_BAR_LINE_SEARCH = 63,  // step lengths, merit and filter tests, accepting a point
  ULM_WT_BAR_ITERATION = 64,    // stop tests, multipliers and the rest of each iteration
};

// Wall timer of all BLAS-style calls while debug is 1.
constexpr int ULM_BLAS_TIMER = ULM_WT_BLAS;

// CPU timer slots (each runs with the wall timer of the same mode).
enum UlmCpuTimer : int {
  ULM_CT_SOLVE = 0,
  ULM_CT_MULTISTART = 1,
  ULM_CT_MIP = 2,
  ULM_CT_MULTI_ALGORITHM = 3,
  ULM_CT_TUNER = 4,
};

struct UMTimeMark {
  int64_t sec;   // seconds
  int64_t usec;  // microseconds
};

struct UMTimerSet {
  UMTimeMark cpuStart[ULM_NUM_CPU_TIMERS];    // CPU start marks (user + system time)
  double cpuStartSteady[ULM_NUM_CPU_TIMERS];  // monotonic-clock seconds read just before each CPU mark
  UMTimeMark wallStart[ULM_NUM_WALL_TIMERS];  // wall-clock start marks
  float cpuTotal[ULM_NUM_CPU_TIMERS];         // accumulated CPU seconds
  float wallTotal[ULM_NUM_WALL_TIMERS];       // accumulated wall seconds
};

// Timer numbers outside 0..64 (0..5 for the CPU timers) are ignored.
void startTimer(UMTimerSet* set, int i);
void stopTimer(UMTimerSet* set, int i);
float getElapsedTime(const UMTimerSet* set, int i);
void startTimerCPU(UMTimerSet* set, int i);
void stopTimerCPU(UMTimerSet* set, int i);
float getElapsedTimeCPU(const UMTimerSet* set, int i);
// getElapsedTimeCPU(set, i) >= limit, decided the same way, but the costly
// processor clock is read only once the monotonic time since the start,
// times the processors the process can run on, could have reached limit.
bool cpuTimeReached(const UMTimerSet* set, int i, double limit);

// The wall clock now, as a timer start mark.
UMTimeMark ulm_wall_now();

// Elapsed seconds between two marks, computed as the timers do (borrow on
// the microseconds, single-precision parts).
float ulm_mark_difference(const UMTimeMark& now, const UMTimeMark& start);
