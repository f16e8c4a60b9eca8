// Printing the options that differ from their defaults into the log.
#pragma once

#include "core/context.h"
#include "options/option_copy.h"

// The continuous and general options of ctx, one line each.
void printOptions(UM_context* ctx);
// The mixed-integer options of ctx.
void printMinlpOptions(UM_context* ctx);
// The options held in a tuner snapshot, printed through ctx.
void printTunerOptions(UM_context* ctx, const TunerOptions* snapshot);
