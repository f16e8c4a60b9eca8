// The model store: what the model-building calls collect before a solve.
#pragma once

#include <cstdint>

#include "model/structure_stores.h"
#include "core/context.h"

struct UMCBScratch;

struct UMMOD {
  UM_context* ctx;              // owning context; the arrays come from its allocators
  UMCBScratch* cbScratch;       // result arrays the callback dispatch reuses, owned
  UMCB** callbacks;             // numCallbacks callback blocks, owned
  UMCONIC** cones;              // numCones L2-norm cone records, owned
  UMLIN* lin;                   // linear-structure store, owned
  UMQUAD* quad;                 // quadratic-structure store, owned
  int32_t varsAdded;            // 1 once UM_add_vars ran
  int32_t consAdded;            // 1 once UM_add_cons ran
  int32_t objAdded;             // 1 once objective structure was added
  int32_t rsdsAdded;            // 1 once UM_add_rsds ran
  int32_t numVars;              // variables added so far (equals n)
  int32_t numCons;              // constraints added so far (equals m)
  int32_t numRsds;              // residuals added so far (equals nR)
  int32_t numCones;             // length of cones
  int32_t numCallbacks;         // length of callbacks
  int32_t fdMode;               // bit 1: forward differences in some block; bit 2: central
  int32_t hasExactDerivs;       // 1 when some block supplies its derivatives, or there is none
  double* objConstant;          // one element: the objective's constant term, owned
  double* objConstantDelta;     // one element: change waiting for the next load, owned
  int32_t* objConstantDeleted;  // one element: 1 when the constant was deleted after a solve, owned
  int64_t objGradNnz;           // variables in the objective-gradient pattern at the last load
  char* objGradKinds;           // n kinds of objective-gradient entries (0 none), owned or null
  double* conConstDelta;        // m constraint-constant changes waiting for the next load, owned or null
  int32_t* conConstDeleted;     // m flags: constant deleted after a solve, owned or null
  int64_t jacTermCount;         // entries of the Jacobian term list
  int64_t jacTermsLoaded;       // jacTermCount at the last load
  int32_t* jacTermCons;         // jacTermCount constraints, owned
  int32_t* jacTermVars;         // jacTermCount variables, owned
  double* jacTermValues;        // jacTermCount coefficients of linear entries, owned
  nnzint* jacTermPos;           // jacTermCount positions in the loaded Jacobian, owned
  int32_t* jacTermKinds;        // jacTermCount kinds during a load (1 linear, 2 quadratic, 3 callback), owned
  int64_t rsdJacTermCount;      // entries of the residual-Jacobian term list
  int32_t* rsdJacTermRsds;      // rsdJacTermCount residuals, owned
  int32_t* rsdJacTermVars;      // rsdJacTermCount variables, owned
  double* rsdJacTermValues;     // rsdJacTermCount coefficients of linear entries, owned
  nnzint* rsdJacTermPos;        // rsdJacTermCount positions in the loaded residual Jacobian, owned
  int32_t* rsdJacTermKinds;     // rsdJacTermCount kinds during a load, owned
  int64_t hessTermCount;        // entries of the Hessian term list
  int32_t* hessTermVars1;       // hessTermCount first variables, owned
  int32_t* hessTermVars2;       // hessTermCount second variables, owned
  double* hessTermValues;       // hessTermCount coefficients of quadratic entries, owned
  nnzint* hessTermPos;          // hessTermCount positions in the loaded Hessian, owned
  int32_t* hessTermKinds;       // hessTermCount kinds until the load (2 quadratic, 3 callback), owned
  int32_t* hessTermCons;        // hessTermCount constraints of quadratic entries (-1 objective), owned
};

// Builds an empty store and records it in ctx->model at once; null when out
// of memory (the partly built store stays in ctx->model for the release).
UMMOD* UMMODconstruct(UM_context* ctx, UM_puts_callback putsCallback, void* putsUserData);

// Releases the store and everything it owns; accepts null and a partly
// built store and clears the pointer.
void UMMODdestruct(UMMOD** mod);

// Copies from into a child's store to (built by the child's initialisation),
// allocating through parent. 0, or 1 when a cone or callback record cannot
// be built.
int UMMODcopy(UM_context* parent, const UMMOD* from, UMMOD* to);

// Releases the context's model store and the owned name strings.
void um_free_model(UM_context* ctx);

// What the option rules need to know about the context's model store:
// cones, 1 when every block supplies exact derivatives, the
// finite-difference mode bits.
void UMMODfacts(const UM_context* ctx, int32_t* numCones, int32_t* hasExactDerivs, int32_t* fdMode);
