// What the quasi-Newton update, the optimality measure and the
// finite-difference error control read of the interior-point state: the
// record the interior point hands down while its state exists.
#pragma once

#include "core/barrier_link.h"
#include "core/context.h"

// The interior point's record for the layers below it (static, never null).
const UmBarrierLink* barrierLinkRecord();
