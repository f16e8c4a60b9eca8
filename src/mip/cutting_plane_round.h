// Cutting-plane rounds at a node and the upkeep of a node's cuts: counting
// the cuts in a solved relaxation, dropping the ones that do not bind, and
// the debug check of a cut against the reference solution. The round itself
// is NodeTask::run_cutting_planes.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/context.h"
#include "mip/cut.h"
#include "mip/machine_global_data.h"

namespace ulmora {

// Whether a cut source whose option has value option runs at a node: 1 at
// roots only, 2 everywhere, anything else never.
bool cut_source_runs(int option, bool root);

// A cut is active when the magnitude of its multiplier exceeds this.
constexpr double kActiveCutMultiplier = 0.01;

// After a relaxation solve of k, whose last c.size() constraints are the
// cuts of c: one count per call, then per cut "in" and, when it binds,
// "active" (the root slots only at a root).
void count_cuts(std::array<CutInfo, kNumberOfCutTypes>& infos, int64_t& root_countings, int64_t& countings,
                UM_context* k, const std::vector<std::shared_ptr<const Cut>>& c, bool root);

// Drops from c the cuts whose multiplier in k's last solve is at most
// kActiveCutMultiplier in magnitude, keeping the order of the others.
void remove_inactive_cuts(UM_context* k, std::vector<std::shared_ptr<const Cut>>& c);

// Throws std::logic_error (the cut printed, then "Violation: ") when the
// reference point (user numbering; null for none) violates the cut by more
// than 1e-6.
void check_cut(const double* reference, const Cut& cut);

// Counts a generated cut of its family (root slot too at a root).
void count_generated(std::array<CutInfo, kNumberOfCutTypes>& infos, const Cut& cut, bool root);

// Selection of a round: candidates in descending normalised violation at x
// are appended to c unless nearly parallel (cosine above 0.9) to a cut
// already there, until the entries taken exceed budget (the cut that
// crosses it is still taken). Returns the cuts appended, in order.
std::vector<std::shared_ptr<const Cut>> select_cuts(std::vector<std::shared_ptr<const Cut>> candidates,
                                                    const double* x, int64_t budget,
                                                    std::vector<std::shared_ptr<const Cut>>& c);

}  // namespace ulmora
