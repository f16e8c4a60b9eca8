// The parallel tree search's entry for a mixed-integer solve.
#pragma once

#include "core/context.h"
#include "mip/cut.h"
#include "mip/machine_global_data.h"

// Runs the deterministic parallel tree search on the context; its code.
int UM_mip_solve(UM_context* ctx);

// One family's lines of the cut table of the final report.
void display_cut_statistics(const UM_context* ctx, ulmora::CutType type,
                            const ulmora::MachineGlobalData::TimeStampData& data);
