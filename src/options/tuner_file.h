// Tuner files: the option list of the tuner, read from a file.
#pragma once

#include <cstdint>

#include "core/context.h"

// Most candidate values of one tuner-file line and of the algorithm entry.
constexpr int32_t ULM_TUNER_LINE_VALUES = 10;

// What a tuner-file read carries from line to line.
struct UlmTunerRead {
  int32_t hessoptAtStart;                         // hessopt when the read began
  int32_t numAlgorithmValues;                     // algorithm values kept aside, -1 for none
  double algorithmValues[ULM_TUNER_LINE_VALUES];  // the values of the last algorithm line
};

// Creates the list's arrays when missing and empties the list.
void ulmTunerListReset(UM_context* ctx);
// The per-read state of a tuner file.
void ulmTunerReadBegin(UM_context* ctx, UlmTunerRead* read);
// A line the interpreter accepted in tuner mode: its name and value tokens.
void ulmTunerReadLine(UM_context* ctx, UlmTunerRead* read, int ntokens, const char* const* tokens, int kind);
// After the last line: the algorithm entry, always the last one.
void ulmTunerReadEnd(UM_context* ctx, UlmTunerRead* read);
