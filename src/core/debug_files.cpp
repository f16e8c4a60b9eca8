/*
 * Writes the debug logs of the barrier and active-set algorithms, one text file per topic. For
 * each algorithm an open function puts a record of streams and state on the context, a head
 * printer writes titles and starting rows, an iteration printer adds a row per call, and a close
 * function writes the totals and frees the record. The printers take their figures mostly from the
 * record's state, which must be filled in before each call. They return at once on a null record
 * and pass over slots without a stream, so callers need not test whether debugging is on.
 */
#include "core/debug_files.h"

#include <cmath>

#include "core/alloc.h"
#include "core/memory_usage.h"
#include "core/print.h"
#include "core/run_report.h"
#include "core/timers.h"

namespace {

// Indexed by slot, so the order here has to follow the slot constants, as does that of the title
// tables further down.
const char* const kBarNames[ULM_DBG_BAR_SLOTS] = {"udbg_summIP.log",   "udbg_stepIP.log",   "udbg_barrierIP.log",
                                                   "udbg_normalIP.log", "udbg_tangIP.log",   "udbg_directIP.log",
                                                   "udbg_profileIP.log"};
const char* const kASNames[ULM_DBG_AS_SLOTS] = {"udbg_summAS.log", "udbg_stepAS.log",   "udbg_lpAS.log",
                                                "udbg_eqpAS.log",  "udbg_actsetAS.log", "udbg_profileAS.log"};

constexpr const char* kDashes39 = "---------------------------------------\n";
constexpr const char* kDashes53 = "-----------------------------------------------------\n";

// Decides whether files are opened and, asked again at closing, whether the profile report is
// written. The printers do not ask it; they go by the record and its streams.
bool debugActive(const UM_context* ctx) { return ctx->debug == opt::debug::Problem && ctx->outlev > opt::outlev::None; }

// The text lives inside the object, so it stays valid for as long as the local variable that a
// printer declares for its title lines.
struct Release {
  char text[16];
  Release() { ULM_get_release(14, text); }
};

// Opens one slot; false (with -505 recorded) when the file cannot be opened.
bool openSlot(UM_context* ctx, FILE** slot, const char* name) {
  *slot = openOutputFile(ctx, name, 1, -1);
  // The slot has been assigned either way, so a failed open leaves a null there, which closeStream
  // and the printers pass over.
  if (*slot != nullptr) return true;
  ctx->returnCode = UM_RC_OPEN_FILE_ERR;
  return false;
}

// This build's date, platform and compiler.
void writeBuildLine(FILE* f) {
#if defined(__linux__)
  const char* system = "Linux";
#elif defined(__APPLE__)
  const char* system = "macOS";
#elif defined(_WIN32)
  const char* system = "Windows";
#else
  const char* system = "Unix";
#endif
#if defined(__x86_64__) || defined(_M_X64)
  const char* cpu = "x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
  const char* cpu = "aarch64";
#else
  const char* cpu = "unknown";
#endif
#if defined(__clang__)
  // Clang defines __GNUC__ as well, so it has to be tested first or it would be reported as gcc.
  const char* compiler = "clang";
  const int major = __clang_major__, minor = __clang_minor__;
#elif defined(__GNUC__)
  const char* compiler = "gcc";
  const int major = __GNUC__, minor = __GNUC_MINOR__;
#else
  const char* compiler = "cc";
  const int major = 0, minor = 0;
#endif
  // The date is fixed when this source file is compiled, so a build that does not recompile it
  // keeps the earlier date.
  std::fprintf(f, "Built %s", __DATE__);
  // The width comes from the pointer size: 8-byte pointers print as 64-bit.
  std::fprintf(f, " for %s (%s %d-bit)", system, cpu, static_cast<int>(8 * sizeof(void*)));
  std::fprintf(f, ", %s %d.%d", compiler, major, minor);
  std::fprintf(f, "\n");
  std::fflush(f);
}

// Takes the address of the slot so that it can clear it, which makes a second call on the same
// slot harmless.
void closeStream(FILE** f) {
  if (*f != nullptr) {
    std::fclose(*f);
    *f = nullptr;
  }
}

double percent(double part, double whole) { return whole > 0.0 ? 100.0 * part / whole : 0.0; }

// 100 * count / total in single precision; 0 without a total.
double percentSingle(int32_t count, int32_t total) {
  if (total <= 0) return 0.0;
  // Converting before multiplying keeps 100 * count from overflowing an integer. Counts above 2^24
  // may be rounded on the way to float. A count of 3 in a total of 12 gives 25.
  return static_cast<double>(100.0f * static_cast<float>(count) / static_cast<float>(total));
}

// The "Iter" column of an iteration line.
void iterColumn(FILE* f, bool accepted, int32_t iters) {
  // Both forms take ten characters, so the later columns line up. A row with a blank here is a
  // trial step that was not accepted, and the number shows only on the accepted one.
  if (accepted)
    std::fprintf(f, "%8d  ", iters);
  else
    std::fprintf(f, "          ");
}

uint64_t residentMegabytes() { return MemoryUsageGetCurrentRSS_Mb(); }

// --- interior-point headers --------------------------------------------------------

void barColumnHeaders(const UM_context* ctx, int slot, FILE* f) {
  // The theta column exists only for this Hessian option. printDebugIterBar makes the same test
  // before it prints the value, and the two must agree.
  const bool theta = ctx->eff.hessopt == opt::hessopt::Lbfgs;
  switch (slot) {
    case ULM_DBG_BAR_SUMM:
      std::fprintf(f, "  Iter    Res    Objective   PrimFeas  DualFeas    Comp     minComp   maxComp   aveComp");
      std::fprintf(f, "  maxLmbda  minLmb_g  minSlack/ maxSlack   CGits      mu    Memory");
      if (theta) std::fprintf(f, "    theta");
      std::fprintf(f, "\n");
      std::fprintf(f, "--------  --- ------------- --------- --------- --------- --------- --------- ---------");
      std::fprintf(f, " --------- --------- ---------/--------- -------- --------- ------");
      if (theta) std::fprintf(f, "  --------");
      std::fprintf(f, "\n");
      break;
    case ULM_DBG_BAR_STEP:
      std::fprintf(f, "  Iter    Res    Objective   PrimFeas  DualFeas    Comp  ");
      std::fprintf(f, "    Delta   ||step||    ||v||    ||Zu||    ||SOC||   alphaS    alphaLS #bk #cr   pertH   "
                      "regKKT  regAUG\n");
      std::fprintf(f, "--------  --- ------------- --------- --------- ---------");
      std::fprintf(f, " --------- --------- --------- --------- --------- --------- --------- --- ---  ------- "
                      "------- -------\n");
      break;
    case ULM_DBG_BAR_BARRIER:
      std::fprintf(f, "                 Barrier      Barrier   Barrier   Barrier\n");
      std::fprintf(f, "  Iter    Res   Objective    PrimFeas  DualFeas     Comp ");
      std::fprintf(f, "   pi_obj    pi_con    nu_low      nu       a_red     a_cred      p_red     p_cred       mu"
                      "      penErr\n");
      std::fprintf(f, "--------  --- ------------- --------- --------- ---------");
      std::fprintf(f, " --------- --------- --------- --------- ---------- ---------- ---------- ---------- "
                      "--------- ---------\n");
      break;
    case ULM_DBG_BAR_NORMAL:
      std::fprintf(f, "  Iter    Res    ||v||    ||vC||    ||vI||    ||vN||     cred     ||c||  ||c+Av|| type\n");
      std::fprintf(f, "--------  --- --------- --------- --------- --------- --------- -------- -------- ----\n");
      break;
    case ULM_DBG_BAR_TANG:
      std::fprintf(f, "                 Barrier      Barrier\n");
      std::fprintf(f, "  Iter    Res   Objective    PrimFeas    CGits type\n");
      std::fprintf(f, "--------  --- ------------- --------- -------- ----\n");
      break;
    default: break;
  }
}

// Five entries, for the slots up to the tangential one. The head printer's loop stops there and
// must not run on to the direct or profile slot, which would read past the end.
const char* const kBarTitles[5] = {"Summary information", "Step information", "Barrier subproblem information",
                                   "Normal subproblem information", "Tangential subproblem information"};

// --- active-set headers -----------------------------------------------------------

void asColumnHeaders(const UMSlqpDebugState& s, int slot, FILE* f, bool repeated) {
  // As with the barrier headers, the widths have to match the rows of printDebugIterAS. The state
  // is needed because the step file has two layouts.
  switch (slot) {
    case ULM_DBG_AS_SUMM:
      std::fprintf(f, "  Iter    Res    Objective   PrimFeas  DualFeas    Comp     CGits ");
      std::fprintf(f, "     ared       pred     ||d||   ||lmbda||     nu\n");
      std::fprintf(f, "--------  --- ------------- --------- --------- --------- --------");
      std::fprintf(f, " ---------- ---------- --------- --------- ---------\n");
      break;
    case ULM_DBG_AS_STEP:
      // The mixed-integer layout has fewer columns. printDebugIterAS chooses its row by the same
      // field, so a change of mode between two headers shows up in the rows before the next
      // repeated header.
      if (s.misqpMode != 0) {
        std::fprintf(f, "  Iter    Res    Objective   PrimFeas");
        std::fprintf(f, "   DeltaC    DeltaI    ||d||     ||dI||   ||dSOC||\n");
        std::fprintf(f, "--------  --- ------------- ---------");
        std::fprintf(f, " --------- --------- --------- --------- ---------\n");
      } else {
        std::fprintf(f, "  Iter    Res    Objective   PrimFeas");
        std::fprintf(f, "   DeltaLP   alphaLP   ||dLP||   ||dN||   DeltaEQP  alphaEQP  ||dEQP||");
        // The type title appears only in repeated headers: printDebugHeadAS passes false and
        // printDebugIterAS passes true. The dashes below follow the same choice.
        std::fprintf(f, repeated ? "    Delta     ||d||   ||dSOC||   tauPLP  type\n"
                                 : "    Delta     ||d||   ||dSOC||   tauPLP\n");
        std::fprintf(f, "--------  --- ------------- ---------");
        std::fprintf(f, " --------- --------- --------- --------- --------- --------- ---------");
        std::fprintf(f, repeated ? " --------- --------- --------- --------- -----\n"
                                 : " --------- --------- --------- ---------\n");
      }
      break;
    case ULM_DBG_AS_LP:
      std::fprintf(f, "  Iter    Res    LPobj    LPinfeas   DeltaLP  ||dLP||  #LP #QP LPits status\n");
      std::fprintf(f, "--------  --- ---------- --------- --------- --------- --- --- ----- ------\n");
      break;
    case ULM_DBG_AS_EQP:
      std::fprintf(f, "  Iter    Res    EQPobj   DeltaEQP  ||dEQP||     tol  ");
      std::fprintf(f, " #EQP CGits relCG status   tauEQP  type newViol  maxViol   distViol  alphaEQP\n");
      std::fprintf(f, "--------  --- ---------- --------- --------- ---------");
      std::fprintf(f, " ---- ----- ----- ------ --------- ---- ------- --------- --------- ---------\n");
      break;
    case ULM_DBG_AS_ACTSET:
      std::fprintf(f, "  Iter     #work    #eq    #ineq   #bnds    #TR ");
      std::fprintf(f, " #ch(wk) #ch(TR)    #deg   #degEq  #degIn  #degBd  bnd=TR\n");
      std::fprintf(f, "--------  ------  ------  ------  ------  ------");
      std::fprintf(f, " ------- ------- | ------  ------  ------  ------  ------\n");
      break;
    default: break;
  }
}

const char* const kASTitles[5] = {"Summary information", "Step information", "LP subproblem information",
                                  "EQP subproblem information", "Active Set information"};

// The memory comes from the context's allocator and goes back through ulm_free_any in the close
// functions. No constructor runs on it, so Record has to remain plain data.
template <class Record>
Record* allocRecord(UM_context* ctx) {
  void* p = nullptr;
  ulm_malloc(ctx, &p, sizeof(Record));
  return static_cast<Record*>(p);
}

}  // namespace

const char* ulmDebugNormalStepType(int type) {
  static const char* const kTypes[] = {"ZERO", "Z-  ", "C   ", "Ccut", "C-  ", "I   ", "Icut", "N   ", "Ncut", "Ntr "};
  // Types count from 1, so 4 gives Ccut, while 0 and 11 give UNKN. Each label is padded to four
  // characters to fill its column.
  return type >= 1 && type <= 10 ? kTypes[type - 1] : "UNKN";
}

// Used for both the tangential and the EQP file. The labels have four characters to match the %4s
// fields there, and a value without a case, such as 7, prints as UNKN.
const char* ulmDebugCgTermType(int type) {
  switch (type) {
    case 1: return "ZERO";
    case 2: return "EXCT";
    case 3: return "NCRV";
    case 4: return "TRGN";
    case 5: return "MXIT";
    case 6: return "ILCD";
    case 8: return "MXTM";
    default: return "UNKN";
  }
}

// The same number has a different label depending on directStep: type 2 is DCHY when it is set and
// CGCHY when it is 0. Types 5 and 6 are known only to the direct table, where 6 shares the label
// of 4.
const char* ulmDebugASStepType(int type, int directStep) {
  if (directStep != 0) {
    switch (type) {
      case 1: return "DNWT ";
      case 2: return "DCHY ";
      case 3: return "DSOC ";
      case 4:
      case 6: return "DLS  ";
      case 5: return "DIQP ";
      default: return "UNK  ";
    }
  }
  switch (type) {
    case 1: return "CGNWT";
    case 2: return "CGCHY";
    case 3: return "CGSOC";
    case 4: return "CGLS ";
    default: return "UNK  ";
  }
}

// --- opening and closing ---------------------------------------------------------------

int openBarrierDebugFiles(UM_context* ctx) {
  // The result is 1 when debugging is off too, so 0 means only that a file could not be opened.
  if (!debugActive(ctx)) return 1;
  UMBarDebugFiles* rec = allocRecord<UMBarDebugFiles>(ctx);
  // Stored on the context before the first open, so that after a failure part of the way through
  // closeBarrierDebugFiles can still reach the streams that did open.
  ctx->barrierDebugFiles = rec;
  for (int slot = 0; slot < ULM_DBG_BAR_SLOTS; ++slot) {
    // The direct log is made only when the direct algorithm is in effect, so code that writes to
    // this slot has to expect it to be unopened.
    if (slot == ULM_DBG_BAR_DIRECT && ctx->eff.algorithm != opt::algorithm::Direct) continue;
    if (!openSlot(ctx, &rec->files[slot], kBarNames[slot])) return 0;
  }
  // The loop has returned already if this file failed to open, so the stream is not null here. The
  // line ends up above the report that is added at closing.
  writeBuildLine(rec->files[ULM_DBG_BAR_PROFILE]);
  return 1;
}

// Follows the same contract as openBarrierDebugFiles, but opens every slot, since none of them
// depends on a further option.
int openSlqpDebugFiles(UM_context* ctx) {
  if (!debugActive(ctx)) return 1;
  UMSlqpDebugFiles* rec = allocRecord<UMSlqpDebugFiles>(ctx);
  ctx->slqpDebugFiles = rec;
  for (int slot = 0; slot < ULM_DBG_AS_SLOTS; ++slot)
    if (!openSlot(ctx, &rec->files[slot], kASNames[slot])) return 0;
  writeBuildLine(rec->files[ULM_DBG_AS_PROFILE]);
  return 1;
}

void closeBarrierDebugFiles(UM_context* ctx) {
  UMBarDebugFiles* rec = ctx->barrierDebugFiles;
  if (rec == nullptr) return;
  // Files opened under an earlier debug setting are still closed and freed.
  FILE* f = rec->files[ULM_DBG_BAR_PROFILE];
  // The report waits until closing because it prints totals. The debug setting is asked again, so
  // turning it off after opening drops the report while the streams are still closed below.
  if (f != nullptr && debugActive(ctx)) {
    const UMBarDebugState& s = rec->state;
    const Release release;
    std::fprintf(f, "%s (Barrier Algorithm)\n\n", release.text);
    printProfileCPUinfo(ctx, ctx->cpuInfo, f);
    std::fprintf(f, "Timing information\n");
    std::fprintf(f, "%s", kDashes39);
    printProfileCommonTimes(ctx, f);
    // Without timers each time reads 0.0, so the report keeps its full layout and the counts are
    // still printed.
    auto acc = [&](int k) { return ctx->timers != nullptr ? static_cast<double>(ctx->timers->wallTotal[k]) : 0.0; };
    std::fprintf(f, "Time solving Normal subproblem ........ %12.5f\n", acc(ULM_WT_NORMAL_STEP));
    std::fprintf(f, "Time solving Tangential subproblem .... %12.5f\n", acc(ULM_WT_TANGENTIAL_STEP));
    std::fprintf(f, "Time computing LS multipliers ......... %12.5f\n", acc(ULM_WT_LSQ_MULTIPLIERS));
    // The counts of the matrix products are kept on the context, while those of the factorization
    // phases below come from this record's state.
    std::fprintf(f, "Av Product time/count ................. %12.5f / %6d\n", acc(ULM_WT_AV), ctx->avProductCount);
    std::fprintf(f, "ATv Product time/count ................ %12.5f / %6d\n", acc(ULM_WT_ATV), ctx->atvProductCount);
    std::fprintf(f, "ATA Product time/count ................ %12.5f / %6d\n", acc(ULM_WT_ATA_PRODUCT),
                 ctx->ataProductCount);
    std::fprintf(f, "Hv Product time/count ................. %12.5f / %6d\n", acc(ULM_WT_HV), ctx->hvProductCount);
    std::fprintf(f, "AUG Form time/count ................... %12.5f / %6d\n", acc(ULM_WT_AUG_FORM), s.augForms);
    std::fprintf(f, "AUG Analyze time/count ................ %12.5f / %6d\n", acc(ULM_WT_AUG_ANALYSIS), s.augAnalyses);
    std::fprintf(f, "AUG Factorization time/count .......... %12.5f / %6d\n", acc(ULM_WT_AUG_FACTOR),
                 s.augFactorizations);
    std::fprintf(f, "AUG Backsolve time/count .............. %12.5f / %6d\n", acc(ULM_WT_AUG_SOLVE), s.augSolves);
    std::fprintf(f, "KKT Form time/count ................... %12.5f / %6d\n", acc(ULM_WT_KKT_FORM), s.kktForms);
    std::fprintf(f, "KKT Analyze time/count ................ %12.5f / %6d\n", acc(ULM_WT_KKT_ANALYSIS), s.kktAnalyses);
    std::fprintf(f, "KKT Factorization time/count .......... %12.5f / %6d\n", acc(ULM_WT_KKT_FACTOR),
                 s.kktFactorizations);
    std::fprintf(f, "KKT Backsolve time/count .............. %12.5f / %6d\n", acc(ULM_WT_KKT_SOLVE), s.kktSolves);
    std::fprintf(f, "Barrier set-up time ................... %12.5f\n", acc(ULM_WT_BAR_SETUP));
    std::fprintf(f, "Direct step work time ................. %12.5f\n", acc(ULM_WT_BAR_DIRECT_STEP));
    std::fprintf(f, "Line search work time ................. %12.5f\n", acc(ULM_WT_BAR_LINE_SEARCH));
    std::fprintf(f, "Other iteration work time ............. %12.5f\n", acc(ULM_WT_BAR_ITERATION));
    std::fprintf(f, "\nCounters\n");
    std::fprintf(f, "%s", kDashes39);
    std::fprintf(f, "# Major Iterations (barrier) ...........%10d\n", ctx->stats.numIters);
    std::fprintf(f, "# Minor Iterations (barrier) ...........%10d\n", ctx->stats.numMinorIters);
    std::fprintf(f, "# Major Fixed Iterations (barrier) .....%10d\n", s.fixedMajorIters);
    std::fprintf(f, "# Minor Fixed Iterations (barrier) .....%10d\n", s.fixedMinorIters);
    // The share is taken of the matching total, major with major and minor with minor. With 5
    // fixed out of 40 major iterations it prints 12.50, and with no iterations 0.00.
    std::fprintf(f, "%% Major Fixed Iterations (barrier) .....%6.2f\n",
                 percentSingle(s.fixedMajorIters, ctx->stats.numIters));
    std::fprintf(f, "%% Minor Fixed Iterations (barrier) .....%6.2f\n",
                 percentSingle(s.fixedMinorIters, ctx->stats.numMinorIters));
    std::fprintf(f, "# Restoration Iterations (barrier) .....%10d\n", s.restorationIters);
    std::fprintf(f, "%% Restoration Iterations (barrier) .....%6.2f\n",
                 percentSingle(s.restorationIters, ctx->stats.numIters));
    std::fprintf(f, "# Hessian Perturbations (barrier) ......%10d\n", s.hessPerturbations);
    std::fprintf(f, "%s", kDashes39);
    std::fflush(f);
  }
  for (int slot = 0; slot < ULM_DBG_BAR_SLOTS; ++slot) closeStream(&rec->files[slot]);
  // Freed last, because s refers to state inside the record and the streams are reached through
  // it.
  ulm_free_any(&ctx->barrierDebugFiles);
}

void closeSlqpDebugFiles(UM_context* ctx) {
  UMSlqpDebugFiles* rec = ctx->slqpDebugFiles;
  if (rec == nullptr) return;
  const UMSlqpDebugState& s = rec->state;
  FILE* f = rec->files[ULM_DBG_AS_PROFILE];
  if (f != nullptr && debugActive(ctx)) {
    const Release release;
    // Elapsed solve time, the base of the percentages in the three subproblem lines. With 2
    // seconds of LP work in an 8 second solve the LP line shows 25.0%. Without timers it is 0 and
    // percent returns 0 for each.
    const double total = ctx->timers != nullptr ? static_cast<double>(getElapsedTime(ctx->timers, ULM_WT_SOLVE)) : 0.0;
    std::fprintf(f, "%s (Active-Set Algorithm)\n\n", release.text);
    printProfileCPUinfo(ctx, ctx->cpuInfo, f);
    std::fprintf(f, "Timing information\n");
    std::fprintf(f, "%s", kDashes39);
    printProfileCommonTimes(ctx, f);
    auto acc = [&](int k) { return ctx->timers != nullptr ? static_cast<double>(ctx->timers->wallTotal[k]) : 0.0; };
    std::fprintf(f, "LP solve time/count ................... %12.5f / %6d  (%4.1f%% )\n", acc(ULM_WT_LP_SOLVE),
                 s.totalLpSolves, percent(acc(ULM_WT_LP_SOLVE), total));
    std::fprintf(f, "EQP solve time/count .................. %12.5f / %6d  (%4.1f%% )\n", acc(ULM_WT_EQP_SOLVE),
                 s.totalEqpSolves, percent(acc(ULM_WT_EQP_SOLVE), total));
    std::fprintf(f, "IQP solve time/count .................. %12.5f / %6d  (%4.1f%% )\n", acc(ULM_WT_IQP_SOLVE),
                 s.totalIqpSolves, percent(acc(ULM_WT_IQP_SOLVE), total));
    std::fprintf(f, "Analyze time/count (MA27AD) ........... %12.5f / %6d\n", acc(ULM_WT_AUG_ANALYSIS), s.analyses);
    std::fprintf(f, "Factorization time/count (MA27BD) ..... %12.5f / %6d\n", acc(ULM_WT_AUG_FACTOR), s.factorizations);
    std::fprintf(f, "Time computing LS multipliers ......... %12.5f\n", acc(ULM_WT_LSQ_MULTIPLIERS));
    std::fprintf(f, "Line search time ...................... %12.5f\n", acc(ULM_WT_ACT_LINESEARCH));
    std::fprintf(f, "%s", kDashes39);
    std::fflush(f);
  }
  // These totals depend only on the LP file being open, not on the current debug setting as the
  // profile report does. They follow the last iteration row in the same file.
  FILE* lp = rec->files[ULM_DBG_AS_LP];
  if (lp != nullptr) {
    std::fprintf(lp, "\n%s", kDashes53);
    std::fprintf(lp, "Total IQP subproblems               %8d\n", s.totalIqpSolves);
    std::fprintf(lp, "Total IQP iterations                %8d\n", s.totalIqpIters);
    std::fprintf(lp, "Total LP subproblems                %8d\n", s.totalLpSolves);
    std::fprintf(lp, "Total LP iterations                 %8d\n", s.totalLpIters);
    std::fprintf(lp, "Extra LP solves (penalty)           %8d\n", s.extraLpPenalty);
    // The percentage is of all LP iterations, not of LP solves: 30 extra iterations out of 120
    // print as 25.00. The Cauchy line below uses the same base.
    std::fprintf(lp, "Extra LP iters  (penalty) / percent %8d / %6.2f\n", s.extraLpItersPenalty,
                 percentSingle(s.extraLpItersPenalty, s.totalLpIters));
    std::fprintf(lp, "Extra LP solves (cauchy)            %8d\n", s.extraLpCauchy);
    std::fprintf(lp, "Extra LP iters  (cauchy)  / percent %8d / %6.2f\n", s.extraLpItersCauchy,
                 percentSingle(s.extraLpItersCauchy, s.totalLpIters));
    std::fprintf(lp, "%s", kDashes53);
    std::fflush(lp);
  }
  for (int slot = 0; slot < ULM_DBG_AS_SLOTS; ++slot) closeStream(&rec->files[slot]);
  ulm_free_any(&ctx->slqpDebugFiles);
}

// --- interior-point printers -------------------------------------------------------------

void printDebugHeadBar(UM_context* ctx, UMBarDebugFiles* files, int m, int iter, const double* residual, double obj,
                       double feasError, double mu, double delta, double nu, double barrierObj) {
  if (files == nullptr) return;
  // The summary and step rows print this converted value. The barrier and tangential rows print
  // barrierObj just as it was passed in.
  obj = reportUserObjective(ctx, obj);
  double primalInf = 0.0;
  // Takes the largest absolute residual, so residuals of 0.5 and -2.0 give 2.0. It stays 0 when
  // there are no constraints or no array. fmax passes over a NaN and keeps the maximum so far.
  if (m > 0 && residual != nullptr)
    for (int i = 0; i < m; ++i) primalInf = std::fmax(primalInf, std::fabs(residual[i]));
  const Release release;
  for (int slot = 0; slot <= ULM_DBG_BAR_TANG; ++slot) {
    FILE* f = files->files[slot];
    if (f == nullptr) continue;
    std::fprintf(f, "%s (Barrier Algorithm)\n%s\n\n", release.text, kBarTitles[slot]);
    barColumnHeaders(ctx, slot, f);
    switch (slot) {
      case ULM_DBG_BAR_SUMM:
        // Only some quantities are known before the first step. Tabs and blanks take the place of
        // the other columns, and the --- stands where later rows show whether the step was
        // accepted.
        std::fprintf(f, "%8d  --- %13.5e %9.2e  \t\t\t\t\t\t\t\t\t\t\t\t         %9.2e ", iter, obj, feasError, mu);
        // The cast makes the argument match %zu on platforms where size_t is narrower than 64
        // bits.
        std::fprintf(f, "%6zu\n", static_cast<size_t>(residentMegabytes()));
        break;
      case ULM_DBG_BAR_STEP:
        std::fprintf(f, "%8d  --- %13.5e %9.2e                     %9.2e\n", iter, obj, feasError, delta);
        break;
      case ULM_DBG_BAR_BARRIER:
        std::fprintf(f, "%8d  --- %13.5e %9.2e  \t\t\t\t\t\t        %9.2e \t\t\t\t              %9.2e %9.2e\n", iter,
                     barrierObj, primalInf, nu, mu, files->state.penaltyError);
        break;
      case ULM_DBG_BAR_NORMAL: std::fprintf(f, "%8d  ---\n", iter); break;
      case ULM_DBG_BAR_TANG: std::fprintf(f, "%8d  --- %13.5e %9.2e\n", iter, barrierObj, primalInf); break;
      default: break;
    }
    // Flushing after each file's rows hands them to the system, so they can be followed during a
    // solve and are still there if the process stops abnormally.
    std::fflush(f);
  }
}

void printDebugIterBar(UM_context* ctx, UMBarDebugFiles* files) {
  if (files == nullptr) return;
  const UMBarDebugState& s = files->state;
  // Kinds 1 and 4 count as accepted and show the iteration number. Kind 2 prints Rej, and any
  // other value, such as 3, prints Err.
  const bool accepted = s.stepKind == 1 || s.stepKind == 4;
  const char* res = accepted ? "Acc" : (s.stepKind == 2 ? "Rej" : "Err");
  // Headers come back whenever the minor iteration count is a multiple of 20, so at 0, 20 and 40,
  // and only at output levels above Iter10.
  const bool repeatHeaders = ctx->stats.numMinorIters % 20 == 0 && ctx->outlev > opt::outlev::Iter10;
  const double obj = reportUserObjective(ctx, s.obj);
  // The mark ends the summary and barrier rows, so a step with this flag can be found in either
  // file.
  const char* wMark = s.lineSearchFlag == 1 ? "W" : " ";
  for (int slot = 0; slot <= ULM_DBG_BAR_TANG; ++slot) {
    FILE* f = files->files[slot];
    if (f == nullptr) continue;
    if (repeatHeaders) barColumnHeaders(ctx, slot, f);
    iterColumn(f, accepted, ctx->stats.numIters);
    switch (slot) {
      case ULM_DBG_BAR_SUMM:
        std::fprintf(f, "%3s %13.5e %9.2e %9.2e %9.2e %9.2e %9.2e %9.2e %9.2e %9.2e %9.2e/%9.2e %8d %9.2e ", res, obj,
                     ctx->absFeasError, s.dualFeas, s.comp, s.minComp, s.maxComp, s.aveComp, s.maxLambda,
                     s.minIneqLambda, s.minSlack, s.maxSlack, s.cgIters, s.mu);
        std::fprintf(f, "%6zu ", static_cast<size_t>(residentMegabytes()));
        if (ctx->eff.hessopt == opt::hessopt::Lbfgs) std::fprintf(f, "%9.2e", s.theta);
        // Three one-character marks without a title. Each prints a blank when it does not apply,
        // so that the next keeps its position.
        std::fprintf(f, "%1s %1s %1s", s.globalizeCount > 1 ? "*" : " ", s.mode == 3 ? "F" : " ", wMark);
        std::fprintf(f, "\n");
        break;
      case ULM_DBG_BAR_STEP:
        std::fprintf(f, "%3s %13.5e %9.2e %9.2e %9.2e %9.2e %9.2e", res, obj, ctx->absFeasError, s.dualFeas, s.comp,
                     s.delta, s.stepNorm);
        // The two norms are printed only for step modes 1 and 3. The dashes are as wide as the
        // numbers, so the columns after them do not shift.
        if (s.stepMode == 1 || s.stepMode == 3)
          std::fprintf(f, " %9.2e %9.2e", s.vNorm, s.ZuNorm);
        else
          std::fprintf(f, "  --------  --------");
        // A second-order correction norm is shown only if one was computed for this step. The
        // remaining fields are the same in both branches and have to be changed together.
        if (s.socComputed != 0)
          std::fprintf(f, " %9.2e %9.2e %9.2e %3d %3d  %7.1e %7.1e %7.1e\n", s.socNorm, s.alphaS, s.alphaLS,
                       s.numBacktracks, s.numCorrections, s.pertH, s.regKKT, s.regAUG);
        else
          std::fprintf(f, "  -------- %9.2e %9.2e %3d %3d  %7.1e %7.1e %7.1e\n", s.alphaS, s.alphaLS, s.numBacktracks,
                       s.numCorrections, s.pertH, s.regKKT, s.regAUG);
        break;
      case ULM_DBG_BAR_BARRIER:
        // Everything here is measured on the barrier subproblem, so the objective and errors
        // differ from those in the summary row for the same step.
        std::fprintf(f,
                     "%3s %13.5e %9.2e %9.2e %9.2e %9.2e %9.2e %9.2e %9.2e %10.2e %10.2e %10.2e %10.2e %9.2e %9.2e %1s\n",
                     res, s.barrierObj, s.barrierPrimalInf, s.barrierDualInf, s.barrierComp, s.piObj, s.piCon, s.nuLow,
                     s.nu, s.aRed, s.aCred, s.pRed, s.pCred, s.mu, s.penaltyError, wMark);
        break;
      case ULM_DBG_BAR_NORMAL:
        std::fprintf(f, "%3s %9.2e %9.2e %9.2e %9.2e %9.2e %8.2e %8.2e %4s\n", res, s.vNorm, s.vCNorm, s.vINorm,
                     s.vNNorm, s.cred, s.cNorm, s.cAvNorm, ulmDebugNormalStepType(s.normalStepType));
        break;
      case ULM_DBG_BAR_TANG:
        std::fprintf(f, "%3s %13.5e %9.2e %8d %4s\n", res, s.barrierObj, s.barrierPrimalInf, s.cgIters,
                     ulmDebugCgTermType(s.cgTermType));
        break;
      default: break;
    }
    std::fflush(f);
  }
}

// --- active-set printers -------------------------------------------------------------------

void printDebugHeadAS(UM_context* ctx, UMSlqpDebugFiles* files, int iter, double obj, double feasError, double nu) {
  if (files == nullptr) return;
  obj = reportUserObjective(ctx, obj);
  const Release release;
  for (int slot = 0; slot <= ULM_DBG_AS_ACTSET; ++slot) {
    FILE* f = files->files[slot];
    if (f == nullptr) continue;
    std::fprintf(f, "%s (Active-Set Algorithm)\n%s\n\n", release.text, kASTitles[slot]);
    asColumnHeaders(files->state, slot, f, false);
    // Only the summary and step files get a starting row. The LP, EQP and active set files stop at
    // their headers, as the starting point has no subproblem results to show.
    if (slot == ULM_DBG_AS_SUMM)
      std::fprintf(f, "%8d  --- %13.5e %9.2e  \t\t\t\t\t\t\t\t\t     %9.2e\n", iter, obj, feasError, nu);
    else if (slot == ULM_DBG_AS_STEP)
      std::fprintf(f, "%8d  --- %13.5e %9.2e\n", iter, obj, feasError);
    std::fflush(f);
  }
}

void printDebugIterAS(UM_context* ctx, UMSlqpDebugFiles* files) {
  if (files == nullptr) return;
  const UMSlqpDebugState& s = files->state;
  // There are just two outcomes here, without the Err label of the barrier rows. A rejected step
  // leaves the iteration column blank.
  const bool accepted = s.accepted != 0;
  const char* res = accepted ? "Acc" : "Rej";
  const bool repeatHeaders = ctx->stats.numMinorIters % 20 == 0 && ctx->outlev > opt::outlev::Iter10;
  const double obj = reportUserObjective(ctx, s.obj);
  for (int slot = 0; slot <= ULM_DBG_AS_ACTSET; ++slot) {
    FILE* f = files->files[slot];
    if (f == nullptr) continue;
    // The headers are chosen from the current state, so they fit the layout of the row that
    // follows even if the mode has changed since the last header.
    if (repeatHeaders) asColumnHeaders(s, slot, f, true);
    iterColumn(f, accepted, ctx->stats.numIters);
    switch (slot) {
      case ULM_DBG_AS_SUMM:
        std::fprintf(f, "%3s %13.5e %9.2e %9.2e %9.2e %8d %10.2e %10.2e %9.2e %9.2e %9.2e %1d\n", res, obj, s.primFeas,
                     s.dualFeas, s.comp, s.cgIters, s.ared, s.pred, s.dNorm, s.lambdaNorm, s.nu, s.summaryFlag);
        break;
      case ULM_DBG_AS_STEP:
        if (s.misqpMode != 0) {
          std::fprintf(f, "%3s %13.5e %9.2e %9.2e %9.2e %9.2e %9.2e %9.2e\n", res, obj, s.primFeas, s.deltaC, s.deltaI,
                       s.dNorm, s.dINorm, s.dSOCNorm);
          // At most one note follows the row, in the order restart, rescale, relax. If both the
          // restart and relax events are set, only the restart is reported.
          if (s.restartEvent != 0)
            std::fprintf(f, "*Restart from better X\n");
          else if (s.rescaleEvent != 0)
            std::fprintf(f, "*Rescale Hessian\n");
          else if (s.relaxEvent != 0)
            std::fprintf(f, "*Relax MIQP and Round\n");
        } else {
          std::fprintf(f, "%3s %13.5e %9.2e %9.2e %9.2e %9.2e %9.2e %9.2e %9.2e %9.2e %9.2e %9.2e %9.2e %9.2e %5s", res,
                       obj, s.primFeas, s.deltaLP, s.alphaLP, s.dLPNorm, s.dNNorm, s.deltaEQP, s.alphaEQP, s.dEQPNorm,
                       s.delta, s.dNorm, s.dSOCNorm, s.tauPLP, ulmDebugASStepType(s.stepType, s.directStep));
          // The newline is held back until here so that the optional F can end the same row.
          if (s.stepFlag != 0) std::fprintf(f, " F");
          std::fprintf(f, "\n");
        }
        break;
      case ULM_DBG_AS_LP:
        std::fprintf(f, "%3s %10.2e %9.2e %9.2e %9.2e %3d %3d %5d    %3d\n", res, s.lpObj, s.lpInfeas, s.deltaLP,
                     s.dLPNorm, s.numLP, s.numQP, s.lpIters, s.lpStatus);
        break;
      case ULM_DBG_AS_EQP: {
        // Average number of CG iterations per EQP solve over the totals so far: 45 iterations in
        // 10 solves print as 4.50. The test avoids dividing by zero before the first EQP solve.
        const double relCG = s.totalEqpSolves != 0 ? static_cast<double>(static_cast<float>(s.totalCgIters) /
                                                                          static_cast<float>(s.totalEqpSolves))
                                                   : 0.0;
        std::fprintf(f, "%3s %10.2e %9.2e %9.2e %9.2e %4d %5d %5.2f     %2d %9.2e %4s %7d %9.2e %9.2e %9.2e\n", res,
                     s.eqpObj, s.deltaEQP, s.dEQPNorm, s.eqpTol, s.numEQP, s.eqpCgIters, relCG, s.eqpStatus, s.tauEQP,
                     ulmDebugCgTermType(s.cgTermType), s.newViol, s.maxViol, s.distViol, s.alphaEQP);
        break;
      }
      case ULM_DBG_AS_ACTSET: {
        // At least twelve entries are read, in the order of the header: five working set sizes and
        // two change counts before the bar, five degeneracy counts after it. This row has no Acc
        // or Rej label, so a rejected step shows only by its blank iteration column.
        const int32_t* w = s.workingSet;
        std::fprintf(f, "%6d  %6d  %6d  %6d  %6d  %6d  %6d | %6d  %6d  %6d  %6d  %6d\n", w[0], w[1], w[2], w[3], w[4],
                     w[5], w[6], w[7], w[8], w[9], w[10], w[11]);
        break;
      }
      default: break;
    }
    std::fflush(f);
  }
}
