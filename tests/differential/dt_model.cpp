/*
 * Evaluates optimisation models built from linear terms and weighted atoms over affine forms,
 * hands them to the checker as callbacks, and converts them to a readable formula or to a text
 * dump that parse reads back. The objective and row functions add the linear part themselves and
 * leave the nonlinear part to the atom functions. Models are stated as minimisations; toProblem
 * flips the sign for a maximising run. The formula is rounded for reading, while the dump carries
 * 17 digits so its numbers survive the round trip. The evaluators test neither indices nor empty
 * form lists, so parse refuses both.
 */
#include "differential/dt_model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>

namespace dt {

// Type 0 is continuous; formula() prints 1 as integer and 2 as binary, and either one makes the
// model mixed-integer.
bool Model::isMip() const {
  for (const Var& v : vars)
    if (v.type != 0) return true;
  return false;
}

// Looks at the objective and the rows alike. Squares are the one kind here whose second derivative
// does not depend on x.
bool Model::hasNonQuadAtoms() const {
  for (const Atom& a : objAtoms)
    if (a.kind != AtomKind::Square) return true;
  for (const Row& r : rows)
    for (const Atom& a : r.atoms)
      if (a.kind != AtomKind::Square) return true;
  return false;
}

// A square counts as nonlinear too: a row is linear only while it has no atoms at all.
bool Model::hasNonlinearRows() const {
  for (const Row& r : rows)
    if (!r.atoms.empty()) return true;
  return false;
}

namespace {

double affine(const Affine& f, const double* x) {
  double t = f.b;
  // An index listed twice simply adds up, and the derivative code below accumulates in the same
  // way.
  for (const auto& [j, v] : f.a) t += v * x[j];
  return t;
}

// log sum exp(t_k) and the weights exp(t_k - lse), without overflow.
double logSumExp(const Atom& at, const double* x, std::vector<double>* p) {
  std::vector<double> t;
  for (const Affine& f : at.forms) t.push_back(affine(f, x));
  // With the largest term taken out, each exponent is at most 0 and the largest contributes
  // exactly 1, so s lies between 1 and the number of forms and its log is finite. For t = {1000,
  // 1000}, exp(1000) would overflow, while here s = 2 and the result is 1000 + log 2. At least one
  // form is needed, as the maximum of an empty range cannot be read.
  const double tmax = *std::max_element(t.begin(), t.end());
  double s = 0.0;
  for (double v : t) s += std::exp(v - tmax);
  const double lse = tmax + std::log(s);
  // The weights are the derivatives of the result with respect to each t_k and sum to 1 up to
  // rounding. Callers that need just the value pass nullptr.
  if (p != nullptr) {
    p->clear();
    for (double v : t) p->push_back(std::exp(v - lse));
  }
  return lse;
}

}  // namespace

double atomValue(const Atom& at, const double* x) {
  switch (at.kind) {
    case AtomKind::Square: {
      const double t = affine(at.forms[0], x);
      return at.w * t * t;
    }
    case AtomKind::Exp:
      return at.w * std::exp(affine(at.forms[0], x));
    case AtomKind::Pow4: {
      const double t = affine(at.forms[0], x);
      return at.w * (t * t) * (t * t);
    }
    case AtomKind::Lse:
      return at.w * logSumExp(at, x, nullptr);
  }
  return 0.0;
}

// Adds scale times the atom's gradient to g and never clears it, so the caller sets g up first.
// That lets the objective and rows sum several atoms into one array; rows pass their atomSign as
// the scale.
void atomGradient(const Atom& at, const double* x, double scale, double* g) {
  if (at.kind == AtomKind::Lse) {
    std::vector<double> p;
    logSumExp(at, x, &p);
    for (size_t k = 0; k < at.forms.size(); ++k)
      for (const auto& [j, v] : at.forms[k].a) g[j] += scale * at.w * p[k] * v;
    return;
  }
  // The remaining kinds use a single form, so the chain rule is the outer derivative d at t times
  // the form's coefficients.
  const double t = affine(at.forms[0], x);
  double d = 0.0;
  switch (at.kind) {
    case AtomKind::Square: d = 2.0 * t; break;
    case AtomKind::Exp: d = std::exp(t); break;
    case AtomKind::Pow4: d = 4.0 * t * t * t; break;
    case AtomKind::Lse: break;
  }
  for (const auto& [j, v] : at.forms[0].a) g[j] += scale * at.w * d * v;
}

// Adds to a dense n by n matrix stored by rows, which the caller must have initialised. Both
// triangles are filled, since outer runs over every ordered pair of terms.
void atomHessian(const Atom& at, const double* x, double scale, int n, double* H) {
  const auto outer = [&](const Lin& a, const Lin& b, double s) {
    for (const auto& [i, u] : a)
      for (const auto& [j, v] : b) H[static_cast<size_t>(i) * n + j] += s * u * v;
  };
  if (at.kind == AtomKind::Lse) {
    std::vector<double> p;
    logSumExp(at, x, &p);
    const size_t K = at.forms.size();
    // The second derivative is the weighted sum of a_k a_k' minus the outer product of the
    // weighted mean of the a_k with itself. For the forms x0 and 0 at x0 = 0 both weights are 0.5,
    // so with unit weight and scale this loop adds 0.5 and the next takes away 0.25, leaving 0.25.
    for (size_t k = 0; k < K; ++k) outer(at.forms[k].a, at.forms[k].a, scale * at.w * p[k]);
    for (size_t k = 0; k < K; ++k)
      for (size_t l = 0; l < K; ++l) outer(at.forms[k].a, at.forms[l].a, -scale * at.w * p[k] * p[l]);
    return;
  }
  const double t = affine(at.forms[0], x);
  double d2 = 0.0;
  switch (at.kind) {
    case AtomKind::Square: d2 = 2.0; break;
    case AtomKind::Exp: d2 = std::exp(t); break;
    case AtomKind::Pow4: d2 = 12.0 * t * t; break;
    case AtomKind::Lse: break;
  }
  outer(at.forms[0].a, at.forms[0].a, scale * at.w * d2);
}

// In the model's own minimising sense; a maximising run reports the negative of this value.
double objValue(const Model& md, const double* x) {
  double f = md.objConst;
  for (int j = 0; j < md.n(); ++j) f += md.c[j] * x[j];
  for (const Atom& a : md.objAtoms) f += atomValue(a, x);
  return f;
}

// The constant is part of the row's value, so lo and up bound the whole expression and are not
// shifted by konst. A row 4 x0 - 2 x4 + 2 x6 >= 7.5 at x0 = 2, x4 = -1, x6 = -1.25 gives 8 + 2 -
// 2.5 = 7.5 and is exactly active.
double rowValue(const Row& r, const double* x) {
  double v = r.konst;
  for (const auto& [j, a] : r.lin) v += a * x[j];
  for (const Atom& a : r.atoms) v += r.atomSign * atomValue(a, x);
  return v;
}

void objGradient(const Model& md, const double* x, double* g) {
  // Assigning here overwrites whatever g held, which the accumulating atom calls below depend on.
  for (int j = 0; j < md.n(); ++j) g[j] = md.c[j];
  for (const Atom& a : md.objAtoms) atomGradient(a, x, 1.0, g);
}

void rowGradient(const Row& r, const double* x, int n, double* g) {
  // g is dense with n entries and is reused from row to row by toProblem, so the previous row's
  // values have to go first.
  std::fill(g, g + n, 0.0);
  for (const auto& [j, a] : r.lin) g[j] += a;
  for (const Atom& a : r.atoms) atomGradient(a, x, r.atomSign, g);
}

check::Problem toProblem(const Model& md, bool maximise) {
  check::Problem pb;
  pb.n = md.n();
  pb.m = md.m();
  for (const Var& v : md.vars) {
    pb.xlo.push_back(v.lo);
    pb.xup.push_back(v.up);
    pb.types.push_back(v.type);
  }
  for (const Row& r : md.rows) {
    pb.clo.push_back(r.lo);
    pb.cup.push_back(r.up);
  }
  pb.maximise = maximise;
  // Both callbacks share one private copy of the model, so they stay valid after md is gone or
  // changed, for as long as either callback exists.
  auto keep = std::make_shared<Model>(md);
  // Maximising -f has the same solutions as minimising f, so only the objective and its gradient
  // change sign; row values, bounds and the Jacobian do not. An optimum of 0.0625 then shows as
  // -0.0625.
  const double s = maximise ? -1.0 : 1.0;
  pb.values = [keep, s](const double* x, double* f, double* c) {
    *f = s * objValue(*keep, x);
    for (int i = 0; i < keep->m(); ++i) c[i] = rowValue(keep->rows[i], x);
  };
  pb.derivatives = [keep, s](const double* x, double* g, std::vector<check::Entry>* jac) {
    const int n = keep->n();
    objGradient(*keep, x, g);
    for (int j = 0; j < n; ++j) g[j] *= s;
    jac->clear();
    std::vector<double> gr(n);
    for (int i = 0; i < keep->m(); ++i) {
      rowGradient(keep->rows[i], x, n, gr.data());
      // Entries are chosen by their value at this x, so the list can differ between points: the
      // square of x0 has no entry at x0 = 0 and one at x0 = 1.
      for (int j = 0; j < n; ++j)
        if (gr[j] != 0.0) jac->push_back({i, j, gr[j]});
    }
  };
  return pb;
}

// ---- formula ---------------------------------------------------------------

namespace {

// Ten significant digits keep the formula short; full() below is the one that preserves a value
// exactly.
std::string num(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.10g", v);
  return buf;
}

// a x0 - b x1 + c, as written by hand; first: no leading "+ ".
std::string linText(const Lin& a, double b, bool first) {
  std::string s;
  for (const auto& [j, v] : a) {
    if (v == 0.0) continue;
    // The sign goes into the separator and the magnitude follows, with a factor of 1 left out:
    // coefficients 1 on x0 and -2.5 on x2 with constant 3 give "x0 - 2.5 x2 + 3".
    const double mag = std::fabs(v);
    if (first)
      s += v < 0 ? "-" : "";
    else
      s += v < 0 ? " - " : " + ";
    if (mag != 1.0) s += num(mag) + " ";
    s += "x" + std::to_string(j);
    first = false;
  }
  // If first is still set, no term was printed, so the constant is written even when it is 0 and
  // the text is never empty for a leading expression.
  if (b != 0.0 || first) {
    if (first)
      s += num(b);
    else
      s += (b < 0 ? " - " : " + ") + num(std::fabs(b));
  }
  return s;
}

std::string atomText(const Atom& at) {
  std::string w = at.w == 1.0 ? "" : num(at.w) + " ";
  const auto form = [](const Affine& f) { return linText(f.a, f.b, true); };
  switch (at.kind) {
    case AtomKind::Square: return w + "(" + form(at.forms[0]) + ")^2";
    case AtomKind::Exp: return w + "exp(" + form(at.forms[0]) + ")";
    case AtomKind::Pow4: return w + "(" + form(at.forms[0]) + ")^4";
    case AtomKind::Lse: {
      std::string s = w + "log(";
      for (size_t k = 0; k < at.forms.size(); ++k) s += (k ? " + exp(" : "exp(") + form(at.forms[k]) + ")";
      return s + ")";
    }
  }
  return "?";
}

std::string exprText(const Lin& lin, double konst, const std::vector<Atom>& atoms, double atomSign) {
  std::string s = linText(lin, 0.0, true);
  // linText returns "0" for an empty linear part. Dropping it lets a lone square read "(x0)^2"
  // instead of "0 + (x0)^2"; the zero comes back at the end if nothing else was printed.
  bool empty = s == "0";
  if (empty) s.clear();
  for (const Atom& a : atoms) {
    if (empty)
      s += atomSign < 0 ? "-" : "";
    else
      s += atomSign < 0 ? " - " : " + ";
    s += atomText(a);
    empty = false;
  }
  if (konst != 0.0) {
    if (empty)
      s += num(konst);
    else
      s += (konst < 0 ? " - " : " + ") + num(std::fabs(konst));
    empty = false;
  }
  return empty ? "0" : s;
}

}  // namespace

std::string formula(const Model& md) {
  const int n = md.n();
  Lin obj;
  for (int j = 0; j < n; ++j)
    if (md.c[j] != 0.0) obj.push_back({j, md.c[j]});
  std::string s = "min " + exprText(obj, md.objConst, md.objAtoms, 1.0);
  if (md.m() > 0) s += " s.t.";
  for (int i = 0; i < md.m(); ++i) {
    const Row& r = md.rows[i];
    const std::string e = exprText(r.lin, r.konst, r.atoms, r.atomSign);
    s += i ? "; " : " ";
    // The order of the tests matters: a free row also meets both one-sided tests, so it must be
    // caught first or it would print as "<= inf".
    if (r.lo <= -kInf && r.up >= kInf)
      s += e + " free";
    else if (r.lo == r.up)
      s += e + " = " + num(r.lo);
    else if (r.lo <= -kInf)
      s += e + " <= " + num(r.up);
    else if (r.up >= kInf)
      s += e + " >= " + num(r.lo);
    else
      s += num(r.lo) + " <= " + e + " <= " + num(r.up);
  }
  // Variables grouped by their domain text.
  std::vector<std::pair<std::string, std::string>> groups;
  // Variables with the same domain text share a group, and groups keep the order of first
  // appearance: x0 free, x1 binary, x2 free gives "x0, x2 free; x1 binary".
  for (int j = 0; j < n; ++j) {
    const Var& v = md.vars[j];
    std::string d;
    if (v.type == 2)
      d = "binary";
    else {
      if (v.lo <= -kInf && v.up >= kInf)
        d = "free";
      else if (v.lo == v.up)
        d = "= " + num(v.lo);
      else if (v.lo <= -kInf)
        d = "<= " + num(v.up);
      else if (v.up >= kInf)
        d = ">= " + num(v.lo);
      else
        d = "in [" + num(v.lo) + ", " + num(v.up) + "]";
      if (v.type == 1) d += " integer";
    }
    auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.second == d; });
    if (it == groups.end())
      groups.push_back({"x" + std::to_string(j), d});
    else
      it->first += ", x" + std::to_string(j);
  }
  s += " |";
  for (size_t g = 0; g < groups.size(); ++g) s += (g ? "; " : " ") + groups[g].first + " " + groups[g].second;
  return s;
}

// ---- text dump ---------------------------------------------------------------

namespace {

// Seventeen significant digits are enough to read any finite double back unchanged. Values at or
// beyond kInf become the words that readDouble maps back to kInf.
std::string full(double v) {
  if (v >= kInf) return "inf";
  if (v <= -kInf) return "-inf";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

const char* atomName(AtomKind k) {
  switch (k) {
    case AtomKind::Square: return "sq";
    case AtomKind::Exp: return "exp";
    case AtomKind::Pow4: return "pow4";
    case AtomKind::Lse: return "lse";
  }
  return "?";
}

std::string linDump(const Lin& a) {
  std::string s;
  for (const auto& [j, v] : a) s += " " + std::to_string(j) + ":" + full(v);
  return s;
}

std::string atomDump(const Atom& at) {
  std::string s = std::string(atomName(at.kind)) + " " + full(at.w);
  // Each form starts with a bar and its constant, followed by its index:value terms; readAtom
  // relies on that order.
  for (const Affine& f : at.forms) s += " | " + full(f.b) + linDump(f.a);
  return s;
}

std::string vecDump(const char* key, const std::vector<double>& v) {
  // An empty vector gets no line at all, and parse then leaves it empty.
  if (v.empty()) return "";
  std::string s = key;
  for (double x : v) s += " " + full(x);
  return s + "\n";
}

bool readDouble(const std::string& t, double* v) {
  if (t == "inf") {
    *v = kInf;
    return true;
  }
  if (t == "-inf") {
    *v = -kInf;
    return true;
  }
  char* end = nullptr;
  *v = std::strtod(t.c_str(), &end);
  // The whole token must be a number: an empty token or one with trailing characters, such as
  // "1.5x", is refused.
  return end != t.c_str() && *end == '\0';
}

// Splits "5:1" into index 5 and value 1. The index range is not checked here, since the number of
// variables may not be known yet.
bool readTerm(const std::string& t, std::pair<int, double>* out) {
  const size_t colon = t.find(':');
  if (colon == std::string::npos) return false;
  out->first = std::atoi(t.substr(0, colon).c_str());
  return readDouble(t.substr(colon + 1), &out->second);
}

// "kind w | b j:v ... | b j:v ..."
bool readAtom(std::istringstream& is, Atom* at) {
  std::string k, w;
  if (!(is >> k >> w)) return false;
  if (k == "sq")
    at->kind = AtomKind::Square;
  else if (k == "exp")
    at->kind = AtomKind::Exp;
  else if (k == "pow4")
    at->kind = AtomKind::Pow4;
  else if (k == "lse")
    at->kind = AtomKind::Lse;
  else
    return false;
  if (!readDouble(w, &at->w)) return false;
  std::string t;
  while (is >> t) {
    // A bar opens a new form and the next token is its constant; later tokens are terms of that
    // form. So "sq 0.5 | -1.5 5:1 2:1 4:-2" is 0.5 (x5 + x2 - 2 x4 - 1.5)^2. A term before the
    // first bar is refused, having no form to join.
    if (t == "|") {
      at->forms.emplace_back();
      std::string b;
      if (!(is >> b) || !readDouble(b, &at->forms.back().b)) return false;
      continue;
    }
    std::pair<int, double> term;
    if (at->forms.empty() || !readTerm(t, &term)) return false;
    at->forms.back().a.push_back(term);
  }
  // An atom without forms is refused because the evaluators read forms[0] unconditionally.
  return !at->forms.empty();
}

}  // namespace

std::string kindName(Kind k) {
  switch (k) {
    case Kind::Optimal: return "optimal";
    case Kind::Infeasible: return "infeasible";
    case Kind::Unbounded: return "unbounded";
  }
  return "?";
}

// Writes one keyed line per item. Each row comes before its rowatom lines, which refer to it by
// number and which parse accepts only once the row exists.
std::string dump(const Model& md) {
  std::ostringstream os;
  os << "family " << md.family << "\nseed " << md.seed << "\nkind " << kindName(md.kind) << "\n";
  for (int j = 0; j < md.n(); ++j) {
    const Var& v = md.vars[j];
    // A model without a start point is written with zeros, so the model read back has an explicit
    // start of zeros, and dumping that gives the same text.
    os << "var " << full(v.lo) << " " << full(v.up) << " " << v.type << " " << full(md.c[j]) << " "
       << full(md.start.empty() ? 0.0 : md.start[j]) << "\n";
  }
  if (md.objConst != 0.0) os << "objconst " << full(md.objConst) << "\n";
  for (const Atom& a : md.objAtoms) os << "objatom " << atomDump(a) << "\n";
  for (int i = 0; i < md.m(); ++i) {
    const Row& r = md.rows[i];
    os << "row " << full(r.lo) << " " << full(r.up) << " " << full(r.konst) << " " << full(r.atomSign)
       << linDump(r.lin) << "\n";
    for (const Atom& a : r.atoms) os << "rowatom " << i << " " << atomDump(a) << "\n";
  }
  // An optimal value is written for optimal models only; for the other kinds fstar is not carried
  // through the dump.
  if (md.kind == Kind::Optimal) os << "fstar " << full(md.fstar) << "\n";
  os << vecDump("xstar", md.xstar) << vecDump("lamstar", md.lamstar) << vecDump("dir", md.dir);
  if (!md.certificate.empty()) os << "certificate " << md.certificate << "\n";
  return os.str();
}

// Starts from a default model, so keys that do not occur keep their defaults. On failure it
// returns false with a reason in error, and md may hold whatever was read up to then.
bool parse(const std::string& text, Model* md, std::string* error) {
  *md = Model();
  std::istringstream lines(text);
  std::string line;
  int lineNo = 0;
  const auto fail = [&](const std::string& why) {
    *error = "line " + std::to_string(lineNo) + ": " + why + ": " + line;
    return false;
  };
  const auto readVec = [](std::istringstream& is, std::vector<double>* v) {
    std::string t;
    double d;
    while (is >> t) {
      if (!readDouble(t, &d)) return false;
      v->push_back(d);
    }
    return true;
  };
  while (std::getline(lines, line)) {
    ++lineNo;
    std::istringstream is(line);
    std::string key;
    if (!(is >> key) || key[0] == '#') continue;
    if (key == "family") {
      is >> md->family;
    } else if (key == "seed") {
      is >> md->seed;
    } else if (key == "kind") {
      std::string k;
      is >> k;
      if (k == "optimal")
        md->kind = Kind::Optimal;
      else if (k == "infeasible")
        md->kind = Kind::Infeasible;
      else if (k == "unbounded")
        md->kind = Kind::Unbounded;
      else
        return fail("unknown kind");
    } else if (key == "var") {
      // Bounds and coefficients are read as words and then converted, because reading a double
      // straight from the stream cannot be relied on to accept "inf".
      std::string lo, up, c, s;
      Var v;
      double cj, sj;
      if (!(is >> lo >> up >> v.type >> c >> s) || !readDouble(lo, &v.lo) || !readDouble(up, &v.up) ||
          !readDouble(c, &cj) || !readDouble(s, &sj))
        return fail("bad variable");
      // The three lists grow together, so c and start have one entry for each variable, as the
      // evaluators and dump expect.
      md->vars.push_back(v);
      md->c.push_back(cj);
      md->start.push_back(sj);
    } else if (key == "objconst") {
      std::string v;
      if (!(is >> v) || !readDouble(v, &md->objConst)) return fail("bad constant");
    } else if (key == "objatom") {
      Atom a;
      if (!readAtom(is, &a)) return fail("bad atom");
      md->objAtoms.push_back(a);
    } else if (key == "row") {
      std::string lo, up, k, s, t;
      Row r;
      if (!(is >> lo >> up >> k >> s) || !readDouble(lo, &r.lo) || !readDouble(up, &r.up) ||
          !readDouble(k, &r.konst) || !readDouble(s, &r.atomSign))
        return fail("bad row");
      while (is >> t) {
        std::pair<int, double> term;
        if (!readTerm(t, &term)) return fail("bad term");
        r.lin.push_back(term);
      }
      md->rows.push_back(r);
    } else if (key == "rowatom") {
      int i = -1;
      Atom a;
      // The row number is checked against the rows read so far, so a rowatom line has to come
      // after its row.
      if (!(is >> i) || i < 0 || i >= md->m() || !readAtom(is, &a)) return fail("bad row atom");
      md->rows[i].atoms.push_back(a);
    } else if (key == "fstar") {
      std::string v;
      if (!(is >> v) || !readDouble(v, &md->fstar)) return fail("bad fstar");
    } else if (key == "xstar") {
      if (!readVec(is, &md->xstar)) return fail("bad xstar");
    } else if (key == "lamstar") {
      if (!readVec(is, &md->lamstar)) return fail("bad lamstar");
    } else if (key == "dir") {
      if (!readVec(is, &md->dir)) return fail("bad dir");
    } else if (key == "certificate") {
      // The certificate is free text that may contain spaces, so the rest of the line is taken
      // whole, less the one space that dump puts after the key.
      std::getline(is, md->certificate);
      if (!md->certificate.empty() && md->certificate[0] == ' ') md->certificate.erase(0, 1);
    } else if (key == "setting" || key == "end") {
      continue;  // read by the caller
    } else {
      return fail("unknown key");
    }
  }
  // Every index within range.
  const int n = md->n();
  // Checked after the last line, when n is final, so atoms and rows may come before the var lines
  // they refer to. Without this check the evaluators would read and write outside x and g.
  const auto linOk = [n](const Lin& a) {
    for (const auto& t : a)
      if (t.first < 0 || t.first >= n) return false;
    return true;
  };
  const auto atomsOk = [&](const std::vector<Atom>& atoms) {
    for (const Atom& a : atoms)
      for (const Affine& f : a.forms)
        if (!linOk(f.a)) return false;
    return true;
  };
  bool ok = atomsOk(md->objAtoms);
  for (const Row& r : md->rows) ok = ok && linOk(r.lin) && atomsOk(r.atoms);
  if (!ok) {
    *error = "a variable index out of range";
    return false;
  }
  return true;
}

}  // namespace dt
