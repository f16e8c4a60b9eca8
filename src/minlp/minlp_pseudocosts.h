// Pseudo-costs of the classic search: per variable, the estimated change of
// the relaxation objective per unit when the variable is forced down to the
// floor (direction 1) or up to the ceiling (direction 2) of its value.
#pragma once

#include <cstdint>
#include <cstdio>

#include "core/context.h"

struct MinlpNodeType;

enum : int32_t { PSEUDO_DOWN = 1, PSEUDO_UP = 2 };

struct MinlpPseudoCostsType {
  UM_context* ctx;      // solver context; n is its number of variables; not owned
  int32_t initialised;  // 1 after PseudoCostsInit
  double* downValue;    // n down pseudo-costs; owned
  double* upValue;      // n up pseudo-costs; owned
  double* downSum;      // n sums of the observed down per-unit changes; owned
  double* upSum;        // n sums of the observed up per-unit changes; owned
  int32_t* downCount;   // n numbers of down observations; owned
  int32_t* upCount;     // n numbers of up observations; owned
  double average;       // mean of all observed pseudo-costs; -1.0 without any
};

MinlpPseudoCostsType* PseudoCostsConstruct(UM_context* ctx);
// Null is ignored.
void PseudoCostsDestruct(MinlpPseudoCostsType* pc);
// Starts integer directions at |g_j| and continuous ones at -1; returns n.
int PseudoCostsInit(MinlpPseudoCostsType* pc, UM_context* ctx, const double* objGrad);
// One observation from a solved child of a one-variable branch.
void PseudoCostsUpdate(UM_context* ctx, const MinlpNodeType* node, MinlpPseudoCostsType* pc);
// One observation from strong branching; returns the new average.
double PseudoCostsUpdateSB(UM_context* ctx, int j, int dir, MinlpPseudoCostsType* pc, double perUnit);
int PseudoCostsGetCount(const MinlpPseudoCostsType* pc, int j, int dir);
double PseudoCostsGetValue(const MinlpPseudoCostsType* pc, int j, int dir);
// 2 min(d, u) + max(d, u) with d = downDist * down value, u = upDist * up value.
double PseudoCostsGetScore(const MinlpPseudoCostsType* pc, int j, double upDist, double downDist);
void PseudoCostsDump(FILE* f, const MinlpPseudoCostsType* pc, const char* label);
