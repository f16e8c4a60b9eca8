// Callback blocks: which parts of the model a group of user routines
// computes, the derivative patterns they deliver and how first derivatives
// are obtained.
#pragma once

#include <cstdint>

#include "model/structure_stores.h"
#include "core/context.h"
#include "core/types.h"
#include "ulmora.h"

struct UMCB {
  int32_t cbIndex;                  // position in the model store's block list
  int32_t gradopt;                  // 0 unset, 1 exact, 2 forward, 3 central, 4/5 user forward/central
  int32_t evalObj;                  // 1 when the block computes the objective
  int32_t gradSet;                  // 1 once UM_set_cb_grad ran for the block
  int64_t nV;                       // objective-gradient entries
  int32_t* objGradIndexVars;        // nV variables of the objective gradient, no repeats, owned
  int32_t nC;                       // constraints computed by the block
  int32_t* indexCons;               // nC constraints, no repeats, in the order given, owned
  int64_t nnzJ;                     // Jacobian entries
  nnzint* jacListPos;               // nnzJ places in the Jacobian term list, owned
  nnzint* jacPos;                   // nnzJ Jacobian nonzeros (built at load), owned
  int32_t nR;                       // residuals computed by the block
  int32_t* indexRsds;               // nR residuals, no repeats, owned
  int32_t rsdJacSet;                // 1 once UM_set_cb_rsd_jac ran for the block
  int64_t rsdNnzJ;                  // residual-Jacobian entries
  nnzint* rsdJacPos;                // rsdNnzJ term-list places, replaced by nonzeros at load, owned
  int32_t hessSet;                  // 1 once UM_set_cb_hess ran for the block
  int64_t nnzH;                     // Hessian entries
  nnzint* hessPos;                  // nnzH term-list places, replaced by nonzeros at load, owned
  int32_t* varInPattern;            // n marks of a differenced block's pattern variables, owned or null
  double* cbStepSizes;              // n relative step sizes (0: the global one), owned or null
  UM_eval_callback funcCallback;    // objective and constraint values
  UM_eval_callback gradCallback;    // objective gradient and Jacobian
  UM_eval_callback hessCallback;    // Hessian values or products
  UM_eval_callback rsdCallback;     // residual values
  UM_eval_callback rsdJacCallback;  // residual Jacobian
  void* userParams;                 // handed to every routine of the block
};
