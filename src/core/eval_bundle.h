// The caller's evaluation bundle of the older interface's solve calls
// (ULM_solve, ULM_mip_solve, MINLPrun): the point, multiplier and result
// arrays a caller hands to a solve, passed on as one record. The record owns
// nothing; n and m are the user's counts (app_n, app_m). A function that
// takes the bundle keeps its form with the separate arrays as the same call,
// for the callers that hold them separately.
#pragma once

struct UmEvalBundle {
  double* x;           // n: start point in, final point out
  double* lambda;      // n + m: multipliers (constraints first), out
  int evalStatus;      // the caller's status of its last evaluation
  double* obj;         // one value: the objective at x, out
  double* c;           // m: constraint values
  double* objGrad;     // n: objective gradient
  double* jac;         // Jacobian nonzeros
  double* hess;        // Hessian nonzeros
  double* hessVector;  // n: Hessian-vector product
  void* userParams;    // the caller's data for its callbacks
};
