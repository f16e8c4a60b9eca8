// What the option tuner writes: its start lines, one line per trial on the
// log and in the summary files, the completion test with the copy of the
// best trial into the caller's context, and the final report with the
// summary statistics per candidate value.
#include <strings.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/option_values.h"
#include "core/print.h"
#include "core/run_totals.h"
#include "core/timers.h"
#include "options/option_print.h"
#include "driver/tuner.h"
#include "ulmora.h"

namespace {

// Writes the tuner's progress and results, and decides whether the run is complete. The start
// block is printed once, before the trials; trial lines then come from several threads and rely on
// the caller holding the tunerprint lock. tunerComplete is called before the trials, where it
// returns 0 unless time is already up, and after them, where it copies the best trial into the
// caller's context, sets the return code and prints the final report from the counters in
// tunerValues. A summary file that is switched off or failed to open is a null pointer, so the
// writers test it first.
constexpr int kRunCpuTimer = ULM_CT_TUNER;
constexpr int kRunTimer = ULM_WT_TUNER;

// Formats into file when one is given, else onto the log of ctx.
void emit(UM_context* ctx, FILE* file, const char* format, ...) __attribute__((format(printf, 3, 4)));
// Lets one table routine serve both the log and a file. Text beyond 1023 characters is cut off by
// vsnprintf. The result goes on through "%s", because a percent sign in it would otherwise be read
// as a format.
void emit(UM_context* ctx, FILE* file, const char* format, ...) {
  char buf[1024];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  if (file != nullptr)
    std::fputs(buf, file);
  else
    ulm_printf(ctx, "%s", buf);
}

// printCSVLine: writes only when the file is open.
void printCSVLine(FILE* file, const char* format, ...) __attribute__((format(printf, 2, 3)));
void printCSVLine(FILE* file, const char* format, ...) {
  if (file == nullptr) return;
  va_list ap;
  va_start(ap, format);
  std::vfprintf(file, format, ap);
  va_end(ap);
}

// The rules are as wide as the tables: columns of 20, 10, 8, 7, 10, 10 and 10 with six gaps of 2
// make 87. The mixed-integer table has a further column of 9 and its gap, which makes 98.
const std::string kRule87(87, '-');
const std::string kRule98(98, '-');

// These heads and dashes must keep step with the formats in tunerPrintTrialLine: both forms of the
// continuous line are 77 characters wide and both mixed-integer ones 81.
const char* const kHeadLog = "  Solve   Status   Objective      FeasError   OptError  #FuncEvals  Real Time";
const char* const kDashLog = "--------  ------ --------------  ----------  ---------- ---------- ----------";
const char* const kHeadMip =
    "  Solve   Status    Objective       Relaxation    Obj. gap    #Nodes    Real Time";
const char* const kDashMip =
    "--------  ------ ---------------  -------------  ---------- ---------- ----------";

// Trials do not apply or count this value, so its row would show zero runs. The continuous table
// leaves it out on the log but keeps it in the summary log.
bool isLinsolverInternal(const UM_context* ctx, int32_t i, int64_t v) {
  return strcasecmp(ctx->tunerOptionName[i], "linsolver") == 0 &&
         static_cast<int>(ctx->tunerValues[i][v].value) == opt::linsolver::Internal;
}

// Prints from the snapshot taken when the best trial was recorded, so later trials do not affect
// what is shown.
void printSettings(UM_context* ctx, const TunerState* st) {
  ulm_printf(ctx, "Tuner non-default option settings for this solve are:\n");
  printTunerOptions(ctx, st->bestOptions);
}

void nameAndValue(UM_context* ctx, FILE* f, int32_t i, int64_t v) {
  const double value = ctx->tunerValues[i][v].value;
  // Type 2 marks a real-valued option; other types are stored as doubles too, but are shown as
  // integers. Both forms fill the same 32 characters.
  if (ctx->tunerValueType[i] == 2)
    emit(ctx, f, "%20s  %10.2e", ctx->tunerOptionName[i], value);
  else
    emit(ctx, f, "%20s  %10d", ctx->tunerOptionName[i], static_cast<int>(value));
}

// The continuous table on the log (f null) or in the summary log.
void continuousTable(UM_context* ctx, FILE* f) {
  const bool log = f == nullptr;
  emit(ctx, f, "%s\n", kRule87.c_str());
  emit(ctx, f, "                                            Percent     Average     Average     Average\n");
  emit(ctx, f, "    Option Name          Value      #Runs   Optimal      #Iters  #FuncEvals        Time\n");
  for (int32_t i = 0; i < ctx->tunerNumOptions; ++i) {
    emit(ctx, f, "--------------------  ----------  --------  -------  ----------  ----------  ----------\n");
    for (int64_t v = 0; v < ctx->tunerNumValues[i]; ++v) {
      if (log && isLinsolverInternal(ctx, i, v)) continue;
      const TunerValue& tv = ctx->tunerValues[i][v];
      nameAndValue(ctx, f, i, v);
      emit(ctx, f, "  %8d", tv.numRuns);
      // A value that no recorded trial applied has no percentage, and the dashes avoid a division
      // by zero. With 8 runs of which 6 were optimal the line shows 75.00; numOptimal is a double,
      // so the division is not cut to an integer.
      if (tv.numRuns < 1)
        emit(ctx, f, "   ------");
      else
        emit(ctx, f, "  %7.2f", tv.numOptimal / tv.numRuns * 100.0);
      // The averages cover optimal trials only, as the sums do: 120 iterations summed over 6
      // optimal trials print as 20.0, whatever the other 2 runs used.
      if (tv.numOptimal <= 0.0) {
        emit(ctx, f, "      ------      ------      ------\n");
      } else {
        emit(ctx, f, "  %10.1f", tv.sumIters / tv.numOptimal);
        emit(ctx, f, "  %10.1f", tv.sumFCEvals / tv.numOptimal);
        emit(ctx, f, "  %10.3f\n", tv.sumRealTime / tv.numOptimal);
      }
    }
  }
  emit(ctx, f, "%s\n", kRule87.c_str());
  if (f != nullptr) std::fflush(f);
}

void continuousCsv(UM_context* ctx, FILE* f) {
  if (f == nullptr) return;
  std::fprintf(f, "\nSummary Statistics\n");
  std::fprintf(f, "Option Name,Value,#Runs,Percent Optimal,Average #Iters,Average #FuncEvals,Average Time\n");
  for (int32_t i = 0; i < ctx->tunerNumOptions; ++i)
    for (int64_t v = 0; v < ctx->tunerNumValues[i]; ++v) {
      const TunerValue& tv = ctx->tunerValues[i][v];
      if (ctx->tunerValueType[i] == 2)
        std::fprintf(f, "%s,%10.2e,", ctx->tunerOptionName[i], tv.value);
      else
        std::fprintf(f, "%s,%d,", ctx->tunerOptionName[i], static_cast<int>(tv.value));
      std::fprintf(f, "%d,", tv.numRuns);
      // Missing figures become empty fields, so a row keeps its seven columns: one comma stands
      // for the percentage here, and the two commas below for the three averages.
      if (tv.numRuns < 1)
        std::fprintf(f, ",");
      else
        std::fprintf(f, "%7.2f,", tv.numOptimal / tv.numRuns * 100.0);
      if (tv.numOptimal <= 0.0)
        std::fprintf(f, ",,\n");
      else
        std::fprintf(f, "%10.1f,%10.1f,%10.3f\n", tv.sumIters / tv.numOptimal, tv.sumFCEvals / tv.numOptimal,
                     tv.sumRealTime / tv.numOptimal);
    }
  std::fflush(f);
}

void continuousSummary(UM_context* ctx, TunerState* st) {
  // Reached only once an optimal trial exists. From then on storeLocalOptimum replaces the best
  // trial only by a faster optimal one, so bestTrial is the fastest of those recorded.
  ulm_printf(ctx, "\nThe fastest locally optimal solution was found by Solve %lld\n",
             static_cast<long long>(st->bestTrial));
  printSettings(ctx, st);
  ulm_printf(ctx, "\n");
  ulm_printf(ctx, "Summary Statistics\n");
  continuousTable(ctx, nullptr);
  if (st->summaryLog != nullptr) {
    std::fprintf(st->summaryLog, "\nSummary Statistics\n");
    continuousTable(ctx, st->summaryLog);
  }
  // Comes after the log table and accepts a null file, so a CSV that could not be opened does not
  // affect the other two outputs.
  continuousCsv(ctx, st->summaryCsv);
}

// The mixed-integer form of the summary statistics, on the log and in the
// summary CSV.
int dumpMILPsolution(UM_context* ctx, TunerState* st, FILE* csv) {
  if (st->feasibleFound)
    ulm_printf(ctx, "\nThe fastest locally %s solution was found by Solve %lld\n",
               st->optimalFound ? "optimal" : "feasible", static_cast<long long>(st->bestTrial));
  printSettings(ctx, st);
  ulm_printf(ctx, "\n");
  ulm_printf(ctx, "Summary Statistics\n");
  ulm_printf(ctx, "%s\n", kRule98.c_str());
  ulm_printf(ctx, "                                            Percent    Percent     Average     Average     Average\n");
  ulm_printf(ctx, "    Option Name          Value      #Runs   Optimal   Feasible      ObjGap      #Nodes        Time\n");
  printCSVLine(csv, "OptionName,Value,#Runs,PercentOptimal,PercentFeasible,AveIntGap,AveNumNodes,AveTime\n");
  for (int32_t i = 0; i < ctx->tunerNumOptions; ++i) {
    ulm_printf(ctx,
               "--------------------  ----------  --------  -------  ---------  ----------  ----------  ----------\n");
    for (int64_t v = 0; v < ctx->tunerNumValues[i]; ++v) {
      const TunerValue& tv = ctx->tunerValues[i][v];
      nameAndValue(ctx, nullptr, i, v);
      if (ctx->tunerValueType[i] == 2)
        printCSVLine(csv, "%s,%10.2e,", ctx->tunerOptionName[i], tv.value);
      else
        printCSVLine(csv, "%s,%d,", ctx->tunerOptionName[i], static_cast<int>(tv.value));
      ulm_printf(ctx, "  %8d", tv.numRuns);
      printCSVLine(csv, "%d,", tv.numRuns);
      // The CSV gets zeros where the log gets dashes: "0,0," fills the two percentage fields, so
      // the row keeps its eight columns.
      if (tv.numRuns < 1) {
        ulm_printf(ctx, "   ------");
        ulm_printf(ctx, "      ------");
        printCSVLine(csv, "0,0,");
      } else {
        ulm_printf(ctx, "  %7.2f", tv.numOptimal / tv.numRuns * 100.0);
        ulm_printf(ctx, "  %9.2f", tv.numFeasible / tv.numRuns * 100.0);
        printCSVLine(csv, "%7.2f,%9.4f,", tv.numOptimal / tv.numRuns * 100.0, tv.numFeasible / tv.numRuns * 100.0);
      }
      // Gap, nodes and time are averaged over feasible trials, since their sums grow with those.
      // Without one, the gap is shown as inf on the log and NA in the CSV.
      if (tv.numFeasible <= 0.0) {
        ulm_printf(ctx, " %10s", "inf");
        ulm_printf(ctx, "      ------      ------\n");
        printCSVLine(csv, "NA,0,0\n");
      } else {
        ulm_printf(ctx, "  %10.3f", tv.sumRelGap / tv.numFeasible);
        ulm_printf(ctx, "  %10.1f", tv.sumNodes / tv.numFeasible);
        ulm_printf(ctx, "  %10.3f\n", tv.sumRealTime / tv.numFeasible);
        printCSVLine(csv, "%10.3f,%10.3f,%10.3f\n", tv.sumRelGap / tv.numFeasible, tv.sumNodes / tv.numFeasible,
                     tv.sumRealTime / tv.numFeasible);
      }
    }
  }
  if (csv != nullptr) std::fflush(csv);
  ulm_printf(ctx, "%s\n", kRule98.c_str());
  return 0;
}

void unableLine(UM_context* ctx) { ulm_printf(ctx, "\nTuner was unable to find a locally optimal solution.\n"); }

void finalLines(UM_context* ctx, TunerState* st, double realTime, double cpuTime) {
  ulm_printf(ctx, "Tuner total time (secs) =  %12.5f (%10.3f CPU time)\n", realTime, cpuTime);
  const long long best = static_cast<long long>(st->bestTrial);
  // The wording follows the stop rule, since that rule decides what the best trial stands for. Any
  // asks only for a recorded trial, which need not be feasible.
  switch (ctx->tuner_terminate) {
    case opt::tuner_terminate::Any:
      if (st->numCompleted >= 1) {
        ulm_printf(ctx, "\nThe first completed optimization was performed by Solve %lld\n", best);
        printSettings(ctx, st);
      } else {
        unableLine(ctx);
      }
      break;
    case opt::tuner_terminate::Optimal:
      if (st->optimalFound) {
        ulm_printf(ctx, "\nThe first locally optimal solution was found by Solve %lld\n", best);
        printSettings(ctx, st);
      } else {
        unableLine(ctx);
      }
      break;
    case opt::tuner_terminate::Feasible:
      // The line says what was copied back, with or without integers.
      if (st->feasibleFound) {
        ulm_printf(ctx, "\nThe first feasible solution estimate was found by Solve %lld\n", best);
        printSettings(ctx, st);
      } else {
        unableLine(ctx);
      }
      break;
    case opt::tuner_terminate::All:
      // Mixed-integer bookkeeping needs just a feasible trial for its table. A model solved by
      // mixed-integer SQP has that bookkeeping off and takes the continuous report, where its
      // feasible results count as optimal.
      if (st->feasibleFound && st->mipBookkeeping)
        dumpMILPsolution(ctx, st, st->summaryCsv);
      else if (st->optimalFound)
        continuousSummary(ctx, st);
      else
        unableLine(ctx);
      break;
    default:
      unableLine(ctx);
      break;
  }
  ulm_printf(ctx, "\n%s\n", std::string(79, '=').c_str());
}

}  // namespace

void tunerOpenSummaryFiles(UM_context* ctx, TunerState* st) {
  // Leaving here keeps both pointers null, which switches off summary writing for the rest of the
  // run.
  if (ctx->tuner_outsub == opt::tuner_outsub::Level0 || ctx->outlev == opt::outlev::None) return;
  const char* const logName = "ulmora_tuner_summary.log";
  const char* const csvName = "ulmora_tuner_summary.csv";
  // The two files are opened independently, and a failure costs only a message: the run goes on
  // and writes to whichever file did open.
  st->summaryLog = openOutputFile(ctx, logName, 1, 0);
  if (st->summaryLog == nullptr)
    ulm_printf(ctx, "*** Could not open '%s' for output.\n", logName);
  else
    std::fprintf(st->summaryLog, "Ulmora Tuner Summary\n--------------------\n\n");
  st->summaryCsv = openOutputFile(ctx, csvName, 1, 0);
  if (st->summaryCsv == nullptr)
    ulm_printf(ctx, "*** Could not open '%s' for output.\n", csvName);
  else
    std::fprintf(st->summaryCsv, "Ulmora Tuner Summary\n\n");
}

void tunerCloseSummaryFiles(TunerState* st) {
  if (st->summaryLog != nullptr) std::fclose(st->summaryLog);
  if (st->summaryCsv != nullptr) std::fclose(st->summaryCsv);
  // Cleared so that a second call closes nothing twice.
  st->summaryLog = nullptr;
  st->summaryCsv = nullptr;
}

// Must run before the first trial line, because it writes the column heads, and after the files
// are open, because it writes their heads too.
void tunerPrintStart(UM_context* ctx, TunerState* st, int threads) {
  if (ctx->tunerFileLoaded)
    ulm_printf(ctx, "\nUlmora Tuner using options file %s to tune.\n",
               ctx->tuner_optionsfile != nullptr ? ctx->tuner_optionsfile : "");
  else
    ulm_printf(ctx, "\nUlmora Tuner using default tuning options.\n");
  // It says "up to" with reason: combinations that repeat the settings of the one before are
  // skipped, and a stop rule can end the run early.
  ulm_printf(ctx, "Ulmora Tuner will explore up to %lld option combinations.\n",
             static_cast<long long>(ctx->tunerNumCombinations));
  if (threads == 1)
    ulm_printf(ctx, "Ulmora running Tuner with 1 thread.\n\n");
  else
    ulm_printf(ctx, "Ulmora running Tuner in parallel with %i threads.\n\n", threads);
  const bool mip = st->mipBookkeeping;
  ulm_printf(ctx, "%s\n%s\n", mip ? kHeadMip : kHeadLog, mip ? kDashMip : kDashLog);
  if (FILE* f = st->summaryLog) {
    std::fprintf(f, "%s | ", mip ? kHeadMip : kHeadLog);
    for (int32_t i = 0; i < ctx->tunerNumOptions; ++i) {
      const char* name = ctx->tunerOptionName[i];
      // Option columns are 12 wide, like the dashes and the values below them. A name longer than
      // 12 characters is cut, so bar_directinterval appears as bar_directin.
      if (std::strlen(name) <= 10)
        std::fprintf(f, "%12s ", name);
      else
        std::fprintf(f, "%.12s ", name);
    }
    std::fprintf(f, "\n%s | ", mip ? kDashMip : kDashLog);
    for (int32_t i = 0; i < ctx->tunerNumOptions; ++i) std::fprintf(f, "------------ ");
    std::fprintf(f, "\n");
    std::fflush(f);
  }
  if (FILE* f = st->summaryCsv) {
    std::fprintf(f, mip ? "Solve,Status,Objective,Relaxation,IntGap,#Nodes,Realtime,"
                        : "Solve,Status,Objective,FeasError,OptError,#FuncEvals,Real Time,");
    // The comma after the last name matches the one that ends each trial row, so heads and rows
    // have the same number of fields.
    for (int32_t i = 0; i < ctx->tunerNumOptions; ++i) std::fprintf(f, "%s,", ctx->tunerOptionName[i]);
    std::fprintf(f, "\n");
    std::fflush(f);
  }
}

void tunerPrintTrialLine(UM_context* ctx, TunerState* st, const TunerTrial& tr) {
  const long long n = static_cast<long long>(tr.number);
  // Formatted once and used for both the log and the summary log, so the two show the same
  // figures. The CSV has formats of its own.
  char line[256];
  if (st->mipBookkeeping)
    std::snprintf(line, sizeof line, "%8lld  %6d  %14.6e  %13.6e  %10.3e %10d %10.3f", n, tr.status, tr.obj,
                  tr.mipRelaxationBnd, tr.mipRelGap, tr.mipNodes, tr.realTime);
  else
    std::snprintf(line, sizeof line, "%8lld  %6d %14.6e %11.3e %11.3e %10u %10.3f", n, tr.status, tr.obj, tr.absFeas,
                  tr.absOpt, static_cast<unsigned>(tr.fcEvals), tr.realTime);
  ulm_printf(ctx, "%s\n", line);
  // The option values are not carried in the trial; they are worked out again from its number,
  // which is the combination plus 1. Values that the trial skipped because of its algorithm are
  // listed as well.
  const int64_t k = tr.number - 1;
  if (FILE* f = st->summaryLog) {
    std::fprintf(f, "%s", line);
    for (int32_t i = 0; i < ctx->tunerNumOptions; ++i) {
      const double v = ctx->tunerValues[i][tunerValueIndex(ctx, i, k)].value;
      if (ctx->tunerValueType[i] == 2)
        std::fprintf(f, "%12.2e ", v);
      else
        std::fprintf(f, "%12d ", static_cast<int>(v));
    }
    std::fprintf(f, "\n");
    // Flushed after each line, so the finished trials can be read in the file while the run goes
    // on.
    std::fflush(f);
  }
  if (FILE* f = st->summaryCsv) {
    if (st->mipBookkeeping)
      std::fprintf(f, "%lld,%d,%14.6e,%14.6e,%11.3e,%u,%10.3f,", n, tr.status, tr.obj, tr.mipRelaxationBnd,
                   tr.mipRelGap, static_cast<unsigned>(tr.mipNodes), tr.realTime);
    else
      std::fprintf(f, "%lld,%d,%14.6e,%11.3e,%11.3e,%u,%10.3f,", n, tr.status, tr.obj, tr.absFeas, tr.absOpt,
                   static_cast<unsigned>(tr.fcEvals), tr.realTime);
    for (int32_t i = 0; i < ctx->tunerNumOptions; ++i) {
      const double v = ctx->tunerValues[i][tunerValueIndex(ctx, i, k)].value;
      if (ctx->tunerValueType[i] == 2)
        std::fprintf(f, "%12.2e,", v);
      else
        std::fprintf(f, "%d,", static_cast<int>(v));
    }
    std::fprintf(f, "\n");
    std::fflush(f);
  }
}

// The order of the tests matters, since the first match decides the message: the stop rule comes
// first, then the user's stop, completion and the time limit. A run that matches none and is not
// finished leaves with 0 before anything on the context is changed.
int tunerComplete(UM_context* ctx, TunerState* st) {
  const double cpuTime = getElapsedTimeCPU(ctx->timers, kRunCpuTimer);
  const double realTime = getElapsedTime(ctx->timers, kRunTimer);
  const bool talk = ctx->outlev > opt::outlev::Summary;
  const bool finished = st->status == 2;
  const int32_t rule = ctx->tuner_terminate;
  // The best trial's status is the default result; the cases below replace it where the run as a
  // whole ended differently.
  int32_t code = st->best.status;
  if (rule == opt::tuner_terminate::Any && st->numCompleted >= 1) {
    if (talk) ulm_printf(ctx, "Tuner stopping after first completed solve.\n");
  } else if (rule == opt::tuner_terminate::Optimal && st->optimalFound) {
    if (talk) ulm_printf(ctx, "Tuner stopping, found local optimal solution.\n");
  } else if (rule == opt::tuner_terminate::Feasible && st->feasibleFound) {
    if (talk) ulm_printf(ctx, "Tuner stopping, found feasible solution estimate.\n");
  } else if (st->userStopped) {
    if (talk) ulm_printf(ctx, "Tuner stopping, user callback termination.\n");
  } else if (st->numCompleted >= st->numCombinations || (finished && st->numCompleted > 0)) {
    if (talk) ulm_printf(ctx, "Tuner stopping, all solves have completed.\n");
  } else if (cpuTime >= ctx->tuner_maxtime_cpu || realTime >= ctx->tuner_maxtime_real) {
    if (code != 0) code = ctx->tunerFeasibleFound != 0 ? UM_RC_TIME_LIMIT_FEAS : UM_RC_TIME_LIMIT_INFEAS;
    if (talk) ulm_printf(ctx, "Tuner stopping, reached time limit.\n");
  } else if (!finished) {
    return 0;
  }

  if (st->numCompleted == 0) {
    // No trial recorded: only the tuner's time limit ends a run so. The
    // caller keeps its evaluated start point, and the code says whether
    // that point is feasible.
    code = ctx->curPointFeasible != 0 ? UM_RC_TIME_LIMIT_FEAS : UM_RC_TIME_LIMIT_INFEAS;
  } else {
    // Valid here because the first recorded trial is taken whatever its quality, so with
    // numCompleted above 0 the best record holds a real trial.
    copySubsolveBest(ctx, st->sz, st->best);
    if (st->mipBookkeeping) {
      UmMipTotals mip;
      // Bound, gaps and node counts come from the best trial alone, so they belong to the solution
      // copied back and are not sums over the run.
      mip.relaxationBnd = st->bestMipRelaxationBnd;
      mip.absGap = st->bestMipAbsGap;
      mip.relGap = st->bestMipRelGap;
      ulm_store_mip_totals(ctx, mip);
      UmRunTotals counts;
      counts.mipNumNodes = st->bestMipNumNodes;
      counts.mipNumSolves = st->bestMipNumSolves;
      ulm_store_run_totals(ctx, counts);
    }
  }
  // Placed after the other choices so that the user's stop wins, even when the best trial itself
  // ended with status 0.
  if (st->userStopped) code = UM_RC_USER_TERMINATION;
  ctx->returnCode = code;
  // The evaluation counts, by contrast, are summed over the trials, including those that were cut
  // short.
  storeSubsolveCounts(ctx, st->sums);
  finalLines(ctx, st, realTime, cpuTime);
  return 1;
}
