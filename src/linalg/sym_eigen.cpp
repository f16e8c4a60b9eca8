// Symmetric eigen-decomposition: LAPACK's dsyev of the vendor library.
#include "linalg/sym_eigen.h"

extern "C" void dsyev_(const char* jobz, const char* uplo, const int* n, double* a, const int* lda, double* w,
                       double* work, const int* lwork, int* info, size_t jobzLen, size_t uploLen);

int symEigen(UM_context* /*ctx*/, int n, double* a, double* w, double* work) {
  const int lda = n > 1 ? n : 1;
  const int lwork = 3 * n > 1 ? 3 * n : 1;
  int info = 0;
  dsyev_("V", "U", &n, a, &lda, w, work, &lwork, &info, 1, 1);
  return info;
}
