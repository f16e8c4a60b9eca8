// Left-looking incomplete Cholesky: column j gathers the updates of the
// earlier columns that reach row j (a linked list per row keeps them), then
// keeps its largest entries.
#include "linalg/incomplete_cholesky.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// One attempt on the scaled matrix with the shift alpha; false on a pivot
// that is not positive.
bool factorScaled(int n, const nnzint* colStart, const int32_t* rowIdx, const std::vector<double>& scaledVals,
                  const std::vector<double>& scaledDiag, int p, double alpha, nnzint* lColStart, int32_t* lRowIdx,
                  double* lVals, double* lDiag) {
  // The dense accumulator work holds the column being built, and touched tells whether a row is
  // already in rows. Both must be back to zero before the next column, so that resetting costs
  // only the rows used, not n.
  std::vector<double> work(static_cast<size_t>(n), 0.0);
  std::vector<char> touched(static_cast<size_t>(n), 0);
  std::vector<int32_t> rows;
  // head[i] starts the list of finished columns whose next unused entry lies in row i, and
  // first[k] is the position of that entry. A column sits in at most one list at a time, so one
  // next slot per column is enough.
  std::vector<int32_t> head(static_cast<size_t>(n), -1), next(static_cast<size_t>(n), -1);
  std::vector<nnzint> first(static_cast<size_t>(n), 0);
  auto link = [&](int32_t col, int32_t row) {
    next[static_cast<size_t>(col)] = head[static_cast<size_t>(row)];
    head[static_cast<size_t>(row)] = col;
  };
  lColStart[0] = 0;
  for (int32_t j = 0; j < n; ++j) {
    rows.clear();
    for (nnzint k = colStart[j]; k < colStart[j + 1]; ++k) {
      const int32_t i = rowIdx[k];
      // Adding instead of assigning sums repeated entries of the same row, while touched keeps
      // that row in rows once.
      work[static_cast<size_t>(i)] += scaledVals[static_cast<size_t>(k)];
      if (!touched[static_cast<size_t>(i)]) {
        touched[static_cast<size_t>(i)] = 1;
        rows.push_back(i);
      }
    }
    double pivot = scaledDiag[static_cast<size_t>(j)] + alpha;
    // Columns whose next entry lies in row j update column j.
    int32_t k = head[static_cast<size_t>(j)];
    head[static_cast<size_t>(j)] = -1;
    while (k >= 0) {
      // The successor is read first because link() below overwrites next[k] when column k moves to
      // the list of a later row.
      const int32_t after = next[static_cast<size_t>(k)];
      const nnzint pos = first[static_cast<size_t>(k)];
      const double ljk = lVals[pos];
      pivot -= ljk * ljk;
      // Rows ascend within a stored column, so the entries after pos lie below row j, and the
      // update stays in the strict lower triangle.
      for (nnzint q = pos + 1; q < lColStart[k + 1]; ++q) {
        const int32_t i = lRowIdx[q];
        work[static_cast<size_t>(i)] -= ljk * lVals[q];
        if (!touched[static_cast<size_t>(i)]) {
          touched[static_cast<size_t>(i)] = 1;
          rows.push_back(i);
        }
      }
      first[static_cast<size_t>(k)] = pos + 1;
      if (pos + 1 < lColStart[k + 1]) link(k, lRowIdx[pos + 1]);
      k = after;
    }
    // Written as a negated comparison so that a NaN pivot fails as well; the second test rejects
    // infinity.
    if (!(pivot > 0.0) || !std::isfinite(pivot)) {
      for (int32_t i : rows) {
        work[static_cast<size_t>(i)] = 0.0;
        touched[static_cast<size_t>(i)] = 0;
      }
      return false;
    }
    const double ljj = std::sqrt(pivot);
    lDiag[j] = ljj;

    // Keep the largest entries, as many as column j of A has plus p.
    const size_t room = static_cast<size_t>(colStart[j + 1] - colStart[j]) + static_cast<size_t>(p);
    // Entries that are exactly zero take up no slot. Their marks are cleared inside the predicate
    // because remove_if leaves the tail of rows unspecified, so they could not be found
    // afterwards.
    auto end = std::remove_if(rows.begin(), rows.end(), [&](int32_t i) {
      const bool drop = work[static_cast<size_t>(i)] == 0.0;
      if (drop) touched[static_cast<size_t>(i)] = 0;
      return drop;
    });
    size_t count = static_cast<size_t>(end - rows.begin());
    if (count > room) {
      auto larger = [&](int32_t a, int32_t b) {
        return std::fabs(work[static_cast<size_t>(a)]) > std::fabs(work[static_cast<size_t>(b)]);
      };
      // A partition around position room is enough, as the order among the kept entries does not
      // matter yet. With 3 entries in column j of A and p = 2, the 5 largest magnitudes stay and
      // the others are wiped.
      std::nth_element(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(room), end, larger);
      for (auto it = rows.begin() + static_cast<std::ptrdiff_t>(room); it != end; ++it) {
        work[static_cast<size_t>(*it)] = 0.0;
        touched[static_cast<size_t>(*it)] = 0;
      }
      count = room;
    }
    // Ascending rows are what the linked lists rely on: the entry after first[k] must be the next
    // row that column k updates.
    std::sort(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(count));
    nnzint at = lColStart[j];
    for (size_t t = 0; t < count; ++t) {
      const int32_t i = rows[t];
      lRowIdx[at] = i;
      lVals[at] = work[static_cast<size_t>(i)] / ljj;
      ++at;
      work[static_cast<size_t>(i)] = 0.0;
      touched[static_cast<size_t>(i)] = 0;
    }
    lColStart[j + 1] = at;
    first[static_cast<size_t>(j)] = lColStart[j];
    if (count > 0) link(j, lRowIdx[lColStart[j]]);
  }
  return true;
}

}  // namespace

IcholShift icholDefaultShift() { return IcholShift{0.0, 1e-3, 2.0, 60}; }

int icholFactor(int n, const nnzint* colStart, const int32_t* rowIdx, const double* vals, const double* diag,
                int p, const IcholShift& shift, nnzint* lColStart, int32_t* lRowIdx, double* lVals, double* lDiag,
                double* alpha) {
  *alpha = 0.0;
  if (n <= 0) {
    lColStart[0] = 0;
    return 0;
  }
  // A negative p would wrap around when converted to size_t for the room of a column.
  if (p < 0) p = 0;
  // Column 2-norms of the full matrix give the scaling.
  std::vector<double> norm(static_cast<size_t>(n), 0.0);
  for (int32_t j = 0; j < n; ++j) {
    norm[static_cast<size_t>(j)] += diag[j] * diag[j];
    // Only one triangle is stored, so an off-diagonal entry counts towards the norms of both its
    // column and its row.
    for (nnzint k = colStart[j]; k < colStart[j + 1]; ++k) {
      const double v2 = vals[k] * vals[k];
      norm[static_cast<size_t>(j)] += v2;
      norm[static_cast<size_t>(rowIdx[k])] += v2;
    }
  }
  std::vector<double> scale(static_cast<size_t>(n));
  for (int32_t j = 0; j < n; ++j) {
    const double nj = std::sqrt(norm[static_cast<size_t>(j)]);
    // A column with diagonal 3 and one off-diagonal 4 has norm 5 and scale 1/sqrt(5), which turns
    // the diagonal into 0.6. Zero or non-finite norms leave the column unscaled.
    scale[static_cast<size_t>(j)] = nj > 0.0 && std::isfinite(nj) ? 1.0 / std::sqrt(nj) : 1.0;
  }
  const nnzint nnz = colStart[n];
  std::vector<double> sVals(static_cast<size_t>(nnz)), sDiag(static_cast<size_t>(n));
  double minDiag = HUGE_VAL;
  for (int32_t j = 0; j < n; ++j) {
    const double sj = scale[static_cast<size_t>(j)];
    sDiag[static_cast<size_t>(j)] = diag[j] * sj * sj;
    minDiag = std::min(minDiag, sDiag[static_cast<size_t>(j)]);
    for (nnzint k = colStart[j]; k < colStart[j + 1]; ++k)
      sVals[static_cast<size_t>(k)] = vals[k] * sj * scale[static_cast<size_t>(rowIdx[k])];
  }

  double a = std::max(0.0, shift.initial);
  // Lifts the smallest scaled diagonal entry to at least low: with minDiag = -0.5 and low = 0.001
  // the first shift is 0.501.
  if (minDiag <= 0.0) a = std::max(a, shift.low - minDiag);
  for (int32_t t = 0; t < shift.maxTries; ++t) {
    if (factorScaled(n, colStart, rowIdx, sVals, sDiag, p, a, lColStart, lRowIdx, lVals, lDiag)) {
      // Undo the scaling: L = D^1/2 Lhat.
      for (int32_t j = 0; j < n; ++j) {
        lDiag[j] /= scale[static_cast<size_t>(j)];
        for (nnzint k = lColStart[j]; k < lColStart[j + 1]; ++k) lVals[k] /= scale[static_cast<size_t>(lRowIdx[k])];
      }
      *alpha = a;
      return 0;
    }
    // The lower bound gets the shift away from zero, which growth alone cannot do: the default
    // settings try 0, 0.001, 0.002, 0.004 and so on.
    a = std::max(shift.growth * a, shift.low);
  }
  *alpha = a;
  return -1;
}

void icholSolve(int n, const nnzint* lColStart, const int32_t* lRowIdx, const double* lVals, const double* lDiag,
                double* r, int task) {
  // Forward substitution by columns: once x[j] is known, its contribution is taken out of the
  // later rows. Any task other than 1 runs the transposed solve.
  if (task == 1) {
    for (int32_t j = 0; j < n; ++j) {
      const double xj = r[j] / lDiag[j];
      r[j] = xj;
      for (nnzint k = lColStart[j]; k < lColStart[j + 1]; ++k) r[lRowIdx[k]] -= lVals[k] * xj;
    }
  } else {
    // Column j of L is row j of its transpose, so a dot product with the already solved later
    // entries gives x[j] without a second storage form.
    for (int32_t j = n - 1; j >= 0; --j) {
      double s = r[j];
      for (nnzint k = lColStart[j]; k < lColStart[j + 1]; ++k) s -= lVals[k] * r[lRowIdx[k]];
      r[j] = s / lDiag[j];
    }
  }
}
