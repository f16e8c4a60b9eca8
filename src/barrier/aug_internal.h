// Dimensions shared by the augmented-system files.
#pragma once

#include "barrier/kkt_internal.h"
#include "core/context.h"
#include "core/types.h"

struct AugDims {
  KktDims k;  // the KKT counts, for the Jacobian position helpers
  int nX, nE, nI, nC, nF, nB, nR, nS, nP;
  nnzint nJ;
};

AugDims augDims(UM_context* ctx);
// Size of the primal block of the current form.
int augPrimalBlock(UM_context* ctx);
