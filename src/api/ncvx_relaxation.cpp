// Convex relaxation of a nonconvex QP or QCQP for a start point. Only the
// bounds and the linear and quadratic structure reach the child: quadratic
// terms that are not kept as convex are replaced by new variables, bounded
// by bound-product inequalities or tied by penalties, or (cvxquad) whole
// blocks are split into their convex part and second-order cones for their
// negative curvature.
#include "api/ncvx_relaxation.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/option_values.h"
#include "core/owner.h"
#include "core/print.h"
#include "options/option_copy.h"
#include "linalg/sym_eigen.h"
#include "model/linear_structure.h"
#include "model/model_store.h"
#include "model/quadratic_structure.h"
#include "presolve/convexity.h"
#include "api/child_context.h"

namespace {

// Counts stored terms, not matrix order. A block of 5000 terms can still touch up to 10000
// variables, so the memory test in specRelaxBlock is needed as well.
constexpr int kMaxSpectralTerms = 5000;
constexpr int kMaxitId = 1014;
constexpr int kMaxtimeRealId = 1040;

// Allocated zeroed with calloc and released with free, so it must stay a plain struct without
// constructors. The zeroed file pointer is what makes cvxRelaxPuts drop the output.
struct PrintRecord {
  UM_context* parent;  // the context whose relaxation the child solves
  FILE* file;          // output file, never opened here
  int enabled;         // the parent's outmode
};

// Example: 3 x0^2 is stored as q = 6 with i = j = 0, while 3 x0 x1 is stored as q = 3. Code that
// passes a diagonal term on through the model calls therefore halves it first.
struct Term {
  int32_t i, j;
  double q;  // as stored: a diagonal term carries twice its coefficient
};

// One-shot builder: construct it, then call build() once on an empty child. The parent's variables
// and constraints come first in the child under their own indices. Each later step appends behind
// them and advances nVarsChild_ and nConsChild_, which must match what was really added to the
// child.
class Relaxation {
 public:
  Relaxation(UM_context* ctx, UM_context* child) : ctx_(ctx), child_(child) {
    mod_ = ctx->model;
    quad_ = mod_->quad;
    lin_ = mod_->lin;
    n_ = ctx->n;
    m_ = ctx->m;
    range_ = ctx->bndrange;
    namespace init = opt::ncvx_qcqp_init;
    E_ = ctx->eff.ncvx_qcqp_init;
    // Under Linear these flags stay false: no convexity is looked for and no penalty is used, so a
    // quadratic term is either linearised or, in the objective, possibly dropped. Auto sets the
    // same flags as Hybrid.
    keepConvex_ = E_ == init::Auto || E_ == init::Hybrid || E_ == init::Penalty || E_ == init::Cvxquad;
    infPen_ = E_ == init::Auto || E_ == init::Hybrid;
    fullPen_ = E_ == init::Penalty;
    spectral_ = E_ == init::Cvxquad;
    // With the convex option at No the convexity tests are skipped. objPSD_ then stays 0 and
    // conFlags_ null, and blocks are treated as not known to be convex.
    checks_ = keepConvex_ && ctx->convex != opt::convex::No;
    minimise_ = ctx->modelHdr.objGoal == 0;
  }

  // Builds the relaxation on the child; the solve settings come last.
  void build();

 private:
  // A bound counts as finite only strictly inside the range: with bndrange 1e20, a lower bound of
  // -1e20 is minus infinity. Bound values must pass these tests before they enter any product.
  bool loF(int32_t j) const { return ctx_->xLoBnds[j] > -range_; }
  bool upF(int32_t j) const { return ctx_->xUpBnds[j] < range_; }
  bool cLoF(int32_t k) const { return ctx_->cLoBnds[k] > -range_; }
  bool cUpF(int32_t k) const { return ctx_->cUpBnds[k] < range_; }
  double lo(int32_t j) const { return ctx_->xLoBnds[j]; }
  double up(int32_t j) const { return ctx_->xUpBnds[j]; }

  // The empty range returned for a model without quadratic terms keeps the loops from reading
  // range and term arrays that hold nothing.
  int64_t objBegin() const { return quad_->termNnz > 0 ? quad_->objTermRange[0] : 0; }
  int64_t objEnd() const { return quad_->termNnz > 0 ? quad_->objTermRange[1] : 0; }
  int64_t conBegin(int32_t k) const { return quad_->conTermStarts != nullptr ? quad_->conTermStarts[k] : 0; }
  int64_t conEnd(int32_t k) const { return quad_->conTermStarts != nullptr ? quad_->conTermStarts[k + 1] : 0; }
  Term term(int64_t t) const {
    return Term{quad_->termIndexVars1[t], quad_->termIndexVars2[t], quad_->termCoefs[t]};
  }

  void penaltyScaleAndRadius();
  int checkPsd(int64_t begin, int64_t end, int negate);
  void convexityOfObjective();
  void convexityOfConstraints();
  int specRelaxBlock(int64_t begin, int64_t end, int con);
  void handleNegativeEigenvalues(int nNeg, int e, const std::vector<int32_t>& map, double t, const double* values,
                                 const double* vectors, int con);
  void flagTerms();
  void formNewTerms();
  void formRltIneq(int32_t i, int32_t j, int w, std::vector<int>& cons, std::vector<int>& vars,
                   std::vector<double>& coefs);
  void keepTerms();

  UM_context* ctx_;
  UM_context* child_;
  const UMMOD* mod_;
  const UMQUAD* quad_;
  const UMLIN* lin_;
  int32_t n_ = 0, m_ = 0;
  double range_ = 0.0;
  int E_ = 0;
  bool keepConvex_ = false, infPen_ = false, fullPen_ = false, spectral_ = false, checks_ = false;
  bool minimise_ = true;
  // s_ is the penalty weight. R2_ bounds the squared norm of x over the variable box, and a value
  // of range_ or more means that no usable bound exists.
  double s_ = 1.0, R2_ = 0.0;
  int nVarsChild_ = 0, nConsChild_ = 0;
  // Nonzero objPSD_ means the objective is passed on whole, nonzero objSpec_ that specRelaxBlock
  // has already put it on the child. In both cases the term-by-term steps must leave it alone, or
  // it would be counted twice.
  int objPSD_ = 0, objSpec_ = 0;
  std::vector<int32_t> ownConFlags_;
  int32_t* conFlags_ = nullptr;  // m entries, or null: no constraint counts as convex
  // Filled only under cvxquad for a QCQP, and empty otherwise, so readers test empty() before
  // indexing.
  std::vector<int> conSpec_;
  std::vector<char> unbounded_, convexTerm_;
  std::vector<int> treatment_;
};

// Must run before any spectral block, because the tau variables take their bound or penalty from
// the two results. The weight follows the largest objective coefficient, so the penalty is on the
// scale of the objective.
void Relaxation::penaltyScaleAndRadius() {
  double s = 0.0;
  bool any = false;
  for (int64_t t = objBegin(); t < objEnd(); ++t) {
    s = std::max(s, std::fabs(term(t).q));
    any = true;
  }
  for (int64_t k = 0; k < lin_->objNnz; ++k) {
    s = std::max(s, std::fabs(lin_->objCoefs[k]));
    any = true;
  }
  s_ = any ? s : 1.0;
  bool allBounded = true;
  double r2 = 0.0;
  for (int32_t j = 0; j < n_ && allBounded; ++j) {
    if (!loF(j) || !upF(j)) {
      allBounded = false;
      break;
    }
    // The farther end of each interval gives the largest square. With x0 in [-3, 2] and x1 in [0,
    // 4] the sum is 9 + 16 = 25, and no point of the box has a larger squared norm.
    const double b = std::max(std::fabs(lo(j)), std::fabs(up(j)));
    r2 += b * b;
  }
  R2_ = allBounded ? r2 : range_;
}

// Tests one contiguous slice of the shared term arrays. Pass negate as 1 when the block has to be
// concave, as for a maximised objective or a constraint with a lower bound.
int Relaxation::checkPsd(int64_t begin, int64_t end, int negate) {
  const int64_t nnz = end - begin;
  std::vector<int32_t> w1(static_cast<size_t>(n_)), w2(static_cast<size_t>(n_));
  return isPosSemiDef(ctx_, negate, n_, nnz, quad_->termCoefs + begin, nullptr, quad_->termIndexVars1 + begin,
                      quad_->termIndexVars2 + begin, w1.data(), w2.data());
}

void Relaxation::convexityOfObjective() {
  if (!checks_) return;
  // A result of -1 means not tested yet. Any other value from the problem classification is
  // reused, which saves a second factorisation test.
  if (ctx_->pclass.objConvexResult != -1) {
    objPSD_ = ctx_->pclass.objConvexResult;
  } else if (ctx_->modelHdr.objType == 2 && objEnd() > objBegin()) {
    objPSD_ = checkPsd(objBegin(), objEnd(), minimise_ ? 0 : 1);
  }
}

void Relaxation::convexityOfConstraints() {
  if (!checks_ || !ctx_->pclass.isQCQP || m_ == 0) return;
  // When the parent has a result array, the flags point straight into it and the loop below writes
  // its findings there. Otherwise a private vector holds them for the life of this object.
  if (ctx_->conConvexResults != nullptr) {
    conFlags_ = ctx_->conConvexResults;
  } else {
    ownConFlags_.assign(static_cast<size_t>(m_), -1);
    conFlags_ = ownConFlags_.data();
  }
  for (int32_t k = 0; k < m_; ++k) {
    // Only negative entries are still open. Each is first set to 0, so a constraint that is not
    // quadratic, has bound type 4 or has no terms ends as not convex.
    if (conFlags_[k] >= 0) continue;
    conFlags_[k] = 0;
    if (ctx_->cTypes[k] == 2 && ctx_->cBndTypes[k] != 4 && conEnd(k) > conBegin(k))
      conFlags_[k] = checkPsd(conBegin(k), conEnd(k), cLoF(k) ? 1 : 0);
  }
}

// One block (the objective, con -1, or constraint con) split into its
// convex part and cones for its negative curvature. 1 when relaxed.
int Relaxation::specRelaxBlock(int64_t begin, int64_t end, int con) {
  // Every return of 0 in this function comes before the first change to the child, so the caller
  // can still relax the block term by term.
  const int64_t count = end - begin;
  // The linked vendor library stands for the MKL back end here.
  if (ctx_->eff.blasoption != opt::blasoption::Intel || count < 1 || count > kMaxSpectralTerms) return 0;
  // pos maps a variable to its row in the dense matrix and map goes back. If only x2 and x7 occur,
  // map is {2, 7}, pos[2] is 0, pos[7] is 1 and the order is 2 instead of n.
  std::vector<int32_t> pos(static_cast<size_t>(n_), -1), map;
  for (int64_t t = begin; t < end; ++t) {
    pos[static_cast<size_t>(term(t).i)] = 0;
    pos[static_cast<size_t>(term(t).j)] = 0;
  }
  for (int32_t j = 0; j < n_; ++j)
    if (pos[j] == 0) {
      pos[j] = static_cast<int32_t>(map.size());
      map.push_back(j);
    }
  const int e = static_cast<int>(map.size());
  // Two e x e matrices, e workspace doubles and two e^2 index lists.
  const double work =
      static_cast<double>(e) * e * (2.0 * sizeof(double) + 2.0 * sizeof(int)) + 4.0 * e * sizeof(double);
  // With 8-byte doubles and 4-byte ints the work is 24 e^2 + 32 e bytes, so order 3343 still fits
  // the limit and 3344 does not.
  if (work > kSpectralWorkLimit) {
    if (ctx_->outlev > 0) {
      if (con < 0)
        ulm_printf(ctx_, "WARNING: The objective's spectral relaxation needs a dense eigen-decomposition of order "
                   "%d (%.0f MB);\n", e, work / 1048576.0);
      else
        ulm_printf(ctx_, "WARNING: The spectral relaxation of constraint %d needs a dense eigen-decomposition of "
                   "order %d (%.0f MB);\n", con, e, work / 1048576.0);
      ulm_printf(ctx_, "         more than the %.0f MB allowed. Relaxing its terms one by one instead.\n",
                 kSpectralWorkLimit / 1048576.0);
    }
    return 0;
  }
  // The sign t turns the block so that positive eigenvalues are the convex part: -1 for a
  // maximised objective or a constraint bounded below. It is multiplied back in before anything
  // reaches the child.
  const double t = con < 0 ? (minimise_ ? 1.0 : -1.0) : (cLoF(con) ? -1.0 : 1.0);
  std::vector<double> A(static_cast<size_t>(e) * e, 0.0), w(static_cast<size_t>(e)), ws(3 * static_cast<size_t>(e));
  for (int64_t k = begin; k < end; ++k) {
    const Term tm = term(k);
    const size_t p = static_cast<size_t>(pos[tm.i]), q = static_cast<size_t>(pos[tm.j]);
    // The factor 0.5 makes x^T A x match the terms: a stored diagonal 6 becomes 3, and a stored
    // cross term 2 x0 x1 becomes 1. Only the one entry named by the term is written, not its
    // mirror image.
    A[p + q * static_cast<size_t>(e)] += t * 0.5 * tm.q;
  }
  // On success A holds the eigenvectors, one per column of length e, and w the eigenvalues. Both
  // are still needed for the cones further down, so A must not be reused as scratch space.
  if (symEigen(ctx_, e, A.data(), w.data(), ws.data()) != 0) return 0;
  int nNeg = 0, nPos = 0;
  for (int k = 0; k < e; ++k) {
    if (w[k] > 0.0) ++nPos;
    if (w[k] < 0.0) ++nNeg;
  }
  // The convex part is the sum of w_k v_k v_k^T over positive eigenvalues. Minimising x0 x1 gives
  // eigenvalues 0.5 and -0.5: this part becomes 0.25 (x0 + x1)^2, and the other direction becomes
  // -0.5 tau with tau >= 0.5 (x0 - x1)^2. At the smallest tau the two add up to x0 x1 again.
  if (nPos > 0) {
    std::vector<double> B(static_cast<size_t>(e) * e, 0.0);
    for (int k = 0; k < e; ++k) {
      if (w[k] <= 0.0) continue;
      const double* v = A.data() + static_cast<size_t>(k) * e;
      for (int q = 0; q < e; ++q)
        for (int p = 0; p < e; ++p) B[p + static_cast<size_t>(q) * e] += w[k] * v[p] * v[q];
    }
    std::vector<int> v1(B.size()), v2(B.size());
    for (int q = 0; q < e; ++q)
      for (int p = 0; p < e; ++p) {
        const size_t at = p + static_cast<size_t>(q) * e;
        v1[at] = map[p];
        v2[at] = map[q];
        // The full square matrix is passed, so a cross product appears as (p, q) and (q, p), each
        // with half of its coefficient. No further halving or doubling is needed.
        B[at] *= t;
      }
    const int64_t nnz = static_cast<int64_t>(B.size());
    if (con < 0)
      UM_add_obj_quadratic_struct(child_, nnz, v1.data(), v2.data(), B.data());
    else
      UM_add_con_quadratic_struct_one(child_, nnz, con, v1.data(), v2.data(), B.data());
  }
  if (nNeg > 0) {
    // The counters move on only after the call, since the callee uses their old values as the
    // indices of its first tau and first cone.
    handleNegativeEigenvalues(nNeg, e, map, t, w.data(), A.data(), con);
    nVarsChild_ += nNeg;
    nConsChild_ += nNeg;
  }
  return 1;
}

// Each negative direction v_k gets tau_k >= (v_k^T x)^2 through the cone
// || (1 - tau_k, 2 v_k^T x) || - tau_k <= 1, and lambda_k t tau_k stands in
// the block for its curvature.
void Relaxation::handleNegativeEigenvalues(int nNeg, int e, const std::vector<int32_t>& map, double t,
                                           const double* values, const double* vectors, int con) {
  // Rows and variables must exist before the loop sets bounds and cone entries on them by index.
  UM_add_vars(child_, nNeg, nullptr);
  UM_add_cons(child_, nNeg, nullptr);
  std::vector<int> tauVars;
  std::vector<double> tauCoefs;
  int k = 0;
  for (int ev = 0; ev < e; ++ev) {
    if (values[ev] >= 0.0) continue;
    const int tau = nVarsChild_ + k;
    const int cone = nConsChild_ + k;
    tauVars.push_back(tau);
    tauCoefs.push_back(values[ev] * t);
    // tau enters with a coefficient that rewards growth and the cone bounds it only from below.
    // Without a finite radius a penalty has to oppose that growth; with one, the upper bound R2_
    // does, since (v^T x)^2 <= ||x||^2 for a unit vector v.
    if (!(R2_ < range_)) UM_add_obj_linear_term(child_, tau, minimise_ ? s_ : -s_);
    UM_set_var_lobnd(child_, tau, 0.0);
    if (R2_ < range_) UM_set_var_upbnd(child_, tau, R2_);
    const double* v = vectors + static_cast<size_t>(ev) * e;
    std::vector<int> coords, vars;
    std::vector<double> coefs;
    // Row 0 is 1 - tau and row 1 is 2 v^T x, each written over all e + 1 variables with explicit
    // zeros. Check: v^T x = 3 and tau = 9 give the norm of (-8, 6), which is 10 = 1 + tau, so the
    // cone is tight exactly at tau = 9.
    for (int row = 0; row < 2; ++row) {
      for (int p = 0; p < e; ++p) {
        coords.push_back(row);
        vars.push_back(map[p]);
        coefs.push_back(row == 0 ? 0.0 : 2.0 * v[p]);
      }
      coords.push_back(row);
      vars.push_back(tau);
      coefs.push_back(row == 0 ? -1.0 : 0.0);
    }
    const double constants[2] = {1.0, 0.0};
    UM_add_con_L2norm(child_, cone, 2, static_cast<int64_t>(coords.size()), coords.data(), vars.data(), coefs.data(),
                      constants);
    UM_add_con_linear_term(child_, cone, tau, -1.0);
    UM_set_con_upbnd(child_, cone, 1.0);
    ++k;
  }
  if (con < 0) {
    UM_add_obj_linear_struct(child_, nNeg, tauVars.data(), tauCoefs.data());
  } else {
    UM_add_con_linear_struct_one(child_, nNeg, con, tauVars.data(), tauCoefs.data());
  }
}

// Runs after the convexity tests and the spectral step, because blocks settled there are skipped.
// Both arrays are indexed by the global term number, across the objective and all constraints.
void Relaxation::flagTerms() {
  const int64_t total = quad_->termNnz;
  unbounded_.assign(static_cast<size_t>(total), 0);
  convexTerm_.assign(static_cast<size_t>(total), 0);
  const bool objOpen = objPSD_ == 0 && objSpec_ == 0;
  if (objOpen) {
    for (int64_t t = objBegin(); t < objEnd(); ++t) {
      const Term tm = term(t);
      if (tm.q == 0.0) continue;
      // The objective pulls the product down or up, and only the bound-product inequalities on
      // that side can stop it. Minimising -x y with x, y >= 0 and no upper bounds needs a lower
      // bound of one with an upper bound of the other; neither pair exists, so the term is
      // flagged.
      const bool pulledDown = minimise_ ? tm.q > 0.0 : tm.q < 0.0;
      bool flagged;
      if (pulledDown)
        flagged = !((loF(tm.i) && loF(tm.j)) || (upF(tm.i) && upF(tm.j)));
      else
        flagged = !((loF(tm.i) && upF(tm.j)) || (upF(tm.i) && loF(tm.j)));
      unbounded_[static_cast<size_t>(t)] = flagged ? 1 : 0;
    }
  }
  if (!keepConvex_) return;
  if (objOpen)
    for (int64_t t = objBegin(); t < objEnd(); ++t) {
      const Term tm = term(t);
      if (tm.i == tm.j && (minimise_ ? tm.q > 0.0 : tm.q < 0.0)) convexTerm_[static_cast<size_t>(t)] = 1;
    }
  for (int32_t k = 0; k < m_; ++k) {
    if ((conFlags_ != nullptr && conFlags_[k] != 0) || (!conSpec_.empty() && conSpec_[k] != 0)) continue;
    for (int64_t t = conBegin(k); t < conEnd(k); ++t) {
      const Term tm = term(t);
      if (tm.i != tm.j) continue;
      if ((tm.q > 0.0 && cUpF(k)) || (tm.q < 0.0 && cLoF(k))) convexTerm_[static_cast<size_t>(t)] = 1;
    }
  }
}

void Relaxation::formRltIneq(int32_t i, int32_t j, int w, std::vector<int>& cons, std::vector<int>& vars,
                             std::vector<double>& coefs) {
  struct Pair {
    bool iLower, jLower;
    bool lowerSide;  // the inequality bounds w from below
  };
  // Each row comes from a product of two bound distances that cannot be negative. For x in [1, 3]
  // and y in [2, 5], (x - 1)(y - 2) >= 0 gives w - 2x - y >= -2, and (3 - x)(y - 2) >= 0 gives w -
  // 2x - 3y <= -6.
  const Pair pairs[4] = {{true, true, true}, {false, false, true}, {true, false, false}, {false, true, false}};
  for (const Pair& p : pairs) {
    const bool fi = p.iLower ? loF(i) : upF(i);
    const bool fj = p.jLower ? loF(j) : upF(j);
    if (!fi || !fj) continue;
    const double bi = p.iLower ? lo(i) : up(i);
    const double bj = p.jLower ? lo(j) : up(j);
    // With both bounds at zero the inequality shrinks to w >= 0 or w <= 0, so a variable bound
    // replaces the row. The row count in build() applies the same test, and the two must stay in
    // step.
    if (std::fabs(bi) + std::fabs(bj) == 0.0) {
      if (p.lowerSide)
        UM_set_var_lobnd(child_, w, 0.0);
      else
        UM_set_var_upbnd(child_, w, 0.0);
      continue;
    }
    const int c = nConsChild_++;
    cons.insert(cons.end(), {c, c, c});
    vars.insert(vars.end(), {w, i, j});
    coefs.insert(coefs.end(), {1.0, -bj, -bi});
    if (p.lowerSide)
      UM_set_con_lobnd(child_, c, -bi * bj);
    else
      UM_set_con_upbnd(child_, c, -bi * bj);
  }
}

void Relaxation::formNewTerms() {
  std::vector<int> objVars;
  std::vector<double> objCoefs;
  // These triplets collect the new variables' entries in the original constraints, the
  // bound-product rows and the linear part of the penalty rows. They go to the child in one call
  // at the end.
  std::vector<int> conCons, conVars;
  std::vector<double> conCoefs;
  const double S = minimise_ ? s_ : -s_;
  auto visit = [&](int64_t t, int con) {
    const int tr = treatment_[static_cast<size_t>(t)];
    if (tr == 0) return;
    const Term tm = term(t);
    const bool diag = tm.i == tm.j;
    // Each treated term gets its own variable, even if the same product occurs in several
    // constraints. build() has already added as many variables as there are treated terms.
    const int w = nVarsChild_++;
    const double coef = diag ? tm.q / 2.0 : tm.q;
    if (con < 0) {
      objVars.push_back(w);
      objCoefs.push_back(coef);
    } else {
      conCons.push_back(con);
      conVars.push_back(w);
      conCoefs.push_back(coef);
    }
    if (diag) {
      const double l = lo(tm.i), u = up(tm.i);
      // Bounds for w = x^2: x in [2, 3] gives [4, 9] and x in [-3, 2] gives [0, 9]. Under
      // treatment 1 these bounds are all that limits w for a square, as no row ties it to x.
      UM_set_var_lobnd(child_, w, loF(tm.i) && l > 0.0 ? l * l : 0.0);
      if (loF(tm.i) && upF(tm.i)) UM_set_var_upbnd(child_, w, (u < 0.0 || std::fabs(l) > std::fabs(u)) ? l * l : u * u);
    } else if (tr == 1) {
      formRltIneq(tm.i, tm.j, w, conCons, conVars, conCoefs);
    }
    // The gap sigma (x_i x_j - w) is kept nonnegative by a row and charged in the objective with
    // weight S, which pulls w towards the product. sigma is -1 where a larger w would help the
    // objective or constraint, so w then stays above the product and its excess is charged.
    if (tr == 2) {
      const int c = nConsChild_++;
      double sigma;
      if (con < 0)
        sigma = minimise_ ? (tm.q < 0.0 ? -1.0 : 1.0) : (tm.q > 0.0 ? -1.0 : 1.0);
      else
        sigma = ((cUpF(con) && tm.q < 0.0) || (cLoF(con) && tm.q > 0.0)) ? -1.0 : 1.0;
      UM_set_con_lobnd(child_, c, 0.0);
      UM_add_con_quadratic_term(child_, c, tm.i, tm.j, sigma);
      conCons.push_back(c);
      conVars.push_back(w);
      conCoefs.push_back(-sigma);
      UM_add_obj_quadratic_term(child_, tm.i, tm.j, sigma * S);
      UM_add_obj_linear_term(child_, w, -sigma * S);
    }
  };
  for (int64_t t = objBegin(); t < objEnd(); ++t) visit(t, -1);
  for (int32_t k = 0; k < m_; ++k)
    for (int64_t t = conBegin(k); t < conEnd(k); ++t) visit(t, k);
  if (!objVars.empty())
    UM_add_obj_linear_struct(child_, static_cast<int>(objVars.size()), objVars.data(), objCoefs.data());
  if (!conCons.empty())
    UM_add_con_linear_struct(child_, static_cast<int64_t>(conCons.size()), conCons.data(), conVars.data(),
                             conCoefs.data());
}

// Adds what the earlier steps left out: single convex squares, then whole convex blocks. flagTerms
// marks no term inside a convex block, so none is added twice.
void Relaxation::keepTerms() {
  if (keepConvex_) {
    // Only diagonal terms are ever marked here, so halving the stored value is right without a
    // test.
    for (int64_t t = objBegin(); t < objEnd(); ++t)
      if (convexTerm_[static_cast<size_t>(t)]) UM_add_obj_quadratic_term(child_, term(t).i, term(t).j, term(t).q / 2.0);
    for (int32_t k = 0; k < m_; ++k)
      for (int64_t t = conBegin(k); t < conEnd(k); ++t)
        if (convexTerm_[static_cast<size_t>(t)])
          UM_add_con_quadratic_term(child_, k, term(t).i, term(t).j, term(t).q / 2.0);
  }
  auto whole = [&](int64_t begin, int64_t end, int con) {
    std::vector<int> v1, v2;
    std::vector<double> q;
    for (int64_t t = begin; t < end; ++t) {
      const Term tm = term(t);
      v1.push_back(tm.i);
      v2.push_back(tm.j);
      q.push_back(tm.i == tm.j ? tm.q / 2.0 : tm.q);
    }
    if (q.empty()) return;
    if (con < 0)
      UM_add_obj_quadratic_struct(child_, static_cast<int64_t>(q.size()), v1.data(), v2.data(), q.data());
    else
      UM_add_con_quadratic_struct_one(child_, static_cast<int64_t>(q.size()), con, v1.data(), v2.data(), q.data());
  };
  if (conFlags_ != nullptr)
    for (int32_t k = 0; k < m_; ++k)
      if (conFlags_[k] != 0) whole(conBegin(k), conEnd(k), k);
  if (objPSD_ != 0) whole(objBegin(), objEnd(), -1);
}

void Relaxation::build() {
  // Base problem: the variables and constraints with their bounds.
  UM_add_vars(child_, n_, nullptr);
  UM_set_var_lobnds_all(child_, ctx_->xLoBnds);
  UM_set_var_upbnds_all(child_, ctx_->xUpBnds);
  if (m_ > 0) {
    UM_add_cons(child_, m_, nullptr);
    UM_set_con_lobnds_all(child_, ctx_->cLoBnds);
    UM_set_con_upbnds_all(child_, ctx_->cUpBnds);
  }
  // Tolerances a hundred times looser than the parent's are enough for a start point.
  ulmStoreDoubleOption(child_, ULM_ROW_opttol, 100.0 * ctx_->opttol);
  ulmStoreDoubleOption(child_, ULM_ROW_feastol, 100.0 * ctx_->feastol);
  nVarsChild_ = n_;
  nConsChild_ = m_;
  penaltyScaleAndRadius();

  convexityOfObjective();
  convexityOfConstraints();

  if (spectral_) {
    // A return of 0 leaves the block to the term-by-term path below, so a refused or failed
    // decomposition does not stop the build.
    if (objPSD_ == 0 && ctx_->modelHdr.objType == 2) objSpec_ = specRelaxBlock(objBegin(), objEnd(), -1);
    if (ctx_->pclass.isQCQP) {
      conSpec_.assign(static_cast<size_t>(m_), 0);
      for (int32_t k = 0; k < m_; ++k) {
        if ((conFlags_ != nullptr && conFlags_[k] != 0) || ctx_->cTypes[k] != 2 || ctx_->cBndTypes[k] == 4) continue;
        conSpec_[k] = specRelaxBlock(conBegin(k), conEnd(k), k);
      }
    }
  }

  flagTerms();

  // Treatments: 0 kept or dropped, 1 linearised, 2 penalised.
  treatment_.assign(static_cast<size_t>(quad_->termNnz), 0);
  int64_t nObjRep = 0, nConRep = 0, nPen = 0, nRLT = 0;
  if (objPSD_ == 0 && objSpec_ == 0)
    for (int64_t t = objBegin(); t < objEnd(); ++t) {
      if (convexTerm_[static_cast<size_t>(t)]) continue;
      const bool dropUnbounded = E_ == opt::ncvx_qcqp_init::Linear || E_ == opt::ncvx_qcqp_init::Cvxquad;
      // A flagged term has at least one infinite bound, so under Auto and Hybrid it becomes a
      // penalty further down. Linear and cvxquad have no penalties and leave it out of the
      // objective.
      if (unbounded_[static_cast<size_t>(t)] && dropUnbounded) continue;
      treatment_[static_cast<size_t>(t)] = 1;
      ++nObjRep;
    }
  // Terms in constraints are not dropped for missing bounds: leaving one out would alter the
  // constraint and could cut off feasible points.
  for (int32_t k = 0; k < m_; ++k) {
    if ((conFlags_ != nullptr && conFlags_[k] != 0) || (!conSpec_.empty() && conSpec_[k] != 0)) continue;
    for (int64_t t = conBegin(k); t < conEnd(k); ++t) {
      if (convexTerm_[static_cast<size_t>(t)]) continue;
      treatment_[static_cast<size_t>(t)] = 1;
      ++nConRep;
    }
  }
  for (int64_t t = 0; t < quad_->termNnz; ++t) {
    if (treatment_[static_cast<size_t>(t)] != 1) continue;
    const Term tm = term(t);
    const bool anyInfinite = !loF(tm.i) || !upF(tm.i) || !loF(tm.j) || !upF(tm.j);
    if (fullPen_ || (infPen_ && anyInfinite)) {
      treatment_[static_cast<size_t>(t)] = 2;
      ++nPen;
    }
  }
  // Counts the rows formRltIneq will use, since they are added before it hands out indices. For x
  // and y both in [0, 1] the two zero lower bounds give a variable bound instead, which leaves
  // three rows.
  if (!fullPen_)
    for (int64_t t = 0; t < quad_->termNnz; ++t) {
      const Term tm = term(t);
      if (treatment_[static_cast<size_t>(t)] != 1 || tm.i == tm.j) continue;
      const double li = lo(tm.i), ui = up(tm.i), lj = lo(tm.j), uj = up(tm.j);
      if (loF(tm.i) && loF(tm.j) && std::fabs(li) + std::fabs(lj) != 0.0) ++nRLT;
      if (upF(tm.i) && upF(tm.j) && std::fabs(ui) + std::fabs(uj) != 0.0) ++nRLT;
      if (loF(tm.i) && upF(tm.j) && std::fabs(li) + std::fabs(uj) != 0.0) ++nRLT;
      if (upF(tm.i) && loF(tm.j) && std::fabs(ui) + std::fabs(lj) != 0.0) ++nRLT;
    }
  if (nObjRep + nConRep > 0) UM_add_vars(child_, static_cast<int>(nObjRep + nConRep), nullptr);
  if (nPen + nRLT > 0) UM_add_cons(child_, static_cast<int>(nPen + nRLT), nullptr);

  // Linear terms: an objective term that could drive the relaxation without
  // limit on its own stays out.
  for (int64_t k = 0; k < lin_->objNnz; ++k) {
    const int32_t j = lin_->objIndexVars[k];
    const double c = lin_->objCoefs[k];
    // Minimising 3x keeps the term only if x has a finite lower bound. A zero coefficient fails
    // both tests and is left out too.
    const bool keep = minimise_ ? ((c > 0.0 && loF(j)) || (c < 0.0 && upF(j)))
                                : ((c > 0.0 && upF(j)) || (c < 0.0 && loF(j)));
    if (keep) UM_add_obj_linear_term(child_, j, c);
  }
  if (lin_->conNnz > 0) {
    std::vector<int> cons(lin_->conIndexCons, lin_->conIndexCons + lin_->conNnz);
    std::vector<int> vars(lin_->conIndexVars, lin_->conIndexVars + lin_->conNnz);
    UM_add_con_linear_struct(child_, lin_->conNnz, cons.data(), vars.data(), lin_->conCoefs);
  }

  formNewTerms();
  keepTerms();

  // The signs of penalties and tau terms were chosen for the parent's goal, so the child must have
  // the same one.
  UM_set_obj_goal(child_, ctx_->modelHdr.objGoal);
}

}  // namespace

void ncvxqp_buildRelaxation(UM_context* ctx, UM_context* child) {
  Relaxation relax(ctx, child);
  relax.build();
}

int cvxRelaxPuts(const char* text, void* record) {
  const auto* r = static_cast<const PrintRecord*>(record);
  // The null test on the record has to come first, as the other tests read through it. Zero is
  // returned whether or not text was written.
  if (r == nullptr || r->enabled == 0 || r->file == nullptr || r->parent->outlev == 0) return 0;
  std::fputs(text, r->file);
  std::fflush(r->file);
  return 0;
}

int ncvxqp_solveRelaxation_model(UM_context* ctx, double* xOut) {
  if (ctx->model == nullptr || ctx->eff.ncvx_qcqp_init == opt::ncvx_qcqp_init::None) return 0;
  auto* record = static_cast<PrintRecord*>(std::calloc(1, sizeof(PrintRecord)));
  if (record == nullptr) return 0;
  record->parent = ctx;
  record->enabled = ctx->outmode;
  // The record serves the child's print routine, so it has to outlive the child. Until the owner
  // below exists, a failed creation must free it by hand.
  UM_context* child = um_new_puts_subproblem(ctx, cvxRelaxPuts, record, record, 7);
  if (child == nullptr) {
    std::free(record);
    return 0;
  }
  // The file, then the child that prints into it, then the print record.
  const UmOwner owner(record, [child](PrintRecord* r) mutable {
    if (r->file != nullptr) std::fclose(r->file);
    UM_free(&child);
    std::free(r);
  });
  int result = 0;
  ncvxqp_buildRelaxation(ctx, child);
  // Only an approximate point is wanted.
  UM_set_double_param(child, kMaxtimeRealId, ctx->maxtime_real);
  UM_set_int_param(child, kMaxitId, 1000);
  if (UM_solve(child) == 0) {
    // The parent's variables are the first n of the child, so its leading entries are the point
    // wanted. The copy must happen before the return, when the owner frees the child and its x.
    std::copy(child->x, child->x + ctx->n, xOut);
    result = 1;
  }
  return result;
}
