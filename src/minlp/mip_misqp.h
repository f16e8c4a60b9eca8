// Mixed-integer SQP method (mip_method 3): the continuous solver's SQP,
// which handles the integer variables itself, run in the same context with
// the options of the nested solve.
#pragma once

#include <cstdio>

#include "core/context.h"
#include "core/eval_bundle.h"

struct MinlpType;

struct MinlpMISQPType {
  UM_context* context;  // the solve's context; not owned
  MinlpType* minlp;     // owning driver record; not owned
  int32_t mipDebug;     // the driver's mip_debug
  FILE* debugFile;      // the driver's debug log or null; not owned
  double* varLoBnds;    // n working lower bounds of the driver; borrowed
  double* varUpBnds;    // n working upper bounds of the driver; borrowed
};

// The record with its arguments stored; an allocation failure throws.
MinlpMISQPType* MISQPconstruct(UM_context* ctx, int mipDebug, FILE* debugFile, MinlpType* rec, double* varLoBnds,
                               double* varUpBnds);
// Runs the nested continuous solve with the context mutex held by the caller
// and returns its code; x, lambda and obj receive its results, c (when not
// null) its constraint values. evalStatus and the derivative arrays are not used.
int MISQPsolve(MinlpMISQPType* misqp, const UmEvalBundle& a);
int MISQPsolve(MinlpMISQPType* misqp, double* x, double* lambda, int evalStatus, double* obj, double* c,
               double* objGrad, double* jac, double* hess, double* hessVector, void* userParams);
// Frees the record (null allowed); the bound arrays stay with the driver.
void MISQPdestruct(MinlpMISQPType* misqp);
