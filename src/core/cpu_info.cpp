/*
 * Decodes the processor's vendor, brand and instruction-set bits and keeps a copy for each context
 * that asks. cpuEnsureInfo allocates the context's record on first use and has cpuStoreInfo fill
 * it from a result shared by the whole process. The branch and processor count are not part of
 * that shared result and are read again on each fill. The two vendor tests at the end bypass the
 * record and run the instruction themselves, so they need no context.
 */
#include "core/cpu_info.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#define ULM_HAVE_CPUID 1
#endif

#include "core/alloc.h"
#include "core/print.h"
#include "core/thread_controls.h"

namespace {

void cpuid(uint32_t leaf, uint32_t subleaf, uint32_t r[4]) {
#ifdef ULM_HAVE_CPUID
  __cpuid_count(leaf, subleaf, r[0], r[1], r[2], r[3]);
#else
  (void)leaf;
  (void)subleaf;
  // With zero registers identify sees a maximum leaf of 0, skips the feature leaves and leaves
  // both texts empty.
  r[0] = r[1] = r[2] = r[3] = 0;
#endif
}

// ECX of leaf 0 holds the last four characters of the vendor text.
bool vendorTailIs(const char tail[4]) {
  uint32_t r[4];
  cpuid(0, 0, r);
  return std::memcmp(&r[2], tail, 4) == 0;
}

// b must lie in 0 to 31, since a longer shift of a 32-bit value is undefined. A reg of 0x02000000
// with b = 25 gives 1.
int bit(uint32_t reg, int b) { return static_cast<int>((reg >> b) & 1u); }

}  // namespace

int cpuGetID(UM_context* /*ctx*/, uint32_t leaf, uint32_t subleaf, uint32_t* eax, uint32_t* ebx, uint32_t* ecx,
             uint32_t* edx) {
  uint32_t r[4];
  cpuid(leaf, subleaf, r);
  *eax = r[0];
  *ebx = r[1];
  *ecx = r[2];
  *edx = r[3];
  return 0;
}

namespace {

// The identification fields, asked once per process: the instruction traps
// to the hypervisor on virtual machines, and every child context of a
// nested solve (one per SQP iteration) describes its processor anew.
CpuInfo identify(UM_context* ctx) {
  CpuInfo out;
  CpuInfo* info = &out;
  // Zeroing supplies the vendor text's terminator in byte 12 and leaves the feature flags at 0
  // when their leaf is skipped.
  std::memset(info, 0, sizeof *info);
  uint32_t a, b, c, d;
  cpuGetID(ctx, 0, 0, &a, &b, &c, &d);
  const uint32_t maxLeaf = a;
  std::memcpy(info->vendor + 0, &b, 4);
  std::memcpy(info->vendor + 4, &d, 4);
  std::memcpy(info->vendor + 8, &c, 4);
  info->isIntel = std::memcmp(&c, "ntel", 4) == 0 ? 1 : 0;
  info->isAMD = std::memcmp(&c, "cAMD", 4) == 0 ? 1 : 0;

  // Leaves beyond the processor's maximum return unrelated data, so they are
  // only asked when present.
  if (maxLeaf >= 1) {
    cpuGetID(ctx, 1, 0, &a, &b, &c, &d);
    info->hyperThreaded = bit(d, 28);
    info->sse = bit(d, 25);
    info->sse2 = bit(d, 26);
    info->sse3 = bit(c, 0);
    info->sse41 = bit(c, 19);
    info->sse42 = bit(c, 20);
    info->avx = bit(c, 28);
  }
  if (maxLeaf >= 7) {
    cpuGetID(ctx, 7, 0, &a, &b, &c, &d);
    info->avx2 = bit(b, 5);
  }

  // Extended leaves have their own maximum, returned in EAX here. Below 0x80000004 the brand text
  // stays empty.
  cpuGetID(ctx, 0x80000000u, 0, &a, &b, &c, &d);
  if (a >= 0x80000004u) {
    for (uint32_t k = 0; k < 3; ++k) {
      uint32_t r[4];
      cpuGetID(ctx, 0x80000002u + k, 0, &r[0], &r[1], &r[2], &r[3]);
      // Each leaf yields 16 characters: k = 2 fills bytes 32 to 47, just short of the terminator
      // at 48.
      std::memcpy(info->brand + 16 * k, r, 16);
    }
  }
  info->brand[48] = '\0';

  return out;
}

}  // namespace

int cpuStoreInfo(UM_context* ctx, CpuInfo* info) {
  // Initialised by the first caller's ctx, and once only even when threads arrive together.
  static const CpuInfo identified = identify(ctx);
  *info = identified;
  int branch = threadControlsGetAutoBranch();
  info->autoBranch = branch < 10 ? branch : 10;
  info->numProcs = ulm_processor_count(ctx);
  return info->numProcs;
}

CpuInfo* cpuEnsureInfo(UM_context* ctx) {
  if (ctx->cpuInfo == nullptr) {
    void* block = nullptr;
    ulm_malloc(ctx, &block, sizeof(CpuInfo));
    ctx->cpuInfo = static_cast<CpuInfo*>(block);
    cpuStoreInfo(ctx, ctx->cpuInfo);
  }
  return ctx->cpuInfo;
}

void cpuPrintInfo(UM_context* ctx) {
  const CpuInfo* info = cpuEnsureInfo(ctx);
  ulm_printf(ctx, "---------------------------------------\n");
  ulm_printf(ctx, "CPU Information\n");
  ulm_printf(ctx, "vendor: %s\n", info->vendor);
  ulm_printf(ctx, "model:  %s\n", info->brand);
  ulm_printf(ctx, "Number of processors = %d\n", info->numProcs);
  ulm_printf(ctx, "Hyper threaded: %d\n", info->hyperThreaded);
  ulm_printf(ctx, "SSE:    %d\n", info->sse);
  ulm_printf(ctx, "SSE2:   %d\n", info->sse2);
  ulm_printf(ctx, "SSE3:   %d\n", info->sse3);
  ulm_printf(ctx, "SSE41:  %d\n", info->sse41);
  ulm_printf(ctx, "SSE42:  %d\n", info->sse42);
  ulm_printf(ctx, "AVX:    %d\n", info->avx);
  ulm_printf(ctx, "AVX2:   %d\n", info->avx2);
  ulm_printf(ctx, "---------------------------------------\n");
}

int cpuIsIntel() { return vendorTailIs("ntel") ? 1 : 0; }

int cpuIsAMD() { return vendorTailIs("cAMD") ? 1 : 0; }
