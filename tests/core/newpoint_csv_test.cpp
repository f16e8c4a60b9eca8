// The new-point file and the CSV solve summary, on contexts filled by hand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/alloc.h"
#include "core/context.h"
#include "core/newpoint_csv.h"
#include "core/run_report.h"
#include "options/temp_files.h"
#include "support/capture.h"

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

// Counts a field only when a semicolon closes it, as the CSV rows end each field with one: "a;b;"
// gives a and b, "a;b" only a. Empty fields are kept, so the indices stay in step with the
// columns.
std::vector<std::string> splitFields(const std::string& row) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (size_t k = 0; k < row.size(); ++k) {
    if (row[k] == ';') {
      fields.push_back(row.substr(start, k - start));
      start = k + 1;
    }
  }
  return fields;
}

// Counts only lines ended by a newline, so a row cut short does not appear in the line counts that
// the tests compare.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t k = 0; k < text.size(); ++k) {
    if (text[k] == '\n') {
      lines.push_back(text.substr(start, k - start));
      start = k + 1;
    }
  }
  return lines;
}

// Supplies contexts that write into one temporary directory and print into one capture. No solve
// is run: fillLp puts in the fields that the report functions read.
struct ReportFiles : testing::Test {
  UM_context* ctx = nullptr;
  PrintCapture out;
  TempDir dir;

  void SetUp() override {
    ctx = newContext();
  }
  void TearDown() override { ULM_free(&ctx); }

  // Also used by tests that need more than the fixture's own context; those contexts have to be
  // freed by the test. EXPECT is used because ASSERT cannot stand in a function that returns a
  // value.
  UM_context* newContext() {
    UM_context* c = ULM_new();
    EXPECT_NE(c, nullptr);
    out.attach(c);
    c->outdir = ulm_strdup(c, (dir.path + "/").c_str());
    c->out_hints = 0;
    return c;
  }

  // A minimised LP: min x0 + x1, x0 + x1 >= 1, x >= 0.
  static void fillLp(UM_context* c) {
    c->n = 2;
    c->m = 1;
    // The lower bounds are never assigned, nor are x, c and lambda below. They rely on the
    // allocator returning zeroed memory, as do the zeros expected in the new-point files.
    ulm_malloc_double(c, &c->xLoBnds, 2);
    ulm_malloc_double(c, &c->xUpBnds, 2);
    c->xUpBnds[0] = c->xUpBnds[1] = ULM_INFINITY;
    ulm_malloc_int(c, &c->cTypes, 1);
    ulm_malloc_double(c, &c->cLoBnds, 1);
    ulm_malloc_double(c, &c->cUpBnds, 1);
    c->cTypes[0] = 1;
    c->cLoBnds[0] = 1.0;
    c->cUpBnds[0] = ULM_INFINITY;
    ulm_malloc_double(c, &c->x, 2);
    ulm_malloc_double(c, &c->c, 1);
    // One multiplier for the constraint and one for each variable, 1 + 2 = 3, which the new-point
    // file lists as L[0] to L[2].
    ulm_malloc_double(c, &c->lambda, 3);
    c->pclass.isLP = 1;
    c->modelHdr.objType = 1;
    c->app_nnzJ = 2;
    c->app_nnzH = 0;
    c->presolve = 0;
  }
};

// Writes a header and, through printFinal, one data row, then compares the fixed columns as text
// and some option columns by name.
TEST_F(ReportFiles, CsvHeaderAndRowForAMinimisedLp) {
  fillLp(ctx);
  ctx->out_csvinfo = 1;
  ctx->eff.algorithm = 3;
  ctx->eff.maxit = 77;
  ctx->curPointFeasible = 1;
  ctx->stats.numIters = 4;
  printHead(ctx);
  // Drops what printHead printed, so that the search for deprecation warnings sees only the output
  // of the CSV functions.
  out.text.clear();
  openCSVfile(ctx);
  ASSERT_NE(ctx->csvFile, nullptr);
  printCSVheader(ctx);
  // printFinal writes the data row itself while the CSV file is open. The 1e-9 and 2.0 come back
  // as slv_absopt 1.00e-09 and slv_relopt 1e-9 / 2.0 = 5.00e-10.
  printFinal(ctx, 1, 0, 2, 1, ctx->x, 1.0, 0.0, 1.0, 1e-9, 2.0, ctx->c, ctx->lambda, 0);
  closeCSVfile(ctx);
  EXPECT_EQ(ctx->csvFile, nullptr);
  // Building the option columns looks ids up without deprecation warnings.
  EXPECT_EQ(out.text.find("deprecated"), std::string::npos);

  const std::vector<std::string> lines = splitLines(TempDir::read(dir.file("ulmora_solve.csv")));
  ASSERT_EQ(lines.size(), 2u);
  const std::string fixedHeader =
      "ulm_version;os;minimize;pb_type;pb_obj;pb_n;pb_m;pb_nbb;pb_nba;pb_nbba;pb_nfixed;pb_nfree;pb_bin;pb_int;"
      "pb_mleq;pb_mqeq;pb_mnleq;pb_mlineq;pb_qineq;pb_mnlineq;pb_mrange;pb_mcomps;pb_nnzJ;pb_nnzH;pb_nres;"
      "pb_nnzResJ;pb_size;pb_densJ;pb_densH;slv_rc;slv_obj;slv_feas;slv_absfeas;slv_relfeas;slv_absopt;"
      "slv_relopt;slv_niter;slv_ncg;slv_feval;slv_gradeval;slv_hesseval;slv_hessveceval;slv_nodes;"
      "slv_realtime;slv_cputime;slv_evaltime;";
  EXPECT_EQ(lines[0].substr(0, fixedHeader.size()), fixedHeader);
  // Ends before the time columns, whose values change from run to run. The Jacobian density is 2
  // nonzeros over 2 variables times 1 constraint, 1.00000.
  const std::string fixedRow =
      "14.0.0;linux;1;lp;1;2;1;2;0;0;0;0;0;0;0;0;0;1;0;0;0;0;2;0;0;0;3;     1.00000;     0.00000;0;"
      "  1.00000000000000e+00;1;0.00e+00;0.00e+00;1.00e-09;5.00e-10;4;0;0;0;0;0;0;";
  EXPECT_EQ(lines[1].substr(0, fixedRow.size()), fixedRow);

  const std::vector<std::string> header = splitFields(lines[0]);
  const std::vector<std::string> row = splitFields(lines[1]);
  // The lookup below takes the row field at the position of the header name, so it means something
  // only when both have the same length.
  ASSERT_EQ(header.size(), row.size());
  ASSERT_GT(header.size(), 46u);
  auto column = [&](const std::string& name) -> std::string {
    for (size_t k = 0; k < header.size(); ++k)
      if (header[k] == name) return row[k];
    return "<none>";
  };
  EXPECT_EQ(column("opt_newpoint"), "0");
  EXPECT_EQ(column("opt_algorithm"), "3");  // the effective value
  EXPECT_EQ(column("opt_maxit"), "77");
  EXPECT_EQ(column("opt_feastol"), "1.000000e-06");
  EXPECT_EQ(column("opt_outdir"), "<none>");    // string options have no column
  EXPECT_EQ(column("opt_mip_heuristic"), "-1");  // found quietly
  // The fixed columns take positions 0 to 45, so the options must start at 46.
  EXPECT_EQ(header[46], "opt_newpoint");
}

// Each case changes the LP of fillLp in one respect and checks a single column by its position in
// the fixed header, for example 3 for pb_type, 31 for slv_feas and 42 for slv_nodes.
TEST_F(ReportFiles, CsvProblemTypesAndFixedColumns) {
  struct Case {
    const char* name;
    void (*setup)(UM_context*);
    size_t column;
    const char* value;
  };
  // The least squares cases leave isLP set, which shows that lsq takes precedence over lp. With
  // binary variables slv_feas follows the incumbent, so a feasible current point alone still gives
  // 0. With m = 0 the density has no entries to divide by and must print as 0.
  const Case cases[] = {
      {"maximisation", [](UM_context* c) { c->modelHdr.objGoal = 1; }, 2, "-1"},
      {"least squares wins", [](UM_context* c) { c->isLeastSquares = 1, c->nR = 3, c->rsd_nnzJ = 5; }, 3, "lsq"},
      {"residual count", [](UM_context* c) { c->isLeastSquares = 1, c->nR = 3, c->rsd_nnzJ = 5; }, 24, "3"},
      {"residual nonzeros", [](UM_context* c) { c->isLeastSquares = 1, c->nR = 3, c->rsd_nnzJ = 5; }, 25, "5"},
      {"no residuals", [](UM_context*) {}, 24, "0"},
      {"qp", [](UM_context* c) { c->pclass.isLP = 0, c->pclass.isQP = 1; }, 3, "qp"},
      {"qcqp", [](UM_context* c) { c->pclass.isLP = 0, c->pclass.isQCQP = 1; }, 3, "qcqp"},
      {"minlp", [](UM_context* c) { c->pclass.isLP = 0, c->app_numIntVars = 1; }, 3, "minlp"},
      {"nlp", [](UM_context* c) { c->pclass.isLP = 0; }, 3, "nlp"},
      {"incumbent found", [](UM_context* c) { c->app_numBinVars = 1, c->mipResult.incumbentExists = 1; }, 31, "1"},
      {"no incumbent", [](UM_context* c) { c->app_numBinVars = 1, c->curPointFeasible = 1; }, 31, "0"},
      {"nodes of a MIP", [](UM_context* c) { c->app_numBinVars = 1, c->stats.mipNumNodes = 9; }, 42, "9"},
      {"no nodes otherwise", [](UM_context* c) { c->stats.mipNumNodes = 9; }, 42, "0"},
      {"no constraints: density 0", [](UM_context* c) { c->m = 0; }, 27, "     0.00000"},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    // A new context for each case, so that the changes made by one setup do not reach the next.
    UM_context* c = newContext();
    fillLp(c);
    c->out_csvinfo = 1;
    tc.setup(c);
    openCSVfile(c);
    ASSERT_NE(c->csvFile, nullptr);
    printCSVsolveInfo(c, c, 0, 0.0, 0.0, 0.0, 0.0, 0.0);
    closeCSVfile(c);
    const std::vector<std::string> lines = splitLines(TempDir::read(dir.file("ulmora_solve.csv")));
    // No header is printed here, and each opening empties the file, so the row of this case is the
    // only line.
    ASSERT_EQ(lines.size(), 1u);
    const std::vector<std::string> fields = splitFields(lines[0]);
    ASSERT_GT(fields.size(), tc.column);
    EXPECT_EQ(fields[tc.column], tc.value);
    ULM_free(&c);
  }
}

// Without outappend the second pass replaces the first and 2 lines remain. Appending then adds a
// header and a row, and the child adds one more row, which makes 5.
TEST_F(ReportFiles, CsvFileFollowsOutappendAndChildrenWriteToTheParent) {
  fillLp(ctx);
  ctx->out_csvinfo = 1;
  // Replaces the default name ulmora_solve.csv; the file is still placed in outdir.
  ctx->out_csvname = ulm_strdup(ctx, "runs.csv");
  for (int pass = 0; pass < 2; ++pass) {
    openCSVfile(ctx);
    printCSVheader(ctx);
    printCSVsolveInfo(ctx, ctx, 0, 0.0, 0.0, 0.0, 0.0, 0.0);
    closeCSVfile(ctx);
  }
  EXPECT_EQ(splitLines(TempDir::read(dir.file("runs.csv"))).size(), 2u);  // truncated at each opening

  ctx->outappend = 1;
  openCSVfile(ctx);
  // While the file stays open each solve adds its header and data rows.
  printCSVheader(ctx);
  printCSVsolveInfo(ctx, ctx, 0, 0.0, 0.0, 0.0, 0.0, 0.0);

  // A multistart child finds its parent in the first member of its user data.
  struct ParentLink {
    UM_context* parent;
  } link{ctx};
  UM_context* child = ULM_new();
  ASSERT_NE(child, nullptr);
  fillLp(child);
  child->isMultistartSubproblem = 1;
  // The child opens no CSV file of its own. Its row can reach runs.csv only through this link to
  // the parent, whose file must therefore still be open when printFinal runs.
  child->parentUserData = &link;
  // Output level 0 for the child must not suppress its CSV row.
  child->outlev = 0;
  printFinal(child, 1, -400, 2, 1, child->x, 0.0, 0.0, 1.0, 0.0, 1.0, child->c, child->lambda, 0);
  ULM_free(&child);
  closeCSVfile(ctx);

  const std::vector<std::string> lines = splitLines(TempDir::read(dir.file("runs.csv")));
  ASSERT_EQ(lines.size(), 5u);
  // The child's row is the last one, and position 29 is slv_rc, holding the -400 passed to
  // printFinal.
  EXPECT_EQ(splitFields(lines[4])[29], "-400");
}

// The failure is reported twice, with the full path on stderr and with the bare file name in the
// printed output.
TEST_F(ReportFiles, CsvFileThatCannotBeOpened) {
  fillLp(ctx);
  ctx->out_csvinfo = 1;
  ulm_free_char(&ctx->outdir);
  ctx->outdir = ulm_strdup(ctx, "/nonexistent-ulmora-dir/");
  CaptureStderr();
  openCSVfile(ctx);
  const std::string err = GetCapturedStderr();
  EXPECT_EQ(err, "Error opening /nonexistent-ulmora-dir/ulmora_solve.csv.\n");
  EXPECT_EQ(out.text, "*** Could not open 'ulmora_solve.csv' for output.\n");
  EXPECT_EQ(ctx->csvFile, nullptr);
  // Both writers are called with a null csvFile, which they must accept, since a solve goes on
  // after the file could not be opened.
  printCSVheader(ctx);
  printCSVsolveInfo(ctx, ctx, 0, 0.0, 0.0, 0.0, 0.0, 0.0);
}

// With newpoint 1 each call replaces the file, so only the point of iteration 3 remains, and no
// release line is written.
TEST_F(ReportFiles, NewPointFileKeepsTheLastPoint) {
  fillLp(ctx);
  ctx->newpoint = 1;
  ctx->x[0] = 0.25;
  ctx->x[1] = 0.75;
  ctx->obj = 1.0;
  writeNewPoint(ctx, 0);
  ctx->stats.numIters = 3;
  ctx->x[0] = 0.5;
  ctx->lambda[0] = -1.0;
  writeNewPoint(ctx, 0);
  EXPECT_EQ(TempDir::read(dir.file("ulmora_newpoint.log")),
            "Iter=3, obj=  1.00000000000e+00\n"
            "X[0]=  5.00000000000e-01\n"
            "X[1]=  7.50000000000e-01\n"
            "L[0]= -1.00000000000e+00\n"
            "L[1]=  0.00000000000e+00\n"
            "L[2]=  0.00000000000e+00\n");
}

// With newpoint 2 each call adds to the file, and a call at iteration 0 puts the release line in
// front. The four calls cover two ordinary points and two incumbents.
TEST_F(ReportFiles, NewPointFileAppendsEveryPoint) {
  fillLp(ctx);
  ctx->newpoint = 2;
  void* block = nullptr;
  ulm_malloc(ctx, &block, 2 * sizeof(char*));
  ctx->xNames = static_cast<char**>(block);
  // Only the first variable gets a name, printed right-aligned in 15 characters. The second entry
  // stays null from the zeroed block and falls back to X[1].
  ctx->xNames[0] = ulm_strdup(ctx, "flow");
  ctx->obj = 2.0;
  writeNewPoint(ctx, 0);
  ctx->stats.numIters = 1;
  writeNewPoint(ctx, 0);
  // A mixed-integer incumbent: its objective and variables only.
  ulm_malloc_double(ctx, &ctx->mipIncumbentX, 2);
  ctx->mipIncumbentX[1] = 1.0;
  ctx->mipResult.incumbentObj = -3.0;
  // The second argument 1 takes the values from mipIncumbentX and incumbentObj instead of x and
  // obj, and leaves out the multipliers.
  writeNewPoint(ctx, 1);
  ctx->stats.numIters = 0;  // a second solve starts with the release line again
  writeNewPoint(ctx, 1);
  const std::string block2 =
      "           flow=  0.00000000000e+00\n"
      "X[1]=  0.00000000000e+00\n"
      "L[0]=  0.00000000000e+00\n"
      "L[1]=  0.00000000000e+00\n"
      "L[2]=  0.00000000000e+00\n";
  const std::string incumbent =
      "Iter=1, obj= -3.00000000000e+00\n"
      "           flow=  0.00000000000e+00\n"
      "X[1]=  1.00000000000e+00\n";
  EXPECT_EQ(TempDir::read(dir.file("ulmora_newpoint.log")),
            "Ulmora 14.0.0, n=2, m=1\n"
            "Iter=0, obj=  2.00000000000e+00\n" +
                block2 + "Iter=1, obj=  2.00000000000e+00\n" + block2 + incumbent +
                "Ulmora 14.0.0, n=2, m=1\n"
                "Iter=0, obj= -3.00000000000e+00\n"
                "           flow=  0.00000000000e+00\n"
                "X[1]=  1.00000000000e+00\n");
  ulm_free_char(&ctx->xNames[0]);
}

// The failure at iteration 0 is not remembered: the second call tries to open the file again,
// which gives the second line on stderr.
TEST_F(ReportFiles, NewPointFileThatCannotBeOpened) {
  fillLp(ctx);
  ctx->newpoint = 2;
  ulm_free_char(&ctx->outdir);
  ctx->outdir = ulm_strdup(ctx, "/nonexistent-ulmora-dir/");
  CaptureStderr();
  writeNewPoint(ctx, 0);
  ctx->stats.numIters = 1;
  writeNewPoint(ctx, 0);
  EXPECT_EQ(GetCapturedStderr(), "Error opening /nonexistent-ulmora-dir/ulmora_newpoint.log.\n"
                                 "Error opening /nonexistent-ulmora-dir/ulmora_newpoint.log.\n");
  // The warning only for the first point of a solve.
  EXPECT_EQ(out.text, "WARNING: Could not open 'ulmora_newpoint.log' for writing\n");
}

}  // namespace
