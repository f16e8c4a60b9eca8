// Builders that turn a node of the classic searches into a continuous
// subproblem on the node's nested solver instance: the node relaxation, the
// hybrid search's master LP, the fixed-integer NLP and its feasibility form,
// and the strong-branching, feasibility-pump and complementarity forms. Each
// returns 1 when built, or a negative code.
#pragma once

#include <cstdint>

#include "core/context.h"

struct MinlpNodeType;
struct MinlpLinConsType;

// Writes the two rows of every GUB decision on the path from the node to the
// root (the zero set summing to 0, the one set to 1) at row r0 and entry e0.
void appendBranchConstraints(const MinlpNodeType* node, int r0, int64_t e0, int32_t* rowTypes, double* rowLo,
                             double* rowUp, int32_t* jacRows, int32_t* jacVars);

// lo and up hold the model's variable bounds (n values); values the integer
// values of the integer and binary variables. rootList may be null (no rows).
// The relaxation carries the rows of lazyRows (null: none) after the GUB rows.
int NODEinitAppRelaxation(UM_context* ctx, MinlpLinConsType* rootList, const double* lo, const double* up,
                          MinlpNodeType* node, int useCuts, const MinlpLinConsType* lazyRows = nullptr);
int NODEinitHQGRelaxation(UM_context* ctx, MinlpLinConsType* masterList, MinlpLinConsType* secondList,
                          const double* lo, const double* up, MinlpNodeType* node);
int NODEinitAppFixedInt(UM_context* ctx, MinlpLinConsType* rootList, const double* lo, const double* up,
                        const int32_t* values, MinlpNodeType* node);
int NODEinitFeasFixedInt(UM_context* ctx, MinlpLinConsType* rootList, const double* lo, const double* up,
                         const int32_t* values, MinlpNodeType* node);
// Tightens lo and up in place to the node's bounds along the path.
int NODEinitSBranch(UM_context* ctx, MinlpLinConsType* rootList, double* lo, double* up, MinlpNodeType* node);
// start: model-size start point; target: model-size target point, or null.
int NODEinitFeasPump(UM_context* ctx, MinlpLinConsType* rootList, const double* lo, const double* up,
                     const double* start, const double* target, MinlpNodeType* node);
int NODEinitMPEC(UM_context* ctx, MinlpLinConsType* rootList, const double* lo, const double* up,
                 MinlpNodeType* node);
