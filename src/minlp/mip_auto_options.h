// The automatic choice of the MIP options of one mixed-integer solve, and
// the guard that puts the user's option values back after it.
#pragma once

#include "core/context.h"

// Resolves every MIP option still at its automatic value (printing each
// change), corrects method choices the model cannot serve and prints the
// solve heading. isMilp: all functions linear or constant and no
// complementarity pairs; isConvex: the model is known convex.
void chooseMinlpOptions(UM_context* ctx, int isMilp, int isConvex);

// The user's values of every option a mixed-integer solve resolves or
// switches, taken at the start of the solve and put back when it ends.
class MipOptionsRestore {
 public:
  explicit MipOptionsRestore(UM_context* ctx);
  ~MipOptionsRestore();
  // Puts the values back now and nothing more later: what runs afterwards
  // keeps its own rules for its options.
  void restoreNow();
  MipOptionsRestore(const MipOptionsRestore&) = delete;
  MipOptionsRestore& operator=(const MipOptionsRestore&) = delete;

 private:
  UM_context* ctx_;
  bool armed_ = true;
  int32_t values_[40];
};
