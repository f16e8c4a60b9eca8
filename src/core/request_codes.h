// Stage values of UM_context.requestCode beside the evaluation requests
// (EVALFC ... EVALFCGA, ulmora.h); none of them goes to a callback block.
#pragma once

#include <cstdint>

constexpr int32_t ULM_REQ_START = 4;     // an algorithm run is starting
constexpr int32_t ULM_REQ_FINISHED = 5;  // the solve is finished or has failed
constexpr int32_t NEWPOINT = 6;          // an iterate was accepted: the new-point step is due
