// Steps of the 0-1/2 separator shared by its basic separation and its tabu
// search.
#pragma once

#include <cstdint>
#include <vector>

#include "cuts/zero_half_separator.h"

// Adds sign times row i, divided by its gcd and reversed for a 'G' row, to a
// dense combination.
void zhAddRow(const ZhParityIlp& p, const ZhIlp& ilp, int i, int sign, std::vector<int64_t>* coef, int64_t* rhs);
// Weakens the odd columns of a combination with the bounds that leave an odd
// right-hand side at least slack, halves it and rounds the right-hand side
// down: 1 done (violation = predicted violation), 0 no violated weakening
// (combination untouched), -1 inconsistent (combination partly halved).
int zhWeakenAndHalve(const ZhParityIlp& p, const ZhIlp& ilp, std::vector<int64_t>* coef, int64_t* rhs,
                     int onlyViolated, double* violation);
// The cut of the nonzero coefficients; false when a value leaves 32 bits.
bool zhMakeCut(const std::vector<int64_t>& coef, int64_t rhs, const double* xstar, ZhCut* cut);
// Weights of the shortest odd cycles through the separation node of source
// (a node number), as the basic separation finds them first.
std::vector<double> zhOddCycleWeights(const ZhParityIlp& p, const ZhIlp& ilp, int source);
// Shortest paths from source over arcs with integer lengths in [0, maxLen]
// (arcs of node v: firstArc[v] .. firstArc[v+1]-1). dist: 1073741823 when
// unreached; parent: the source is its own, -1 when unreached. A label
// changes only on a strictly shorter distance.
void zhBucketDijkstra(const std::vector<int64_t>& firstArc, const std::vector<int32_t>& head,
                      const std::vector<int64_t>& length, int source, int64_t maxLen, std::vector<int64_t>* dist,
                      std::vector<int32_t>* parent);
