// Every option call of the model API behaves as the option layer's call of
// the same name.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "core/alloc.h"
#include "core/context.h"
#include "options/option_copy.h"
#include "options/temp_files.h"
#include "support/capture.h"
#include "ulmora.h"

namespace {

// Return code, output and every option value after a call.
struct Outcome {
  int rc = 0;
  std::string text;
  std::string options;  // the option snapshot's bytes with the strings' texts
  // Read straight from the context rather than from the snapshot, since the reset case changes it
  // by hand.
  int32_t actQpalg = 0;
  // The members i, d and buffer receive what a getter writes. They keep their zero or empty start
  // when a call writes nothing, so an output touched by only one of the two layers shows up as a
  // difference.
  int32_t i = 0;
  double d = 0.0;
  std::string buffer;
};

using Call = std::function<int(UM_context*, int32_t*, double*, char*)>;

// Runs one call on a context of its own and collects all it can have changed. A fresh context per
// run means that neither layer sees settings left by the other, so two outcomes can be compared
// directly.
Outcome run(const Call& call, bool solving) {
  Outcome out;
  UM_context* ctx = nullptr;
  EXPECT_EQ(UM_new(&ctx), 0);
  PrintCapture cap;
  cap.attach(ctx);
  // Sets the flag by hand to see how the call behaves during a solve without running one. It is
  // cleared right after the call, so the snapshot and UM_free() below work on an idle context in
  // both modes.
  ctx->solving = solving ? 1 : 0;
  // Zero-filled, so it reads as an empty string if the call writes nothing. The getters that fill
  // it are told a size of 64, or 8 in the case with too little room.
  char buffer[64] = {};
  out.rc = call(ctx, &out.i, &out.d, buffer);
  ctx->solving = 0;
  out.text = cap.text;
  out.buffer = buffer;
  TunerOptions* snap = nullptr;
  storeOptions(ctx, &snap);
  // Walks the option rows for those held as strings; a null strField marks a row of another kind,
  // whose value is covered by the raw bytes appended below.
  for (int32_t r = 0; r < ULM_NUM_OPTION_ROWS; ++r) {
    const UlmSnapField f = ulmSnapField(r);
    if (f.strField == nullptr) continue;
    const char* s = snap->*(f.strField);
    // An unset string gets a visible mark, so null and the empty string do not look the same.
    out.options += s != nullptr ? s : "(unset)";
    // The pointer must be cleared before the bytes are appended: equal texts in two contexts sit
    // at different addresses, and those addresses would make equal options compare unequal.
    snap->*(f.strField) = nullptr;
  }
  out.options.append(reinterpret_cast<const char*>(snap), sizeof(TunerOptions));
  out.actQpalg = ctx->act_qpalg;
  ulm_free_any(&snap);
  EXPECT_EQ(UM_free(&ctx), 0);
  return out;
}

}  // namespace

// Each case holds the same call twice, once with the UM_ name and once with the ULM_ name. No
// expected codes or messages are written down; the option layer's outcome is the expectation, and
// failing calls count as much as accepted ones.
TEST(ApiOptionCalls, SameAsTheOptionLayer) {
  // The directory and the path strings are declared before the cases because the lambdas capture
  // the strings by reference and use them in the loop at the end.
  TempDir dir;
  const std::string opts = dir.write("o.opt", "maxit 9\nhessopt bfgs\noutlev 7\n");
  const std::string tuner = dir.write("t.opt", "bar_murule 1 2\n");
  const std::string saved = dir.file("saved.opt");
  // Only a path: nothing creates this file, so both layers have to fail on it in the same way.
  const std::string missing = dir.file("missing.opt");
  struct Case {
    const char* name;
    Call um;
    Call ulm;
  };
  const Case cases[] = {
      {"reset",
       [](UM_context* c, int32_t*, double*, char*) { c->maxit = 4; c->act_qpalg = 2; return UM_reset_params_to_defaults(c); },
       [](UM_context* c, int32_t*, double*, char*) { c->maxit = 4; c->act_qpalg = 2; return ULM_reset_params_to_defaults(c); }},
      {"load options file", [&](UM_context* c, int32_t*, double*, char*) { return UM_load_param_file(c, opts.c_str()); },
       [&](UM_context* c, int32_t*, double*, char*) { return ULM_load_param_file(c, opts.c_str()); }},
      {"load missing file", [&](UM_context* c, int32_t*, double*, char*) { return UM_load_param_file(c, missing.c_str()); },
       [&](UM_context* c, int32_t*, double*, char*) { return ULM_load_param_file(c, missing.c_str()); }},
      {"save and load",
       [&](UM_context* c, int32_t*, double*, char*) {
         // The value 3 goes into the file and maxit is then set to 0, so a successful load has to
         // bring the 3 back. Without that change a load that did nothing would look like a correct
         // one.
         c->maxit = 3;
         const int rc = UM_save_param_file(c, saved.c_str());
         c->maxit = 0;
         // Packs two return codes into one integer: a save code of 1 with a load code of 0 gives
         // 1000, and two successes give 0. A mismatch in either call therefore shows up in rc.
         return rc * 1000 + UM_load_param_file(c, saved.c_str());
       },
       [&](UM_context* c, int32_t*, double*, char*) {
         c->maxit = 3;
         // Writes the same path as the UM_ variant. The runs follow one another, so when this save
         // succeeds the load below reads what this layer wrote.
         const int rc = ULM_save_param_file(c, saved.c_str());
         c->maxit = 0;
         return rc * 1000 + ULM_load_param_file(c, saved.c_str());
       }},
      {"tuner file", [&](UM_context* c, int32_t*, double*, char*) { return UM_load_tuner_file(c, tuner.c_str()); },
       [&](UM_context* c, int32_t*, double*, char*) { return ULM_load_tuner_file(c, tuner.c_str()); }},
      {"int by name", [](UM_context* c, int32_t*, double*, char*) { return UM_set_int_param_by_name(c, "outlev", 7); },
       [](UM_context* c, int32_t*, double*, char*) { return ULM_set_int_param_by_name(c, "outlev", 7); }},
      {"text by name", [](UM_context* c, int32_t*, double*, char*) { return UM_set_char_param_by_name(c, "maxit", "abc"); },
       [](UM_context* c, int32_t*, double*, char*) { return ULM_set_char_param_by_name(c, "maxit", "abc"); }},
      {"text by name, accepted",
       [](UM_context* c, int32_t*, double*, char*) { return UM_set_char_param_by_name(c, "outname", "a b.log"); },
       [](UM_context* c, int32_t*, double*, char*) { return ULM_set_char_param_by_name(c, "outname", "a b.log"); }},
      {"double by name", [](UM_context* c, int32_t*, double*, char*) { return UM_set_double_param_by_name(c, "mu", 0.3); },
       [](UM_context* c, int32_t*, double*, char*) { return ULM_set_double_param_by_name(c, "mu", 0.3); }},
      {"any by name", [](UM_context* c, int32_t*, double*, char*) { return UM_set_param_by_name(c, "algorithm", 2.9); },
       [](UM_context* c, int32_t*, double*, char*) { return ULM_set_param_by_name(c, "algorithm", 2.9); }},
      {"any by name, retired", [](UM_context* c, int32_t*, double*, char*) { return UM_set_param_by_name(c, "nout", 1); },
       [](UM_context* c, int32_t*, double*, char*) { return ULM_set_param_by_name(c, "nout", 1); }},
      {"int getter by name",
       [](UM_context* c, int32_t* i, double*, char*) { return UM_get_int_param_by_name(c, "par_numthreads", i); },
       [](UM_context* c, int32_t* i, double*, char*) { return ULM_get_int_param_by_name(c, "par_numthreads", i); }},
      {"double getter by name",
       [](UM_context* c, int32_t*, double* d, char*) { return UM_get_double_param_by_name(c, "feastol_abs", d); },
       [](UM_context* c, int32_t*, double* d, char*) { return ULM_get_double_param_by_name(c, "feastol_abs", d); }},
      {"int by id", [](UM_context* c, int32_t*, double*, char*) { return UM_set_int_param(c, 1016, 5); },
       [](UM_context* c, int32_t*, double*, char*) { return ULM_set_int_param(c, 1016, 5); }},
      {"int by unknown id", [](UM_context* c, int32_t*, double*, char*) { return UM_set_int_param(c, 3007, 1); },
       [](UM_context* c, int32_t*, double*, char*) { return ULM_set_int_param(c, 3007, 1); }},
      {"double by id", [](UM_context* c, int32_t*, double*, char*) { return UM_set_double_param(c, 1022, 0.25); },
       [](UM_context* c, int32_t*, double*, char*) { return ULM_set_double_param(c, 1022, 0.25); }},
      {"string by id", [](UM_context* c, int32_t*, double*, char*) { return UM_set_char_param(c, 4009, "s.json"); },
       [](UM_context* c, int32_t*, double*, char*) { return ULM_set_char_param(c, 4009, "s.json"); }},
      {"int getter by id", [](UM_context* c, int32_t* i, double*, char*) { return UM_get_int_param(c, 1015, i); },
       [](UM_context* c, int32_t* i, double*, char*) { return ULM_get_int_param(c, 1015, i); }},
      {"double getter by id", [](UM_context* c, int32_t*, double* d, char*) { return UM_get_double_param(c, 1023, d); },
       [](UM_context* c, int32_t*, double* d, char*) { return ULM_get_double_param(c, 1023, d); }},
      {"name", [](UM_context* c, int32_t*, double*, char* b) { return UM_get_param_name(c, 1132, b, 64); },
       [](UM_context* c, int32_t*, double*, char* b) { return ULM_get_param_name(c, 1132, b, 64); }},
      {"doc too long", [](UM_context* c, int32_t*, double*, char* b) { return UM_get_param_doc(c, 1015, b, 8); },
       [](UM_context* c, int32_t*, double*, char* b) { return ULM_get_param_doc(c, 1015, b, 8); }},
      {"type", [](UM_context* c, int32_t* i, double*, char*) { return UM_get_param_type(c, 3007, i); },
       [](UM_context* c, int32_t* i, double*, char*) { return ULM_get_param_type(c, 3007, i); }},
      {"value count", [](UM_context* c, int32_t* i, double*, char*) { return UM_get_num_param_values(c, 1008, i); },
       [](UM_context* c, int32_t* i, double*, char*) { return ULM_get_num_param_values(c, 1008, i); }},
      {"value name", [](UM_context* c, int32_t*, double*, char* b) { return UM_get_param_value_doc(c, 1002, 0, b, 64); },
       [](UM_context* c, int32_t*, double*, char* b) { return ULM_get_param_value_doc(c, 1002, 0, b, 64); }},
      {"id", [](UM_context* c, int32_t* i, double*, char*) { return UM_get_param_id(c, "mip_heuristic", i); },
       [](UM_context* c, int32_t* i, double*, char*) { return ULM_get_param_id(c, "mip_heuristic", i); }},
      {"bad handle", [](UM_context*, int32_t* i, double*, char*) { return UM_get_int_param(nullptr, 1015, i); },
       [](UM_context*, int32_t* i, double*, char*) { return ULM_get_int_param(nullptr, 1015, i); }},
  };
  for (const Case& c : cases) {
    // Every pair runs idle and again with the solving flag set, so a call that is refused during a
    // solve must be refused by both layers with the same code and text.
    for (bool solving : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (solving ? " while solving" : ""));
      const Outcome um = run(c.um, solving);
      const Outcome ulm = run(c.ulm, solving);
      EXPECT_EQ(um.rc, ulm.rc);
      EXPECT_EQ(um.text, ulm.text);
      // Compared through EXPECT_TRUE because the string holds raw structure bytes, which EXPECT_EQ
      // would print on a mismatch.
      EXPECT_TRUE(um.options == ulm.options);
      EXPECT_EQ(um.actQpalg, ulm.actQpalg);
      EXPECT_EQ(um.i, ulm.i);
      // Exact equality is right here: both layers should hand back the same stored value, with no
      // arithmetic between them.
      EXPECT_EQ(um.d, ulm.d);
      EXPECT_EQ(um.buffer, ulm.buffer);
    }
  }
}
