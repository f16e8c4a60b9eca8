// Writes the linear and quadratic model of the model store as an MPS file
// that the reader of this library reads back to the same model.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "model/linear_structure.h"
#include "model/model_store.h"
#include "api/mps_reader.h"
#include "model/quadratic_structure.h"
#include "core/fatal.h"
#include "core/print.h"

// Turns a context's model into text in one forward pass. UM_write_mps_file checks its arguments,
// opens the file and hands it to an MpsWriter, which reads bounds, types and names from the
// context and terms from the model store, and changes neither. Sections follow one another in a
// fixed order, so rows and columns are introduced before later sections refer to them. The names
// come from varName and conName in every section, and the numbers pass through mpsFormatNumber, so
// that both read back exactly.
void mpsFormatNumber(double v, char* out) {
  for (int digits = 15; digits <= 17; ++digits) {
    std::snprintf(out, 32, "%.*g", digits, v);
    // Seventeen significant digits identify any finite double, so the last pass needs no test. 0.1
    // stops at 15 digits as "0.1", while 0.1 + 0.2 goes on to 17 as "0.30000000000000004".
    if (digits == 17 || std::strtod(out, nullptr) == v) return;
  }
}

namespace {

// A name the reader can take back: one token of at most 127 characters.
bool usableName(const char* name) {
  if (name == nullptr || name[0] == '\0') return false;
  size_t len = 0;
  // The cast matters: isspace is undefined for negative values, which a plain char can hold for
  // non-ASCII bytes. A blank inside a name would split it into two fields.
  for (const char* p = name; *p != '\0'; ++p, ++len)
    if (std::isspace(static_cast<unsigned char>(*p))) return false;
  return len <= static_cast<size_t>(ULM_MPS_TOKEN_MAX);
}

// Temporary text buffer for a single fprintf argument. It lives until the end of the full
// expression, so text must not be kept beyond that call.
struct Number {
  char text[32];
  explicit Number(double v) { mpsFormatNumber(v, text); }
};

// Borrows the context and the open file; closing the file stays with the caller.
class MpsWriter {
 public:
  MpsWriter(UM_context* ctx, FILE* f) : ctx_(ctx), f_(f) {}

  void write(const char* filename) {
    const UMMOD* mod = ctx_->model;
    const int32_t n = ctx_->n;
    const int32_t m = ctx_->m;
    std::fprintf(f_, "*   DUMP LP SUBPROBLEM IN MPS FORMAT\n");
    std::fprintf(f_, "NAME          %s\n", filename);
    // Without this section the model is a minimisation; the coefficients are written with their
    // signs unchanged either way.
    if (ctx_->modelHdr.objGoal == 1) std::fprintf(f_, "OBJSENSE\n    MAX\n");

    // Ranged constraints become G or L rows with a range value.
    std::vector<RowForm> rows(static_cast<size_t>(m));
    // Computed once up front because ROWS, RHS and RANGES must agree on the form chosen for a row.
    for (int32_t i = 0; i < m; ++i) rows[i] = rowForm(ctx_->cLoBnds[i], ctx_->cUpBnds[i]);

    std::fprintf(f_, "ROWS\n N  OBJ\n");
    for (int32_t i = 0; i < m; ++i) std::fprintf(f_, " %c  %s\n", rows[i].type, conName(i).c_str());

    writeColumns(mod, n, m);
    writeQuadratic(mod, m);

    std::fprintf(f_, "RHS\n");
    // A pending deletion drops the stored constant but not the delta. With 5 stored and a delta of
    // 2 the sum is 7, or 2 if the 5 is deleted. The RHS entry of the objective carries the negated
    // constant, here -7 or -2.
    const double constant = (mod->objConstantDeleted[0] != 0 ? 0.0 : mod->objConstant[0]) + mod->objConstantDelta[0];
    if (constant != 0.0) std::fprintf(f_, "    RHS       %-9s %s\n", "OBJ", Number(-constant).text);
    for (int32_t i = 0; i < m; ++i)
      std::fprintf(f_, "    RHS       %-9s %s\n", conName(i).c_str(), Number(rows[i].rhs).text);

    // The header is held back until the first ranged row, so a model without one gets no RANGES
    // section.
    bool rangesHeader = false;
    for (int32_t i = 0; i < m; ++i) {
      if (!rows[i].ranged) continue;
      if (!rangesHeader) std::fprintf(f_, "RANGES\n");
      rangesHeader = true;
      std::fprintf(f_, "    RNG       %-9s %s\n", conName(i).c_str(), Number(rows[i].range).text);
    }

    std::fprintf(f_, "BOUNDS\n");
    for (int32_t j = 0; j < n; ++j) writeBounds(j);
    std::fprintf(f_, "ENDATA\n");
  }

 private:
  struct RowForm {
    char type = 'E';
    double rhs = 0.0;
    bool ranged = false;
    double range = 0.0;
  };

  // The row type, right-hand side and range that read back to [lo, up].
  static RowForm rowForm(double lo, double up) {
    RowForm r;
    // Equality is tested first, so rows with two distinct finite bounds are what remains for the
    // range search below. For example, [2, 5] becomes a G row with right-hand side 2 and range 3.
    if (lo == up) {
      r.type = 'E';
      r.rhs = lo;
    } else if (lo == -ULM_INFINITY) {
      r.type = 'L';
      r.rhs = up;
    } else if (up == ULM_INFINITY) {
      r.type = 'G';
      r.rhs = lo;
    } else {
      r.ranged = true;
      // The reader gives a G row rhs + |R| and an L row rhs - |R|; look for
      // a range value near up - lo that reproduces the other bound exactly.
      const double base = up - lo;
      // up - lo may be rounded, so adding it to lo can miss up by a last digit. Each step moves
      // one representable double further from base on both sides, first for a G row and then for
      // an L row, which rounds differently.
      for (const char type : {'G', 'L'}) {
        double below = base, above = base;
        for (int step = 0; step < 64 && std::isfinite(base); ++step) {
          for (const double range : {below, above}) {
            const double other = type == 'G' ? lo + std::fabs(range) : up - std::fabs(range);
            if (other == (type == 'G' ? up : lo)) {
              r.type = type;
              r.rhs = type == 'G' ? lo : up;
              r.range = range;
              return r;
            }
          }
          below = std::nextafter(below, 0.0);
          above = std::nextafter(above, ULM_INFINITY);
        }
      }
      // Reached when no candidate hits the bound exactly or when up - lo overflows. The lower
      // bound then stays exact and the upper one is approximate.
      r.type = 'G';
      r.rhs = lo;
      r.range = std::isfinite(base) ? base : ULM_INFINITY;
    }
    return r;
  }

  std::string varName(int32_t j) const {
    // The test is made for each name, so one unusable name falls back to its index, such as X3,
    // while the others are kept.
    if (ctx_->modelHdr.namesSet && ctx_->xNames != nullptr && usableName(ctx_->xNames[j])) return ctx_->xNames[j];
    return "X" + std::to_string(j);
  }
  std::string conName(int32_t i) const {
    if (ctx_->modelHdr.namesSet && ctx_->cNames != nullptr && usableName(ctx_->cNames[i])) return ctx_->cNames[i];
    return "C" + std::to_string(i);
  }

  // Linear objective and Jacobian terms, variable by variable. Terms that a
  // pending deletion removes at the next load are left out.
  void writeColumns(const UMMOD* mod, int32_t n, int32_t m) {
    const UMLIN* lin = mod->lin;
    std::vector<std::vector<double>> objTerms(static_cast<size_t>(n));
    std::vector<char> objDeleted(static_cast<size_t>(n), 0);
    for (int64_t k = 0; k < lin->objDelNnz; ++k) objDeleted[lin->objDelIndexVars[k]] = 1;
    for (int64_t k = 0; k < lin->objNnz; ++k) {
      const int32_t j = lin->objIndexVars[k];
      // A deletion applies only to terms present at the last load. With objNnzAtLoad 3 and
      // variable 1 deleted, its term at position 2 is skipped, but one appended at position 4 is
      // kept.
      if (k < lin->objNnzAtLoad && objDeleted[j]) continue;
      objTerms[j].push_back(lin->objCoefs[k]);
    }

    std::vector<std::pair<int32_t, int32_t>> deleted;
    for (int64_t k = 0; k < lin->conDelNnz; ++k) deleted.emplace_back(lin->conDelIndexCons[k], lin->conDelIndexVars[k]);
    // binary_search below needs this order: by constraint, then by variable.
    std::sort(deleted.begin(), deleted.end());
    std::vector<std::vector<std::pair<int32_t, double>>> jacTerms(static_cast<size_t>(n));
    for (int64_t k = 0; k < mod->jacTermCount; ++k) {
      // A null kind array means that no term is filtered out.
      if (mod->jacTermKinds != nullptr && mod->jacTermKinds[k] != 1) continue;
      const int32_t i = mod->jacTermCons[k];
      const int32_t j = mod->jacTermVars[k];
      if (k < lin->conNnzAtLoad && std::binary_search(deleted.begin(), deleted.end(), std::make_pair(i, j))) continue;
      jacTerms[j].emplace_back(i, mod->jacTermValues[k]);
    }

    std::fprintf(f_, "COLUMNS\n");
    for (int32_t j = 0; j < n; ++j) {
      const std::string name = varName(j);
      // Repeated terms are not summed; each gets its own line. The padding only aligns fields: a
      // name longer than nine characters is not cut.
      for (const double v : objTerms[j]) std::fprintf(f_, "    %-9s %-9s %s\n", name.c_str(), "OBJ", Number(v).text);
      for (const auto& t : jacTerms[j])
        std::fprintf(f_, "    %-9s %-9s %s\n", name.c_str(), conName(t.first).c_str(), Number(t.second).text);
      // A column exists only through its lines: a variable without terms
      // gets a zero one, which the reader drops again on a constraint row.
      if (objTerms[j].empty() && jacTerms[j].empty())
        std::fprintf(f_, "    %-9s %-9s 0\n", name.c_str(), m > 0 ? conName(0).c_str() : "OBJ");
    }
  }

  // Objective entries keep the stored Hessian value (the reader halves the
  // diagonal); constraint entries are the coefficients themselves.
  void writeQuadratic(const UMMOD* mod, int32_t m) {
    std::vector<int64_t> objTerms;
    std::vector<std::vector<int64_t>> conTerms(static_cast<size_t>(m));
    for (int64_t k = 0; k < mod->hessTermCount; ++k) {
      if (mod->hessTermKinds != nullptr && mod->hessTermKinds[k] != 2) continue;
      const int32_t i = mod->hessTermCons[k];
      // A negative constraint index marks an objective term.
      if (i < 0)
        objTerms.push_back(k);
      else if (i < m)
        conTerms[i].push_back(k);
    }
    if (!objTerms.empty()) {
      std::fprintf(f_, "QUADOBJ\n");
      for (const int64_t k : objTerms)
        std::fprintf(f_, "    %-9s %-9s %s\n", varName(mod->hessTermVars1[k]).c_str(),
                     varName(mod->hessTermVars2[k]).c_str(), Number(mod->hessTermValues[k]).text);
    }
    for (int32_t i = 0; i < m; ++i) {
      if (conTerms[i].empty()) continue;
      std::fprintf(f_, "QCMATRIX %s\n", conName(i).c_str());
      for (const int64_t k : conTerms[i]) {
        const int32_t a = mod->hessTermVars1[k];
        const int32_t b = mod->hessTermVars2[k];
        // The stored diagonal is a second derivative, twice the coefficient: 3 x^2 is stored as 6
        // and written as 3. Off-diagonal values already equal the coefficient.
        const double v = a == b ? 0.5 * mod->hessTermValues[k] : mod->hessTermValues[k];
        std::fprintf(f_, "    %-9s %-9s %s\n", varName(a).c_str(), varName(b).c_str(), Number(v).text);
      }
    }
  }

  void boundLine(const char* type, const std::string& name) {
    std::fprintf(f_, " %s BND       %s\n", type, name.c_str());
  }
  void boundLine(const char* type, const std::string& name, double v) {
    std::fprintf(f_, " %s BND       %-9s %s\n", type, name.c_str(), Number(v).text);
  }

  // Lines that the reader turns back into the variable's type and bounds:
  // the type line first (it resets bounds), then plain LO and UP lines.
  void writeBounds(int32_t j) {
    const std::string name = varName(j);
    const double lo = ctx_->xLoBnds[j];
    const double up = ctx_->xUpBnds[j];
    const int32_t type = ctx_->xTypes[j];
    if (type == 2) {
      boundLine("BV", name);
      // BV alone stands for [0, 1], so only bounds that differ from it need a line.
      if (lo != 0.0) boundLine("LO", name, lo);
      if (up != 1.0) boundLine("UP", name, up);
    } else if (type == 1) {
      // Written even for a lower bound of 0, since this line is what makes the variable an
      // integer. An integer fixed at 3 gives LI 3 and UP 3, not FX.
      boundLine("LI", name, lo);
      if (up != ULM_INFINITY) boundLine("UP", name, up);
    } else if (lo == -ULM_INFINITY && up == ULM_INFINITY) {
      boundLine("FR", name);
    } else if (lo == up) {
      boundLine("FX", name, lo);
    } else if (lo == -ULM_INFINITY) {
      boundLine("MI", name);
      // Relies on MI alone leaving an upper bound of 0, so [-infinity, 5] needs both MI and UP 5.
      if (up != 0.0) boundLine("UP", name, up);
    } else {
      // The default range is [0, infinity), for which nothing is written; [0, 10] gives just an UP
      // line.
      if (lo != 0.0) boundLine("LO", name, lo);
      if (up != ULM_INFINITY) boundLine("UP", name, up);
    }
  }

  UM_context* ctx_;
  FILE* f_;
};

}  // namespace

int UM_write_mps_file(UM_context* ctx, const char* filename) {
  // The context is checked before anything else, as the later checks read it and print through it.
  if (ulm_magic_check(ctx, 0, "UM_write_mps_file") != 0) return UM_RC_BAD_KCPTR;
  if (filename == nullptr) {
    ulm_printf(ctx, "ERROR: Parameter filename passed to UM_write_mps_file() is NULL.\n");
    return UM_RC_NULL_POINTER;
  }
  if (ctx->model == nullptr) {
    ulm_printf(ctx, "ERROR: UM_write_mps_file() needs a model built with the model API.\n");
    return UM_RC_ILLEGAL_CALL;
  }
  return ulm_call_unlocked(ctx, [&]() -> int {
    FILE* f = openOutputFile(ctx, filename, 1, -1);
    if (f == nullptr) {
      ulm_printf(ctx, "*** Could not open '%s' for output.\n", filename);
      return UM_RC_OPEN_FILE_ERR;
    }
    // Closes the file on every way out of the lambda, including an exception thrown while the
    // writer allocates its vectors or strings.
    struct Closer {
      FILE* f;
      ~Closer() { std::fclose(f); }
    } closer{f};
    MpsWriter(ctx, f).write(filename);
    return 0;
  });
}
