// ulmora_difftest: generated models with a certain answer, each solved over
// a sample of the option grid in child processes, every answer judged from
// the model's data; prints a catalogue of the failures grouped by
// signature, with the smallest reproducer of each group.
//
//   ulmora_difftest                      the fixed CI list
//   ulmora_difftest --seeds 1-20000 --jobs 8 --out DIR
//   ulmora_difftest --replay FILE        a reproducer written to DIR
//   ulmora_difftest --show SEED          a seed's model and its settings
//
// Exit status 1 when a run is a wrong success, a crash, a hang, a false
// failure the library does not document or (with --repeat) a second run
// that differs, or when a generated answer fails its own verification.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "differential/cprog.h"
#include "differential/generators.h"
#include "differential/judge.h"
#include "differential/rng.h"
#include "differential/runner.h"
#include "differential/shrink.h"

namespace {

using namespace dt;

// The CI list: model seeds kCiFirst..kCiLast, each over its sampled settings
// (about 2,300 runs).
constexpr uint64_t kCiFirst = 1, kCiLast = 330;

// Continuous models with a certain optimum get eight runs, the others six. As sampleSetting takes
// the algorithm in turn of five and the mixed-integer method in turn of three, eight runs meet
// every algorithm and six meet each method twice. The number must stay at or below 32: runSeeds
// keeps the run in the low bits of a job id, where adding 32 marks a repeated run.
int runsPerModel(const Model& md) { return md.kind == Kind::Optimal && !md.isMip() ? 8 : 6; }

// The settings of run k of a model: algorithms and mixed-integer methods in
// turn (so every model meets several), the other choices drawn.
Setting sampleSetting(const Model& md, uint64_t seed, int k) {
  // The stream depends on the seed and on k alone, so a run can be drawn again without drawing
  // those before it. The order of the draws below is part of the result: a draw added or moved
  // changes the settings that follow it for the same seed.
  Rng r(mixSeed(seed, 3, static_cast<uint64_t>(k)));
  Setting st;
  st.form = r.chance(0.5) ? 1 : 0;
  // Dense goes with the callback form alone. With form 0 the second draw is skipped as well, so
  // the choices after it take other numbers from the stream than they would with form 1.
  st.dense = st.form && r.chance(0.3) ? 1 : 0;
  st.maximise = r.chance(0.3) ? 1 : 0;
  st.presolve = r.chance(0.5) ? 1 : 0;
  st.start = r.chance(0.5) ? 1 : 0;
  st.threads = r.chance(0.25) ? 4 : 1;
  if (md.isMip()) {
    const int methods[] = {1, 2, 4};
    // For seed 7, run 0 has index 7 % 3 = 1 and method 2, run 1 has method 4 and run 2 method 1;
    // run 3 starts over.
    st.mipMethod = methods[(seed + static_cast<uint64_t>(k)) % 3];
    const int algs[] = {0, 1, 3, 4};
    // One weight per entry of algs, in the same order, since the result is used as its index; the
    // weights add up to 100. Algorithms 2 and 5 are not drawn for mixed-integer models.
    st.algorithm = algs[r.pick({60, 15, 10, 15})];
    const int hess[] = {1, 2, 6};
    st.hessopt = hess[r.pick({85, 5, 10})];
  } else {
    // For seed 4, run 0 gets 1 + 4 % 5 = 5, run 1 gets 1, run 2 gets 2. Neighbouring seeds start
    // at different algorithms, so the extra runs beyond five do not favour the same ones.
    st.algorithm = 1 + static_cast<int>((seed + static_cast<uint64_t>(k)) % 5);
    const int hess[] = {0, 1, 2, 6, 3, 4};
    // The weights follow the order of hess, which is not numeric: 1 has half of the draws, 3 and 4
    // have 5 in 100 each.
    st.hessopt = hess[r.pick({10, 50, 15, 15, 5, 5})];
  }
  return st;
}

// Filled by main from the command line and only read afterwards. A non-empty replay or a show of
// at least 0 selects that mode; with neither, the seeds first to last are run, both ends included.
struct Options {
  uint64_t first = kCiFirst, last = kCiLast;
  int jobs = 1;
  double timeout = 30.0;  // processor seconds per thread of a run
  std::string family;
  std::string filter;
  std::string outDir = "difftest-out";
  std::string replay;
  bool here = false;
  long show = -1;
  bool verbose = false;
  bool repeat = false;  // runs on several threads twice, compared bit for bit
  bool verifyOnly = false;
  bool shrink = false;
  bool cprog = false;
  int shrinkTrials = 400;
};

// The runs that --repeat solves twice: those on several threads, but not the
// multi-algorithm mode, which keeps the first of its parallel solves to end
// optimal, so which one it returns depends on timing (README).
bool repeated(const Options& opt, const Setting& st) { return opt.repeat && st.threads > 1 && st.algorithm != 5; }

// "alg=3,presolve=1": the runs whose setting text holds every item.
bool passesFilter(const std::string& filter, const Setting& st) {
  // An empty filter lets every run through.
  if (filter.empty()) return true;
  // The blanks around the text and around each item make an item match a whole word: "threads=1"
  // does not match a setting with "threads=16".
  const std::string text = " " + settingText(st) + " ";
  std::istringstream is(filter);
  std::string item;
  // All items must be present, so "alg=3,alg=4" passes nothing that has a single alg entry. Empty
  // items, as after a trailing comma, are skipped.
  while (std::getline(is, item, ','))
    if (!item.empty() && text.find(" " + item + " ") == std::string::npos) return false;
  return true;
}

// The measure by which a group picks its smallest model: n, m and the atoms of the objective and
// of all rows. With n=3, m=2, one atom in the objective and two in the rows it is 8.
int modelSize(const Model& md) {
  int atoms = static_cast<int>(md.objAtoms.size());
  for (const Row& r : md.rows) atoms += static_cast<int>(r.atoms.size());
  return md.n() + md.m() + atoms;
}

// ---- the catalogue ------------------------------------------------------------

struct Group {
  // Built in recordFailure as verdict, family, presolve, form, code, message and u or d
  // (undocumented or documented), joined by '|'.
  std::string key;
  Verdict verdict = Verdict::Right;
  std::string family, message, documented;
  int presolve = 0, form = 0;
  // Runs, not models: one model that fails under five settings adds 5 here and one entry to
  // models.
  long count = 0, nearCount = 0;
  std::set<uint64_t> models;
  std::map<std::string, std::map<std::string, long>> hist;  // dimension -> value -> runs
  // The smallest model of the group and what its run showed.
  int bestSize = 1 << 30;
  // The seed stands for the model itself: runSeeds generates it again for the catalogue, with the
  // same family option, so no model has to be kept per group.
  uint64_t bestSeed = 0;
  int bestRun = 0;
  Setting bestSetting;
  Outcome bestOutcome;
  std::string bestDetail;
};

// Totals of the sweep. A model whose own answer fails verification is counted in models and
// generatorFaults but gets no runs, and the second run of a repeated pair is counted in
// repeatPairs, not in runs.
struct Stats {
  long runs = 0, models = 0, generatorFaults = 0;
  std::map<Verdict, long> byVerdict;
  long documented = 0, nearObjective = 0;
  std::map<std::string, std::map<std::string, long>> coverage;
  std::map<std::string, long> byFamily, failByFamily;
  double solveSeconds = 0.0, slowest = 0.0;
  long over1s = 0;
  double over1sSeconds = 0.0;
  double slowestRight = 0.0;
  long repeatPairs = 0, repeatDiffs = 0;
};

// How two runs of one model and setting differ, bit for bit; empty when
// they agree.
std::string compareOutcomes(const Outcome& a, const Outcome& b) {
  // Checked from the coarsest difference to the finest, so the text names the first one that
  // matters; the fields compared later mean something only once the earlier ones agree.
  if (a.status != b.status) return "one run finished, the other did not";
  if (a.status == Outcome::Crashed && a.signal != b.signal) return "the runs ended by different signals";
  // Two hangs, two runs without an answer or two crashes by the same signal count as agreement:
  // there is no answer to compare.
  if (a.status != Outcome::Finished) return "";
  if (a.rc != b.rc) return "code " + std::to_string(a.rc) + ", then " + std::to_string(b.rc);
  // Bytes are compared, not values: 0.0 and -0.0 differ, while two NaNs with the same bits agree,
  // which == would have the other way round. The test for empty keeps memcmp from being given the
  // null pointer an empty vector may return.
  const auto bits = [](const std::vector<double>& u, const std::vector<double>& v) {
    return u.size() == v.size() && (u.empty() || std::memcmp(u.data(), v.data(), u.size() * sizeof(double)) == 0);
  };
  if (bits(a.x, b.x) && bits(a.lambda, b.lambda) && bits(a.c, b.c) && std::memcmp(&a.obj, &b.obj, sizeof a.obj) == 0)
    return "";
  // These figures only describe a difference already found. The loops stop at the shorter vector,
  // since the lengths may be what differs.
  double dx = 0.0, dl = 0.0;
  for (size_t j = 0; j < a.x.size() && j < b.x.size(); ++j) dx = std::max(dx, std::fabs(a.x[j] - b.x[j]));
  for (size_t j = 0; j < a.lambda.size() && j < b.lambda.size(); ++j)
    dl = std::max(dl, std::fabs(a.lambda[j] - b.lambda[j]));
  char buf[160];
  std::snprintf(buf, sizeof buf, "same code, other answer: objective %.17g then %.17g, max |dx| %.3g, max |dlambda| %.3g",
                a.obj, b.obj, dx, dl);
  return buf;
}

// Counts one run in a histogram, by splitting the setting text into its key=value words:
// "presolve=1" adds one to h["presolve"]["1"]. It serves both the coverage of the whole sweep and
// the histogram of each group.
void addDims(std::map<std::string, std::map<std::string, long>>* h, const Setting& st, bool mip) {
  std::istringstream is(settingText(st));
  std::string t;
  while (is >> t) {
    const size_t eq = t.find('=');
    const std::string k = t.substr(0, eq);
    // Algorithm 0 of a mixed-integer model is counted under "0" whatever value the setting text
    // shows for it.
    if (mip && k == "alg" && st.algorithm == 0) {
      (*h)[k]["0"]++;
      continue;
    }
    (*h)[k][t.substr(eq + 1)]++;
  }
}

std::string histText(const std::map<std::string, std::map<std::string, long>>& h) {
  // The order of printing, which would otherwise be alphabetical. It is also the list of what is
  // printed: a key of the setting text that is missing here is counted by addDims but does not
  // appear.
  static const char* order[] = {"alg", "mip", "presolve", "form", "pattern", "hessopt", "start", "threads", "goal"};
  std::string s;
  for (const char* k : order) {
    auto it = h.find(k);
    if (it == h.end()) continue;
    // Gives, for instance, "alg 1:3 2:5; presolve 0:8": the dimension, then each value with its
    // number of runs.
    s += s.empty() ? "" : "; ";
    s += std::string(k) + " ";
    bool first = true;
    for (const auto& [v, c] : it->second) {
      s += (first ? "" : " ") + v + ":" + std::to_string(c);
      first = false;
    }
  }
  return s;
}

// Rank in the catalogue, 0 first. It stays a single digit because the class keys in runSeeds begin
// with it and are compared as text. A false failure the library documents ranks after one it does
// not.
int severity(const Group& g) {
  switch (g.verdict) {
    case Verdict::Wrong: return 0;
    case Verdict::Crash: return 1;
    case Verdict::Hang: return 2;
    case Verdict::NotRepeatable: return 3;
    case Verdict::FalseFailure: return g.documented.empty() ? 4 : 5;
    case Verdict::Right: return 6;
  }
  return 7;
}

std::string outcomeText(const Outcome& o) {
  std::ostringstream os;
  switch (o.status) {
    // A non-empty buildCall takes the place of the solver's code, and pointText prints no point
    // for such a run.
    case Outcome::Finished:
      if (!o.buildCall.empty())
        os << o.buildCall;
      else
        os << "code " << o.rc << (o.exitLine.empty() ? "" : ", \"" + o.exitLine + "\"");
      break;
    case Outcome::Crashed: os << "signal " << o.signal; break;
    case Outcome::TimedOut: os << "no answer after " << o.seconds << " s"; break;
    // Here rc is printed as the status the run ended with, not as a solver's code. That is why
    // signature and recordFailure use rc for finished runs alone and put 0 for the others.
    case Outcome::NoAnswer: os << "ended without an answer, status " << o.rc; break;
  }
  return os.str();
}

// Empty when the run has no point to show, which callers use to leave the line out. At most 12
// coordinates are printed; x is expected to hold n values when it is not empty.
std::string pointText(const Outcome& o, int n) {
  if (o.status != Outcome::Finished || !o.buildCall.empty() || o.x.empty()) return "";
  std::ostringstream os;
  os.precision(10);
  os << "x = (";
  for (int j = 0; j < std::min(n, 12); ++j) os << (j ? ", " : "") << o.x[j];
  if (n > 12) os << ", ...";
  os << "), reported objective " << o.obj;
  return os.str();
}

// The format replay reads back: the dumped model, then a line starting with "setting".
std::string reproducerText(const Model& md, const Setting& st) {
  return dump(md) + "setting " + settingText(st) + "\n";
}

// Replaces the whole file at each call, so a caller that adds to a file passes all of its text
// again.
void writeFile(const std::string& path, const std::string& text) {
  std::ofstream f(path);
  f << text;
}

// Runs each (model, setting) pair in a child and returns the outcomes in
// order.
std::vector<Outcome> runBatch(const std::vector<Model>& models, const std::vector<Setting>& settings,
                              const Options& opt) {
  // Given its full size first, as each outcome is stored by job id: the children may finish in any
  // order, yet out[i] belongs to models[i]. settings must be at least as long as models.
  std::vector<Outcome> out(models.size());
  size_t next = 0;
  runPool(
      [&](Job* j) {
        // Returning false tells the pool that there are no more jobs.
        if (next >= models.size()) return false;
        j->id = next;
        j->model = std::make_shared<const Model>(models[next]);
        j->setting = settings[next];
        ++next;
        return true;
      },
      [&](const Job& j, const Outcome& o) { out[j.id] = o; }, opt.jobs, opt.timeout);
  return out;
}

// What "fails the same way" means for shrinking: verdict, code and message. Family, presolve and
// form, which do separate the groups, are left out, because the setting is held fixed while a
// model shrinks.
std::string signature(const Judgement& jd, const Outcome& o) {
  return std::to_string(static_cast<int>(jd.verdict)) + "|" +
         std::to_string(o.status == Outcome::Finished ? o.rc : 0) + "|" + jd.message;
}

// Tests the start of the signature. The '|' belongs to the prefix so that a verdict numbered 1
// would not match one numbered 10.
bool jd0Hang(const std::string& sig) { return sig.rfind(std::to_string(static_cast<int>(Verdict::Hang)) + "|", 0) == 0; }

// The settings next to st: one choice changed at a time.
std::vector<std::pair<std::string, Setting>> neighbours(const Model& md, const Setting& st) {
  std::vector<std::pair<std::string, Setting>> v;
  const auto add = [&](const std::string& name, Setting s) { v.push_back({name, s}); };
  // A mixed-integer model varies its method and keeps its algorithm; a continuous one varies the
  // algorithm. A continuous setting with an algorithm from 1 to 5 so has 4 + 6 = 10 neighbours, a
  // mixed-integer one with a method of 1, 2 or 4 has 2 + 6 = 8.
  if (md.isMip()) {
    for (int m : {1, 2, 4})
      if (m != st.mipMethod) {
        Setting s = st;
        s.mipMethod = m;
        add("mip=" + std::to_string(m), s);
      }
  } else {
    for (int a = 1; a <= 5; ++a)
      if (a != st.algorithm) {
        Setting s = st;
        s.algorithm = a;
        add("alg=" + std::to_string(a), s);
      }
  }
  Setting s = st;
  s.presolve = 1 - st.presolve;
  add("presolve=" + std::to_string(s.presolve), s);
  // Going back to st before each change keeps the changes from adding up.
  s = st;
  s.form = 1 - st.form;
  // Cleared in both directions: sampleSetting pairs dense with the callback form alone, so leaving
  // it set would give the structure form a combination the sweep does not run.
  s.dense = 0;
  add(s.form ? "form=cb" : "form=struct", s);
  s = st;
  s.maximise = 1 - st.maximise;
  add(s.maximise ? "goal=max" : "goal=min", s);
  s = st;
  s.start = 1 - st.start;
  add("start=" + std::to_string(s.start), s);
  s = st;
  s.threads = st.threads == 1 ? 4 : 1;
  add("threads=" + std::to_string(s.threads), s);
  s = st;
  // 0 and 1 become 2, all higher values become 1, so the result differs from st in each case.
  s.hessopt = st.hessopt <= 1 ? 2 : 1;
  add("hessopt=" + std::to_string(s.hessopt), s);
  return v;
}

// A group's smallest model shrunk while it fails the same way, and how the
// settings next to the failing one fare on it.
struct Shrunk {
  bool done = false;
  Model model;
  Outcome outcome;
  std::string detail;
  std::string neighbourText;
};

// Each round of candidates is run as one batch under the fixed setting, and the first one with the
// wanted signature is reported back by its index, -1 for none. For a hang the trials are cut to
// three per job: with 8 jobs and the default of 400 that leaves 24.
Shrunk shrinkGroup(const Model& md, const Setting& st, const std::string& sig, const Options& opt) {
  Shrunk sh;
  sh.model = shrink(
      md,
      [&](const std::vector<Model>& cands) {
        // The whole batch is finished before it is judged, so the lowest index wins and not the
        // child that happened to end first.
        const std::vector<Outcome> outs = runBatch(cands, std::vector<Setting>(cands.size(), st), opt);
        for (size_t k = 0; k < cands.size(); ++k)
          if (signature(judge(cands[k], st, outs[k]), outs[k]) == sig) return static_cast<int>(k);
        return -1;
      },
      // A hang costs the whole time limit per trial.
      jd0Hang(sig) ? std::min(opt.shrinkTrials, 3 * opt.jobs) : opt.shrinkTrials, opt.jobs);
  // shrink returns the model alone, so it is solved once more for the outcome and the detail shown
  // in the report.
  const std::vector<Outcome> again = runBatch({sh.model}, {st}, opt);
  sh.outcome = again[0];
  sh.detail = judge(sh.model, st, sh.outcome).detail;
  // Asked of the shrunk model, not of the one passed in: whether methods or algorithms are varied
  // depends on what is left of it.
  const auto nb = neighbours(sh.model, st);
  std::vector<Model> ms(nb.size(), sh.model);
  std::vector<Setting> ss;
  for (const auto& p : nb) ss.push_back(p.second);
  const std::vector<Outcome> outs = runBatch(ms, ss, opt);
  std::string same, right, other;
  for (size_t k = 0; k < nb.size(); ++k) {
    // Each neighbour falls into one of three lists: right, failing with the same signature, or
    // failing in another way, where verdict and message are added. A choice listed as right points
    // to what the failure depends on.
    const Judgement jd = judge(sh.model, ss[k], outs[k]);
    if (jd.verdict == Verdict::Right)
      right += (right.empty() ? "" : ", ") + nb[k].first;
    else if (signature(jd, outs[k]) == sig)
      same += (same.empty() ? "" : ", ") + nb[k].first;
    else
      other += (other.empty() ? "" : ", ") + nb[k].first + " (" + verdictName(jd.verdict) + ", " + jd.message + ")";
  }
  // The first two lists are printed even when empty, as "none"; the third is left out then.
  sh.neighbourText = "  right with: " + (right.empty() ? std::string("none") : right) +
                     "\n  same failure with: " + (same.empty() ? std::string("none") : same) + "\n" +
                     (other.empty() ? "" : "  other failure with: " + other + "\n");
  sh.done = true;
  return sh;
}

// ---- replay and show ------------------------------------------------------------

int replay(const Options& opt) {
  // Returns 2 when the file cannot be read or parsed, 1 when a run fails in a way the library does
  // not document, otherwise 0. With --c-program or --shrink nothing but reading and parsing can
  // make the status non-zero.
  std::ifstream f(opt.replay);
  if (!f) {
    std::fprintf(stderr, "cannot read %s\n", opt.replay.c_str());
    return 2;
  }
  // Read as a whole because it is gone through twice: parse takes the model from it, the loop
  // below the settings.
  std::stringstream ss;
  ss << f.rdbuf();
  const std::string text = ss.str();
  Model md;
  std::string err;
  if (!parse(text, &md, &err)) {
    std::fprintf(stderr, "%s: %s\n", opt.replay.c_str(), err.c_str());
    return 2;
  }
  std::vector<Setting> settings;
  std::istringstream lines(text);
  std::string line;
  // A file may hold several setting lines, and each becomes a run. One line that does not parse
  // ends the replay before anything is solved.
  while (std::getline(lines, line))
    if (line.rfind("setting", 0) == 0) {
      Setting st;
      if (!parseSetting(line, &st, &err)) {
        std::fprintf(stderr, "%s: %s\n", opt.replay.c_str(), err.c_str());
        return 2;
      }
      settings.push_back(st);
    }
  // A model without a setting line is run once with the default setting.
  if (settings.empty()) settings.push_back(Setting());
  // Writes the program for the first setting to standard output and solves nothing.
  if (opt.cprog) {
    std::fputs(cProgram(md, settings[0]).c_str(), stdout);
    return 0;
  }
  if (opt.shrink) {
    // The model shrunk while its first setting fails the same way.
    const Setting st = settings[0];
    // The failure has to be seen once first: its signature is what the shrinking must preserve.
    const std::vector<Outcome> first = runBatch({md}, {st}, opt);
    const Judgement jd = judge(md, st, first[0]);
    if (jd.verdict == Verdict::Right) {
      std::printf("%s: right; nothing to shrink\n", settingText(st).c_str());
      return 0;
    }
    const Shrunk sh = shrinkGroup(md, st, signature(jd, first[0]), opt);
    std::printf("# %s: %s\n# %s\n%s", verdictName(jd.verdict), jd.message.c_str(), formula(sh.model).c_str(),
                reproducerText(sh.model, st).c_str());
    std::printf("# %s\n%s%s", outcomeText(sh.outcome).c_str(), sh.detail.c_str(), sh.neighbourText.c_str());
    return 0;
  }
  // Reported only: the settings are still run and judged, and the exit status does not depend on
  // it, unlike in show and runSeeds.
  const std::string v = verifyAnswer(md);
  std::printf("%s\n", formula(md).c_str());
  if (!v.empty()) std::printf("the model's own answer fails verification: %s\n", v.c_str());
  int bad = 0;
  for (const Setting& st0 : settings) {
    Setting st = st0;
    if (!passesFilter(opt.filter, st)) continue;
    Outcome o;
    // Solves in this process, without a child and without the time limit handed to the pool, so a
    // debugger can follow the solve; a crash then ends the replay itself.
    if (opt.here) {
      o = solveHere(md, st, true);
    } else {
      auto shared = std::make_shared<const Model>(md);
      // Makes the callback hand out a single job: the first call fills it and sets the flag, the
      // next returns false.
      bool given = false;
      runPool(
          [&](Job* j) {
            if (given) return false;
            given = true;
            j->model = shared;
            j->setting = st;
            return true;
          },
          [&](const Job&, const Outcome& out) { o = out; }, 1, opt.timeout);
    }
    const Judgement jd = judge(md, st, o);
    std::printf("%s: %s: %s%s%s\n", settingText(st).c_str(), outcomeText(o).c_str(), verdictName(jd.verdict),
                jd.message.empty() ? "" : ", ", jd.message.c_str());
    const std::string pt = pointText(o, md.n());
    if (!pt.empty()) std::printf("  %s\n", pt.c_str());
    if (!jd.detail.empty() && (jd.verdict != Verdict::Right || opt.verbose)) std::printf("%s", jd.detail.c_str());
    if (!jd.documented.empty()) std::printf("  documented: %s\n", jd.documented.c_str());
    // A documented failure is printed but does not make the exit status 1.
    if (jd.verdict != Verdict::Right && jd.documented.empty()) ++bad;
  }
  return bad ? 1 : 0;
}

// Prints the model in readable form and as a dump, then its sampled settings in the order of their
// run numbers, from 0. Nothing is solved; the exit status is 1 when the model's own answer fails
// verification.
int show(const Options& opt) {
  const Model md = generate(static_cast<uint64_t>(opt.show), opt.family);
  std::printf("%s\n\n%s", formula(md).c_str(), dump(md).c_str());
  for (int k = 0; k < runsPerModel(md); ++k)
    std::printf("setting %s\n", settingText(sampleSetting(md, md.seed, k)).c_str());
  const std::string v = verifyAnswer(md);
  std::printf("# verification: %s\n", v.empty() ? "the answer holds" : v.c_str());
  return v.empty() ? 0 : 1;
}

// ---- the run over seeds --------------------------------------------------------------

int runSeeds(const Options& opt) {
  // The result is not looked at, since the directory may well exist from an earlier run. Only the
  // last part of the path is created.
  mkdir(opt.outDir.c_str(), 0755);
  const auto t0 = std::chrono::steady_clock::now();
  Stats stats;
  std::map<std::string, Group> groups;
  std::string failureLines, generatorLines;
  uint64_t seed = opt.first;
  // Jobs of the latest model that still wait for a child. Models are generated when the queue runs
  // empty, so a long range of seeds is not held in memory at once.
  std::deque<Job> queue;

  // Hands the pool its next job and generates models as they are needed; false once the seeds are
  // used up and the queue is empty.
  const auto next = [&](Job* job) {
    // A loop and not a single step, because a seed may leave no job behind: its answer fails
    // verification, --verify-only is set, or the filter rejects all of its settings.
    while (queue.empty() && seed <= opt.last) {
      const uint64_t s = seed++;
      Model md = generate(s, opt.family);
      // An empty family in the generated model is the sign that the requested name is unknown. It
      // would be so for each seed, so the program ends.
      if (md.family.empty()) {
        std::fprintf(stderr, "unknown family %s\n", opt.family.c_str());
        std::exit(2);
      }
      ++stats.models;
      // Done before any solve, because the runs are judged against this answer: with a false one,
      // a right solve could be reported as wrong.
      const std::string v = verifyAnswer(md);
      if (!v.empty()) {
        ++stats.generatorFaults;
        generatorLines += "seed " + std::to_string(s) + " (" + md.family + "): " + v + "\n";
        continue;
      }
      if (opt.verifyOnly) continue;
      // One copy of the model serves all its jobs and is freed when the last of them is gone. md
      // is moved from and must not be used below.
      auto shared = std::make_shared<const Model>(std::move(md));
      for (int k = 0; k < runsPerModel(*shared); ++k) {
        const Setting st = sampleSetting(*shared, s, k);
        if (!passesFilter(opt.filter, st)) continue;
        Job j;
        // Seed and run in one number: seed 5, run 3 is 5 * 64 + 3 = 323. The repeat of the same
        // run gets 323 + 32 = 355, and done finds the pair again from these two.
        j.id = s * 64 + static_cast<uint64_t>(k);
        j.model = shared;
        j.setting = st;
        queue.push_back(j);
        if (repeated(opt, st)) {
          j.id += 32;
          queue.push_back(j);
        }
      }
    }
    if (queue.empty()) return false;
    *job = queue.front();
    queue.pop_front();
    return true;
  };

  // Files one failure under its group, updates the group's smallest example and adds a line for
  // failures.txt. It is called for failed judgements and for pairs that differ, so one run can be
  // recorded twice, under different verdicts.
  const auto recordFailure = [&](const Job& job, Verdict verdict, const std::string& message,
                                 const std::string& documented, const std::string& detail, const Outcome& o,
                                 bool nearObjective) {
    const Model& md = *job.model;
    const Setting& st = job.setting;
    const bool mip = md.isMip();
    stats.failByFamily[md.family]++;
    const int code = o.status == Outcome::Finished ? o.rc : 0;
    // Presolve and form are in the key, so a failure seen with and without presolve makes two
    // groups; the classes in the catalogue join them again.
    const std::string key = std::to_string(static_cast<int>(verdict)) + "|" + md.family + "|" +
                            std::to_string(st.presolve) + "|" + std::to_string(st.form) + "|" + std::to_string(code) +
                            "|" + message + "|" + (documented.empty() ? "u" : "d");
    Group& g = groups[key];
    // operator[] has just created the group. The text of documented comes from this first run;
    // later ones share only whether there is one.
    if (g.count == 0) {
      g.key = key;
      g.verdict = verdict;
      g.family = md.family;
      g.message = message;
      g.documented = documented;
      g.presolve = st.presolve;
      g.form = st.form;
    }
    ++g.count;
    if (nearObjective) ++g.nearCount;
    g.models.insert(md.seed);
    addDims(&g.hist, st, mip);
    const int size = modelSize(md);
    // Undoes the numbering of the jobs: 355 gives seed 5 and run 35, the repeat of run 3.
    const uint64_t s = job.id / 64;
    const int k = static_cast<int>(job.id % 64);
    // Equal sizes go to the lower seed, so the chosen model does not depend on which child ends
    // first. Among runs of that same model the first one recorded stays.
    if (size < g.bestSize || (size == g.bestSize && s < g.bestSeed)) {
      g.bestSize = size;
      g.bestSeed = s;
      g.bestRun = k;
      g.bestSetting = st;
      g.bestOutcome = o;
      g.bestDetail = detail;
    }
    char head[160];
    std::snprintf(head, sizeof head, "seed %llu run %d %s n=%d m=%d: ", static_cast<unsigned long long>(s), k,
                  md.family.c_str(), md.n(), md.m());
    char secs[32];
    std::snprintf(secs, sizeof secs, " [%.2f s]", o.seconds);
    failureLines += head + settingText(st) + ": " + outcomeText(o) + ": " + verdictName(verdict) + ", " +
                    message + (documented.empty() ? "" : " (documented)") + secs + "\n";
    if (opt.verbose) std::printf("%s%s: %s\n", head, settingText(st).c_str(), message.c_str());
  };
  // Outcomes waiting for the other run of their pair, under the id of the first. An entry is
  // erased when its partner arrives.
  std::map<uint64_t, Outcome> firstOfPair;
  const auto done = [&](const Job& job, const Outcome& o) {
    const Model& md = *job.model;
    const Setting& st = job.setting;
    const bool mip = md.isMip();
    if (repeated(opt, st)) {
      // The second of a pair only answers whether the two agree.
      const uint64_t base = job.id - job.id % 64 + job.id % 32;
      // Either run may end first: for ids 323 and 355 the base is 323 both times, and whichever
      // comes later does the comparison.
      auto it = firstOfPair.find(base);
      if (it == firstOfPair.end()) {
        firstOfPair[base] = o;
      } else {
        ++stats.repeatPairs;
        const std::string diff = compareOutcomes(it->second, o);
        firstOfPair.erase(it);
        if (!diff.empty()) {
          ++stats.repeatDiffs;
          recordFailure(job, Verdict::NotRepeatable, "the second run differs", "", "  " + diff + "\n", o, false);
        }
      }
      // Ids with the 32 in them stop here. The other run of the pair goes on to be counted and
      // judged, even when it is the later one to arrive.
      if (job.id % 64 >= 32) return;
    }
    ++stats.runs;
    stats.solveSeconds += o.seconds;
    stats.slowest = std::max(stats.slowest, o.seconds);
    if (o.seconds > 1.0) {
      ++stats.over1s;
      stats.over1sSeconds += o.seconds;
    }
    addDims(&stats.coverage, st, mip);
    stats.byFamily[md.family]++;
    const Judgement jd = judge(md, st, o);
    stats.byVerdict[jd.verdict]++;
    // On standard error, apart from the catalogue on standard output.
    if (stats.runs % 5000 == 0)
      std::fprintf(stderr, "%ld runs, %ld models, %.0f s\n", stats.runs, stats.models,
                   std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    if (jd.verdict == Verdict::Right) {
      stats.slowestRight = std::max(stats.slowestRight, o.seconds);
      return;
    }
    if (!jd.documented.empty()) ++stats.documented;
    if (jd.objectiveOnlyNear) ++stats.nearObjective;
    // jd holds the reason and the documented text, if there is one; documented failures are
    // recorded as well and are told apart in the key and the exit status.
    recordFailure(job, jd.verdict, jd.message, jd.documented, jd.detail, o, jd.objectiveOnlyNear);
  };

  // Returns when all jobs are done. From here on the groups and totals no longer change, so the
  // pointers to groups taken below stay good.
  runPool(next, done, opt.jobs, opt.timeout);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

  // The catalogue.
  std::vector<Group*> order;
  for (auto& [k, g] : groups) order.push_back(&g);
  // Gravest first, then the most runs. The key is unique, so it settles every tie and the group
  // numbers G1, G2 and so on follow from the groups alone.
  std::sort(order.begin(), order.end(), [](const Group* a, const Group* b) {
    if (severity(*a) != severity(*b)) return severity(*a) < severity(*b);
    if (a->count != b->count) return a->count > b->count;
    return a->key < b->key;
  });
  std::ostringstream os;
  char buf[512];
  std::snprintf(buf, sizeof buf, "ulmora_difftest: %ld runs of %ld models (seeds %llu-%llu%s%s), %d jobs, %.1f s wall, %.1f s in solves (slowest %.2f s)\n",
                stats.runs, stats.models, static_cast<unsigned long long>(opt.first),
                static_cast<unsigned long long>(opt.last), opt.family.empty() ? "" : ", family ",
                opt.family.c_str(), opt.jobs, wall, stats.solveSeconds, stats.slowest);
  os << buf;
  std::snprintf(buf, sizeof buf, "runs over 1 s: %ld, taking %.1f s; slowest right run %.2f s\n", stats.over1s,
                stats.over1sSeconds, stats.slowestRight);
  os << buf;
  // Looks before it reads, since operator[] would add an entry for a verdict that did not occur.
  const auto cnt = [&](Verdict v) { return stats.byVerdict.count(v) ? stats.byVerdict[v] : 0L; };
  std::snprintf(buf, sizeof buf,
                "right %ld, wrong success %ld (%ld of them only by the objective, off by more than 1e-6 but within 1e-5), "
                "false failure %ld (%ld documented), crash %ld, hang %ld\n",
                cnt(Verdict::Right), cnt(Verdict::Wrong), stats.nearObjective, cnt(Verdict::FalseFailure),
                stats.documented, cnt(Verdict::Crash), cnt(Verdict::Hang));
  os << buf;
  if (opt.repeat) {
    std::snprintf(buf, sizeof buf, "repeated runs on several threads: %ld pairs, %ld differ\n", stats.repeatPairs,
                  stats.repeatDiffs);
    os << buf;
  }
  if (stats.generatorFaults) os << "GENERATOR FAULTS: " << stats.generatorFaults << "\n" << generatorLines;
  os << "runs by family:";
  for (const auto& [f, c] : stats.byFamily)
    os << " " << f << " " << c << (stats.failByFamily.count(f) ? " (" + std::to_string(stats.failByFamily[f]) + " failed)" : "");
  os << "\ncoverage: " << histText(stats.coverage) << "\n";
  // Printed as it grows: shrinking a long catalogue takes a while.
  std::string cat;
  // Prints what has gathered in os since the last call, empties it and writes the catalogue file
  // anew with all text so far. A run stopped during shrinking so leaves a catalogue that is
  // complete up to the last call.
  const auto emit = [&] {
    const std::string part = os.str();
    os.str("");
    cat += part;
    std::fputs(part.c_str(), stdout);
    std::fflush(stdout);
    writeFile(opt.outDir + "/catalogue.txt", cat);
  };
  // Written before any shrinking starts, so the full list of failures is there early.
  writeFile(opt.outDir + "/failures.txt", failureLines);
  // Classes: the groups of one verdict, code and message across families,
  // presolve and form, with the groups they hold.
  {
    struct Class {
      Verdict verdict;
      std::string message, documented;
      long count = 0;
      std::set<uint64_t> models;
      std::map<std::string, long> families;
      std::vector<int> groups;
      std::map<std::string, std::map<std::string, long>> hist;
    };
    std::map<std::string, Class> classes;
    std::vector<std::string> classOrder;
    int k = 0;
    for (const Group* g : order) {
      ++k;
      const std::string code = g->key.substr(0, g->key.rfind('|'));
      const std::string ck = std::to_string(severity(*g)) + "|" + code.substr(code.rfind('|') + 1) + "|" + g->message;
      // The first group of a class creates it and supplies verdict, message and documented text;
      // later groups only add to its counts.
      auto [it, fresh] = classes.try_emplace(ck);
      Class& c = it->second;
      if (fresh) {
        classOrder.push_back(ck);
        c.verdict = g->verdict;
        c.message = g->message;
        c.documented = g->documented;
      }
      c.count += g->count;
      // A union of seeds: a model that fails in two groups of the class counts once here, while
      // its runs are added up in count.
      c.models.insert(g->models.begin(), g->models.end());
      c.families[g->family] += g->count;
      // k counts from 1 in the same order as gi further down, so "G3" here names the entry [G3]
      // and the file G3.txt. Both loops must go through order unchanged.
      c.groups.push_back(k);
      for (const auto& [dim, vals] : g->hist)
        for (const auto& [v, n] : vals) c.hist[dim][v] += n;
    }
    // Classes of one verdict are ordered by their runs. Otherwise the keys decide, and as these
    // begin with the one-digit severity, comparing them as text puts the graver class first.
    std::stable_sort(classOrder.begin(), classOrder.end(), [&](const std::string& a, const std::string& b) {
      const Class &x = classes[a], &y = classes[b];
      if (x.verdict != y.verdict || x.documented.empty() != y.documented.empty()) return a < b;
      return x.count > y.count;
    });
    os << "\nclasses (verdict, code, message; the groups below hold the reproducers):\n";
    int ci = 0;
    for (const std::string& ck : classOrder) {
      const Class& c = classes[ck];
      const std::string code = ck.substr(ck.find('|') + 1, ck.find('|', ck.find('|') + 1) - ck.find('|') - 1);
      os << "C" << ++ci << " " << verdictName(c.verdict) << (c.documented.empty() ? "" : " (documented)")
         << (c.verdict == Verdict::Wrong && code != "0" ? ", code " + code : "") << ": "
         << c.message << ": " << c.count << " runs on " << c.models.size() << " models; families";
      for (const auto& [f, n] : c.families) os << " " << f << ":" << n;
      os << "; " << histText(c.hist) << "; groups";
      for (int g : c.groups) os << " G" << g;
      os << "\n";
    }
  }
  emit();
  int gi = 0;
  for (Group* g : order) {
    // Puts out the entry of the group before; the last entry is left to the call after the loop.
    if (gi > 0) emit();
    ++gi;
    // The same seed with the same family option as in the sweep, as both go into generate.
    const Model md = generate(g->bestSeed, opt.family);
    const std::string file = opt.outDir + "/G" + std::to_string(gi) + ".txt";
    // Written for every group, with or without --shrink, so the replay line printed below has its
    // file.
    writeFile(file, "# " + std::string(verdictName(g->verdict)) + ": " + g->message + "\n# " + formula(md) + "\n" +
                        reproducerText(md, g->bestSetting));
    os << "\n[G" << gi << "] " << verdictName(g->verdict) << (g->documented.empty() ? "" : " (documented)") << ", "
       << g->family << ", presolve " << g->presolve << ", " << (g->form ? "callbacks" : "structure") << ": "
       << g->message << "\n";
    os << "  " << g->count << " runs on " << g->models.size() << " models";
    if (g->nearCount) os << " (" << g->nearCount << " only by the objective within 1e-5)";
    os << "; " << histText(g->hist) << "\n";
    if (!g->documented.empty()) os << "  documented: " << g->documented << "\n";
    os << "  smallest: seed " << g->bestSeed << " run " << g->bestRun << " (n=" << md.n() << ", m=" << md.m()
       << "): " << formula(md) << "\n";
    os << "  " << settingText(g->bestSetting) << ": " << outcomeText(g->bestOutcome) << "\n";
    const std::string pt = pointText(g->bestOutcome, md.n());
    if (!pt.empty()) os << "  " << pt << "\n";
    os << g->bestDetail;
    os << "  replay: ulmora_difftest --replay " << file << "\n";
    // Groups of differing pairs are left out: the shrinking test judges one outcome at a time and
    // cannot see a difference between two runs.
    if (opt.shrink && g->verdict != Verdict::NotRepeatable) {
      // The group keeps the outcome but not its judgement, so it is judged again to obtain the
      // signature. The solve is not repeated for this.
      const Judgement jd0 = judge(md, g->bestSetting, g->bestOutcome);
      const Shrunk sh = shrinkGroup(md, g->bestSetting, signature(jd0, g->bestOutcome), opt);
      const std::string sfile = opt.outDir + "/G" + std::to_string(gi) + "-shrunk.txt";
      writeFile(sfile, "# " + std::string(verdictName(g->verdict)) + ": " + g->message + "\n# " +
                           formula(sh.model) + "\n" + reproducerText(sh.model, g->bestSetting));
      writeFile(opt.outDir + "/G" + std::to_string(gi) + ".c", cProgram(sh.model, g->bestSetting));
      os << "  shrunk (n=" << sh.model.n() << ", m=" << sh.model.m() << "): " << formula(sh.model) << "\n";
      if (sh.model.kind == Kind::Optimal) {
        char fb[80];
        // fstar is the optimum of the minimised objective; a maximising run shows it with the sign
        // turned, so 2.5 is printed as -2.5.
        std::snprintf(fb, sizeof fb, "  certain optimum %.12g\n", g->bestSetting.maximise ? -sh.model.fstar : sh.model.fstar);
        os << fb;
      }
      os << "  " << outcomeText(sh.outcome) << "\n";
      const std::string spt = pointText(sh.outcome, sh.model.n());
      if (!spt.empty()) os << "  " << spt << "\n";
      os << sh.detail << sh.neighbourText;
      os << "  replay: ulmora_difftest --replay " << sfile << " (C program: " << opt.outDir << "/G" << gi << ".c)\n";
      std::fputs(("[G" + std::to_string(gi) + "] shrunk\n").c_str(), stderr);
    }
  }
  emit();
  long undocumented = 0;
  // Only false failures the library documents are excused. Wrong answers, crashes, hangs and
  // differing repeats count, and a single one makes the exit status 1.
  for (const Group* g : order)
    if (g->verdict != Verdict::FalseFailure || g->documented.empty()) undocumented += g->count;
  return undocumented > 0 || stats.generatorFaults > 0 ? 1 : 0;
}

// "7" gives the range 7 to 7 and "1-20" gives 1 to 20. A range that runs backwards or has text
// after its last number is refused.
bool parseRange(const std::string& s, uint64_t* a, uint64_t* b) {
  const size_t dash = s.find('-');
  char* end = nullptr;
  *a = std::strtoull(s.c_str(), &end, 10);
  if (dash == std::string::npos) {
    *b = *a;
    return *end == '\0';
  }
  *b = std::strtoull(s.c_str() + dash + 1, &end, 10);
  return *end == '\0' && *b >= *a;
}

// Prints to standard error and returns; the callers choose the exit status, which is 2. The
// families come from the generators' own list, so a new one appears here by itself.
void usage() {
  std::fprintf(stderr,
               "usage: ulmora_difftest [--seeds A-B] [--jobs N] [--timeout S] [--family F] [--filter k=v,...]\n"
               "                       [--out DIR] [--verbose] [--verify-only] [--repeat] [--shrink [--shrink-trials K]]\n"
               "       ulmora_difftest --replay FILE [--here] [--filter k=v,...] [--c-program] [--shrink]\n"
               "       ulmora_difftest --show SEED [--family F]\n"
               "families:");
  for (const std::string& f : familyNames()) std::fprintf(stderr, " %s", f.c_str());
  std::fprintf(stderr, "\n");
}

}  // namespace

// Each run is one small solve in a child of its own, several children at
// once: OpenBLAS's worker threads would only spin beside each of them, taking
// the cores of the others, so it gets one thread. The count is read when the
// library loads, so the program starts afresh.
void pinBlas(char** argv) {
  // Respects a value set by the user, and also ends the restart: the fresh process finds the
  // variable set below and goes on, where it would otherwise start itself for ever.
  if (std::getenv("OPENBLAS_NUM_THREADS") != nullptr) return;
  setenv("OPENBLAS_NUM_THREADS", "1", 1);
  // Does not return when it succeeds. /proc/self/exe is Linux's link to the running program, so
  // this works however it was called; if the call fails, the program simply goes on in this
  // process.
  execv("/proc/self/exe", argv);
}

int main(int argc, char** argv) {
  // Must come first, since a restart throws away whatever was done before it.
  pinBlas(argv);
  Options opt;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Takes the argument after the option and moves i past it, so the loop does not read it as an
    // option. When there is none, usage is printed and the program ends with status 2.
    const auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        usage();
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--seeds") {
      if (!parseRange(value(), &opt.first, &opt.last)) {
        usage();
        return 2;
      }
    } else if (a == "--ci") {
      // The same range as the default; options are handled from left to right, so this undoes an
      // earlier --seeds and a later one replaces it.
      opt.first = kCiFirst;
      opt.last = kCiLast;
    } else if (a == "--jobs") {
      // At least one job: atoi gives 0 for text that is not a number, and the trial limit for
      // hangs is a multiple of this value.
      opt.jobs = std::max(1, std::atoi(value().c_str()));
    } else if (a == "--timeout") {
      opt.timeout = std::atof(value().c_str());
    } else if (a == "--family") {
      opt.family = value();
    } else if (a == "--filter") {
      opt.filter = value();
    } else if (a == "--out") {
      opt.outDir = value();
    } else if (a == "--replay") {
      opt.replay = value();
    } else if (a == "--here") {
      opt.here = true;
    } else if (a == "--show") {
      opt.show = std::atol(value().c_str());
    } else if (a == "--c-program") {
      opt.cprog = true;
    } else if (a == "--shrink") {
      opt.shrink = true;
    } else if (a == "--shrink-trials") {
      opt.shrinkTrials = std::atoi(value().c_str());
    } else if (a == "--repeat") {
      opt.repeat = true;
    } else if (a == "--verify-only") {
      opt.verifyOnly = true;
    } else if (a == "--verbose") {
      opt.verbose = true;
    } else {
      usage();
      return 2;
    }
  }
  // A replay takes precedence over --show, and both over the run over seeds.
  if (!opt.replay.empty()) return replay(opt);
  if (opt.show >= 0) return show(opt);
  return runSeeds(opt);
}
