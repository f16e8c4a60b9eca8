// Reactive tabu search over combinations of rows for 0-1/2 cuts, run when
// the odd-cycle separation finds none.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>

#include "cuts/zero_half_internal.h"
#include "cuts/zero_half_separator.h"

namespace {

// Searches for violated cuts by moving one row at a time into or out of a combination of rows.
// tabu_012 seeds it with one row; in each iteration memory_reaction then looks the combination up
// among those visited and adjusts the tabu period, and best_neighbour applies the best permitted
// move through modify_current and stores any new cut. The lookup comes first because it records
// the combination under the current iteration number. restart goes back to a single row when no
// move is permitted or no cut has turned up for a while.
constexpr int kMaxIterations = 100;
constexpr size_t kMaxCuts = 100;
constexpr size_t kHashBuckets = 10000;
// Passes the tabu test at iteration 0, since -1000000000 < 0 - 3; add_tight_constraint also reads
// a negative value as not yet moved.
constexpr int kNeverMoved = -1000000000;
// Fixed seed: the same problem gives the same cuts in every thread and run.
constexpr unsigned kRestartSeed = 12345u;

// The current combination of rows (multiplier 1/2 each).
struct CurCut {
  int n_of_constr = 0;
  std::vector<int16_t> in_constr_list;  // per row
  // Kept free of weakening and halving so that a row can later be subtracted exactly; coef is
  // rebuilt from it after each move.
  std::vector<int64_t> non_weak_coef;   // per column
  int64_t non_weak_rhs = 0;
  double slack_sum = 0.0;
  double min_weak_loss = 0.0;
  std::vector<int64_t> coef;            // after the last weakening and halving
  int64_t crhs = 0;
  double one_norm = 0.0;
  int ok = 0;                           // 1 cut, 0 none, -1 inconsistent weakening
  double violation = 0.0;
};

struct HashElem {
  std::vector<int16_t> flags;
  int it;
};

struct TabuState {
  const ZhParityIlp& p;
  const ZhIlp& ilp;
  int m, n;
  int it = 0, last_it_add = 0, last_it_restart = 0;
  int prohib_period = 3, last_prohib_period_mod = 0;
  int A, decrease_interval;
  std::vector<int> last_moved;
  std::vector<std::vector<HashElem>> hash;
  CurCut cur;
  std::mt19937 gen{kRestartSeed};
  std::vector<ZhCut> cuts;
  int restarts = 0;

  TabuState(const ZhParityIlp& pp, const ZhIlp& ii) : p(pp), ilp(ii), m(pp.mr), n(pp.mc), A(pp.mr), decrease_interval(10 * pp.mr) {}
};

// Also gives the vectors their sizes, so it must run before the first modify_current.
void clear_cur_cut(TabuState* S) {
  CurCut& c = S->cur;
  c.n_of_constr = 0;
  c.in_constr_list.assign(static_cast<size_t>(S->m), 0);
  c.non_weak_coef.assign(static_cast<size_t>(S->n), 0);
  c.coef.assign(static_cast<size_t>(S->n), 0);
  c.non_weak_rhs = c.crhs = 0;
  c.slack_sum = c.min_weak_loss = c.one_norm = c.violation = 0.0;
  c.ok = 0;
}

size_t hash_addr(const std::vector<int16_t>& flags) {
  // Rows 3 and 4 give 9 + 16 = 25, the same bucket as row 5 alone, so memory_reaction compares the
  // full flags as well.
  uint64_t s = 0;
  for (size_t i = 0; i < flags.size(); ++i)
    if (flags[i] != 0) s += static_cast<uint64_t>(i) * static_cast<uint64_t>(i);
  return static_cast<size_t>(s % kHashBuckets);
}

void modify_current(TabuState* S, int r, bool add) {
  CurCut& c = S->cur;
  const ZhParityIlp& p = S->p;
  c.n_of_constr += add ? 1 : -1;
  c.in_constr_list[static_cast<size_t>(r)] = add ? 1 : 0;
  S->last_moved[static_cast<size_t>(r)] = S->it;
  zhAddRow(p, S->ilp, r, add ? 1 : -1, &c.non_weak_coef, &c.non_weak_rhs);
  const double rowSlack = p.slack[static_cast<size_t>(r)] / p.gcd[static_cast<size_t>(r)];
  c.slack_sum += add ? rowSlack : -rowSlack;
  c.coef = c.non_weak_coef;
  c.crhs = c.non_weak_rhs;
  c.min_weak_loss = 0.0;
  for (int j = 0; j < S->n; ++j)
    if (c.coef[static_cast<size_t>(j)] % 2 != 0) c.min_weak_loss += p.min_loss_by_weak[static_cast<size_t>(j)];
  double violation = 0.0;
  c.ok = zhWeakenAndHalve(p, S->ilp, &c.coef, &c.crhs, 0, &violation);
  // Unless ok is 1, violation keeps its previous value, so readers must test ok first.
  if (c.ok == 1) c.violation = violation;
  if (c.ok != -1) {
    c.one_norm = 0.0;
    for (int64_t v : c.coef) c.one_norm += std::fabs(static_cast<double>(v));
  }
}

// A small norm helps on both sides of zero: with norm 4, 0.2 becomes 0.05 and -0.2 becomes -0.8.
double tabu_score(double v, double norm) { return v > 0.0 ? v / norm : v * norm; }

double score_by_moving(const TabuState* S, int r, bool add, double best) {
  const CurCut& c = S->cur;
  const ZhParityIlp& p = S->p;
  const ZhIlp& ilp = S->ilp;
  const double rowSlack = p.slack[static_cast<size_t>(r)] / p.gcd[static_cast<size_t>(r)];
  const double newSlack = c.slack_sum + (add ? rowSlack : -rowSlack);
  // Leaves out the weakening loss and the norm, so a hopeless row is dismissed before its entries
  // are read. With slack_sum 0.4 and an added row slack of 0.2 the bound is 0.2, which ends the
  // scoring when best is 0.25.
  const double bound = (1.0 - newSlack) / 2.0;
  if (bound < best + 1e-6) return bound;
  const int32_t b = ilp.mtbeg[r], e = b + ilp.mtcnt[r];
  bool touches = false;
  for (int32_t q = b; q < e && !touches; ++q) touches = c.non_weak_coef[static_cast<size_t>(ilp.mtind[q])] != 0;
  // Equals the starting best of best_neighbour, whose strict comparison then never picks a row
  // sharing no column with the current sums.
  if (!touches) return -1e9;
  const int64_t g = p.gcd[static_cast<size_t>(r)];
  // A 'G' row enters negated to read as <=, and removal flips the sign again.
  const int64_t s = ((ilp.msense[r] == 'G') ? -1 : 1) * (add ? 1 : -1);
  double mwl = c.min_weak_loss, norm = c.one_norm;
  for (int32_t q = b; q < e; ++q) {
    const size_t j = static_cast<size_t>(ilp.mtind[q]);
    const int64_t oldv = c.non_weak_coef[j], newv = oldv + s * (ilp.mtval[q] / g);
    norm -= std::fabs(static_cast<double>(c.coef[j]));
    // Integer division truncates, so 5 counts as 2. The score is an estimate; the real cut is
    // built only when modify_current makes the move.
    norm += std::fabs(static_cast<double>(newv / 2));
    const bool oldOdd = oldv % 2 != 0, newOdd = newv % 2 != 0;
    if (oldOdd && !newOdd) mwl -= p.min_loss_by_weak[j];
    if (!oldOdd && newOdd) mwl += p.min_loss_by_weak[j];
  }
  const double v = (1.0 - newSlack - mwl) / 2.0;
  return tabu_score(v, norm == 0.0 ? 1.0 : norm);
}

void add_tight_constraint(TabuState* S) {
  std::vector<int> cands;
  bool tightSeen = false;
  double best = HUGE_VAL;
  for (int i = 0; i < S->m; ++i) {
    // last_moved survives a restart, so a new start prefers a row not used yet; once every row has
    // moved, a random one is drawn.
    if (S->last_moved[static_cast<size_t>(i)] >= 0) continue;
    const double sl = S->p.slack[static_cast<size_t>(i)];
    if (sl < 1e-6) {
      cands.push_back(i);
      tightSeen = true;
    } else if (!tightSeen && sl < best) {
      cands.assign(1, i);
      best = sl;
    }
  }
  const int r = cands.empty() ? static_cast<int>(S->gen() % static_cast<unsigned>(S->m))
                              : cands[S->gen() % cands.size()];
  modify_current(S, r, true);
}

void restart(TabuState* S) {
  ++S->restarts;
  S->last_it_restart = S->it;
  S->prohib_period = 3;
  S->last_prohib_period_mod = S->it;
  for (auto& b : S->hash) b.clear();
  clear_cur_cut(S);
  add_tight_constraint(S);
}

void memory_reaction(TabuState* S) {
  const std::vector<int16_t>& flags = S->cur.in_constr_list;
  auto& bucket = S->hash[hash_addr(flags)];
  HashElem* found = nullptr;
  for (HashElem& h : bucket)
    if (h.flags == flags) {
      found = &h;
      break;
    }
  if (found != nullptr) {
    const int t = found->it;
    found->it = S->it;
    // With 10 rows, a return within fewer than 18 iterations lengthens the period, and the early
    // exit keeps the same call from shortening it.
    if (S->it - t < 2 * S->m - 2) {
      S->prohib_period = increase_prohib_period(S->prohib_period, S->m);
      S->last_prohib_period_mod = S->it;
      return;
    }
  } else {
    bucket.push_back(HashElem{flags, S->it});
  }
  if (S->it - S->last_prohib_period_mod > S->decrease_interval) {
    S->prohib_period = decrease_prohib_period(S->prohib_period);
    S->last_prohib_period_mod = S->it;
  }
}

// 1 when no move is allowed.
int best_neighbour(TabuState* S) {
  const CurCut& c = S->cur;
  double best = -1e9;
  int bestRow = -1;
  for (int i = 0; i < S->m; ++i) {
    if (S->p.row_to_delete[static_cast<size_t>(i)] != 0) continue;
    if (!tabu_move_allowed(S->last_moved[static_cast<size_t>(i)], S->it, S->prohib_period)) continue;
    const bool in = c.in_constr_list[static_cast<size_t>(i)] != 0;
    // Keeps between 1 and m - 1 rows in the combination. With two rows neither move is possible,
    // so the search only restarts.
    if (in ? c.n_of_constr <= 1 : c.n_of_constr >= S->m - 1) continue;
    const double sc = score_by_moving(S, i, !in, best);
    if (sc > best) {
      best = sc;
      bestRow = i;
    }
  }
  if (bestRow < 0) return 1;
  // c refers to S->cur, so the tests below see the combination after the move.
  modify_current(S, bestRow, c.in_constr_list[static_cast<size_t>(bestRow)] == 0);
  // Only a combination weakened and halved by this very move is a valid cut.
  if (c.ok == 1 && c.violation > 0.0011) {
    ZhCut cut;
    if (zhMakeCut(c.coef, c.crhs, S->ilp.xstar, &cut)) {
      cut.violation = c.violation;
      bool dup = false;
      for (const ZhCut& o : S->cuts) dup = dup || same_cut(o, cut);
      if (!dup) S->cuts.push_back(std::move(cut));
      // A duplicate counts as progress too and postpones the restart.
      S->last_it_add = S->it;
    }
  }
  return 0;
}

}  // namespace

int increase_prohib_period(int period, int m) {
  // Growth by a tenth wins above 10: 25 becomes 27, while 5 becomes 6, if the cap allows.
  const double grown = 1.1 * period;
  const int next = grown > period + 1 ? std::min(static_cast<int>(grown), m - 2) : std::min(period + 1, m - 2);
  return std::max(next, 3);  // tiny problems: the cap m - 2 must not shorten the period below 3
}

int decrease_prohib_period(int period) {
  const double shrunk = 0.9 * period;
  return period - 1 > shrunk ? std::max(static_cast<int>(shrunk), 3) : std::max(period - 1, 3);
}

std::vector<ZhCut> tabu_012(const ZhParityIlp& p, const ZhIlp& ilp, ZhTabuStats* stats) {
  TabuState S(p, ilp);
  if (S.m == 0) return {};
  S.last_moved.assign(static_cast<size_t>(S.m), kNeverMoved);
  S.hash.resize(kHashBuckets);
  clear_cur_cut(&S);
  add_tight_constraint(&S);
  while (S.cuts.size() < kMaxCuts && S.it < kMaxIterations) {
    memory_reaction(&S);
    const int stuck = best_neighbour(&S);
    ++S.it;
    if (stuck != 0 || (S.it - S.last_it_add > S.A && S.it - S.last_it_restart > S.A)) restart(&S);
  }
  if (stats != nullptr) {
    stats->iterations = S.it;
    stats->restarts = S.restarts;
  }
  // cuts is a member, so a plain return would copy it.
  return std::move(S.cuts);
}
