// Child contexts of the tasks of the mixed-integer search: where a child's
// problem comes from, the decisions, cuts and fixings replayed on it, the
// options of every sub-solve, and the callbacks through which a sub-solve
// counts its work and stops when the search ends.
#pragma once

#include <memory>
#include <vector>

#include "core/context.h"
#include "core/owner.h"
#include "mip/cut.h"
#include "mip/node_basis.h"
#include "mip/ulmora_task.h"

namespace ulmora {

using UcPtr = UmChildContext;

struct BuildContextOptionalParameters {
  void* parent_user_data = nullptr;                            // the child's parentUserData
  std::vector<std::shared_ptr<const Cut>>* applied_cuts = nullptr;  // receives the node's round cuts, may be null
  RowOrigins* row_origins = nullptr;  // receives the origin of every row of the child, may be null
};

// The child context of a task: a copy of the nearest saved root relaxation
// above the task's node (or of the user's model), with the branching
// decisions below it, the stamp's lazy and global cuts, the task's lazy
// cuts, the node's cuts of the task's round and the reduced-cost fixings
// applied, and the options and callbacks of a sub-solve. Throws on failure;
// the partly built child is freed.
UcPtr build_context(UlmoraTask::DynamicData& data, BuildContextOptionalParameters parameters = {});

// Print function of children (data: the task's DynamicData): with the user's
// mip_outsub 1 the text goes to the task's log, otherwise it is dropped.
int mipPuts(const char* text, void* data);

// New-point callback of children (data: the task's DynamicData): -504 once
// the search must end; otherwise prints the progress row when asked, counts
// the work and moves the task's targeted stamp per budget passed, and calls
// the user's new-point callback as a heartbeat.
int mip_child_newpoint(UM_context* child, const double* x, const double* lambda, void* data);

}  // namespace ulmora
