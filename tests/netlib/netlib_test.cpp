// The Netlib LP set: every model read, and solved by the default interior
// point (algorithm 1) and the active-set method (algorithm 3), each with
// presolve on (the default) and off. Every run that ends with code 0 must be
// at the reference optimum (relative 1e-6) and pass the independent check of
// the answer against the file, parsed apart from the library. Runs that fail
// today are listed with the code they end with and why; they must still end
// so, and a fix must update the list.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "support/gzip_file.h"
#include "support/mps_lp.h"
#include "support/solution_check.h"
#include "ulmora.h"

namespace {

namespace fs = std::filesystem;

const char* const kDataDir = ULMORA_NETLIB_DIR;

// Free-format MPS cannot hold forplan's names with blanks.
const char* const kUnreadable = "forplan";

// Relative distance from the reference optimum that counts as solved.
constexpr double kOptimumGap = 1e-6;

// The check's tolerances. The solver stops when its scaled primal and dual
// infeasibilities and complementarity are at 1e-6 (feastol, opttol); the
// check measures the same quantities on the user's rows, each relative to
// the size of the terms that make it up (the row's activity sum |a_ij x_j|,
// the largest cost, the bound), and allows 1e-6 too.
check::Tolerances tolerances() {
  check::Tolerances tol;
  tol.feas = 1e-6;
  tol.dual = 1e-6;
  tol.comp = 1e-6;
  tol.values = 1e-8;
  return tol;
}

enum class Variant { Ip, ActiveSet, IpPresolveOff, ActiveSetPresolveOff };

const char* variantName(Variant v) {
  switch (v) {
    case Variant::Ip: return "Ip";
    case Variant::ActiveSet: return "ActiveSet";
    case Variant::IpPresolveOff: return "IpPresolveOff";
    case Variant::ActiveSetPresolveOff: return "ActiveSetPresolveOff";
  }
  return "?";
}

struct KnownFailure {
  const char* model;
  Variant variant;
  int rc;           // the code the run ends with; 0: a wrong answer reported as success
  const char* why;
};

// Runs that do not reach the reference optimum today, and why. Rows and
// variables are numbered as in the file (0-based, the objective row left
// out).
const std::vector<KnownFailure>& knownFailures() {
  static const std::vector<KnownFailure> f = {};
  return f;
}

const KnownFailure* knownFailure(const std::string& model, Variant v) {
  for (const KnownFailure& kf : knownFailures())
    if (model == kf.model && v == kf.variant) return &kf;
  return nullptr;
}

std::map<std::string, double> readOptima() {
  std::map<std::string, double> out;
  std::ifstream in(std::string(kDataDir) + "/optima.txt");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string name;
    double value = 0.0;
    if (fields >> name >> value) out[name] = value;
  }
  return out;
}

const std::map<std::string, double>& optima() {
  static const std::map<std::string, double> o = readOptima();
  return o;
}

std::vector<std::string> modelNames() {
  std::vector<std::string> names;
  for (const auto& [name, value] : optima()) names.push_back(name);
  return names;
}

// The model decompressed into a directory of this process.
std::string plainFile(const std::string& model) {
  static const std::string dir =
      (fs::temp_directory_path() / ("ulmora_netlib_" + std::to_string(getpid()))).string();
  return check::gunzipOnce(std::string(kDataDir) + "/" + model + ".mps.gz", dir, model + ".mps");
}

// Removes the decompressed files when the process ends.
struct CleanUp : ::testing::Environment {
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(fs::temp_directory_path() / ("ulmora_netlib_" + std::to_string(getpid())), ec);
  }
};
[[maybe_unused]] const auto* const kCleanUp = ::testing::AddGlobalTestEnvironment(new CleanUp);

struct Context {
  UM_context* ctx = nullptr;
  Context() { UM_new(&ctx); }
  ~Context() { UM_free(&ctx); }
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;
};

// --- reading -------------------------------------------------------------------

class NetlibRead : public ::testing::TestWithParam<std::string> {};

// The library reads every model but forplan to the same sizes and bounds as
// the test's own parser.
TEST_P(NetlibRead, ReadsTheModelAsTheFileSays) {
  const std::string& model = GetParam();
  const std::string path = plainFile(model);
  ASSERT_FALSE(path.empty()) << "cannot decompress " << model;
  Context c;
  ASSERT_NE(c.ctx, nullptr);
  UM_set_int_param_by_name(c.ctx, "outlev", 0);
  const int rc = UM_load_mps_file(c.ctx, path.c_str());
  if (model == kUnreadable) {
    EXPECT_EQ(rc, 32) << "names with blanks read as free format";
    return;
  }
  ASSERT_EQ(rc, 0);
  const check::MpsLp lp = check::readMpsLp(path);
  ASSERT_EQ(lp.error, "");
  int n = 0, m = 0;
  UM_get_number_vars(c.ctx, &n);
  UM_get_number_cons(c.ctx, &m);
  ASSERT_EQ(n, lp.n);
  ASSERT_EQ(m, lp.m);
  std::vector<double> xlo(n), xup(n), clo(m), cup(m);
  ASSERT_EQ(UM_get_var_lobnds_all(c.ctx, xlo.data()), 0);
  ASSERT_EQ(UM_get_var_upbnds_all(c.ctx, xup.data()), 0);
  if (m > 0) {
    ASSERT_EQ(UM_get_con_lobnds_all(c.ctx, clo.data()), 0);
    ASSERT_EQ(UM_get_con_upbnds_all(c.ctx, cup.data()), 0);
  }
  const auto same = [](double a, double b) {
    return a == b || (a <= -check::kInf && b <= -check::kInf) || (a >= check::kInf && b >= check::kInf);
  };
  for (int j = 0; j < n; ++j) {
    EXPECT_TRUE(same(xlo[j], lp.xlo[j]) && same(xup[j], lp.xup[j]))
        << "column " << lp.colNames[j] << ": [" << xlo[j] << ", " << xup[j] << "] against [" << lp.xlo[j] << ", "
        << lp.xup[j] << "]";
  }
  for (int i = 0; i < m; ++i) {
    EXPECT_TRUE(same(clo[i], lp.clo[i]) && same(cup[i], lp.cup[i]))
        << "row " << lp.rowNames[i] << ": [" << clo[i] << ", " << cup[i] << "] against [" << lp.clo[i] << ", "
        << lp.cup[i] << "]";
  }
}

INSTANTIATE_TEST_SUITE_P(Netlib, NetlibRead, ::testing::ValuesIn(modelNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           std::string s = info.param;
                           std::replace(s.begin(), s.end(), '-', '_');
                           return s;
                         });

// --- solving -------------------------------------------------------------------

struct Case {
  std::string model;
  Variant variant;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.model << "/" << variantName(c.variant); }

class NetlibSolve : public ::testing::TestWithParam<Case> {};

TEST_P(NetlibSolve, EndsAtTheReferenceOptimumOrAsListed) {
  const Case& cs = GetParam();
  SCOPED_TRACE(cs.model + "/" + variantName(cs.variant));
  const double fstar = optima().at(cs.model);
  const std::string path = plainFile(cs.model);
  ASSERT_FALSE(path.empty()) << "cannot decompress " << cs.model;
  const check::MpsLp lp = check::readMpsLp(path);
  ASSERT_EQ(lp.error, "");

  Context c;
  ASSERT_NE(c.ctx, nullptr);
  UM_context* ctx = c.ctx;
  UM_set_int_param_by_name(ctx, "outlev", 0);
  ASSERT_EQ(UM_load_mps_file(ctx, path.c_str()), 0);
  const bool ip = cs.variant == Variant::Ip || cs.variant == Variant::IpPresolveOff;
  const bool presolve = cs.variant == Variant::Ip || cs.variant == Variant::ActiveSet;
  ASSERT_EQ(UM_set_int_param_by_name(ctx, "algorithm", ip ? 1 : 3), 0);
  ASSERT_EQ(UM_set_int_param_by_name(ctx, "presolve", presolve ? 1 : 0), 0);
  ASSERT_EQ(UM_set_int_param_by_name(ctx, "numthreads", 1), 0);

  const auto t0 = std::chrono::steady_clock::now();
  const int rc = UM_solve(ctx);
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const check::Answer ans = check::readAnswer(ctx, lp.n, lp.m);
  const check::Problem pb = check::problemOf(lp);
  const check::Report rep = check::checkAnswer(pb, ans, tolerances());
  const double gap = std::fabs(rep.f - fstar) / std::max(1.0, std::fabs(fstar));
  const bool right = rc == 0 && gap <= kOptimumGap && rep.ok();
  std::printf("netlib %-10s %-20s rc %5d  gap %9.2e  primal %9.2e  dual %9.2e  comp %9.2e  %7.2f s\n",
              cs.model.c_str(), variantName(cs.variant), rc, gap, rep.primal, rep.dual, rep.comp, secs);

  const KnownFailure* known = knownFailure(cs.model, cs.variant);
  if (known == nullptr) {
    ASSERT_EQ(rc, 0);
    EXPECT_TRUE(check::answerIsOptimal(pb, ans, fstar, kOptimumGap, tolerances()));
    return;
  }
  EXPECT_EQ(rc, known->rc) << "known failure (" << known->why << ") ended differently";
  EXPECT_FALSE(right) << "known failure (" << known->why << ") is fixed: update the list";
}

std::vector<Case> cases() {
  std::vector<Case> out;
  for (const std::string& model : modelNames()) {
    if (model == kUnreadable) continue;
    for (Variant v : {Variant::Ip, Variant::ActiveSet, Variant::IpPresolveOff, Variant::ActiveSetPresolveOff})
      out.push_back({model, v});
  }
  return out;
}

std::string caseName(const ::testing::TestParamInfo<Case>& info) {
  std::string s = info.param.model + "_" + variantName(info.param.variant);
  std::replace(s.begin(), s.end(), '-', '_');
  return s;
}

INSTANTIATE_TEST_SUITE_P(Netlib, NetlibSolve, ::testing::ValuesIn(cases()), caseName);

}  // namespace
