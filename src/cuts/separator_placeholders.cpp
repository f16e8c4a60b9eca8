// Separators whose owners are not in this build yet: each refuses loudly.
#include "core/fatal.h"
#include "cuts/separators.h"

// The body has no return statement, so it relies on ulm_unavailable not coming back; otherwise
// control would run off the end of an int function, which is undefined behaviour. The other bodies
// here depend on the same.
int UM_cuts_callback_knapsack(UM_context* ctx, UM_context*, const double*, const double*, FILE*, MinlpCutPoolType*,
                              MinlpConstraintsMatrixType*, int) {
  ulm_unavailable(ctx, "The knapsack cover separator");
}

int UM_cuts_callback_zero_half(UM_context* ctx, UM_context*, const double*, const double*, void*, MinlpCutPoolType*,
                               int, MinlpConstraintsMatrixType*, int) {
  ulm_unavailable(ctx, "The zero-half cut separator");
}

// Nothing reads the parameters, so they stay unnamed, but their types must match
// cuts/separators.h, or this would define a separate overload.
int UM_cuts_callback_clique(UM_context* ctx, UM_context*, const double*, const double*, FILE*, MinlpCutPoolType*,
                            MinlpConstraintsMatrixType*, int) {
  ulm_unavailable(ctx, "The clique cut separator");
}

int UM_cuts_callback_mir(UM_context* ctx, UM_context*, const double*, const double*, FILE*, MinlpCutPoolType*,
                         MinlpConstraintsMatrixType*, int) {
  ulm_unavailable(ctx, "The mixed-integer rounding separator");
}

// The root variants say "root" in their message, which tells a failure here from one in the tree
// separator of the same family.
int CUTSaddKnapsack(UM_context* ctx, const double*, int, FILE*, MinlpLinConsType*, int*, int*) {
  ulm_unavailable(ctx, "The root knapsack cover separator");
}

int CUTSaddClique(UM_context* ctx, const double*, int, FILE*, MinlpLinConsType*, int*, int*) {
  ulm_unavailable(ctx, "The root clique separator");
}

int CUTSaddZeroHalf(UM_context* ctx, const double*, int, void*, MinlpLinConsType*, int*, int*) {
  ulm_unavailable(ctx, "The root zero-half separator");
}
