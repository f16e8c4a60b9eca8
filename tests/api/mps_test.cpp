// MPS files: the reader on fixtures and malformed files, the writer's text,
// and write-then-read round trips checked through the model.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "model/linear_structure.h"
#include "model/model_store.h"
#include "api/mps_reader.h"
#include "model/quadratic_structure.h"
#include "core/alloc.h"
#include "core/context.h"
#include "options/temp_files.h"
#include "support/capture.h"

namespace {

// Tests the MPS reader and writer through the models and texts they produce. Contexts come from a
// fixture that pairs each one with a capture of its printed text and frees them at the end. Reader
// tests write a text to a temporary file, load it, and compare a Snapshot or check the return code
// and message. Writer tests build a model by calls, then compare the written text or load it into
// a second model and compare the two. A last test works directly on the field counter and the
// hashed name table.
constexpr double inf = UM_INFBOUND;

// Everything the MPS dialect carries, read from a model.
struct Snapshot {
  int n = 0, m = 0, objGoal = 0;
  double objConstant = 0.0;
  std::vector<double> xLo, xUp, cLo, cUp;
  std::vector<int> xTypes, cTypes;
  std::vector<std::string> xNames, cNames;
  std::map<int, double> obj;                          // summed per variable, zeros dropped
  std::map<std::pair<int, int>, double> jac;          // linear terms per (constraint, variable)
  std::map<std::tuple<int, int, int>, double> quad;   // stored values per (constraint or -1, i, j)

  // Takes bounds and types from the public getters, but terms, names and the constant straight
  // from the context, so it depends on the model's internal layout. A failing getter is recorded
  // by EXPECT without stopping the snapshot.
  static Snapshot of(UM_context* ctx) {
    Snapshot s;
    s.n = ctx->n;
    s.m = ctx->m;
    s.objGoal = ctx->modelHdr.objGoal;
    const UMMOD* mod = ctx->model;
    s.objConstant = (mod->objConstantDeleted[0] ? 0.0 : mod->objConstant[0]) + mod->objConstantDelta[0];
    s.xLo.assign(s.n, 0.0);
    s.xUp.assign(s.n, 0.0);
    s.xTypes.assign(s.n, 0);
    s.cLo.assign(s.m, 0.0);
    s.cUp.assign(s.m, 0.0);
    s.cTypes.assign(s.m, 0);
    if (s.n > 0) {
      EXPECT_EQ(UM_get_var_lobnds_all(ctx, s.xLo.data()), 0);
      EXPECT_EQ(UM_get_var_upbnds_all(ctx, s.xUp.data()), 0);
      EXPECT_EQ(UM_get_var_types_all(ctx, s.xTypes.data()), 0);
    }
    if (s.m > 0) {
      EXPECT_EQ(UM_get_con_lobnds_all(ctx, s.cLo.data()), 0);
      EXPECT_EQ(UM_get_con_upbnds_all(ctx, s.cUp.data()), 0);
      EXPECT_EQ(UM_get_con_types_all(ctx, s.cTypes.data()), 0);
    }
    // A missing name array or a missing entry becomes an empty string, so an unnamed model differs
    // from its copy, which comes back with X0, C0 and so on.
    for (int j = 0; j < s.n; ++j)
      s.xNames.push_back(ctx->xNames != nullptr && ctx->xNames[j] != nullptr ? ctx->xNames[j] : "");
    for (int i = 0; i < s.m; ++i)
      s.cNames.push_back(ctx->cNames != nullptr && ctx->cNames[i] != nullptr ? ctx->cNames[i] : "");
    const UMLIN* lin = mod->lin;
    for (int64_t k = 0; k < lin->objNnz; ++k) s.obj[lin->objIndexVars[k]] += lin->objCoefs[k];
    for (int64_t k = 0; k < mod->jacTermCount; ++k)
      if (mod->jacTermKinds[k] == 1) s.jac[{mod->jacTermCons[k], mod->jacTermVars[k]}] += mod->jacTermValues[k];
    // Kind 2 is taken as a quadratic term. The stored value is twice the coefficient on the
    // diagonal and the coefficient itself off it: 4 x^2 gives 8 and 3 xy gives 3.
    for (int64_t k = 0; k < mod->hessTermCount; ++k)
      if (mod->hessTermKinds[k] == 2)
        s.quad[{mod->hessTermCons[k], mod->hessTermVars1[k], mod->hessTermVars2[k]}] += mod->hessTermValues[k];
    // Erasing returns the next iterator, which keeps the walk valid. Dropping zeros makes a zero
    // objective entry, or terms that cancel, equal to no entry.
    for (auto it = s.obj.begin(); it != s.obj.end();) it = it->second == 0.0 ? s.obj.erase(it) : std::next(it);
    return s;
  }
};

// Doubles are compared without a tolerance, so the written text must carry enough digits to give
// back values such as -1.0 / 3.0 exactly.
void expectSame(const Snapshot& a, const Snapshot& b) {
  EXPECT_EQ(a.n, b.n);
  EXPECT_EQ(a.m, b.m);
  EXPECT_EQ(a.objGoal, b.objGoal);
  EXPECT_EQ(a.objConstant, b.objConstant);
  EXPECT_EQ(a.xLo, b.xLo);
  EXPECT_EQ(a.xUp, b.xUp);
  EXPECT_EQ(a.xTypes, b.xTypes);
  EXPECT_EQ(a.cLo, b.cLo);
  EXPECT_EQ(a.cUp, b.cUp);
  EXPECT_EQ(a.cTypes, b.cTypes);
  EXPECT_EQ(a.xNames, b.xNames);
  EXPECT_EQ(a.cNames, b.cNames);
  EXPECT_EQ(a.obj, b.obj);
  EXPECT_EQ(a.jac, b.jac);
  EXPECT_EQ(a.quad, b.quad);
}

struct Mps : testing::Test {
  TempDir dir;
  std::vector<UM_context*> contexts;
  std::map<UM_context*, std::unique_ptr<PrintCapture>> captures;

  // Registers the context for TearDown and attaches a capture owned by the fixture. The capture
  // outlives the context, since TearDown runs before the members are destroyed.
  UM_context* model() {
    UM_context* ctx = nullptr;
    EXPECT_EQ(UM_new(&ctx), 0);
    captures[ctx] = std::make_unique<PrintCapture>();
    captures[ctx]->attach(ctx);
    contexts.push_back(ctx);
    return ctx;
  }
  // Valid for contexts made by model(); any other key would insert an empty pointer and then
  // follow it.
  const std::string& printed(UM_context* ctx) { return captures[ctx]->text; }
  void TearDown() override {
    for (UM_context* ctx : contexts) UM_free(&ctx);
  }

  // Reads text as an MPS file into a new model; returns the code.
  int read(const std::string& text, UM_context** out) {
    *out = model();
    // *out is already set here, so the caller can show the printed text of a failed load.
    const std::string path = dir.write("model.mps", text);
    return UM_load_mps_file(*out, path.c_str());
  }
};

// Indices follow the order of first appearance. The first N row, COST, becomes the objective and
// the later N row FREE1 stays a constraint, so rows run from EQ1 = 0 to QC1 = 7 and columns from
// X1 = 0 to X9 = 10. X8 and X9 carry the same two bounds in opposite order, because the order
// changes the result.
const char* kFixture =
    "NAME          TESTMPS\n"
    "OBJSENSE\n"
    "    MAX\n"
    "ROWS\n"
    " N  COST\n"
    " E  EQ1\n"
    " L  LE1\n"
    " G  GE1\n"
    " E  EQR\n"
    " L  LER\n"
    " G  GER\n"
    " N  FREE1\n"
    " E  QC1\n"
    "COLUMNS\n"
    "    X1        COST      1.5       EQ1       2\n"
    "    X1        LE1       1\n"
    "    MARKER    'MARKER'  'INTORG'\n"
    "    I1        COST      -1        GE1       1\n"
    "    I2        LE1       3\n"
    "    MARKER    'MARKER'  'INTEND'\n"
    "    X2        GE1       4         EQR       1\n"
    "    X2        LER       1         GER       1\n"
    "    X3        FREE1     1         QC1       1\n"
    "    X4        COST      0.25\n"
    "    X5        EQ1       1\n"
    "    X6        EQ1       1\n"
    "    X7        EQ1       1\n"
    "    X8        EQ1       1\n"
    "    X9        EQ1       1\n"
    "RHS\n"
    "    RHS       COST      5         EQ1       10\n"
    "    RHS       LE1       4         GE1       -2\n"
    "    RHS       EQR       3         LER       3\n"
    "    RHS       GER       3         QC1       7\n"
    "RANGES\n"
    "    RNG       EQR       -2        LER       2\n"
    "    RNG       GER       -2\n"
    "BOUNDS\n"
    " UP BND       X1        10\n"
    " LO BND       X2        -3\n"
    " MI BND       X3\n"
    " PL BND       X4\n"
    " FX BND       X5        2.5\n"
    " FR BND       X6\n"
    " BV BND       X7\n"
    " LI BND       X8        3\n"
    " UI BND       X8        10\n"
    " UI BND       X9        10\n"
    " LI BND       X9        3\n"
    " UP BND       I2        10\n"
    "QUADOBJ\n"
    "    X1        X1        4\n"
    "    X1        X2        3\n"
    "QCMATRIX   QC1\n"
    "    X1        X1        4\n"
    "    X1        X2        3\n"
    "ENDATA\n";

TEST_F(Mps, FixtureCoversEverySection) {
  UM_context* ctx = nullptr;
  ASSERT_EQ(read(kFixture, &ctx), 0) << printed(ctx);
  const Snapshot s = Snapshot::of(ctx);
  EXPECT_EQ(s.objGoal, 1);
  EXPECT_EQ(s.objConstant, -5.0);
  EXPECT_EQ(s.n, 11);
  EXPECT_EQ(s.m, 8);
  EXPECT_EQ(s.xNames, (std::vector<std::string>{"X1", "I1", "I2", "X2", "X3", "X4", "X5", "X6", "X7", "X8", "X9"}));
  EXPECT_EQ(s.cNames, (std::vector<std::string>{"EQ1", "LE1", "GE1", "EQR", "LER", "GER", "FREE1", "QC1"}));
  // Rows: E, L, G, E with range -2, L with range 2, G with range -2, a second
  // N row (free), E.
  EXPECT_EQ(s.cLo, (std::vector<double>{10, -inf, -2, 1, 1, 3, -inf, 7}));
  // EQR has RHS 3 and range -2, so it spans [1, 3]. LER reaches down from 3 by 2 to the same
  // interval, and GER uses the size of its range and goes up to 5.
  EXPECT_EQ(s.cUp, (std::vector<double>{10, 4, inf, 3, 3, 5, inf, 7}));
  // Columns: UP only, integer without bounds, integer with UP, LO, MI, PL,
  // FX, FR, BV, LI then UI, UI then LI.
  EXPECT_EQ(s.xLo, (std::vector<double>{0, 0, 0, -3, -inf, 0, 2.5, -inf, 0, 0, 3}));
  // I1 lies between the integer markers and has no bound, which gives it an upper limit of 1. For
  // X8, UI 10 after LI 3 sets the lower bound back to 0; for X9, LI 3 after UI 10 sets the upper
  // bound back to infinity.
  EXPECT_EQ(s.xUp, (std::vector<double>{10, 1, 10, inf, 0, inf, 2.5, inf, 1, 10, inf}));
  EXPECT_EQ(s.xTypes, (std::vector<int>{0, 1, 1, 0, 0, 0, 0, 0, 1, 1, 1}));
  EXPECT_EQ(s.obj, (std::map<int, double>{{0, 1.5}, {1, -1.0}, {5, 0.25}}));
  const std::map<std::pair<int, int>, double> jac = {
      {{0, 0}, 2}, {{1, 0}, 1}, {{2, 1}, 1}, {{1, 2}, 3}, {{2, 3}, 4}, {{3, 3}, 1}, {{4, 3}, 1}, {{5, 3}, 1},
      {{6, 4}, 1}, {{7, 4}, 1}, {{0, 6}, 1}, {{0, 7}, 1}, {{0, 8}, 1}, {{0, 9}, 1}, {{0, 10}, 1}};
  EXPECT_EQ(s.jac, jac);
  // QUADOBJ (x,x) 4 is 2 x^2 (stored 4), (x,y) 3 is 3 xy; QCMATRIX entries
  // are the coefficients: 4 x^2 (stored 8) and 3 xy.
  const std::map<std::tuple<int, int, int>, double> quad = {
      {{-1, 0, 0}, 4}, {{-1, 0, 3}, 3}, {{7, 0, 0}, 8}, {{7, 0, 3}, 3}};
  EXPECT_EQ(s.quad, quad);
  // Type 2 marks QC1, the row with a QCMATRIX block; rows with linear terms alone have type 1.
  EXPECT_EQ(s.cTypes, (std::vector<int>{1, 1, 1, 1, 1, 1, 1, 2}));
}

TEST_F(Mps, DialectEdgeCases) {
  const std::string rowsCols =
      "ROWS\n N  OBJ\n L  R1\nCOLUMNS\n    X         OBJ       1         R1        1\n"
      "    Y         OBJ       2         R1        1\n";
  struct Case {
    const char* name;
    std::string text;
    int rc;
    void (*check)(const Snapshot& s);
  };
  // The sign of a range matters on E rows: RHS 3 with +2 gives [3, 5], where -2 in the fixture
  // gave [1, 3]. L and G rows use its size, so an L row with -2 spans [1, 3] and a G row with +2
  // spans [3, 5]. A number too large for a double, such as 1e400, reads as infinity. A comment
  // line inside COLUMNS closes the section, so the Y line after it adds no column and the load
  // still succeeds.
  const Case cases[] = {
      {"OBJSENSE MAX on the header line", "NAME x\nOBJSENSE MAX\n" + rowsCols + "ENDATA\n", 0,
       [](const Snapshot& s) { EXPECT_EQ(s.objGoal, 1); }},
      {"OBJSENSE MAXIMIZE on the next line", "NAME x\nOBJSENSE\n    MAXIMIZE\n" + rowsCols + "ENDATA\n", 0,
       [](const Snapshot& s) { EXPECT_EQ(s.objGoal, 1); }},
      {"OBJSENSE MIN", "NAME x\nOBJSENSE\n    MIN\n" + rowsCols + "ENDATA\n", 0,
       [](const Snapshot& s) { EXPECT_EQ(s.objGoal, 0); }},
      {"OBJSENSE on the first line", "OBJSENSE MAX\n" + rowsCols + "ENDATA\n", 0,
       [](const Snapshot& s) { EXPECT_EQ(s.objGoal, 1); }},
      {"RHS on the objective row", rowsCols + "RHS\n    RHS       OBJ       5\nENDATA\n", 0,
       [](const Snapshot& s) { EXPECT_EQ(s.objConstant, -5.0); }},
      {"E row range +2", "ROWS\n N  OBJ\n E  R1\nCOLUMNS\n    X         R1        1\nRHS\n    RHS       R1 3\n"
                         "RANGES\n    RNG       R1        2\nENDATA\n",
       0, [](const Snapshot& s) { EXPECT_EQ(s.cLo[0], 3.0); EXPECT_EQ(s.cUp[0], 5.0); }},
      {"L row range -2", "ROWS\n N  OBJ\n L  R1\nCOLUMNS\n    X         R1        1\nRHS\n    RHS       R1 3\n"
                         "RANGES\n    RNG       R1        -2\nENDATA\n",
       0, [](const Snapshot& s) { EXPECT_EQ(s.cLo[0], 1.0); EXPECT_EQ(s.cUp[0], 3.0); }},
      {"G row range +2", "ROWS\n N  OBJ\n G  R1\nCOLUMNS\n    X         R1        1\nRHS\n    RHS       R1 3\n"
                         "RANGES\n    RNG       R1        2\nENDATA\n",
       0, [](const Snapshot& s) { EXPECT_EQ(s.cLo[0], 3.0); EXPECT_EQ(s.cUp[0], 5.0); }},
      {"unknown row type reads as E", "ROWS\n N  OBJ\n Q  R1\nCOLUMNS\n    X         R1        1\nENDATA\n", 0,
       [](const Snapshot& s) { EXPECT_EQ(s.cLo[0], 0.0); EXPECT_EQ(s.cUp[0], 0.0); }},
      {"continuous UP -5 only", rowsCols + "BOUNDS\n UP BND       X         -5\nENDATA\n", 0,
       [](const Snapshot& s) { EXPECT_EQ(s.xLo[0], 0.0); EXPECT_EQ(s.xUp[0], -5.0); }},
      {"UPPER acts as UP, FREE as FR", rowsCols + "BOUNDS\n UPPER BND    X         7\n FREE BND     Y\nENDATA\n", 0,
       [](const Snapshot& s) {
         EXPECT_EQ(s.xLo[0], 0.0); EXPECT_EQ(s.xUp[0], 7.0);
         EXPECT_EQ(s.xLo[1], -inf); EXPECT_EQ(s.xUp[1], inf);
       }},
      {"no BOUNDS section: [0, +inf]", rowsCols + "ENDATA\n", 0,
       [](const Snapshot& s) { EXPECT_EQ(s.xLo, (std::vector<double>{0, 0})); EXPECT_EQ(s.xUp[1], inf); }},
      {"infinite values read as infinite bounds", rowsCols + "BOUNDS\n LO BND       X         -Inf\n"
                                                             " UP BND       X         1e400\nENDATA\n",
       0, [](const Snapshot& s) { EXPECT_EQ(s.xLo[0], -inf); EXPECT_EQ(s.xUp[0], inf); }},
      {"comment inside COLUMNS ends the section",
       "ROWS\n N  OBJ\n L  R1\nCOLUMNS\n    X         R1        1\n* note\n    Y         R1        1\nENDATA\n", 0,
       [](const Snapshot& s) { EXPECT_EQ(s.n, 1); }},
      {"empty lines inside a section are skipped",
       "ROWS\n N  OBJ\n\n L  R1\nCOLUMNS\n    X         R1        1\n\n    Y         R1        1\nENDATA\n", 0,
       [](const Snapshot& s) { EXPECT_EQ(s.n, 2); EXPECT_EQ(s.m, 1); }},
      {"QMATRIX counts both triangles", rowsCols + "QMATRIX\n    X         Y         3\n    Y         X         3\n"
                                                   "    X         X         4\nENDATA\n",
       0, [](const Snapshot& s) {
         // The entries (X, Y) 3 and (Y, X) 3 land on one key and add up to 6, while the diagonal 4
         // is stored as it is.
         EXPECT_EQ(s.quad, (std::map<std::tuple<int, int, int>, double>{{{-1, 0, 1}, 6}, {{-1, 0, 0}, 4}}));
       }},
      {"lines after ENDATA are ignored", rowsCols + "ENDATA\nGARBAGE\n", 0,
       [](const Snapshot& s) { EXPECT_EQ(s.n, 2); }},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    UM_context* ctx = nullptr;
    ASSERT_EQ(read(tc.text, &ctx), tc.rc) << printed(ctx);
    tc.check(Snapshot::of(ctx));
  }
}

TEST_F(Mps, IntegerColumnsAndTheirBounds) {
  const std::string head =
      "ROWS\n N  OBJ\n L  R1\nCOLUMNS\n    MARKER    'MARKER'  'INTORG'\n    I         R1        1\n"
      "    MARKER    'MARKER'  'INTEND'\n";
  struct Case {
    const char* name;
    std::string bounds;
    double lo, up;
  };
  // The upper bound of 1 is the default for an integer column without a bound entry, and each
  // entry tried here replaces it: LO 2 alone gives [2, inf]. LI and UI each reset the opposite
  // side, so the later one decides, and LI 3 with UI 10 yields [0, 10] or [3, inf] but not [3,
  // 10].
  const Case cases[] = {
      {"no BOUNDS entry", "", 0, 1},
      {"UP 10 only", " UP BND       I         10\n", 0, 10},
      {"LI 3 then UI 10", " LI BND       I         3\n UI BND       I         10\n", 0, 10},
      {"UI 10 then LI 3", " UI BND       I         10\n LI BND       I         3\n", 3, inf},
      {"LO 2 only", " LO BND       I         2\n", 2, inf},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    UM_context* ctx = nullptr;
    ASSERT_EQ(read(head + "BOUNDS\n" + tc.bounds + "ENDATA\n", &ctx), 0) << printed(ctx);
    const Snapshot s = Snapshot::of(ctx);
    EXPECT_EQ(s.xTypes[0], 1);
    EXPECT_EQ(s.xLo[0], tc.lo);
    EXPECT_EQ(s.xUp[0], tc.up);
  }
}

TEST_F(Mps, RefusalsAndMalformedFiles) {
  const std::string rows = "ROWS\n N  OBJ\n L  R1\n";
  const std::string cols = "COLUMNS\n    X         R1        1\n";
  struct Case {
    const char* name;
    std::string text;
    int rc;
    std::string message;  // expected within the printed text
  };
  const Case cases[] = {
      {"unsupported section", rows + "FOO\n" + cols + "ENDATA\n", 32,
       "ERROR: MPS flag FOO is not supported by Ulmora.\n"},
      {"unknown row in COLUMNS", rows + "COLUMNS\n    X         R9        1\nENDATA\n", 16,
       "ERROR: Constraint index -1 outside of range.\n"},
      {"QCMATRIX blocks not contiguous",
       rows + cols + "QCMATRIX R1\n    X         X         1\nRHS\nQCMATRIX R1\n    X         X         1\nENDATA\n",
       32,
       "ERROR: Quadratic constraints must be contiguously specified\n"
       "       in MPS file for the Ulmora MPS reader.\n"},
      {"COLUMNS line with four fields", rows + "COLUMNS\n    X         R1        1         R1\nENDATA\n", 32,
       "ERROR: invalid number of columns in MPS file:     X         R1        1         R1\n"},
      {"RHS line with two fields", rows + cols + "RHS\n    RHS       R1\nENDATA\n", 32,
       "ERROR: Incorrect RHS in MPS file:     RHS       R1\n\n"},
      {"unknown bound type", rows + cols + "BOUNDS\n XX BND       X         1\nENDATA\n", 32,
       "ERROR: parsing MPS file: XX is not a valid identifier for bounds"},
      {"bound on an unknown column", rows + cols + "BOUNDS\n UP BND       Z         1\nENDATA\n", 32,
       "ERROR: parsing MPS file: UP is not a valid identifier for bounds"},
      {"bound without a value", rows + cols + "BOUNDS\n UP BND       X\nENDATA\n", 32,
       "ERROR: Incomplete BOUNDS line in MPS file:  UP BND       X\n"},
      {"bound with a bad number", rows + cols + "BOUNDS\n UP BND       X         1.5x\nENDATA\n", 32,
       "ERROR: Invalid number '1.5x' in MPS file line:  UP BND       X         1.5x\n"},
      {"NaN coefficient", rows + "COLUMNS\n    X         R1        nan\nENDATA\n", 32,
       "ERROR: Invalid number 'nan'"},
      {"RANGES on an unknown row", rows + cols + "RANGES\n    RNG       R9        1\nENDATA\n", 32,
       "ERROR: Uncorrect RANGE in MPS file     RNG       R9        1\n.\n"},
      {"RANGES on the objective row", rows + cols + "RANGES\n    RNG       OBJ       1\nENDATA\n", 32,
       "ERROR: Uncorrect RANGE in MPS file"},
      {"end of file after OBJSENSE", "NAME\nOBJSENSE\n", 32, ""},
      {"unknown column in QUADOBJ", rows + cols + "QUADOBJ\n    X         W         1\nENDATA\n", 32,
       "ERROR: Unknown column W in QUADOBJ section of MPS file.\n"},
      {"QUADOBJ line with two fields", rows + cols + "QUADOBJ\n    X         X\nENDATA\n", 32,
       "ERROR: Incorrect QUADOBJ line in MPS file:     X         X\n"},
      {"QCMATRIX on an unknown row", rows + cols + "QCMATRIX R7\n    X         X         1\nENDATA\n", 16, ""},
      {"QCMATRIX at the end of the file", rows + cols + "QCMATRIX R1\n    X         X         1\n", 16, ""},
      {"ROWS line without a name", "ROWS\n N  OBJ\n L\n" + cols + "ENDATA\n", 32,
       "ERROR: Incorrect row in MPS file:  L\n"},
      {"line longer than 511 characters", rows + "* " + std::string(600, 'c') + "\n" + cols + "ENDATA\n", 32,
       "ERROR: Line 4 of MPS file "},
      {"token longer than 127 characters", rows + "COLUMNS\n    " + std::string(128, 'x') + " R1 1\nENDATA\n", 32,
       "has a token longer than 127 characters.\n"},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    UM_context* ctx = nullptr;
    EXPECT_EQ(read(tc.text, &ctx), tc.rc);
    EXPECT_NE(printed(ctx).find(tc.message), std::string::npos) << printed(ctx);
  }
}

TEST_F(Mps, NonEmptyModelAndMissingFile) {
  UM_context* ctx = model();
  ASSERT_EQ(UM_add_vars(ctx, 1, nullptr), 0);
  const std::string path = dir.write("a.mps", "ROWS\n N  OBJ\nENDATA\n");
  EXPECT_EQ(UM_load_mps_file(ctx, path.c_str()), 8);
  EXPECT_EQ(printed(ctx), "ERROR: Problem uc should be empty");

  UM_context* other = model();
  const std::string missing = dir.file("missing.mps");
  EXPECT_EQ(UM_load_mps_file(other, missing.c_str()), 32);
  EXPECT_EQ(printed(other), "ERROR: file " + missing + " not found.\n");

  EXPECT_EQ(UM_load_mps_file(nullptr, path.c_str()), UM_RC_BAD_KCPTR);
  EXPECT_EQ(UM_write_mps_file(nullptr, "x.mps"), UM_RC_BAD_KCPTR);
  EXPECT_EQ(UM_load_mps_file(other, nullptr), UM_RC_NULL_POINTER);
}

// --- the writer ----------------------------------------------------------------

struct MpsWrite : Mps {
  UM_context* ctx = nullptr;
  void SetUp() override {
    ctx = model();
    ASSERT_EQ(UM_set_char_param_by_name(ctx, "outdir", (dir.path + "/").c_str()), 0);
  }
  std::string write(UM_context* c, const char* name = "out.mps") {
    // Set again because c can be a context other than ctx, as in the round trips, and its output
    // directory would not be the temporary one.
    EXPECT_EQ(UM_set_char_param_by_name(c, "outdir", (dir.path + "/").c_str()), 0);
    EXPECT_EQ(UM_write_mps_file(c, name), 0) << printed(c);
    return TempDir::read(dir.file(name));
  }
};

TEST_F(MpsWrite, QuadraticTermsAndGeneratedNames) {
  ASSERT_EQ(UM_add_vars(ctx, 2, nullptr), 0);
  ASSERT_EQ(UM_add_cons(ctx, 1, nullptr), 0);
  const int v1[] = {0, 0};
  const int v2[] = {0, 1};
  const double objQ[] = {2.0, 3.0};
  ASSERT_EQ(UM_add_obj_quadratic_struct(ctx, 2, v1, v2, objQ), 0);
  ASSERT_EQ(UM_add_con_quadratic_term(ctx, 0, 0, 0, 2.0), 0);
  ASSERT_EQ(UM_add_con_linear_term(ctx, 0, 1, 1.0), 0);
  ASSERT_EQ(UM_set_con_upbnd(ctx, 0, 4.0), 0);
  // The objective term 2 X0^2 is written as 4 in QUADOBJ, while the same term in C0 is written as
  // 2 in QCMATRIX, matching how the reader takes them. X0 has no linear term and still gets a zero
  // entry, so the column is declared before later sections name it. The FR lines are needed
  // because a continuous column without a bound entry reads back as [0, inf], and the new
  // variables are free.
  EXPECT_EQ(write(ctx),
            "*   DUMP LP SUBPROBLEM IN MPS FORMAT\n"
            "NAME          out.mps\n"
            "ROWS\n"
            " N  OBJ\n"
            " L  C0\n"
            "COLUMNS\n"
            "    X0        C0        0\n"
            "    X1        C0        1\n"
            "QUADOBJ\n"
            "    X0        X0        4\n"
            "    X0        X1        3\n"
            "QCMATRIX C0\n"
            "    X0        X0        2\n"
            "RHS\n"
            "    RHS       C0        4\n"
            "BOUNDS\n"
            " FR BND       X0\n"
            " FR BND       X1\n"
            "ENDATA\n");
}

TEST_F(MpsWrite, FileThatCannotBeOpenedAndOlderContexts) {
  ASSERT_EQ(UM_add_vars(ctx, 1, nullptr), 0);
  // A directory that cannot be opened (the setter would refuse it).
  ulm_free_char(&ctx->outdir);
  ctx->outdir = ulm_strdup(ctx, "/nonexistent-ulmora-dir/");
  // Captured and discarded, so that anything the failed open writes to stderr stays out of the
  // test output; the check reads the text printed through the context.
  testing::internal::CaptureStderr();
  EXPECT_EQ(UM_write_mps_file(ctx, "x.mps"), UM_RC_OPEN_FILE_ERR);
  testing::internal::GetCapturedStderr();
  EXPECT_NE(printed(ctx).find("*** Could not open 'x.mps' for output.\n"), std::string::npos);

  // ULM_new gives a context that the model API did not set up, and the writer refuses it with its
  // own code. It is not in contexts, so the test frees it itself with ULM_free.
  UM_context* older = ULM_new();
  ASSERT_NE(older, nullptr);
  PrintCapture cap;
  cap.attach(older);
  EXPECT_EQ(UM_write_mps_file(older, "x.mps"), UM_RC_ILLEGAL_CALL);
  EXPECT_EQ(cap.text, "ERROR: UM_write_mps_file() needs a model built with the model API.\n");
  ULM_free(&older);
}

// Builders of the round-trip models.
void names(UM_context* ctx) {
  // The round trip compares names, and an unnamed original would hold empty strings against X0 and
  // C0 in the copy. A failed ASSERT ends this helper but not the test that called it.
  for (int j = 0; j < ctx->n; ++j) ASSERT_EQ(UM_set_var_name(ctx, j, ("v" + std::to_string(j)).c_str()), 0);
  for (int i = 0; i < ctx->m; ++i) ASSERT_EQ(UM_set_con_name(ctx, i, ("row_" + std::to_string(i)).c_str()), 0);
}

void lpAllKinds(UM_context* ctx) {
  // The columns cover a lower bound alone, an upper bound alone, a box, a fixed value and a free
  // variable. Values like 1/3 and 0.1 have no exact binary form, which tests the printed digits.
  const double lo[] = {0.0, -inf, 3.0, -1.0 / 3.0, 2.5, -inf, -inf, 0.1, -1e20, 0.0};
  const double up[] = {inf, 0.0, 10.0, inf, 2.5, inf, 7.0, 0.3, 1e20, 5.0};
  ASSERT_EQ(UM_add_vars(ctx, 10, nullptr), 0);
  ASSERT_EQ(UM_set_var_lobnds_all(ctx, lo), 0);
  ASSERT_EQ(UM_set_var_upbnds_all(ctx, up), 0);
  // Two-sided rows strain a rounded width. For row 5, 0.7 - 1e-300 rounds to 0.7, so going down
  // from 0.7 would give 0, while going up from 1e-300 gives 0.7 back. Row 4 is the reverse: 5 +
  // 1e20 rounds to 1e20, and -1e20 + 1e20 would give 0 instead of 5.
  const double clo[] = {1.0, -inf, 0.1, -inf, -1e20, 1e-300, -2.0};
  const double cup[] = {1.0, 4.0, inf, inf, 5.0, 0.7, 1e15};
  ASSERT_EQ(UM_add_cons(ctx, 7, nullptr), 0);
  ASSERT_EQ(UM_set_con_lobnds_all(ctx, clo), 0);
  ASSERT_EQ(UM_set_con_upbnds_all(ctx, cup), 0);
  // The stride is 1, 2 or 3, so the rows have different patterns: row 1 takes columns 0, 2, 4, 6
  // and 8. Column 9 is not reached and is not in the objective either, so the file has to declare
  // it without a coefficient of its own.
  for (int i = 0; i < 7; ++i)
    for (int j = 0; j < 9; j += 1 + i % 3)
      ASSERT_EQ(UM_add_con_linear_term(ctx, i, j, 1.0 / (1 + i + j) - 0.1 * j), 0);
  // Variable 2 appears twice, and its terms 2.0 and -0.5 must come back as 1.5 in total.
  const int objVars[] = {0, 2, 2, 5};
  const double objCoefs[] = {0.1, 2.0, -0.5, 1e-17};
  ASSERT_EQ(UM_add_obj_linear_struct(ctx, 4, objVars, objCoefs), 0);
  ASSERT_EQ(UM_add_obj_constant(ctx, 0.1), 0);
  names(ctx);
}

void qcqpMaximised(UM_context* ctx) {
  ASSERT_EQ(UM_add_vars(ctx, 3, nullptr), 0);
  ASSERT_EQ(UM_add_cons(ctx, 2, nullptr), 0);
  const int a[] = {0, 1, 2, 0};
  const int b[] = {0, 2, 2, 1};
  const double q[] = {1.5, -0.2, 1.0 / 7.0, 3.0};
  ASSERT_EQ(UM_add_obj_quadratic_struct(ctx, 4, a, b, q), 0);
  const int cons[] = {0, 0, 1};
  // With c2 this gives the pair (1, 0), larger index first; the copy must end up with the same key
  // as the original.
  const int c1[] = {0, 1, 2};
  const int c2[] = {0, 0, 2};
  const double cq[] = {2.0, 0.3, 1e-10};
  ASSERT_EQ(UM_add_con_quadratic_struct(ctx, 3, cons, c1, c2, cq), 0);
  ASSERT_EQ(UM_add_con_linear_term(ctx, 1, 0, 1.0), 0);
  ASSERT_EQ(UM_set_con_upbnd(ctx, 0, 9.0), 0);
  ASSERT_EQ(UM_set_con_lobnd(ctx, 1, -1.0), 0);
  ASSERT_EQ(UM_set_con_upbnd(ctx, 1, 1.0), 0);
  ASSERT_EQ(UM_set_obj_goal(ctx, 1), 0);
  ASSERT_EQ(UM_add_obj_linear_term(ctx, 1, -4.0), 0);
  names(ctx);
}

void mixedInteger(UM_context* ctx) {
  ASSERT_EQ(UM_add_vars(ctx, 6, nullptr), 0);
  ASSERT_EQ(UM_add_cons(ctx, 1, nullptr), 0);
  const int types[] = {1, 1, 1, 1, 2, 2};
  ASSERT_EQ(UM_set_var_types_all(ctx, types), 0);
  // Several of these pairs need care on the way out. Writing [3, 10] as LI 3 and UI 10 would read
  // back as [0, 10], and [0, inf] without any entry would read back as [0, 1]. The last binary
  // variable is fixed at 1, which a BV entry alone would turn into [0, 1].
  const double lo[] = {3.0, 0.0, -inf, 4.0, 0.0, 1.0};
  const double up[] = {10.0, inf, 5.0, 4.0, 1.0, 1.0};
  ASSERT_EQ(UM_set_var_lobnds_all(ctx, lo), 0);
  ASSERT_EQ(UM_set_var_upbnds_all(ctx, up), 0);
  for (int j = 0; j < 6; ++j) ASSERT_EQ(UM_add_con_linear_term(ctx, 0, j, j + 1.0), 0);
  ASSERT_EQ(UM_set_con_lobnd(ctx, 0, 1.0), 0);
  names(ctx);
}

void withoutConstraints(UM_context* ctx) {
  // With no constraints there is no row C0 to carry a zero entry, so variable 2 has to be declared
  // in the file some other way.
  ASSERT_EQ(UM_add_vars(ctx, 3, nullptr), 0);
  ASSERT_EQ(UM_add_obj_quadratic_term(ctx, 0, 0, 1.0), 0);
  ASSERT_EQ(UM_add_obj_linear_term(ctx, 1, 1.0), 0);
  ASSERT_EQ(UM_set_var_lobnd(ctx, 2, -4.0), 0);  // no term at all
  names(ctx);
}

TEST_F(MpsWrite, WriteThenReadGivesTheSameModel) {
  struct Case {
    const char* name;
    void (*build)(UM_context*);
  };
  const Case cases[] = {
      {"LP with every bound and row kind", lpAllKinds},
      {"maximised QCQP", qcqpMaximised},
      {"integer and binary variables", mixedInteger},
      {"no constraints, a variable without terms", withoutConstraints},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    UM_context* original = model();
    tc.build(original);
    const std::string text = write(original);
    UM_context* copy = model();
    ASSERT_EQ(UM_load_mps_file(copy, dir.file("out.mps").c_str()), 0) << printed(copy) << text;
    Snapshot want = Snapshot::of(original);
    // Binary variables come back as integer variables in [0, 1].
    for (int& t : want.xTypes)
      if (t == 2) t = 1;
    expectSame(Snapshot::of(copy), want);
  }
}

TEST_F(MpsWrite, ModelWithoutNamesReadsBackWithGeneratedNames) {
  ASSERT_EQ(UM_add_vars(ctx, 2, nullptr), 0);
  ASSERT_EQ(UM_add_cons(ctx, 2, nullptr), 0);
  ASSERT_EQ(UM_add_con_linear_term(ctx, 1, 1, 2.0), 0);
  write(ctx);
  UM_context* copy = model();
  ASSERT_EQ(UM_load_mps_file(copy, dir.file("out.mps").c_str()), 0) << printed(copy);
  const Snapshot s = Snapshot::of(copy);
  EXPECT_EQ(s.xNames, (std::vector<std::string>{"X0", "X1"}));
  EXPECT_EQ(s.cNames, (std::vector<std::string>{"C0", "C1"}));
  EXPECT_EQ(s.jac, (std::map<std::pair<int, int>, double>{{{1, 1}, 2.0}}));
}

TEST(MpsInternals, FieldsAndNameTable) {
  struct Case {
    const char* line;
    int fields;
  };
  // A tab does not separate fields, so a, tab, b counts as one. A carriage return ends the line
  // like a newline, which hides c and d in the fourth case.
  const Case cases[] = {{"    X  OBJ  1\n", 3}, {" a b c d e", 5}, {"a\tb c\n", 2}, {"a b\r c d\n", 2}, {"", 0},
                        {"   \n", 0}};
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.line);
    EXPECT_EQ(get_number_fields(tc.line), tc.fields);
  }
  UM_context* ctx = ULM_new();
  ASSERT_NE(ctx, nullptr);
  MpsNameTable* t = create_hash_table(ctx, 10);
  // The size is not the requested count: 10 gives 1671 and 5000 gives 8629, so a change to the
  // sizing has to update both numbers.
  EXPECT_EQ(t->size, 1671);
  pushname(ctx, t, "row", 0);
  pushname(ctx, t, "row", 5);  // the later entry is found first
  pushname(ctx, t, "other", 2);
  EXPECT_EQ(gethashindex(t, "row"), 5);
  EXPECT_EQ(gethashindex(t, "other"), 2);
  // The -1 for an absent name is also the index quoted in the message for an unknown row in
  // COLUMNS.
  EXPECT_EQ(gethashindex(t, "absent"), -1);
  freeNameTable(&t);
  // Freeing takes the address so that the caller's pointer is cleared. Both tables are freed
  // before the context they were created with.
  EXPECT_EQ(t, nullptr);
  MpsNameTable* big = create_hash_table(ctx, 5000);
  EXPECT_EQ(big->size, 8629);
  freeNameTable(&big);
  ULM_free(&ctx);
}

}  // namespace
