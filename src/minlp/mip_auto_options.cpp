// Automatic MIP options: one table of the options a mixed-integer solve
// resolves, each with its automatic value, its rule and whether the change
// is printed.
#include "minlp/mip_auto_options.h"

#include <iterator>

#include "core/print.h"
#include "core/run_report.h"
#include "options/option_checks.h"
#include "options/option_copy.h"
#include "options/option_print.h"

namespace {

// What a rule reads besides the options already resolved above it.
struct ModelFacts {
  bool milp;    // all functions linear or constant, no complementarity pairs
  bool convex;  // the model is known convex
  bool lpClass; // presolve classified the model as an LP
};

// Resolved value of a cut family under mip_cut_strategy; -1 keeps the option
// automatic (a strategy outside -1..2).
int32_t byCutStrategy(const UM_context* ctx, int32_t whenAuto, int32_t whenNone, int32_t whenRoot,
                      int32_t whenTree) {
  // Each family passes its own four values because they do not follow the strategy alike:
  // lift-and-project, flow cover and probing get their Root value even when the strategy is Tree.
  switch (ctx->mip_cut_strategy) {
    case opt::mip_cut_strategy::Auto: return whenAuto;
    case opt::mip_cut_strategy::None: return whenNone;
    case opt::mip_cut_strategy::Root: return whenRoot;
    case opt::mip_cut_strategy::Tree: return whenTree;
    default: return -1;
  }
}

// Rules that call this must stand below mip_heuristic_strategy in the table; by then an automatic
// strategy has become Basic and counts as on. A value other than the three named counts as off.
bool heuristicsOn(const UM_context* ctx) {
  return ctx->mip_heuristic_strategy == opt::mip_heuristic_strategy::Basic ||
         ctx->mip_heuristic_strategy == opt::mip_heuristic_strategy::Advanced ||
         ctx->mip_heuristic_strategy == opt::mip_heuristic_strategy::Extensive;
}

// Names the three algorithms that rule out automatic Gomory cuts on nonlinear models; any other
// value counts as direct. An automatic mip_rootalg has already become Direct when the Gomory rule
// asks.
bool rootalgNotDirect(const UM_context* ctx) {
  return ctx->mip_rootalg == opt::mip_rootalg::Cg || ctx->mip_rootalg == opt::mip_rootalg::Active ||
         ctx->mip_rootalg == opt::mip_rootalg::Sqp;
}

// One row of the table that chooseMinlpOptions walks. The resolver is a plain function pointer, so
// it can capture nothing and works from the context and the model facts alone. An option added to
// the table also belongs in kRestoredOptions, or its resolved value would outlast the solve.
struct AutoRule {
  const char* name;                                   // option name in the message
  UlmOptRowIndex row;                                 // the option
  int32_t automatic;                                   // its automatic value (outinterval: this or less)
  int32_t (*resolve)(const UM_context*, const ModelFacts&);  // the value it becomes
  bool printed;                                        // prints "Ulmora changing ... from AUTO to %d."
};

// In resolution order: a rule reads the options resolved above it.
const AutoRule kAutoRules[] = {
    {"mip_method", ULM_ROW_mip_method, opt::mip_method::Auto,
     [](const UM_context* c, const ModelFacts&) -> int32_t {
       // Picks MISQP in the same case in which correctMethod would force it, so an automatic
       // method does not set off that warning. The branching, MIR and output interval rules read
       // the result.
       return c->mip_relaxable == opt::mip_relaxable::None ? opt::mip_method::Misqp : opt::mip_method::Bb;
     },
     true},
    {"mip_rootalg", ULM_ROW_mip_rootalg, opt::mip_rootalg::Auto,
     [](const UM_context*, const ModelFacts&) -> int32_t { return opt::mip_rootalg::Direct; }, true},
    {"mip_lpalg", ULM_ROW_mip_lpalg, opt::mip_lpalg::Auto,
     [](const UM_context*, const ModelFacts&) -> int32_t { return opt::mip_lpalg::Active; }, true},
    {"mip_nodealg", ULM_ROW_mip_nodealg, opt::mip_nodealg::Auto,
     [](const UM_context*, const ModelFacts& f) -> int32_t {
       // For a nonlinear model the option stays automatic. The value is then unchanged and no
       // message appears.
       return f.milp ? opt::mip_nodealg::Active : opt::mip_nodealg::Auto;
     },
     true},
    {"mip_branchrule", ULM_ROW_mip_branchrule, opt::mip_branchrule::Auto,
     [](const UM_context* c, const ModelFacts&) -> int32_t {
       // Pseudocosts go with the two branch-and-bound methods; any other method gets
       // most-fractional branching.
       return (c->mip_method == opt::mip_method::Bb || c->mip_method == opt::mip_method::ClassicBb)
                  ? opt::mip_branchrule::Pseudocost
                  : opt::mip_branchrule::MostFrac;
     },
     true},
    {"mip_selectrule", ULM_ROW_mip_selectrule, opt::mip_selectrule::Auto,
     [](const UM_context*, const ModelFacts&) -> int32_t { return opt::mip_selectrule::BestBound; }, true},
    {"mip_mir", ULM_ROW_mip_mir, opt::mip_mir::Auto,
     [](const UM_context* c, const ModelFacts&) -> int32_t {
       // The method matters only while the cut strategy is automatic. With ClassicBb that gives
       // None, yet an explicit Tree strategy still turns MIR cuts on throughout the tree.
       const int32_t whenAuto =
           c->mip_method == opt::mip_method::ClassicBb ? opt::mip_mir::None : opt::mip_mir::Tree;
       return byCutStrategy(c, whenAuto, opt::mip_mir::None, opt::mip_mir::Root, opt::mip_mir::Tree);
     },
     true},
    {"mip_clique", ULM_ROW_mip_clique, opt::mip_clique::Auto,
     [](const UM_context* c, const ModelFacts&) -> int32_t {
       // Clique cuts stay off under the automatic strategy and need an explicit Root or Tree;
       // zero-half cuts below follow the same pattern.
       return byCutStrategy(c, opt::mip_clique::None, opt::mip_clique::None, opt::mip_clique::Root,
                            opt::mip_clique::Tree);
     },
     true},
    {"mip_zerohalf", ULM_ROW_mip_zerohalf, opt::mip_zerohalf::Auto,
     [](const UM_context* c, const ModelFacts&) -> int32_t {
       return byCutStrategy(c, opt::mip_zerohalf::None, opt::mip_zerohalf::None, opt::mip_zerohalf::Root,
                            opt::mip_zerohalf::Tree);
     },
     true},
    {"mip_liftproject", ULM_ROW_mip_liftproject, opt::mip_liftproject::Auto,
     [](const UM_context* c, const ModelFacts&) -> int32_t {
       // Off under the automatic strategy, and held at the root even when the strategy asks for
       // cuts in the whole tree.
       return byCutStrategy(c, opt::mip_liftproject::None, opt::mip_liftproject::None, opt::mip_liftproject::Root,
                            opt::mip_liftproject::Root);
     },
     true},
    {"mip_knapsack", ULM_ROW_mip_knapsack, opt::mip_knapsack::Auto,
     [](const UM_context* c, const ModelFacts&) -> int32_t {
       // Unlike the three families before it, this one is on in the whole tree when the strategy
       // is automatic.
       return byCutStrategy(c, opt::mip_knapsack::Tree, opt::mip_knapsack::None, opt::mip_knapsack::Root,
                            opt::mip_knapsack::Tree);
     },
     true},
    {"mip_gomory", ULM_ROW_mip_gomory, opt::mip_gomory::Auto,
     [](const UM_context* c, const ModelFacts& f) -> int32_t {
       // A linear model gets root cuts. A nonlinear one gets them only if it is convex and the
       // root algorithm is direct: a convex MIQP with mip_rootalg at Cg ends with None. An
       // explicit Root or Tree strategy bypasses both conditions.
       int32_t whenAuto = opt::mip_gomory::Root;
       if (!f.milp)
         whenAuto = (rootalgNotDirect(c) || !f.convex) ? opt::mip_gomory::None : opt::mip_gomory::Root;
       return byCutStrategy(c, whenAuto, opt::mip_gomory::None, opt::mip_gomory::Root, opt::mip_gomory::Tree);
     },
     true},
    {"mip_cut_flowcover", ULM_ROW_mip_cut_flowcover, opt::mip_cut_flowcover::Auto,
     [](const UM_context* c, const ModelFacts&) -> int32_t {
       return byCutStrategy(c, opt::mip_cut_flowcover::Tree, opt::mip_cut_flowcover::None,
                            opt::mip_cut_flowcover::Root, opt::mip_cut_flowcover::Root);
     },
     true},
    {"mip_cut_probing", ULM_ROW_mip_cut_probing, opt::mip_cut_probing::Auto,
     [](const UM_context* c, const ModelFacts&) -> int32_t {
       return byCutStrategy(c, opt::mip_cut_probing::Root, opt::mip_cut_probing::None, opt::mip_cut_probing::Root,
                            opt::mip_cut_probing::Root);
     },
     true},
    {"mip_rounding", ULM_ROW_mip_rounding, opt::mip_rounding::Auto,
     [](const UM_context*, const ModelFacts&) -> int32_t { return opt::mip_rounding::NlpSometimes; }, true},
    {"mip_heuristic", ULM_ROW_mip_heuristic, opt::mip_heuristic::Auto,
     [](const UM_context*, const ModelFacts&) -> int32_t { return opt::mip_heuristic::Feaspump; }, false},
    {"mip_heuristic_strategy", ULM_ROW_mip_heuristic_strategy, opt::mip_heuristic_strategy::Auto,
     [](const UM_context*, const ModelFacts&) -> int32_t { return opt::mip_heuristic_strategy::Basic; }, true},
    {"mip_heuristic_feaspump", ULM_ROW_mip_heuristic_feaspump, opt::mip_heuristic_feaspump::Auto,
     [](const UM_context* c, const ModelFacts& f) -> int32_t {
       // Off for models classified as LP, whatever the strategy. For the rest it follows the
       // strategy, so an automatic strategy, by now Basic, turns it on. The MPEC heuristic uses
       // the same test.
       return !f.lpClass && heuristicsOn(c) ? opt::mip_heuristic_feaspump::On : opt::mip_heuristic_feaspump::Off;
     },
     true},
    {"mip_heuristic_misqp", ULM_ROW_mip_heuristic_misqp, opt::mip_heuristic_misqp::Auto,
     [](const UM_context*, const ModelFacts&) -> int32_t { return opt::mip_heuristic_misqp::Off; }, true},
    {"mip_heuristic_mpec", ULM_ROW_mip_heuristic_mpec, opt::mip_heuristic_mpec::Auto,
     [](const UM_context* c, const ModelFacts& f) -> int32_t {
       return !f.lpClass && heuristicsOn(c) ? opt::mip_heuristic_mpec::On : opt::mip_heuristic_mpec::Off;
     },
     true},
    {"mip_heuristic_diving", ULM_ROW_mip_heuristic_diving, -1,
     [](const UM_context* c, const ModelFacts&) -> int32_t {
       // The automatic value here is -1, so a 0 set by the user is an explicit choice and stays.
       // Basic is not enough to start diving; it takes Advanced or Extensive.
       return (c->mip_heuristic_strategy == opt::mip_heuristic_strategy::Advanced ||
               c->mip_heuristic_strategy == opt::mip_heuristic_strategy::Extensive)
                  ? 31
                  : 0;
     },
     true},
    {"mip_heuristic_lns", ULM_ROW_mip_heuristic_lns, -1,
     [](const UM_context* c, const ModelFacts&) -> int32_t {
       // Stricter than diving: Advanced still gives 0 and only Extensive gives 3.
       return c->mip_heuristic_strategy == opt::mip_heuristic_strategy::Extensive ? 3 : 0;
     },
     true},
    {"mip_heuristic_localsearch", ULM_ROW_mip_heuristic_localsearch, opt::mip_heuristic_localsearch::Auto,
     [](const UM_context* c, const ModelFacts&) -> int32_t {
       // Has no LP-class condition, so local search is also switched on for a MILP when heuristics
       // are on.
       return heuristicsOn(c) ? opt::mip_heuristic_localsearch::On : opt::mip_heuristic_localsearch::Off;
     },
     true},
    {"mip_pseudoinit", ULM_ROW_mip_pseudoinit, opt::mip_pseudoinit::Auto,
     [](const UM_context*, const ModelFacts&) -> int32_t { return opt::mip_pseudoinit::Ave; }, true},
    {"mip_outinterval", ULM_ROW_mip_outinterval, 0,
     [](const UM_context* c, const ModelFacts&) -> int32_t { return c->mip_method == opt::mip_method::Bb ? 0 : 10; },
     false},
};

// The output interval treats every value up to 0 as automatic, the others only an exact match. An
// interval of -3 thus becomes 0 with Bb and 10 with other methods, without a message, since that
// row is not printed.
bool isAutomatic(const AutoRule& r, int32_t value) {
  return r.row == ULM_ROW_mip_outinterval ? value <= r.automatic : value == r.automatic;
}

// Reads through the row's int member pointer, so the row must belong to an integer option.
int32_t intOption(const UM_context* ctx, UlmOptRowIndex row) { return ctx->*(ulmOptionRows[row].intField); }

// The options kept for the nested QP sub-solver, in their fixed order.
const int32_t UM_context::*const kUserMipOptions[ULM_NUM_USER_MIP_OPTIONS] = {
    &UM_context::mip_method,
    &UM_context::mip_branchrule,
    &UM_context::mip_selectrule,
    &UM_context::mip_rounding,
    &UM_context::mip_rootalg,
    &UM_context::mip_lpalg,
    &UM_context::mip_nodealg,
    &UM_context::mip_heuristic,
    &UM_context::mip_pseudoinit,
    &UM_context::mip_mir,
    &UM_context::mip_clique,
    &UM_context::mip_zerohalf,
    &UM_context::mip_liftproject,
    &UM_context::mip_knapsack,
    &UM_context::mip_heuristic_strategy,
    &UM_context::mip_heuristic_feaspump,
    &UM_context::mip_heuristic_mpec,
    &UM_context::mip_heuristic_diving,
    &UM_context::mip_heuristic_lns,
    &UM_context::mip_outinterval,
    &UM_context::mip_heuristic_misqp,
    &UM_context::mip_gomory,
};

// Every option a mixed-integer solve may change: the 22 above and the
// others that the automatic choice, the method checks and the driver switch.
const UlmOptRowIndex kRestoredOptions[] = {
    ULM_ROW_mip_method,
    ULM_ROW_mip_branchrule,
    ULM_ROW_mip_selectrule,
    ULM_ROW_mip_rounding,
    ULM_ROW_mip_rootalg,
    ULM_ROW_mip_lpalg,
    ULM_ROW_mip_nodealg,
    ULM_ROW_mip_heuristic,
    ULM_ROW_mip_pseudoinit,
    ULM_ROW_mip_mir,
    ULM_ROW_mip_clique,
    ULM_ROW_mip_zerohalf,
    ULM_ROW_mip_liftproject,
    ULM_ROW_mip_knapsack,
    ULM_ROW_mip_heuristic_strategy,
    ULM_ROW_mip_heuristic_feaspump,
    ULM_ROW_mip_heuristic_mpec,
    ULM_ROW_mip_heuristic_diving,
    ULM_ROW_mip_heuristic_lns,
    ULM_ROW_mip_outinterval,
    ULM_ROW_mip_heuristic_misqp,
    ULM_ROW_mip_gomory,
    ULM_ROW_mip_cut_flowcover,
    ULM_ROW_mip_cut_probing,
    ULM_ROW_mip_heuristic_localsearch,
    ULM_ROW_newpoint,
    ULM_ROW_ms_enable,
    ULM_ROW_presolve,
    ULM_ROW_mip_intvar_strategy,
};
// Taken from the table itself, so a new entry is saved and restored with no other edit, as long as
// values_ has room for it.
constexpr size_t kNumRestored = std::size(kRestoredOptions);

// Tests the classes from the narrowest up and says nothing about a general nonlinear model, or in
// a quiet subsolve.
void printClassification(UM_context* ctx) {
  if (ctx->quietSubsolve) return;
  if (ctx->pclass.isLP) {
    ulm_printf(ctx, "The problem is identified as a MILP.\n");
    return;
  }
  const char* kind = ctx->pclass.isQP ? "MIQP" : ctx->pclass.isQCQP ? "MIQCQP" : nullptr;
  if (kind == nullptr) return;
  // Any convexity value other than 1 and -1 is reported without a claim either way.
  if (ctx->pclass.convexity == 1)
    ulm_printf(ctx, "The problem is identified as a convex %s.\n", kind);
  else if (ctx->pclass.convexity == -1)
    ulm_printf(ctx, "The problem is identified as a non-convex %s.\n", kind);
  else
    ulm_printf(ctx, "The problem is identified as a %s.\n", kind);
}

// The order of the checks counts, since each reads the method left by the one before. Hqg with
// complementarity pairs and non-relaxable integers first becomes Bb and then Misqp, with a warning
// each time, and the newpoint check then sees Misqp and leaves newpoint alone.
void correctMethod(UM_context* ctx, bool convex) {
  if (ctx->modelHdr.numCompCons > 0 && ctx->mip_method == opt::mip_method::Hqg) {
    // Printed ahead of the store below, so that the message shows the value being replaced.
    ulm_printf(ctx, "WARNING: Option mip_method=%d not valid for problems with\n", ctx->mip_method);
    ulm_printf(ctx, "         complementarity constraints.\n");
    ulm_printf(ctx, "         Switching to branch and bound method.\n");
    ulmStoreIntOption(ctx, ULM_ROW_mip_method, opt::mip_method::Bb);
  } else if (!convex && ctx->mip_method == opt::mip_method::Hqg) {
    // Advice only: the method stays at Hqg, unlike in the complementarity case.
    ulm_printf(ctx, "WARNING: Option mip_method=%d not intended for nonconvex problem.\n", ctx->mip_method);
    ulm_printf(ctx, "         Recommend switching to branch and bound method.\n");
  }
  if (ctx->mip_relaxable == opt::mip_relaxable::None && ctx->mip_method != opt::mip_method::Misqp) {
    ulm_printf(ctx, "WARNING: Option mip_method=%d not valid for problems with\n", ctx->mip_method);
    ulm_printf(ctx, "         non-relaxable integer variables.\n");
    ulm_printf(ctx, "         Switching to mixed-integer SQP (MISQP) method.\n");
    ulmStoreIntOption(ctx, ULM_ROW_mip_method, opt::mip_method::Misqp);
  }
  // Only Bb and Misqp keep a newpoint setting; with any other method it is reset to None.
  if (ctx->newpoint != opt::newpoint::None && ctx->mip_method != opt::mip_method::Bb &&
      ctx->mip_method != opt::mip_method::Misqp) {
    ulm_printf(ctx, "WARNING: Option newpoint=%d not valid for MIP problem.\n", ctx->newpoint);
    ulm_printf(ctx, "         Resetting to newpoint=%d.\n", opt::newpoint::None);
    ulmStoreIntOption(ctx, ULM_ROW_newpoint, opt::newpoint::None);
  }
}

}  // namespace

// The steps depend on their order: the user's values are saved and printed first, then the
// automatic ones are resolved, and the method is checked last. A caller that wants the old options
// back must construct a MipOptionsRestore before this call.
void chooseMinlpOptions(UM_context* ctx, int isMilp, int isConvex) {
  // Has to come before anything is resolved, so that the nested QP solver gets the user's own
  // settings, including those still automatic. Values are matched to options by position in
  // kUserMipOptions.
  for (int k = 0; k < ULM_NUM_USER_MIP_OPTIONS; ++k) ctx->userMipOptions[k] = ctx->*kUserMipOptions[k];
  printOptions(ctx);
  printMinlpOptions(ctx);
  chkMIPspecdependencies(ctx, isMilp);
  printClassification(ctx);
  // An LP has no second derivatives, so its exact Hessian is simply empty and the nonzero count
  // becomes 0. eff.hessopt is not among the options that MipOptionsRestore puts back.
  if (ctx->pclass.isLP && ctx->eff.hessopt != opt::hessopt::Exact) {
    ctx->eff.hessopt = opt::hessopt::Exact;
    ctx->pre_nnzH = 0;
    if (!ctx->quietSubsolve) ulm_printf(ctx, "Ulmora changing hessopt to exact (because the problem is a MILP).\n");
  }
  // Linearity and convexity come from the caller, the LP class from the problem classification;
  // the rules treat them as separate facts.
  const ModelFacts facts{isMilp != 0, isConvex != 0, ctx->pclass.isLP != 0};
  for (const AutoRule& r : kAutoRules) {
    // Values the user set explicitly are left alone, even where the rule would choose differently.
    if (!isAutomatic(r, intOption(ctx, r.row))) continue;
    const int32_t value = r.resolve(ctx, facts);
    // Must be worked out before the store, after which both sides would be equal and no change
    // would ever be printed.
    const bool changed = value != intOption(ctx, r.row);
    ulmStoreIntOption(ctx, r.row, value);
    if (r.printed && changed) ulm_printf(ctx, "Ulmora changing %s from AUTO to %d.\n", r.name, value);
  }
  // Runs after the table so that a method chosen there is checked too. The rules have therefore
  // read the method as it was before any correction here.
  correctMethod(ctx, isConvex != 0);
  printHead(ctx);
  bool anyInteger = false;
  // Types 1 and 2 count as integer. Finding none, also when there are no variables at all, gives a
  // warning but does not stop the solve here.
  for (int32_t j = 0; j < ctx->n; ++j)
    if (ctx->xTypes[j] == 1 || ctx->xTypes[j] == 2) anyInteger = true;
  if (!anyInteger) ulm_printf(ctx, "WARNING: MINLP solver invoked, but the problem has no integer variables.\n");
  ulm_printf(ctx, "\n");
}

// Takes the snapshot at construction, so it must be created before the options change. The context
// is kept by pointer and has to outlive this object.
MipOptionsRestore::MipOptionsRestore(UM_context* ctx) : ctx_(ctx) {
  // Stops the build when the option table outgrows values_, instead of letting the loop write past
  // its end.
  static_assert(kNumRestored <= std::size(decltype(values_){}), "room for every restored option");
  for (size_t k = 0; k < kNumRestored; ++k) values_[k] = intOption(ctx_, kRestoredOptions[k]);
}

// Restoring in the destructor covers early returns and exceptions that unwind the solve.
MipOptionsRestore::~MipOptionsRestore() { restoreNow(); }

// Lets the caller restore before the scope ends. The flag is cleared first, so a second call, or
// the destructor later on, does nothing and cannot overwrite options set in the meantime.
void MipOptionsRestore::restoreNow() {
  if (!armed_) return;
  armed_ = false;
  // Writes back every listed option, changed or not; entry k of values_ belongs to entry k of the
  // table.
  for (size_t k = 0; k < kNumRestored; ++k) ulmStoreIntOption(ctx_, kRestoredOptions[k], values_[k]);
}
