// Description of the processor, from the processor identification instruction.
#pragma once

#include <cstdint>

#include "core/context.h"

struct CpuInfo {
  char vendor[13];    // vendor text (leaf 0: EBX, EDX, ECX), NUL-terminated
  char brand[49];     // brand text (leaves 0x80000002-0x80000004), NUL-terminated
  int autoBranch;     // automatic reproducibility branch, capped at 10
  int numProcs;       // processor count
  int isIntel;        // 1 for a GenuineIntel processor
  int isAMD;          // 1 for an AuthenticAMD processor
  int hyperThreaded;  // leaf 1 EDX bit 28
  int sse;            // leaf 1 EDX bit 25
  int sse2;           // leaf 1 EDX bit 26
  int sse3;           // leaf 1 ECX bit 0
  int sse41;          // leaf 1 ECX bit 19
  int sse42;          // leaf 1 ECX bit 20
  int avx;            // leaf 1 ECX bit 28
  int avx2;           // leaf 7 sub-leaf 0 EBX bit 5
};

// Runs the identification instruction for leaf and subleaf and stores the
// four registers (all 0 on a processor without it). Returns 0.
int cpuGetID(UM_context* ctx, uint32_t leaf, uint32_t subleaf, uint32_t* eax, uint32_t* ebx, uint32_t* ecx,
             uint32_t* edx);

// Fills info; returns the processor count.
int cpuStoreInfo(UM_context* ctx, CpuInfo* info);

// The context's processor description, made and filled on first use
// (through the context's allocator: -503 on failure).
CpuInfo* cpuEnsureInfo(UM_context* ctx);

// Prints the processor description, making it first when the context has
// none yet.
void cpuPrintInfo(UM_context* ctx);

int cpuIsIntel();
int cpuIsAMD();
