// The local-branching row, read through recording model calls: its terms,
// auxiliary variables and bounds, the variables it leaves out, and the
// message of every call that can fail.
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "heuristic_run_support.h"
#include "lns_support.h"
#include "mip/local_branching.h"
#include "mip/sub_mip_frame.h"

using lns_test::VarContext;

namespace {

// Everything the construction asked of the model, in order.
struct Recorder {
  struct Var {
    double lo = 0, up = 0;
  };
  struct Row {
    std::vector<std::pair<int, double>> terms;
    double lo = -1e30, up = 1e30;
  };
  int n = 0;
  std::vector<Var> vars;  // auxiliary variables, index n + k
  std::vector<Row> rows;
  std::map<std::string, int> calls;  // count per call name
  std::string fail_call;             // the call that fails ...
  int fail_at = 0;                   // ... at this occurrence (1-based)

  bool fails(const std::string& name) { return ++calls[name] == fail_at && name == fail_call; }
};
Recorder* rec = nullptr;

int add_con(UM_context*, int* index) {
  if (rec->fails("add_con")) return -507;
  rec->rows.emplace_back();
  *index = static_cast<int>(rec->rows.size()) - 1;
  return 0;
}
int add_term(UM_context*, int row, int var, double coef) {
  if (rec->fails("add_con_linear_term")) return -507;
  rec->rows[static_cast<size_t>(row)].terms.emplace_back(var, coef);
  return 0;
}
int add_var(UM_context*, int* index) {
  if (rec->fails("add_var")) return -507;
  rec->vars.emplace_back();
  *index = rec->n + static_cast<int>(rec->vars.size()) - 1;
  return 0;
}
int var_lo(UM_context*, int var, double v) {
  if (rec->fails("set_var_lobnd")) return -507;
  rec->vars[static_cast<size_t>(var - rec->n)].lo = v;
  return 0;
}
int var_up(UM_context*, int var, double v) {
  if (rec->fails("set_var_upbnd")) return -507;
  rec->vars[static_cast<size_t>(var - rec->n)].up = v;
  return 0;
}
int con_lo(UM_context*, int row, double v) {
  if (rec->fails("set_con_lobnd")) return -507;
  rec->rows[static_cast<size_t>(row)].lo = v;
  return 0;
}
int con_up(UM_context*, int row, double v) {
  if (rec->fails("set_con_upbnd")) return -507;
  rec->rows[static_cast<size_t>(row)].up = v;
  return 0;
}
const ulmora::LocalBranchingCalls kRecording{add_con, add_term, add_var, var_lo, var_up, con_lo, con_up};

using Terms = std::vector<std::pair<int, double>>;

}  // namespace

TEST(LocalBranching, RowMeasuresTheDistanceToTheReference) {
  struct Case {
    const char* name;
    std::vector<double> lo, up;
    std::vector<int> types;
    std::vector<double> reference;
    Terms terms;                                   // of the local-branching row
    double row_lo, row_up;                         // its bounds
    std::vector<std::pair<double, double>> aux;    // bounds of the auxiliary variables
    std::vector<Terms> links;                      // rows x - d+ + d- = ref
  };
  const std::vector<Case> cases = {
      {"binary at 0", {0}, {1}, {2}, {0}, {{0, 1.0}}, 1, 10, {}, {}},
      {"binary at 1", {0}, {1}, {2}, {1}, {{0, -1.0}}, 0, 9, {}, {}},
      {"all at their bounds", {0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {1, 0, 1}, {{0, -1.0}, {1, 1.0}, {2, -1.0}}, -1, 8,
       {}, {}},
      {"fractional binary reference 0.4", {0}, {1}, {2}, {0.4}, {{1, 1.0}, {2, 1.0}}, 1, 10,
       {{0, 0.6}, {0, 0.4}}, {{{0, 1.0}, {1, -1.0}, {2, 1.0}}}},
      {"integer in [0, 4] at 2", {0}, {4}, {1}, {2}, {{1, 0.25}, {2, 0.25}}, 1, 10, {{0, 2}, {0, 2}},
       {{{0, 1.0}, {1, -1.0}, {2, 1.0}}}},
      {"continuous never enters", {0, 0}, {5, 1}, {0, 2}, {3, 0}, {{1, 1.0}}, 1, 10, {}, {}},
      // The distance is w*(x - l) and w*(u - x): the constants go into the bounds.
      {"integer in [2, 6] at its lower bound", {2}, {6}, {1}, {2}, {{0, 0.25}}, 1.5, 10.5, {}, {}},
      {"integer in [2, 6] at its upper bound", {2}, {6}, {1}, {6}, {{0, -0.25}}, -0.5, 8.5, {}, {}},
      // Variables fixed by their bounds cannot move: they are left out.
      {"integer fixed by its bounds", {3, 0}, {3, 1}, {1, 2}, {3, 0}, {{1, 1.0}}, 1, 10, {}, {}},
      {"binary fixed at 1", {1, 0}, {1, 1}, {2, 2}, {1, 0}, {{1, 1.0}}, 1, 10, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VarContext v(c.lo, c.up, c.types);
    Recorder r;
    r.n = static_cast<int>(c.lo.size());
    rec = &r;
    std::vector<double> reference = c.reference;
    const int row = ulmora::add_local_branching_constraint(v.ctx, v.ctx, reference, 10, true, kRecording);
    rec = nullptr;
    ASSERT_EQ(row, 0);
    ASSERT_EQ(r.rows.size(), 1 + c.links.size());
    EXPECT_EQ(r.rows[0].terms, c.terms);
    EXPECT_DOUBLE_EQ(r.rows[0].lo, c.row_lo);
    EXPECT_DOUBLE_EQ(r.rows[0].up, c.row_up);
    ASSERT_EQ(r.vars.size(), c.aux.size());
    for (size_t k = 0; k < c.aux.size(); ++k) {
      EXPECT_DOUBLE_EQ(r.vars[k].lo, c.aux[k].first);
      EXPECT_DOUBLE_EQ(r.vars[k].up, c.aux[k].second);
    }
    for (size_t k = 0; k < c.links.size(); ++k) {
      EXPECT_EQ(r.rows[1 + k].terms, c.links[k]);
      EXPECT_EQ(r.rows[1 + k].lo, c.reference[0]);
      EXPECT_EQ(r.rows[1 + k].up, c.reference[0]);
    }
    // One start value 0 per auxiliary variable.
    ASSERT_EQ(reference.size(), c.reference.size() + c.aux.size());
    for (size_t k = c.reference.size(); k < reference.size(); ++k) EXPECT_EQ(reference[k], 0.0);
  }
}

TEST(LocalBranching, WithoutGeneralIntegersOnlyBinariesCount) {
  VarContext v({0, 0}, {4, 1}, {1, 2});
  Recorder r;
  r.n = 2;
  rec = &r;
  std::vector<double> reference = {2, 1};
  ulmora::add_local_branching_constraint(v.ctx, v.ctx, reference, 10, false, kRecording);
  rec = nullptr;
  EXPECT_EQ(r.rows[0].terms, (Terms{{1, -1.0}}));
  EXPECT_TRUE(r.vars.empty());
}

TEST(LocalBranching, EveryFailingCallNamesItself) {
  // One fractional binary: every call of the construction happens.
  struct Case {
    const char* call;
    int at;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"add_con", 1, "Failed to add Local Branching constraint (UM_add_con)."},
      {"add_con_linear_term", 1, "Failed to add Local Branching constraint term (UM_add_con_linear_term)."},
      {"add_con_linear_term", 2, "Failed to add Local Branching constraint term (UM_add_con_linear_term)."},
      {"add_var", 1, "Failed to add Local Branching extra variable (UM_add_var)."},
      {"add_var", 2, "Failed to add Local Branching extra variable (UM_add_var)."},
      {"set_var_lobnd", 1, "Failed to add Local Branching extra variable (UM_set_var_lobnd)."},
      {"set_var_upbnd", 2, "Failed to add Local Branching extra variable (UM_set_var_upbnd)."},
      {"add_con", 2, "Failed to add Local Branching extra constraint (UM_add_con)."},
      {"add_con_linear_term", 3, "Failed to add Local Branching extra constraint term (UM_add_con_linear_term)."},
      {"add_con_linear_term", 5, "Failed to add Local Branching extra constraint term (UM_add_con_linear_term)."},
      {"set_con_lobnd", 1,
       "Failed to add Local Branching extra constraint lower bound (UM_set_con_lobnd, ulmora_return_code: -507)."},
      {"set_con_upbnd", 1, "Failed to add Local Branching extra constraint upper bound (UM_set_con_upbnd)."},
      {"set_con_lobnd", 2, "Failed to add Local Branching constraint lower bound (UM_set_con_lobnd)."},
      {"set_con_upbnd", 2, "Failed to add Local Branching constraint upper bound (UM_set_con_upbnd)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.call) + " #" + std::to_string(c.at));
    VarContext v({0}, {1}, {2});
    Recorder r;
    r.n = 1;
    r.fail_call = c.call;
    r.fail_at = c.at;
    rec = &r;
    std::vector<double> reference = {0.4};
    try {
      ulmora::add_local_branching_constraint(v.ctx, v.ctx, reference, 10, true, kRecording);
      ADD_FAILURE() << "no failure";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    rec = nullptr;
  }
}

TEST(LocalBranching, RowOnARealContext) {
  // Two binaries at 0 and 1, an integer in [0, 4] at 2 and one fixed by its
  // bounds: one row over the first two, one auxiliary pair and link row.
  VarContext v({0, 0, 0, 3}, {1, 1, 4, 3}, {2, 2, 1, 1});
  std::vector<double> reference = {0, 1, 2, 3};
  const int row = ulmora::add_local_branching_constraint(v.ctx, v.ctx, reference, 10, true);
  EXPECT_EQ(row, 0);
  EXPECT_EQ(v.ctx->n, 6);
  EXPECT_EQ(v.ctx->m, 2);
  EXPECT_EQ(v.lo(4), 0.0);
  EXPECT_EQ(v.up(4), 2.0);
  EXPECT_EQ(v.ctx->cLoBnds[0], 0.0);
  EXPECT_EQ(v.ctx->cUpBnds[0], 9.0);
  EXPECT_EQ(v.ctx->cLoBnds[1], 2.0);
  EXPECT_EQ(v.ctx->cUpBnds[1], 2.0);
  EXPECT_EQ(reference.size(), 6u);
}

// ---- whole searches: local branching and mutation around a repaired start

TEST(LocalBranchingSearch, RepairedStartsOnTheLeastSquaresModel) {
  // (b): min (x - 2.5)^2 + (y - 1.5)^2, x + y <= 3.5, x, y integer in [0, 5].
  const models::MipFixture& b = lns_test::fixture('b');
  struct Case {
    const char* name;
    std::vector<double> start;
    int lns;
    bool y_fixed_at_1;
    bool local_branching, mutation;  // lines expected with calls >= 1
  };
  const std::vector<Case> cases = {
      {"repairable start (2.4, 0.6), both", {2.4, 0.6}, 12, false, true, true},
      {"start (3, 1) breaks the row: local branching from the repair", {3.0, 1.0}, 4, false, true, false},
      // A general integer fixed by its bounds in the local-branching row.
      {"y fixed at 1, start (2.4, 1)", {2.4, 1.0}, 12, true, true, false},
  };
  for (const Case& c : cases) {
    for (int threads : {1, 4}) {
      SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(threads));
      const heuristic_run::Run run = heuristic_run::solve(b, threads, [&](UM_context* ctx) {
        UM_set_int_param(ctx, ulmora::kOptMipHeuristicLns, c.lns);  // by id: the by-name reader caps it at 3
        if (c.y_fixed_at_1) {
          UM_set_var_lobnd(ctx, 1, 1.0);
          UM_set_var_upbnd(ctx, 1, 1.0);
        }
        UM_set_mip_var_primal_init_values_all(ctx, c.start.data());
      });
      heuristic_run::expect_optimum_and_sound_solutions(b, run, false);
      EXPECT_EQ(run.out.find("ERROR"), std::string::npos) << run.out;
      // With four workers the search may close its gap before the tasks run.
      if (threads > 1) continue;
      if (c.local_branching) {
        EXPECT_GE(heuristic_run::heuristic_line(run.out, "Local Branching heuristic").calls, 1) << run.out;
      }
      if (c.mutation) {
        EXPECT_GE(heuristic_run::heuristic_line(run.out, "Mutation heuristic").calls, 1) << run.out;
      }
    }
  }
}
