#include "mip/cutting_plane_round.h"

#include <CglClique.hpp>
#include <CglCutGenerator.hpp>
#include <CglFlowCover.hpp>
#include <CglKnapsackCover.hpp>
#include <CglMixedIntegerRounding2.hpp>
#include <CglProbing.hpp>
#include <CglTreeInfo.hpp>
#include <CglTwomir.hpp>
#include <CglZeroHalf.hpp>
#include <CoinError.hpp>
#include <OsiCuts.hpp>
#include <OsiRowCut.hpp>
#include <OsiSolverInterface.hpp>
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "core/alloc.h"
#include "core/sigint_keep.h"
#include "cuts/cut_pool.h"
#include "cuts/cut_separation.h"
#include "mip/cut_pool.h"
#include "mip/node_task.h"
#include "mip/solution.h"
#include "mip/utils.h"
#include "ulmora.h"

namespace ulmora {

namespace {

using CutList = std::vector<std::shared_ptr<const Cut>>;

double dual_of(UM_context* k, int index) {
  double value = 0.0;
  const int rc = UM_get_con_dual_value(k, index, &value);
  if (rc != 0) {
    throw std::runtime_error("Failed in 'process' (UM_get_con_dual_value); ulmora_return_code: '" +
                             std::to_string(rc) + "'.'");
  }
  return value;
}

// The separation manager's pool of one call, released on every way out.
struct SeparationPool {
  explicit SeparationPool(UM_context* k) : pool(poolInit(k, nullptr, ULM_POOL_GENERATED, 1024)) {}
  ~SeparationPool() {
    poolFree(pool);
    ulm_free_any(&pool);
  }
  SeparationPool(const SeparationPool&) = delete;
  SeparationPool& operator=(const SeparationPool&) = delete;
  MinlpCutPoolType* pool;
};

CutType family_of_separation_code(int code) {
  switch (code) {
    case ULM_CUT_KNAPSACK: return Knapsack;
    case ULM_CUT_ZEROHALF: return ZeroHalf;
    case ULM_CUT_GOMORY: return Gomory;
    case ULM_CUT_CLIQUE: return Clique;
    case ULM_CUT_MIR: return MixedIntegerRounding;
    case ULM_CUT_LIFTPROJECT: return LiftAndProject;
    default: break;
  }
  throw std::runtime_error("Unknown cut family: '" + std::to_string(code) + "'");
}

// Runs one generator on the relaxation; a CoinError is printed and the row
// cuts found so far are kept.
void generate(CglCutGenerator& generator, const OsiSolverInterface& o, OsiCuts& cuts) {
  // A generator may solve LPs on the relaxation.
  const UlmSigintKeep keep;
  try {
    generator.generateCuts(o, cuts, CglTreeInfo());
  } catch (const CoinError& e) {
    std::printf("%s\n", e.message().c_str());
    std::fflush(stdout);
  }
}

template <class Generator>
std::unique_ptr<CglCutGenerator> make_generator() {
  return std::make_unique<Generator>();
}

std::unique_ptr<CglCutGenerator> make_clique_generator() {
  auto generator = std::make_unique<CglClique>(false, false);
  generator->setStarCliqueReport(false);
  generator->setRowCliqueReport(false);
  return generator;
}

// A generator on the linear relaxation: the option that switches it, the
// family its cuts count under, and how it is made.
struct LinearGenerator {
  const int32_t UM_context::*option;
  bool two_step_mir_only;  // the second MIR pass, run only when asked for
  CutType type;
  std::unique_ptr<CglCutGenerator> (*make)();
};

// In the order they run; probing last, since it may end the node.
const LinearGenerator kLinearGenerators[] = {
    {&UM_context::mip_clique, false, Clique, &make_clique_generator},
    {&UM_context::mip_knapsack, false, Knapsack, &make_generator<CglKnapsackCover>},
    {&UM_context::mip_mir, false, MixedIntegerRounding, &make_generator<CglMixedIntegerRounding2>},
    {&UM_context::mip_mir, true, MixedIntegerRounding, &make_generator<CglTwomir>},
    {&UM_context::mip_zerohalf, false, ZeroHalf, &make_generator<CglZeroHalf>},
    {&UM_context::mip_cut_flowcover, false, FlowCover, &make_generator<CglFlowCover>},
    {&UM_context::mip_cut_probing, false, Probing, &make_generator<CglProbing>},
};

// The flow-cover generator aborts the process (an assertion of its own)
// on a column bounded above by 0 and below it, at a negative value: a
// flow below zero, which its model of a row does not hold. A relaxation
// with such a column gets no flow covers.
bool has_nonpositive_column(const OsiSolverInterface& o) {
  const double* lo = o.getColLower();
  const double* up = o.getColUpper();
  for (int j = 0; j < o.getNumCols(); ++j)
    if (up[j] == 0.0 && lo[j] < 0.0) return true;
  return false;
}

// Whether the probing generator proved the node infeasible with this row.
bool is_infeasibility_proof(const OsiRowCut& row) {
  return row.sense() == 'R' && row.rhs() == 0.0 && row.range() == -DBL_MAX;
}

}  // namespace

bool cut_source_runs(int option, bool root) { return option == 2 || (option == 1 && root); }

void count_cuts(std::array<CutInfo, kNumberOfCutTypes>& infos, int64_t& root_countings, int64_t& countings,
                UM_context* k, const CutList& c, bool root) {
  if (root) ++root_countings;
  ++countings;
  const int n = static_cast<int>(c.size());
  const int m = k->m;
  for (int i = 0; i < n; ++i) {
    if (!c[static_cast<size_t>(i)]) continue;
    const int type = c[static_cast<size_t>(i)]->type;
    if (type < 0 || type >= kNumberOfCutTypes) continue;
    CutInfo& info = infos[static_cast<size_t>(type)];
    if (root) ++info.root_in;
    ++info.tree_in;
    if (std::fabs(dual_of(k, m - n + i)) > kActiveCutMultiplier) {
      if (root) ++info.root_active;
      ++info.tree_active;
    }
  }
}

void remove_inactive_cuts(UM_context* k, CutList& c) {
  const int n = static_cast<int>(c.size());
  const int m = k->m;
  for (int i = 0; i < n; ++i) {
    if (!c[static_cast<size_t>(i)]) continue;
    if (std::fabs(dual_of(k, m - n + i)) <= kActiveCutMultiplier) c[static_cast<size_t>(i)].reset();
  }
  c.erase(std::remove(c.begin(), c.end(), nullptr), c.end());
}

void check_cut(const double* reference, const Cut& cut) {
  if (reference == nullptr) return;
  const double v = cut.compute_absolute_violation(reference);
  if (v > 1e-6) {
    std::stringstream text;
    text << cut << std::endl << "Violation: " << v << std::endl;
    throw std::logic_error(text.str());
  }
}

void count_generated(std::array<CutInfo, kNumberOfCutTypes>& infos, const Cut& cut, bool root) {
  if (cut.type < 0 || cut.type >= kNumberOfCutTypes) return;
  CutInfo& info = infos[static_cast<size_t>(cut.type)];
  if (root) ++info.root_generated;
  ++info.tree_generated;
}

namespace {

// Whether the indices strictly increase. For two such cuts the merge walk
// of Cut::compute_angle meets exactly the shared variables, in increasing
// order, which is the order a walk along one cut against a scattered copy
// of the other gives: the same products summed alike.
bool strictly_increasing(const Cut& cut) {
  const std::vector<int>& v = cut.variable_indices;
  for (size_t k = 0; k < v.size(); ++k)
    if (v[k] < 0 || (k > 0 && v[k] <= v[k - 1])) return false;
  return true;
}

// Cosines of one candidate against many kept cuts: the candidate is
// scattered once, each kept cut then costs a walk over its own entries.
class AngleTable {
 public:
  explicit AngleTable(size_t width) : dense_(width, 0.0), mark_(width, 0) {}

  void scatter(const Cut& candidate, bool sorted) {
    candidate_ = &candidate;
    scattered_ = sorted;
    if (!sorted) return;
    ++stamp_;
    for (size_t k = 0; k < candidate.values.size(); ++k) {
      const auto i = static_cast<size_t>(candidate.variable_indices[k]);
      dense_[i] = candidate.values[k];
      mark_[i] = stamp_;
    }
  }

  double angle(const Cut& kept, bool kept_sorted, double norm, double kept_norm) const {
    if (!scattered_ || !kept_sorted) return candidate_->compute_angle(kept, norm, kept_norm);
    double dot = 0.0;
    for (size_t k = 0; k < kept.values.size(); ++k) {
      const auto i = static_cast<size_t>(kept.variable_indices[k]);
      if (mark_[i] == stamp_) dot += dense_[i] * kept.values[k];
    }
    return dot / norm / kept_norm;
  }

 private:
  std::vector<double> dense_;
  std::vector<uint64_t> mark_;
  uint64_t stamp_ = 0;
  const Cut* candidate_ = nullptr;
  bool scattered_ = false;
};

// One more than the largest variable index of the cuts.
size_t index_width(const CutList& a, const CutList& b) {
  int top = -1;
  for (const CutList* list : {&a, &b})
    for (const auto& cut : *list)
      for (int i : cut->variable_indices) top = std::max(top, i);
  return top < 0 ? 0 : static_cast<size_t>(top) + 1;
}

}  // namespace

CutList select_cuts(CutList candidates, const double* x, int64_t budget, CutList& c) {
  // Each norm and ordering test once: the parallelism test compares every
  // candidate with every cut kept.
  std::vector<double> candidate_norms(candidates.size());
  std::vector<char> candidate_sorted(candidates.size());
  std::vector<std::pair<double, size_t>> order;
  order.reserve(candidates.size());
  for (size_t i = 0; i < candidates.size(); ++i) {
    candidate_norms[i] = candidates[i]->compute_norm();
    candidate_sorted[i] = strictly_increasing(*candidates[i]) ? 1 : 0;
    order.emplace_back(candidates[i]->compute_absolute_violation(x) / candidate_norms[i], i);
  }
  // Ties keep the pool's order, so equal runs select alike.
  std::stable_sort(order.begin(), order.end(),
                   [](const std::pair<double, size_t>& a, const std::pair<double, size_t>& b) {
                     return a.first > b.first;
                   });
  std::vector<double> kept_norms;
  std::vector<char> kept_sorted;
  kept_norms.reserve(c.size() + candidates.size());
  kept_sorted.reserve(c.size() + candidates.size());
  for (const auto& kept : c) {
    kept_norms.push_back(kept->compute_norm());
    kept_sorted.push_back(strictly_increasing(*kept) ? 1 : 0);
  }
  AngleTable angles(index_width(candidates, c));
  CutList accepted;
  int64_t entries = 0;
  for (const auto& entry : order) {
    // Past the budget no candidate is taken, parallel or not.
    if (entries > budget) break;
    const std::shared_ptr<const Cut>& candidate = candidates[entry.second];
    const double norm = candidate_norms[entry.second];
    angles.scatter(*candidate, candidate_sorted[entry.second] != 0);
    bool parallel = false;
    for (size_t j = 0; j < c.size(); ++j) {
      if (angles.angle(*c[j], kept_sorted[j] != 0, norm, kept_norms[j]) > 0.9) {
        parallel = true;
        break;
      }
    }
    if (parallel) continue;
    c.push_back(candidate);
    kept_norms.push_back(norm);
    kept_sorted.push_back(candidate_sorted[entry.second]);
    accepted.push_back(candidate);
    entries += static_cast<int64_t>(candidate->values.size());
  }
  return accepted;
}

void NodeTask::count_cuts(NodeTaskDynamicData& data, UM_context* k, const CutList& c) {
  ulmora::count_cuts(data.cut_infos, data.root_cut_countings, data.cut_countings, k, c, is_root());
}

void NodeTask::remove_inactive_cuts(UM_context* k, CutList& c) { ulmora::remove_inactive_cuts(k, c); }

void NodeTask::check_cut(const Cut& cut) {
  // A copy keeps the reference alive for the check.
  const std::shared_ptr<Solution> reference = get_global_data().reference_solution;
  ulmora::check_cut(reference ? reference->x.data() : nullptr, cut);
}

bool NodeTask::run_cutting_planes(NodeTaskDynamicData& data, UM_context* k, OsiSolverInterface* o,
                                  bool two_step_mir, CutList& c, Solution*& best) {
  MachineGlobalData& global = get_global_data();
  UM_context* user = global.get_context();
  NodeNLPBB* n = get_node();
  const bool root = is_root();
  const MachineGlobalData::TimeStampData& stamp = data.start_data();
  CutPool pool(k);

  auto take = [&](const std::shared_ptr<const Cut>& cut) {
    count_generated(data.cut_infos, *cut, root);
    pool.add(cut);
    if (root) data.root_cuts.push_back(cut);
  };

  // 1. Cuts found at roots so far.
  for (const auto& cut : stamp.root_cuts) {
    check_cut(*cut);
    pool.add(cut);
  }

  // 2. Gomory and lift-and-project cuts of the separation manager. Each
  // call works on its own copy of the manager's records, so what it
  // separates never depends on other workers.
  {
    pthread_mutex_lock(&user->cutSeparationMutex);
    std::copy(user->cutSeparationData, user->cutSeparationData + ULM_NUM_SEPARATION_RECORDS, k->cutSeparationData);
    pthread_mutex_unlock(&user->cutSeparationMutex);
    k->ownSeparationData = 1;
    SeparationPool separated(k);
    {
      // The manager reads the user's constraint values, which evaluations
      // on the user's context write.
      std::lock_guard<std::mutex> lock(global.get_evaluation_mutex());
      minlpCallCutSeparation(user, k, root ? 1 : 0, separated.pool, k->x, k->lambda, nullptr, 1);
    }
    MinlpCutPoolType* p = separated.pool;
    const int count = poolGetNumCuts(p);
    for (int i = 0; i < count; ++i) {
      const int64_t s = p->starts[i];
      if (s < 0) continue;
      const int64_t e = p->starts[i + 1];
      if (e <= s) continue;  // an empty row is never a cut
      const CutType type = family_of_separation_code(poolGetCutFamily(p, i));
      if (type != Gomory && type != LiftAndProject) continue;  // the generators below give these families
      std::vector<int> indices(p->vars + s, p->vars + e);
      std::vector<double> values(p->coefs + s, p->coefs + e);
      take(std::make_shared<const Cut>(type, poolGetCutLb(p, i), poolGetCutUb(p, i), indices, values));
    }
  }

  // 3. Generators on the linear relaxation.
  if (o != nullptr) {
    // One column map for every row cut of this relaxation.
    const std::vector<int> columns = presolved_column_map(k);
    // Returns true when probing proved the node infeasible.
    auto collect = [&](const OsiCuts& cuts, CutType type) {
      for (int r = 0; r < cuts.sizeRowCuts(); ++r) {
        const OsiRowCut& row = cuts.rowCut(r);
        if (type == Probing && is_infeasibility_proof(row)) return true;
        if (!row_cut_is_usable(columns, row)) continue;
        auto cut = std::make_shared<const Cut>(columns, row, type);
        count_generated(data.cut_infos, *cut, root);
        pool.add(cut);
        if (root) {
          check_cut(*cut);
          data.root_cuts.push_back(cut);
        }
      }
      return false;
    };
    for (const LinearGenerator& g : kLinearGenerators) {
      if (!cut_source_runs(user->*g.option, root) || (g.two_step_mir_only && !two_step_mir)) continue;
      if (g.type == FlowCover && has_nonpositive_column(*o)) continue;
      const std::unique_ptr<CglCutGenerator> generator = g.make();
      OsiCuts cuts;
      generate(*generator, *o, cuts);
      if (collect(cuts, g.type)) {
        set_node_bound(data, closed_node_bound(n, get_node_fixings_seen(), user->modelHdr.objGoal == 0));
        return true;
      }
    }
  }

  // 4. The user's cut callback.
  if (user->usercutsCallback != nullptr) {
    const int m = k->m;
    const std::vector<double> x(k->x, k->x + k->n);
    const UlmRoutineHold hold(k);
    end_on_routine_result(user, "usercuts_callback", user->usercutsCallback(k, k->x, k->lambda, user->usercutsUserData));
    const int rc = rethrow_out_of_memory(UM_update(k));
    if (rc != 0) {
      throw std::runtime_error("check_lazy_constraints: 'UM_update'; return code: " + std::to_string(rc) + ".");
    }
    // The point the rows are judged at, whatever the update did to k's copy.
    if (static_cast<size_t>(k->n) == x.size()) std::copy(x.begin(), x.end(), k->x);
    for (int i = m; i < k->m; ++i) {
      if (context_row_is_empty(k, i)) continue;  // a row without terms is never a cut
      auto cut = std::make_shared<const Cut>(k, i, User);
      for (double v : cut->values) {
        if (!std::isfinite(v)) {
          throw std::runtime_error("The user cut callback added row " + std::to_string(i) +
                                   " with a coefficient that is not finite.");
        }
      }
      if (std::isnan(cut->lower_bound) || std::isnan(cut->upper_bound)) {
        throw std::runtime_error("The user cut callback added row " + std::to_string(i) + " with a NaN bound.");
      }
      count_generated(data.cut_infos, *cut, root);
      check_cut(*cut);
      pool.add(cut);
      if (root) data.root_cuts.push_back(cut);
    }
  }

  // 5. Order and selection.
  const CutList accepted = select_cuts(pool.get_cuts(), k->x, static_cast<int64_t>(user->app_nnzJ), c);
  for (const auto& cut : accepted) {
    CutInfo& info = data.cut_infos[static_cast<size_t>(cut->type)];
    if (root) ++info.root_added;
    ++info.tree_added;
  }
  if (root) ++data.root_cut_rounds;
  if (accepted.empty()) return false;

  run_heuristics(data, k, best, false);
  n->append_cut_round(c);
  data.node_processed = false;
  add_task(std::make_unique<NodeTask>(*this, get_abstract_node(), cutting_plane_round + 1, k->x));
  return true;
}

}  // namespace ulmora
