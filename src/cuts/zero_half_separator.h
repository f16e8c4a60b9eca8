// {0,1/2}-Chvatal-Gomory cuts of an integer problem: rows reduced modulo 2
// to a parity problem, odd cycles of weight below 1 in a separation graph
// over the fractional columns, and, when those give nothing, a reactive tabu
// search over row combinations. Everything is local to one call, so the
// separator may run in several threads at once.
#pragma once

#include <cstdint>
#include <vector>

#include "core/context.h"

// Largest number of node pairs of the separation graph: two pair-indexed
// arrays of 32-bit edge numbers, 64 MB at the bound. A larger graph (more
// than about 4000 fractional columns) gives no cut for that call.
constexpr int64_t ULM_ZH_MAX_NODE_PAIRS = 8000000;

// Input problem: integer rows a.x (sense) rhs over integer-bounded columns.
struct ZhIlp {
  int mr, mc, mnz;
  const int32_t* mtbeg;  // mr: first entry of each row
  const int32_t* mtcnt;  // mr: entries of each row
  const int32_t* mtind;  // mnz: column of each entry
  const int32_t* mtval;  // mnz: coefficient of each entry
  const int32_t* vlb;    // mc: lower bound of each column
  const int32_t* vub;    // mc: upper bound of each column
  const int32_t* mrhs;   // mr: right-hand side of each row
  const char* msense;    // mr: 'L', 'G' or 'E'
  const double* xstar;   // mc: the point
};

// The rows reduced modulo 2 after removing the columns at a bound.
struct ZhParityIlp {
  int mr = 0, mc = 0, mnz = 0;
  std::vector<int32_t> mtbeg, mtcnt;     // mr: start and count of the kept odd columns
  std::vector<int16_t> mrhs;             // mr: right-hand side parity
  std::vector<double> slack;             // mr: slack of the row at the point
  std::vector<int16_t> row_to_delete;    // mr: 1 when the row plays no part
  std::vector<int32_t> gcd;              // mr: gcd of the row's data
  std::vector<int32_t> mtind;            // mnz: kept odd columns
  std::vector<double> xstar;             // mc
  std::vector<int16_t> col_to_delete;    // mc: 1 when the column sits at a bound
  std::vector<int16_t> possible_weak;    // mc: -1 none, 0 even, 1 odd, 2 both
  std::vector<int16_t> type_even_weak;   // mc: 0 lower, 1 upper bound
  std::vector<int16_t> type_odd_weak;    // mc
  std::vector<double> loss_even_weak;    // mc
  std::vector<double> loss_odd_weak;     // mc
  std::vector<double> min_loss_by_weak;  // mc
};

// Bounds used to weaken some columns: type 0 lower, 1 upper.
struct ZhInfoWeak {
  std::vector<int32_t> var;
  std::vector<int16_t> type;
};

struct ZhCut {
  std::vector<int32_t> cind;  // columns with a nonzero coefficient, increasing
  std::vector<int32_t> cval;  // coefficients
  int32_t crhs = 0;           // cval.x <= crhs
  char csense = 'L';
  double violation = 0.0;     // cval.xstar - crhs
};

// Counts of one tabu search, for inspection.
struct ZhTabuStats {
  int iterations = 0;
  int restarts = 0;
};

// 1 with cuts in the outputs (allocated in ctx, owned by the caller), 0 for
// none, -1 when the point violates an input row.
int sep_012_cut(UM_context* ctx, int mr, int mc, int mnz, const int32_t* mtbeg, const int32_t* mtcnt,
                const int32_t* mtind, const int32_t* mtval, const int32_t* vlb, const int32_t* vub,
                const int32_t* mrhs, const char* msense, const double* xstar, int aggressive, int* cnum, int* cnz,
                int32_t** cbeg, int32_t** ccnt, int32_t** cind, int32_t** cval, int32_t** crhs, char** csense);

// 1 when a row is violated (the parity problem is then incomplete), else 0.
int get_parity_ilp(const ZhIlp& ilp, ZhParityIlp* p);

// Weakening of the given odd columns that leaves the smallest slack for an
// even and for an odd right-hand side: 2 both built, 1 odd only, 0 even only,
// -1 none.
int best_weakening(int n, const int32_t* cols, int oddRhs, double* evenSlack, double* oddSlack, double slack,
                   ZhInfoWeak* evenWeak, ZhInfoWeak* oddWeak, int oddTargetOnly, int onlyViolated,
                   const ZhParityIlp& p);

// Cuts of the odd cycles of the separation graph; *tooLarge set when the
// graph would exceed ULM_ZH_MAX_NODE_PAIRS.
std::vector<ZhCut> basic_separation(const ZhParityIlp& p, const ZhIlp& ilp, bool* tooLarge);

// The tabu search; stats may be null.
std::vector<ZhCut> tabu_012(const ZhParityIlp& p, const ZhIlp& ilp, ZhTabuStats* stats);

// Tabu period steps: lengthened on a quick revisit (capped at m - 2), and
// shortened after a long quiet stretch; never below 3.
int increase_prohib_period(int period, int m);
int decrease_prohib_period(int period);
// A row last moved at lastMoved may move at iteration it.
inline bool tabu_move_allowed(int lastMoved, int it, int period) { return lastMoved < it - period; }

bool same_cut(const ZhCut& a, const ZhCut& b);
