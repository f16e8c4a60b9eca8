// Doubleton equalities: in a linear equality with two live variables, one
// of them a linear column singleton u, the bounds of u move to the other
// variable w through the equation and u is substituted out with the row.
#pragma once

#include <cstdint>

#include "core/context.h"
#include "presolve/presolve_record.h"

struct PSVDoubleton {
  int32_t conIndex;  // the equality constraint
  int32_t singVar;   // u, the substituted column singleton
  int32_t otherVar;  // w
  int32_t bndInfo;   // 1: w's lower bound came from u, 2: its upper bound, 3: both
  double loOther;    // w's presolve lower bound after the transfer
  double upOther;    // w's presolve upper bound after the transfer
  double otherCoef;  // w's coefficient in the constraint
};

PSVDoubleton* PSVDoubletonConstruct(UM_context* ctx, int32_t count);
void PSVDoubletonDestruct(PSVDoubleton** store);

// 0 or -205.
int presolveDoubletonCons(UM_context* ctx, UMPresolve* presolve, int passNumber, const int32_t* coneMarks,
                          const double* constants, const int32_t* conOf, const double* objCoef, const double* jacCoef,
                          const int32_t* colCount);

void postProcessDoubletonEquality(UM_context* ctx, double* dualResidual, double* lambda, int32_t con, int32_t otherVar,
                                  int32_t singVar, double loOther, double upOther, double singCoef, double otherCoef,
                                  int32_t bndInfo);
