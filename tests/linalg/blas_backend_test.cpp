// Back-end set-up: the effective option, the run-time library and its
// routine table, the warnings, and the debug counters and timer.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "linalg/blas.h"
#include "linalg/dense_helpers.h"
#include "models/model_table.h"
#include "models/test_model.h"
#include "support/model_fixture.h"
#include "support/tolerance.h"

namespace {

using Vec = std::vector<double>;
// Fed to the norm as a vector of infinities, an input on which the own loops and the vendor
// library answer differently.
const double kInf = std::numeric_limits<double>::infinity();

// Access to the call counter of one of the test libraries.
class FakeLibrary {
 public:
  // dlopen on a library that is already loaded returns the same object and adds a reference, so
  // this handle and the back end's own one see a single call counter, whichever opens first. A
  // failed open is only recorded as a test failure, hence the null checks that follow.
  explicit FakeLibrary(const char* path) : handle_(dlopen(path, RTLD_NOW)) {
    EXPECT_NE(handle_, nullptr) << dlerror();
    if (handle_ != nullptr) {
      calls_ = reinterpret_cast<int (*)()>(dlsym(handle_, "fake_blas_calls"));
      reset_ = reinterpret_cast<void (*)()>(dlsym(handle_, "fake_blas_reset"));
    }
  }
  ~FakeLibrary() {
    if (handle_ != nullptr) dlclose(handle_);
  }
  // -1 for a missing counter symbol matches none of the counts the tests expect, zero included.
  int calls() const { return calls_ != nullptr ? calls_() : -1; }
  void reset() const {
    if (reset_ != nullptr) reset_();
  }

 private:
  void* handle_;
  int (*calls_)() = nullptr;
  void (*reset_)() = nullptr;
};

struct SetupCase {
  const char* name;
  int option;
  const char* lib;  // nullptr: none
  int effective;    // effective value after the set-up
  bool table;       // a routine table exists afterwards
  // Compared with the whole captured text, so a surplus warning fails the case too.
  std::string output;
};

TEST(BlasBackendSetup, EffectiveOptionAndWarnings) {
  const SetupCase cases[] = {
      {"own loops", 0, nullptr, 0, false, ""},
      {"vendor", 1, nullptr, 1, false, ""},
      {"automatic", -1, nullptr, 1, false, ""},
      {"blis has no back end", 3, nullptr, 3, false, ""},
      {"apple", 4, nullptr, 1, false,
       "WARNING: Apple Accelerate not available on this platform (blasoption=4).\n"
       "         Changing blasoption to 1.\n"},
      {"dynamic without a name", 2, nullptr, 0, true,
       "WARNING: Option blasoption=2 but blasoptionlib not specified.\n"
       "         Changing blasoption to 0.\n"},
      {"dynamic with an empty name", 2, "", 0, true,
       "WARNING: Option blasoption=2 but blasoptionlib not specified.\n"
       "         Changing blasoption to 0.\n"},
      {"dynamic complete", 2, ULMORA_FAKE_BLAS_FULL, 2, true, ""},
      {"dynamic without idamax", 2, ULMORA_FAKE_BLAS_NOIDAMAX, 2, true, ""},
      {"dynamic partial", 2, ULMORA_FAKE_BLAS_PARTIAL, 2, true,
       std::string("WARNING: Failed to load all BLAS functions in library '") +
           ULMORA_FAKE_BLAS_PARTIAL +
           "'.\n         Missing BLAS functions will use Ulmora internal BLAS.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DenseContext dc;
    // Option and name have to be in place before setUp, which acts on both.
    dc.ctx->eff.blasoption = c.option;
    if (c.lib != nullptr) dc.ctx->blasoptionlib = ulm_strdup(dc, c.lib);
    dc.setUp();
    // The flag says that the set-up ran, not that a library was opened: it is 1 for the own loops
    // as well.
    EXPECT_EQ(dc.ctx->blasLoaded, 1);
    EXPECT_EQ(dc.ctx->eff.blasoption, c.effective);
    // A table goes with the requested option 2, not with the effective value: the two rows without
    // a usable name end at 0 and still have one.
    EXPECT_EQ(dc.ctx->blasRoutineTable != nullptr, c.table);
    EXPECT_EQ(dc.cap.text, c.output);
  }
}

TEST(BlasBackendSetup, UnloadableLibraryReportsTheLoaderAndFallsBack) {
  DenseContext dc;
  const std::string name = "/nonexistent/libnot_a_blas.so";
  dc.ctx->eff.blasoption = 2;
  dc.ctx->blasoptionlib = ulm_strdup(dc, name.c_str());
  dc.setUp();
  EXPECT_EQ(dc.ctx->eff.blasoption, 0);
  const std::string head = "WARNING: Failed to load BLAS library '" + name + "'.\n";
  // ASSERT, because the substr below relies on it: a text that starts with head is longer than
  // tail, so the start index cannot wrap. The text is checked in three pieces since its middle is
  // worded by the system loader.
  ASSERT_EQ(dc.cap.text.compare(0, head.size(), head), 0) << dc.cap.text;
  // The loader's own reason follows, then the change.
  EXPECT_NE(dc.cap.text.find("libnot_a_blas.so: cannot open shared object file"), std::string::npos)
      << dc.cap.text;
  const std::string tail = "         Changing blasoption to 0.\n";
  EXPECT_EQ(dc.cap.text.substr(dc.cap.text.size() - tail.size()), tail);
  auto* table = static_cast<BlasRoutineTable*>(dc.ctx->blasRoutineTable);
  ASSERT_NE(table, nullptr);
  // After a failed load the table exists with no library behind it, so a non-null table alone does
  // not mean that one is open.
  EXPECT_EQ(table->handle, nullptr);
  // Everything runs on the own loops now.
  const Vec x = {3.0, 4.0};
  EXPECT_EQ(cdnrm2(dc, 2, x.data(), 1), 5.0);
}

TEST(BlasBackendSetup, DebugTwoTracesTheLoader) {
  DenseContext dc;
  dc.ctx->debug = 2;
  dc.ctx->eff.blasoption = 2;
  dc.ctx->blasoptionlib = ulm_strdup(dc, ULMORA_FAKE_BLAS_PARTIAL);
  dc.setUp();
  const std::string lib = ULMORA_FAKE_BLAS_PARTIAL;
  const std::string& out = dc.cap.text;
  EXPECT_NE(out.find("--- Debug: dynamically loading library '" + lib + "'\n"), std::string::npos);
  EXPECT_NE(out.find("--- Debug: loaded '" + lib + "'\n"), std::string::npos);
  // Symbols are looked up with the prefix UM_, and at this debug level each of these two misses
  // gets a line of its own.
  EXPECT_NE(out.find("--- Debug: failed to find 'UM_ddot' in '" + lib + "'\n"), std::string::npos);
  EXPECT_NE(out.find("--- Debug: failed to find 'UM_dgemm' in '" + lib + "'\n"), std::string::npos);
  // idamax is looked up without any check.
  EXPECT_EQ(out.find("UM_idamax"), std::string::npos);
}

TEST(BlasBackendSetup, RoutineTableHoldsWhatTheLibraryHas) {
  {
    DenseContext dc(Backend::Dynamic, ULMORA_FAKE_BLAS_FULL);
    auto* t = static_cast<BlasRoutineTable*>(dc.ctx->blasRoutineTable);
    ASSERT_NE(t, nullptr);
    EXPECT_NE(t->handle, nullptr);
    EXPECT_NE(t->idamax, nullptr);
    EXPECT_NE(t->dsyrk, nullptr);
  }
  {
    DenseContext dc(Backend::Dynamic, ULMORA_FAKE_BLAS_PARTIAL);
    auto* t = static_cast<BlasRoutineTable*>(dc.ctx->blasRoutineTable);
    ASSERT_NE(t, nullptr);
    // A null entry marks a routine the library lacks. The wrapper then uses the own loop for that
    // routine alone, while daxpy still goes to the library.
    EXPECT_EQ(t->ddot, nullptr);
    EXPECT_EQ(t->dgemm, nullptr);
    EXPECT_EQ(t->idamax, nullptr);
    EXPECT_NE(t->daxpy, nullptr);
    EXPECT_NE(t->dgemv, nullptr);
  }
}

TEST(BlasBackendSetup, LoadedLibraryIsActuallyUsed) {
  FakeLibrary lib(ULMORA_FAKE_BLAS_FULL);
  DenseContext dc(Backend::Dynamic, ULMORA_FAKE_BLAS_FULL);
  // Reset after the set-up, so the counts below come from the wrapper calls alone.
  lib.reset();
  const int two = 2, one = 1;
  const double a1 = 1.0, b0 = 0.0;
  const Vec A = {1.0, 2.0, 3.0, 4.0}, B = {1.0, 0.0, 0.0, 1.0};
  Vec C(4, 0.0);
  cdgemm(dc, 1, 1, &two, &two, &two, &a1, A.data(), &two, B.data(), &two, &b0, C.data(), &two);
  EXPECT_EQ(C, A);
  EXPECT_EQ(lib.calls(), 1);
  const Vec x = {1.0, 2.0};
  Vec y(2, 0.0);
  cdgemv(dc, 2, &two, &two, &a1, A.data(), &two, x.data(), &one, &b0, y.data(), &one);
  // A is column-major, [1 3; 2 4], and trans 2 transposes it: 1*1 + 2*2 = 5 and 3*1 + 4*2 = 11.
  // Untransposed, the answer would be 7 and 10.
  EXPECT_EQ(y, (Vec{5.0, 11.0}));
  EXPECT_EQ(cddot(dc, 2, x.data(), 1, x.data(), 1), 5.0);
  EXPECT_EQ(lib.calls(), 3);
  // cidamax never consults a back end.
  EXPECT_EQ(cidamax(dc, 2, x.data(), 1), 1);
  EXPECT_EQ(lib.calls(), 3);
}

TEST(BlasBackendSetup, MissingRoutinesRunOnTheOwnLoops) {
  FakeLibrary lib(ULMORA_FAKE_BLAS_PARTIAL);
  DenseContext dc(Backend::Dynamic, ULMORA_FAKE_BLAS_PARTIAL);
  lib.reset();
  const int two = 2;
  const double a1 = 1.0, b0 = 0.0;
  const Vec A = {1.0, 2.0, 3.0, 4.0}, B = {0.0, 1.0, 1.0, 0.0};
  Vec C(4, 0.0);
  cdgemm(dc, 1, 1, &two, &two, &two, &a1, A.data(), &two, B.data(), &two, &b0, C.data(), &two);
  // B exchanges the columns of A. dgemm and ddot are missing from this library, so neither call
  // may reach its counter.
  EXPECT_EQ(C, (Vec{3.0, 4.0, 1.0, 2.0}));
  EXPECT_EQ(cddot(dc, 2, A.data(), 1, B.data(), 1), 2.0);
  EXPECT_EQ(lib.calls(), 0);
  Vec y = {1.0, 1.0};
  cdaxpy(dc, 2, A.data(), 1, y.data(), 1, 2.0);
  // 1 + 2 * 1 and 1 + 2 * 2; daxpy is present in the library, so this is the first counted call.
  EXPECT_EQ(y, (Vec{3.0, 5.0}));
  EXPECT_EQ(lib.calls(), 1);
}

TEST(BlasBackendSetup, SetUpHappensOncePerLoadedFlag) {
  FakeLibrary full(ULMORA_FAKE_BLAS_FULL);
  DenseContext dc(Backend::Dynamic, ULMORA_FAKE_BLAS_PARTIAL);
  EXPECT_FALSE(dc.cap.text.empty());
  // While the flag is set another set-up changes nothing.
  ulm_free_char(&dc.ctx->blasoptionlib);
  // The context holds its own heap copy of the name, so the old one is released before a new one
  // takes its place.
  dc.ctx->blasoptionlib = ulm_strdup(dc, ULMORA_FAKE_BLAS_FULL);
  void* const first = dc.ctx->blasRoutineTable;
  dc.setUp();
  EXPECT_EQ(dc.ctx->blasRoutineTable, first);
  // dgemm is what tells the tables apart: null here means the partial library is still in use
  // although the name has changed.
  EXPECT_EQ(static_cast<BlasRoutineTable*>(dc.ctx->blasRoutineTable)->dgemm, nullptr);
  // A new library name clears the flag: the next set-up replaces the table.
  dc.ctx->blasLoaded = 0;
  // Discards the warning about the partial library, so the comparison after the second set-up sees
  // only what that one prints.
  dc.cap.text.clear();
  dc.setUp();
  EXPECT_EQ(dc.cap.text, "");
  auto* t = static_cast<BlasRoutineTable*>(dc.ctx->blasRoutineTable);
  ASSERT_NE(t, nullptr);
  EXPECT_NE(t->dgemm, nullptr);
  full.reset();
  const Vec x = {1.0, 2.0};
  EXPECT_EQ(cddot(dc, 2, x.data(), 1, x.data(), 1), 5.0);
  EXPECT_EQ(full.calls(), 1);
}

TEST(BlasBackendSetup, ReleaseFreesTheTableEvenAfterTheFlagWasCleared) {
  DenseContext dc(Backend::Dynamic, ULMORA_FAKE_BLAS_FULL);
  ASSERT_NE(dc.ctx->blasRoutineTable, nullptr);
  dc.ctx->blasLoaded = 0;  // as a new library name would leave it
  // Called with a flag of 0, the release must still go by the table pointer and null it; going by
  // the flag would leave the table behind.
  endBlasLapack(dc.ctx->blasLoaded, &dc.ctx->blasRoutineTable);
  EXPECT_EQ(dc.ctx->blasRoutineTable, nullptr);
  endBlasLapack(1, &dc.ctx->blasRoutineTable);  // nothing left: no effect
  EXPECT_EQ(dc.ctx->blasRoutineTable, nullptr);
}

TEST(BlasBackendSetup, OwnLoopsAndVendorAreTellableApart) {
  // The detector used for a fresh context: only the own norm maps (inf, inf)
  // to 1e100.
  const Vec x = {kInf, kInf};
  DenseContext vendor(Backend::Vendor);
  // NE, because a library may answer infinity or NaN here; either differs from 1e100.
  EXPECT_NE(cdnrm2(vendor, 2, x.data(), 1), 1e100);
  DenseContext own(Backend::Own);
  EXPECT_EQ(cdnrm2(own, 2, x.data(), 1), 1e100);
  // An effective 4 in a wrapper behaves like 1.
  vendor.ctx->eff.blasoption = 4;
  EXPECT_NE(cdnrm2(vendor, 2, x.data(), 1), 1e100);
}

TEST(BlasBackendSetup, DebugOneCountsAndTimesEveryBackend) {
  for (Backend be : {Backend::Own, Backend::Vendor, Backend::Dynamic}) {
    SCOPED_TRACE(backendName(be));
    DenseContext dc(be);
    dc.ctx->debug = 1;
    // 200^3 is 8 million multiply-adds, work enough for the wall-clock total to rise above 0.
    const int n = 200;
    const Vec A(static_cast<size_t>(n) * n, 0.5);
    Vec C(static_cast<size_t>(n) * n, 0.0);
    const double a1 = 1.0, b0 = 0.0;
    cdgemm(dc, 1, 1, &n, &n, &n, &a1, A.data(), &n, A.data(), &n, &b0, C.data(), &n);
    Vec y(4, 1.0);
    cdscal(dc, 4, y.data(), 1, 2.0);
    EXPECT_EQ(cidamax(dc, 4, y.data(), 1), 0);
    // dgemm, dscal and idamax: the last is counted although it never uses a back end.
    EXPECT_EQ(dc.ctx->blasCallCounts, 3);
    EXPECT_GT(dc.ctx->timers->wallTotal[ULM_BLAS_TIMER], 0.0f);
    // A rejected call is counted as well.
    cdgemm(dc, 3, 1, &n, &n, &n, &a1, A.data(), &n, A.data(), &n, &b0, C.data(), &n);
    // Code 3 for the first transpose argument is the only change from the earlier dgemm call, so
    // that is what gets it rejected.
    EXPECT_EQ(dc.ctx->blasCallCounts, 4);
  }
}

// blasoption 2 set through the options reaches the solve: the library the
// options name is loaded and used, and a missing one is reported.
TEST(BlasBackendSetup, ASolveLoadsTheLibraryTheOptionsName) {
  const models::Model md = models::findModel("HS71");
  const std::string missing = "/nonexistent/libulmora_no_such_blas.so";
  struct Case {
    const char* name;
    std::string lib;
    bool used;            // the fake library counts calls
    std::string warning;  // what the set-up prints, or empty
  };
  const Case cases[] = {
      {"complete library", ULMORA_FAKE_BLAS_FULL, true, ""},
      {"missing library", missing, false, "WARNING: Failed to load BLAS library '" + missing + "'.\n"},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    // Opened for the missing library too, where its counter has to stay at 0.
    FakeLibrary lib(ULMORA_FAKE_BLAS_FULL);
    lib.reset();
    ModelFixture f;
    models::CallbackData data;
    ASSERT_EQ(models::buildModel(f, md, false, &data), 0);
    ASSERT_EQ(UM_set_char_param_by_name(f, "blasoption", "dynamic"), 0);
    ASSERT_EQ(UM_set_char_param_by_name(f, "blasoptionlib", tc.lib.c_str()), 0);
    // A library that cannot be loaded does not fail the solve: it returns 0, and the objective is
    // checked in both cases.
    ASSERT_EQ(UM_solve(f), 0) << f.out.text;
    double obj = 0.0;
    ASSERT_EQ(UM_get_obj_value(f, &obj), 0);
    EXPECT_PRED_FORMAT4(isNear, obj, md.fstar, 1e-7, 1e-7);
    if (tc.used) {
      EXPECT_GT(lib.calls(), 0);
    } else {
      EXPECT_EQ(lib.calls(), 0);
    }
    if (!tc.warning.empty()) {
      EXPECT_NE(f.out.text.find(tc.warning), std::string::npos) << f.out.text;
      EXPECT_NE(f.out.text.find("         Changing blasoption to 0.\n"), std::string::npos);
    }
  }
}

}  // namespace
