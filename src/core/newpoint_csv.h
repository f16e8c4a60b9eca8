// Machine-readable report files: the new-point file, which records iterates
// while a solve runs, and the ';'-separated CSV solve summary.
#pragma once

#include "core/context.h"

// Writes the current point (or the mixed-integer incumbent) to
// "ulmora_newpoint.log": newpoint 1 keeps the last point only, 2 appends.
void writeNewPoint(UM_context* ctx, int fromMipIncumbent);

// Opens the CSV file when out_csvinfo is on and none is open.
void openCSVfile(UM_context* ctx);
// Writes the header row into the open CSV file.
void printCSVheader(UM_context* ctx);
// Writes one data row about the solve of ctx into the CSV file of owner
// (ctx itself or the parent of a child solve); nothing without an open file.
void printCSVsolveInfo(UM_context* owner, UM_context* ctx, int rc, double obj, double feasAbs, double feasRel,
                       double optAbs, double optRel);
// Closes the CSV file if one is open.
void closeCSVfile(UM_context* ctx);
