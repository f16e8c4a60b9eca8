// The JSON solve summary written after a solve when out_jsoninfo is 1.
#pragma once

#include "core/context.h"

// Longest value or bound text with its terminating NUL.
constexpr int UM_JSON_TEXT_LEN = 101;

// The "Value" and "Bound" texts of the last solve: the objective in %e form
// or "-inf" / "+inf", by the return code, the objective goal, convexity and
// whether an infeasibility is only local.
void umJSONValueBoundTexts(const UM_context* ctx, char value[UM_JSON_TEXT_LEN], char bound[UM_JSON_TEXT_LEN]);

// Adds the sections of a continuous solve ("Problem", "Solution", "Bound",
// "Algorithm", "Presolve") to the document root (a cJSON object).
void umAddJSONSections(UM_context* ctx, void* root);

// Completes jsonRoot (continuous models only), writes it to out_jsonname or
// "ulmora_solve.json" and releases it. A file that cannot be opened is not
// written; nothing is printed.
void umWriteJSON(UM_context* ctx);

// Releases jsonRoot without writing it.
void umDropJSON(UM_context* ctx);
