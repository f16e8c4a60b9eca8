/*
 * Solves one model under one setting through the solver's UM_ interface, and runs many such solves
 * in forked children so that a crash or hang costs one answer and not the whole test run. In a
 * child, solveHere sets the options, builds the model, solves and collects the answer; encode
 * sends it through a pipe, and the parent decodes it and passes it to the done callback. A Block
 * links buildModel to evalBlock: the index patterns declared to the solver fix the order in which
 * the callback later writes its values, so both must change together.
 */
#include "differential/runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <sstream>

#include "ulmora.h"

namespace dt {

// ---- settings ------------------------------------------------------------------

std::string settingText(const Setting& st) {
  // Writes the form that parseSetting reads back. The pattern is left out for structured models
  // and mip when it is 0, so after parsing such a text those fields keep what the caller's Setting
  // held before.
  std::ostringstream os;
  os << "alg=" << st.algorithm << " presolve=" << st.presolve << " start=" << st.start
     << " form=" << (st.form ? "cb" : "struct");
  if (st.form) os << " pattern=" << (st.dense ? "dense" : "sparse");
  os << " hessopt=" << st.hessopt;
  if (st.mipMethod) os << " mip=" << st.mipMethod;
  os << " threads=" << st.threads << " goal=" << (st.maximise ? "max" : "min");
  return os.str();
}

// Changes only the fields named in the text, so the caller supplies the defaults. On failure the
// fields read before the bad word are already changed. The word "setting" is skipped, so a line
// that starts with it can be passed whole.
bool parseSetting(const std::string& text, Setting* st, std::string* error) {
  std::istringstream is(text);
  std::string t;
  while (is >> t) {
    if (t == "setting") continue;
    const size_t eq = t.find('=');
    if (eq == std::string::npos) {
      *error = "no '=' in " + t;
      return false;
    }
    const std::string k = t.substr(0, eq), v = t.substr(eq + 1);
    // Converted before the key is known; the keys with word values (form, pattern, goal) ignore
    // it. Text that is not a number gives 0.
    const int iv = std::atoi(v.c_str());
    if (k == "alg")
      st->algorithm = iv;
    else if (k == "presolve")
      st->presolve = iv;
    else if (k == "start")
      st->start = iv;
    else if (k == "form")
      st->form = v == "cb" ? 1 : 0;
    else if (k == "pattern")
      st->dense = v == "dense" ? 1 : 0;
    else if (k == "hessopt")
      st->hessopt = iv;
    else if (k == "mip")
      st->mipMethod = iv;
    else if (k == "threads")
      st->threads = iv;
    else if (k == "goal")
      st->maximise = v == "max" ? 1 : 0;
    else {
      *error = "unknown setting " + k;
      return false;
    }
  }
  return true;
}

// ---- the model through the UM_ API ------------------------------------------------

namespace {

// What the callback block computes: the whole model (form 1), or only the
// atoms that are not squares (form 0; the rest is structure).
struct Block {
  // Borrowed: the model must outlive every solve that uses this block.
  const Model* md = nullptr;
  bool all = false;
  // -1 when maximising, which turns the model's objective into its negative. It applies to the
  // objective's value, gradient and Hessian, never to the rows.
  double objSign = 1.0;
  bool hasObj = false;
  std::vector<int> cons;                 // model rows, in block order
  std::vector<int> objVars;              // gradient pattern
  std::vector<std::vector<int>> jacVars;  // per block row
  // The order of these pairs is the order of the Hessian values in evalBlock.
  std::vector<std::pair<int, int>> hess;  // upper triangle, row <= column
};

// The one test for which side an atom belongs to. In form 0 buildModel expands exactly the atoms
// refused here, so no atom is counted twice or lost.
bool inBlock(const Block& b, const Atom& a) { return b.all || a.kind != AtomKind::Square; }

// In form 0 the linear part and the constant are left out, because buildModel has already given
// them to the solver as structure.
double partObj(const Block& b, const double* x) {
  const Model& md = *b.md;
  if (b.all) return objValue(md, x);
  double f = 0.0;
  for (const Atom& a : md.objAtoms)
    if (inBlock(b, a)) f += atomValue(a, x);
  return f;
}

double partRow(const Block& b, const Row& r, const double* x) {
  if (b.all) return rowValue(r, x);
  double v = 0.0;
  for (const Atom& a : r.atoms)
    if (inBlock(b, a)) v += r.atomSign * atomValue(a, x);
  return v;
}

// Fills a full-length gradient; evalBlock then picks out the entries of the pattern.
void partObjGrad(const Block& b, const double* x, double* g) {
  const Model& md = *b.md;
  std::fill(g, g + md.n(), 0.0);
  if (b.all)
    for (int j = 0; j < md.n(); ++j) g[j] = md.c[j];
  for (const Atom& a : md.objAtoms)
    if (inBlock(b, a)) atomGradient(a, x, 1.0, g);
}

// Clears g first because evalBlock reuses one buffer for all rows. Linear coefficients are added,
// not assigned, so a variable listed twice in a row gets the sum, as in the structured form.
void partRowGrad(const Block& b, const Row& r, const double* x, double* g) {
  std::fill(g, g + b.md->n(), 0.0);
  if (b.all)
    for (const auto& [j, a] : r.lin) g[j] += a;
  for (const Atom& a : r.atoms)
    if (inBlock(b, a)) atomGradient(a, x, r.atomSign, g);
}

// Serves values, gradients and Hessians alike, told apart by the request type; buildModel
// registers it for all three. The work arrays are local and the Block is only read, so calls share
// no mutable state here.
int evalBlock(UM_context*, UMCB*, const UMCBrequest* rq, UMCBresult* rs, void* user) {
  const Block& b = *static_cast<const Block*>(user);
  const Model& md = *b.md;
  const int n = md.n();
  const double* x = rq->x;
  // A point with an infinite or NaN entry is refused before any result is written.
  for (int j = 0; j < n; ++j)
    if (!std::isfinite(x[j])) return -502;
  switch (rq->type) {
    case EVALFC:
    case EVALGA:
    case EVALFCGA: {
      if (rq->type != EVALGA) {
        if (rs->obj != nullptr && b.hasObj) *rs->obj = b.objSign * partObj(b, x);
        // Results go by position k in the block, while b.cons[k] gives the model row. With cons =
        // {2, 5}, c[1] is the value of row 5.
        for (size_t k = 0; k < b.cons.size(); ++k) rs->c[k] = partRow(b, md.rows[b.cons[k]], x);
      }
      if (rq->type == EVALFC) return 0;
      std::vector<double> g(n);
      if (rs->objGrad != nullptr && b.hasObj) {
        partObjGrad(b, x, g.data());
        for (size_t p = 0; p < b.objVars.size(); ++p) rs->objGrad[p] = b.objSign * g[b.objVars[p]];
      }
      if (rs->jac != nullptr) {
        // One running index over all rows: the values must follow the same row-by-row order in
        // which buildModel fills jr and jc.
        size_t idx = 0;
        for (size_t k = 0; k < b.cons.size(); ++k) {
          partRowGrad(b, md.rows[b.cons[k]], x, g.data());
          for (int j : b.jacVars[k]) rs->jac[idx++] = g[j];
        }
      }
      return 0;
    }
    case EVALH:
    case EVALH_NO_F:
    case EVALHV:
    case EVALHV_NO_F: {
      const bool withF = rq->type == EVALH || rq->type == EVALHV;
      // The _NO_F requests want the constraints' part alone, so the objective's weight is zero for
      // them.
      const double sigma = withF && rq->sigma != nullptr ? *rq->sigma : 0.0;
      // A dense n by n work matrix, row by row, into which all atoms are summed before the pattern
      // or the product is taken from it.
      std::vector<double> H(static_cast<size_t>(n) * n, 0.0);
      if (b.hasObj && sigma != 0.0)
        for (const Atom& a : md.objAtoms)
          if (inBlock(b, a)) atomHessian(a, x, b.objSign * sigma, n, H.data());
      for (int i : b.cons) {
        const Row& r = md.rows[i];
        // Multipliers are indexed by model row, unlike rs->c, which is indexed by position in the
        // block.
        const double l = rq->lambda != nullptr ? rq->lambda[i] : 0.0;
        if (l == 0.0) continue;
        for (const Atom& a : r.atoms)
          if (inBlock(b, a)) atomHessian(a, x, l * r.atomSign, n, H.data());
      }
      if (rq->type == EVALH || rq->type == EVALH_NO_F) {
        for (size_t p = 0; p < b.hess.size(); ++p)
          rs->hess[p] = H[static_cast<size_t>(b.hess[p].first) * n + b.hess[p].second];
      } else {
        // The product runs over full rows of H, so it needs both triangles, while the branch above
        // reads only pairs with row <= column.
        for (int i = 0; i < n; ++i) {
          double s = 0.0;
          for (int j = 0; j < n; ++j) s += H[static_cast<size_t>(i) * n + j] * rq->vec[j];
          rs->hessVec[i] = s;
        }
      }
      return 0;
    }
    default:
      return -1;
  }
}

void atomVars(const Atom& a, std::set<int>* vars) {
  for (const Affine& f : a.forms)
    for (const auto& t : f.a) vars->insert(t.first);
}

// Treats an atom's Hessian as full over its variables: variables 1 and 4 give (1,1), (1,4) and
// (4,4). The set merges pairs shared by several atoms, so each position is declared once.
void atomPairs(const Atom& a, std::set<std::pair<int, int>>* pairs) {
  std::set<int> v;
  atomVars(a, &v);
  for (int i : v)
    for (int j : v)
      if (i <= j) pairs->insert({i, j});
}

// Squares expanded into quadratic, linear and constant parts: sign * w *
// (a^T x + b)^2.
struct Expanded {
  std::map<std::pair<int, int>, double> quad;
  std::map<int, double> lin;
  double konst = 0.0;
};

// Adds to e, so several squares and the linear terms merge. For weight and sign 1, (2x0 + 3x1 +
// 4)^2 gives quad 4 at (0,0), 12 at (0,1) and 9 at (1,1), lin 16 and 24, and konst 16.
void expandSquare(const Atom& a, double sign, Expanded* e) {
  const Affine& f = a.forms[0];
  const double s = sign * a.w;
  for (size_t p = 0; p < f.a.size(); ++p) {
    for (size_t q = p; q < f.a.size(); ++q) {
      int i = f.a[p].first, j = f.a[q].first;
      // Each mixed product is visited once but occurs twice in the square, hence the factor 2.
      // This also holds when two terms name the same variable.
      double v = s * f.a[p].second * f.a[q].second * (p == q ? 1.0 : 2.0);
      // Ordered so that x1*x0 and x0*x1 fall on the same key.
      if (i > j) std::swap(i, j);
      e->quad[{i, j}] += v;
    }
    e->lin[f.a[p].first] += 2.0 * s * f.b * f.a[p].second;
  }
  e->konst += s * f.b * f.b;
}

// Collects the solver's printed text, which is where the exit line comes from.
struct Capture {
  std::string text;
  bool echo = false;
  static int callback(const char* s, void* user) {
    auto* c = static_cast<Capture*>(user);
    c->text += s;
    // Past 1 MiB only the last 512 KiB are kept. The front is dropped because lastExitLine wants
    // the latest line.
    if (c->text.size() > (1u << 20)) c->text.erase(0, c->text.size() - (1u << 19));
    if (c->echo) fputs(s, stdout);
    return 0;
  }
};

// Leaves the enclosing function on the first non-zero code, so it fits only functions that return
// int and have a string pointer named failed. The text is the call's name and code, such as
// "UM_add_vars returned 3".
#define DT_TRY(call)                                                   \
  do {                                                                 \
    const int rc_ = (call);                                            \
    if (rc_ != 0) {                                                    \
      *failed = std::string(#call).substr(0, std::string(#call).find('(')) + " returned " + std::to_string(rc_); \
      return rc_;                                                      \
    }                                                                  \
  } while (0)

// Returns 0, or the code of the first failing call with its name in failed. The solver keeps a
// pointer to blk, so blk must stay in place until the solve is over.
int buildModel(UM_context* ctx, const Model& md, const Setting& st, Block* blk, std::string* failed) {
  const int n = md.n(), m = md.m();
  const double s = st.maximise ? -1.0 : 1.0;
  DT_TRY(UM_add_vars(ctx, n, nullptr));
  for (int j = 0; j < n; ++j) {
    const Var& v = md.vars[j];
    // Equal bounds go in as one fixed value. Otherwise each finite side is set on its own, and an
    // infinite side is not passed at all.
    if (v.lo == v.up) {
      DT_TRY(UM_set_var_fxbnd(ctx, j, v.lo));
    } else {
      if (v.lo > -kInf) DT_TRY(UM_set_var_lobnd(ctx, j, v.lo));
      if (v.up < kInf) DT_TRY(UM_set_var_upbnd(ctx, j, v.up));
    }
    if (v.type != 0) DT_TRY(UM_set_var_type(ctx, j, v.type));
  }
  if (st.start && !md.start.empty()) DT_TRY(UM_set_var_primal_init_values_all(ctx, md.start.data()));
  if (m > 0) DT_TRY(UM_add_cons(ctx, m, nullptr));
  for (int i = 0; i < m; ++i) {
    const Row& r = md.rows[i];
    if (r.lo == r.up) {
      DT_TRY(UM_set_con_eqbnd(ctx, i, r.lo));
      continue;
    }
    if (r.lo > -kInf) DT_TRY(UM_set_con_lobnd(ctx, i, r.lo));
    if (r.up < kInf) DT_TRY(UM_set_con_upbnd(ctx, i, r.up));
  }
  // The goal is maximise and the objective is negated as well, so the optimal points stay those of
  // the minimisation and only the objective's sign changes.
  if (st.maximise) DT_TRY(UM_set_obj_goal(ctx, 1));

  blk->md = &md;
  blk->all = st.form == 1;
  blk->objSign = s;
  if (!blk->all) {
    // Linear and quadratic structure; atoms that are not squares go to the
    // callback block.
    Expanded obj;
    // Everything is summed in obj first and passed on afterwards, so terms that cancel to exactly
    // zero, such as x0^2 - x0^2, are not declared.
    for (int j = 0; j < n; ++j) obj.lin[j] += md.c[j];
    obj.konst = md.objConst;
    for (const Atom& a : md.objAtoms)
      if (a.kind == AtomKind::Square) expandSquare(a, 1.0, &obj);
    if (obj.konst != 0.0) DT_TRY(UM_add_obj_constant(ctx, s * obj.konst));
    for (const auto& [j, v] : obj.lin)
      if (v != 0.0) DT_TRY(UM_add_obj_linear_term(ctx, j, s * v));
    for (const auto& [ij, v] : obj.quad)
      if (v != 0.0) DT_TRY(UM_add_obj_quadratic_term(ctx, ij.first, ij.second, s * v));
    for (int i = 0; i < m; ++i) {
      const Row& r = md.rows[i];
      Expanded e;
      for (const auto& [j, v] : r.lin) e.lin[j] += v;
      e.konst = r.konst;
      for (const Atom& a : r.atoms)
        if (a.kind == AtomKind::Square) expandSquare(a, r.atomSign, &e);
      if (e.konst != 0.0) DT_TRY(UM_add_con_constant(ctx, i, e.konst));
      for (const auto& [j, v] : e.lin)
        if (v != 0.0) DT_TRY(UM_add_con_linear_term(ctx, i, j, v));
      for (const auto& [ij, v] : e.quad)
        if (v != 0.0) DT_TRY(UM_add_con_quadratic_term(ctx, i, ij.first, ij.second, v));
    }
  }

  // The callback block and its patterns.
  std::set<int> objVars;
  std::set<std::pair<int, int>> pairs;
  for (const Atom& a : md.objAtoms)
    if (inBlock(*blk, a)) {
      blk->hasObj = true;
      atomVars(a, &objVars);
      atomPairs(a, &pairs);
    }
  // With the whole model in the callback the objective belongs to it even without atoms. Linear
  // terms enter the gradient pattern but add no Hessian pairs.
  if (blk->all) {
    blk->hasObj = true;
    for (int j = 0; j < n; ++j)
      if (md.c[j] != 0.0) objVars.insert(j);
  }
  for (int i = 0; i < m; ++i) {
    const Row& r = md.rows[i];
    std::set<int> vars;
    bool any = blk->all;
    if (blk->all)
      for (const auto& t : r.lin) vars.insert(t.first);
    for (const Atom& a : r.atoms)
      if (inBlock(*blk, a)) {
        any = true;
        atomVars(a, &vars);
        atomPairs(a, &pairs);
      }
    // Rows that are fully described by structure stay out of the callback.
    if (!any) continue;
    blk->cons.push_back(i);
    if (st.dense) {
      std::vector<int> all(n);
      for (int j = 0; j < n; ++j) all[j] = j;
      blk->jacVars.push_back(all);
    } else {
      blk->jacVars.emplace_back(vars.begin(), vars.end());
    }
  }
  // A structured model with squares only needs no callback.
  if (!blk->hasObj && blk->cons.empty()) return 0;
  // The dense pattern declares every position, zeros included: for n = 3 the six pairs (0,0),
  // (0,1), (0,2), (1,1), (1,2), (2,2).
  if (st.dense) {
    for (int j = 0; j < n; ++j) blk->objVars.push_back(j);
    for (int i = 0; i < n; ++i)
      for (int j = i; j < n; ++j) blk->hess.push_back({i, j});
  } else {
    blk->objVars.assign(objVars.begin(), objVars.end());
    blk->hess.assign(pairs.begin(), pairs.end());
  }
  // The dense branch lists all variables even when the block has no objective part, so the list is
  // emptied again.
  if (!blk->hasObj) blk->objVars.clear();
  UMCB* cb = nullptr;
  DT_TRY(UM_add_eval_callback(ctx, blk->hasObj ? 1 : 0, static_cast<int>(blk->cons.size()),
                              blk->cons.empty() ? nullptr : blk->cons.data(), evalBlock, &cb));
  std::vector<int> jr, jc;
  for (size_t k = 0; k < blk->cons.size(); ++k)
    for (int j : blk->jacVars[k]) {
      jr.push_back(blk->cons[k]);
      jc.push_back(j);
    }
  DT_TRY(UM_set_cb_grad(ctx, cb, static_cast<int>(blk->objVars.size()), blk->objVars.empty() ? nullptr : blk->objVars.data(),
                        static_cast<int64_t>(jr.size()), jr.empty() ? nullptr : jr.data(),
                        jc.empty() ? nullptr : jc.data(), evalBlock));
  std::vector<int> h1, h2;
  for (const auto& [i, j] : blk->hess) {
    h1.push_back(i);
    h2.push_back(j);
  }
  DT_TRY(UM_set_cb_hess(ctx, cb, static_cast<int64_t>(h1.size()), h1.empty() ? nullptr : h1.data(),
                        h2.empty() ? nullptr : h2.data(), evalBlock));
  // evalBlock gets this pointer back as its user argument and finds the model and patterns through
  // it.
  DT_TRY(UM_set_cb_user_params(ctx, cb, blk));
  return 0;
}

// An algorithm or mip method of 0 is not passed on, which leaves the solver's own choice in force.
// The MIP options are set only for models with integer parts.
int setOptions(UM_context* ctx, const Model& md, const Setting& st, std::string* failed) {
  std::string* const f = failed;
  const auto set = [&](const char* name, int v) {
    const int rc = UM_set_int_param_by_name(ctx, name, v);
    if (rc != 0) *f = std::string("UM_set_int_param_by_name ") + name + " returned " + std::to_string(rc);
    return rc;
  };
  int rc = 0;
  // DT_OUTLEV raises the solver's log for a replay with --here.
  const char* outlev = std::getenv("DT_OUTLEV");
  if ((rc = set("outlev", outlev != nullptr ? std::atoi(outlev) : 1)) != 0) return rc;
  if (st.algorithm != 0 && (rc = set("algorithm", st.algorithm)) != 0) return rc;
  if ((rc = set("presolve", st.presolve)) != 0) return rc;
  if ((rc = set("hessopt", st.hessopt)) != 0) return rc;
  if ((rc = set("numthreads", st.threads)) != 0) return rc;
  if (md.isMip()) {
    if (st.mipMethod != 0 && (rc = set("mip_method", st.mipMethod)) != 0) return rc;
    if ((rc = set("mip_outlevel", 0)) != 0) return rc;
  }
  return 0;
}

// The last match wins when several lines start with EXIT; without one the result is empty.
std::string lastExitLine(const std::string& text) {
  std::string last;
  std::istringstream is(text);
  std::string line;
  while (std::getline(is, line))
    if (line.rfind("EXIT", 0) == 0) last = line;
  return last;
}

}  // namespace

// The status is Finished even when building fails; a non-empty buildCall marks that case. The
// objective is returned as the solver reports it, so under maximise it belongs to the negated
// objective.
Outcome solveHere(const Model& md, const Setting& st, bool echo) {
  Outcome out;
  out.status = Outcome::Finished;
  UM_context* ctx = nullptr;
  if (UM_new(&ctx) != 0 || ctx == nullptr) {
    out.buildCall = "UM_new failed";
    return out;
  }
  // cap and blk are handed to the solver by pointer, so both live in this frame until after
  // UM_free.
  Capture cap;
  cap.echo = echo;
  UM_set_puts_callback(ctx, &Capture::callback, &cap);
  Block blk;
  std::string failed;
  const auto t0 = std::chrono::steady_clock::now();
  int rc = setOptions(ctx, md, st, &failed);
  if (rc == 0) rc = buildModel(ctx, md, st, &blk, &failed);
  if (rc != 0) {
    out.rc = rc;
    out.buildCall = failed;
    UM_free(&ctx);
    return out;
  }
  out.rc = UM_solve(ctx);
  out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const int n = md.n(), m = md.m();
  out.x.assign(n, 0.0);
  // One multiplier for each row and one for each variable.
  out.lambda.assign(static_cast<size_t>(m) + n, 0.0);
  int status = 0;
  UM_get_solution(ctx, &status, &out.obj, out.x.data(), out.lambda.data());
  if (m > 0) {
    out.c.assign(m, 0.0);
    // An empty c means that there are no rows or that their values could not be had.
    if (UM_get_con_values_all(ctx, out.c.data()) != 0) out.c.clear();
  }
  out.exitLine = lastExitLine(cap.text);
  UM_free(&ctx);
  return out;
}

// ---- the pool of children ----------------------------------------------------------

namespace {

// The answer on the wire: a flat record of numbers and texts.
void putBytes(std::string* s, const void* p, size_t k) { s->append(static_cast<const char*>(p), k); }
// Raw native bytes are enough, since writer and reader are the same program after a fork;
// infinities and NaN pass unchanged.
void putInt(std::string* s, int64_t v) { putBytes(s, &v, sizeof v); }
void putDouble(std::string* s, double v) { putBytes(s, &v, sizeof v); }
void putText(std::string* s, const std::string& t) {
  putInt(s, static_cast<int64_t>(t.size()));
  s->append(t);
}
void putVec(std::string* s, const std::vector<double>& v) {
  putInt(s, static_cast<int64_t>(v.size()));
  for (double d : v) putDouble(s, d);
}

// After the first failed read ok stays false and later reads give zero or empty values, so decode
// can read all fields in a row and test once at the end.
struct Reader {
  const std::string& s;
  size_t pos = 0;
  bool ok = true;
  bool get(void* p, size_t k) {
    if (!ok || pos + k > s.size()) return ok = false;
    std::memcpy(p, s.data() + pos, k);
    pos += k;
    return true;
  }
  int64_t getInt() {
    int64_t v = 0;
    get(&v, sizeof v);
    return v;
  }
  double getDouble() {
    double v = 0;
    get(&v, sizeof v);
    return v;
  }
  std::string getText() {
    const int64_t k = getInt();
    if (!ok || k < 0 || pos + static_cast<size_t>(k) > s.size()) {
      ok = false;
      return "";
    }
    std::string t = s.substr(pos, static_cast<size_t>(k));
    pos += static_cast<size_t>(k);
    return t;
  }
  std::vector<double> getVec() {
    const int64_t k = getInt();
    std::vector<double> v;
    // The cap of 2^24 entries stops a damaged length from driving a huge loop.
    if (!ok || k < 0 || k > (1 << 24)) {
      ok = false;
      return v;
    }
    for (int64_t i = 0; i < k && ok; ++i) v.push_back(getDouble());
    return v;
  }
};

constexpr int64_t kMagic = 0x64696666746573;  // end-of-record mark

std::string encode(const Outcome& o) {
  std::string s;
  putInt(&s, o.rc);
  putText(&s, o.buildCall);
  putDouble(&s, o.obj);
  putVec(&s, o.x);
  putVec(&s, o.lambda);
  putVec(&s, o.c);
  putText(&s, o.exitLine);
  putDouble(&s, o.seconds);
  putInt(&s, kMagic);
  return s;
}

// Must read the fields in encode's order. On false, o may be partly filled, and finish discards
// it.
bool decode(const std::string& s, Outcome* o) {
  Reader r{s};
  o->rc = static_cast<int>(r.getInt());
  o->buildCall = r.getText();
  o->obj = r.getDouble();
  o->x = r.getVec();
  o->lambda = r.getVec();
  o->c = r.getVec();
  o->exitLine = r.getText();
  o->seconds = r.getDouble();
  // The mark is read first, so ok covers that last read too. A record cut short fails here.
  return r.getInt() == kMagic && r.ok;
}

struct Child {
  pid_t pid = -1;
  int fd = -1;
  Job job;
  std::string data;
  std::chrono::steady_clock::time_point start;
};

// Processor seconds of a child so far, all its threads (user + system), or
// -1 when /proc cannot tell.
double childCpuSeconds(pid_t pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  FILE* f = std::fopen(path, "r");
  if (f == nullptr) return -1.0;
  char buf[1024];
  const size_t got = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  buf[got] = '\0';
  // The command name may hold blanks and parentheses: fields follow the last ')'.
  const char* p = std::strrchr(buf, ')');
  if (p == nullptr) return -1.0;
  unsigned long long utime = 0, stime = 0;
  // Fields 3..13 skipped, then utime (14) and stime (15).
  if (std::sscanf(p + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime, &stime) != 2) return -1.0;
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// A pipe may take only part of the data, so it writes on from off. On a real error it gives up,
// and the parent then finds an incomplete record.
void writeAll(int fd, const std::string& s) {
  size_t off = 0;
  while (off < s.size()) {
    const ssize_t k = write(fd, s.data() + off, s.size() - off);
    if (k < 0) {
      if (errno == EINTR) continue;
      return;
    }
    off += static_cast<size_t>(k);
  }
}

// The timeout is tested first, because the parent's own SIGKILL would otherwise read as a crash. A
// finished run keeps the seconds measured in the child; the other outcomes get the age seen by the
// parent.
Outcome finish(Child& ch, int status, bool timedOut, double seconds) {
  Outcome o;
  if (timedOut) {
    o.status = Outcome::TimedOut;
  } else if (WIFSIGNALED(status)) {
    o.status = Outcome::Crashed;
    o.signal = WTERMSIG(status);
  } else if (decode(ch.data, &o)) {
    o.status = Outcome::Finished;
  } else {
    o = Outcome();
    o.status = Outcome::NoAnswer;
    o.rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  if (o.status != Outcome::Finished) o.seconds = seconds;
  return o;
}

// The limit is on processor time, timeout seconds per thread of the run, so
// that a loaded machine does not turn slow runs into hangs; wall time six
// times the limit is the backstop for a child that waits on nothing.
bool overLimit(const Child& ch, double age, double timeout) {
  // With timeout 10 and 4 threads, a child is left alone before 10 s, stopped between 10 and 60 s
  // once it has used 40 processor seconds, and stopped at 60 s in any case.
  if (age >= 6.0 * timeout) return true;
  if (age < timeout) return false;
  const double cpu = childCpuSeconds(ch.pid);
  // Without a processor time the plain wall limit applies.
  if (cpu < 0.0) return true;
  return cpu >= timeout * std::max(1, ch.job.setting.threads);
}

}  // namespace

// Calls next and done in the calling process, done in order of completion and not of start. After
// next returns false it is not called again. jobs must be at least 1, or nothing runs.
void runPool(const std::function<bool(Job*)>& next, const std::function<void(const Job&, const Outcome&)>& done,
             int jobs, double timeout) {
  std::vector<Child> active;
  bool more = true;
  for (;;) {
    while (more && static_cast<int>(active.size()) < jobs) {
      Job job;
      if (!next(&job)) {
        more = false;
        break;
      }
      int fds[2];
      if (pipe(fds) != 0) {
        perror("pipe");
        std::exit(2);
      }
      // Emptied before the fork so that the child does not inherit pending text and print it a
      // second time.
      fflush(stdout);
      fflush(stderr);
      const pid_t pid = fork();
      if (pid < 0) {
        perror("fork");
        std::exit(2);
      }
      if (pid == 0) {
        // A child outlives no parent (a killed test run leaves no solve
        // behind).
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // Covers a parent that died before prctl took effect, when no death signal would come any
        // more.
        if (getppid() == 1) _exit(3);
        close(fds[0]);
        const int devnull = open("/dev/null", O_WRONLY);
        if (devnull >= 0) {
          dup2(devnull, 1);
          dup2(devnull, 2);
        }
        const Outcome o = solveHere(*job.model, job.setting, false);
        writeAll(fds[1], encode(o));
        close(fds[1]);
        // Leaves without the exit handlers and static destructors inherited from the parent.
        _exit(0);
      }
      // The parent must drop its write end: end of file comes only when no process holds one, and
      // later children would inherit it too.
      close(fds[1]);
      // Non-blocking, so that the read loop below stops when the pipe is drained instead of
      // waiting for this one child.
      fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK);
      Child ch;
      ch.pid = pid;
      ch.fd = fds[0];
      ch.job = job;
      ch.start = std::chrono::steady_clock::now();
      active.push_back(std::move(ch));
    }
    // Reached with no children only when next has run dry, since free slots are filled first.
    if (active.empty()) return;
    std::vector<pollfd> pfds;
    // Processor time is checked at least four times a second.
    const double wait = std::min(0.25, timeout);
    // Rebuilt on each pass so that pfds[k] belongs to active[k]; for that reason nothing is erased
    // inside the loop below.
    for (const Child& ch : active) pfds.push_back({ch.fd, POLLIN, 0});
    const int ms = std::max(0, static_cast<int>(std::ceil(wait * 1000.0)));
    const int pr = poll(pfds.data(), pfds.size(), ms);
    // An interrupted poll is no failure: this pass reads nothing but still checks the limits.
    if (pr < 0 && errno != EINTR) {
      perror("poll");
      std::exit(2);
    }
    std::vector<size_t> finished;
    for (size_t k = 0; k < active.size(); ++k) {
      Child& ch = active[k];
      const double age = std::chrono::duration<double>(std::chrono::steady_clock::now() - ch.start).count();
      bool eof = false;
      if (pr > 0 && (pfds[k].revents & (POLLIN | POLLHUP | POLLERR))) {
        char buf[65536];
        // Data is taken as it arrives, because a child whose record exceeds the pipe's capacity
        // blocks in write until the parent reads.
        for (;;) {
          const ssize_t got = read(ch.fd, buf, sizeof buf);
          if (got > 0) {
            ch.data.append(buf, static_cast<size_t>(got));
            continue;
          }
          if (got == 0) eof = true;
          break;  // EAGAIN: more later
        }
      }
      // Tested before the limit, so a child that has closed its pipe is judged by its answer even
      // if it ran long. A crash closes the pipe as well and arrives here.
      if (eof) {
        int status = 0;
        waitpid(ch.pid, &status, 0);
        close(ch.fd);
        done(ch.job, finish(ch, status, false, age));
        finished.push_back(k);
      } else if (overLimit(ch, age, timeout)) {
        kill(ch.pid, SIGKILL);
        int status = 0;
        // Reaps the killed child, which would otherwise stay as a zombie.
        waitpid(ch.pid, &status, 0);
        close(ch.fd);
        done(ch.job, finish(ch, status, true, age));
        finished.push_back(k);
      }
    }
    // Erased from the back so that the remaining indices stay valid: for {1, 3}, 3 goes first and
    // 1 still names the right child.
    for (auto it = finished.rbegin(); it != finished.rend(); ++it) active.erase(active.begin() + *it);
  }
}

}  // namespace dt
