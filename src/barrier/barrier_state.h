// The interior-point state: one record per context (UM_context.bar), built at
// the start of an interior-point run and released with the solve work.
//
// The primal vector barX and its length barNumPrimal live in the context
// itself (the debug checksum sums them); everything else of the method lives
// here. Notation of the comments: P = barNumPrimal, S = barNumSlacks (rows,
// multipliers), K = P + S, nX = barNumX, nIS = barNumIneqSlacks, nC =
// socTotalDim, nQ = socqTotalDim, mE = precondNumEq.
//
// Primal vector: x (nX: the pre_n presolved variables, the barNumPenalty
// penalty variables, the barNumRelax relaxation variables, the nQ
// norm-structure variables), the slacks of the barNumIneq inequality rows,
// the nC cone slacks, the slacks of the barNumBndSlacks bound rows. Inequality
// and bound slacks take relative steps (a step entry holds ds/s); cone slacks
// and x absolute ones.
//
// Rows (multiplier order): barNumEq equalities, barNumIneq inequalities
// (kinds 0, 1, 2, 3, 6 in constraint order), nC cone rows, nQ rows defining
// the norm-structure variables (these count in barNumRows), barNumFixed
// fixed-variable rows, barNumBndSlacks bound rows.
//
// A row of kind 0 (no finite bound) keeps its slack but never constrains: its
// residual is 0 and its x-entries in the Jacobian are 0.
#pragma once

#include <cstdint>

#include "core/context.h"
#include "core/types.h"
#include "linalg/symindef_solver.h"

// Arrays that live for a whole solve: a re-run of the method (restart or
// mode switch) starts from them.
#define BARRIER_SOLVE_ARRAYS(X)                                                                          \
  X(double, barXbarRestoration)  /* barXbarLength: primal vector when restoration was asked */          \
  X(double, barXbarMain)         /* barXbarLength: primal vector when the main mode was asked */        \
  X(double, barProxDiagWeights)  /* pre_n: diagonal weights of the proximal term */                     \
  X(double, barProxWork)         /* pre_n: x minus the proximal centre */

// Arrays of one interior-point run, released between runs. Each is
// allocated by the routine named in its group.
#define BARRIER_STATE_ARRAYS(X)                                                                         \
  /* --- index maps and bounds (initchar) --- */                                                        \
  X(int32_t, barRowOfCon)     /* pre_m: row of each presolved constraint */                             \
  X(int32_t, barConOfRow)     /* S: presolved constraint of each row, -1 for none */                    \
  X(int32_t, barRowIsUpper)   /* S: 1 for a row whose slack is bounded only from above */               \
  X(int32_t, barFixedVars)    /* barNumFixed: variable of each fixed-variable row */                    \
  X(double, barFixedVals)     /* barNumFixed: value of each fixed variable */                           \
  X(int32_t, barBoundVar)     /* barNumBndSlacks: variable of each bound row */                         \
  X(int32_t, barZeroCostRays) /* 4 barNumZeroCostRays: columns and bound rows of each ray */            \
  X(double, barFlatRayTerms)  /* 4 barNumFlatRays: ratio and curvature of each flat ray */              \
  X(int32_t, barBoundIsLower) /* barNumBndSlacks: 1 lower bound, 0 upper bound */                       \
  X(double, barBoundVal)      /* barNumBndSlacks: value of each bound */                                \
  X(double, barXLoBnds)       /* nX: lower bounds of the x-variables */                                 \
  X(double, barXUpBnds)       /* nX: upper bounds of the x-variables */                                 \
  X(double, barRowLoBnds)     /* barNumRows: lower bounds of the general rows */                        \
  X(double, barRowUpBnds)     /* barNumRows: upper bounds of the general rows */                        \
  X(int32_t, barPenConList)   /* pre_m: penalised constraints in constraint order */                    \
  /* --- iterate, values and derivatives (ulmMallocForBarrier) --- */                                   \
  X(double, barLambda)          /* S: multipliers in row order */                                       \
  X(double, barZTrial)          /* S: multipliers at the trial point */                                 \
  X(double, barObjGrad)         /* P: gradient of the barrier objective */                              \
  X(double, barConsResid)       /* S: row residuals at the iterate (zero when the rows hold) */         \
  X(double, barConsTrial)       /* S: row residuals at the trial point */                               \
  X(double, barConsTrialSave)   /* S: saved trial residuals of the line search */                       \
  X(double, barRowMinusBnd)     /* S: row value minus its bound, before the slack and sign change */    \
  X(double, barResidSq)         /* S: squared residual of each row, kept by the slack reset */          \
  X(double, barJacRowNorms)     /* S: Euclidean norm of each Jacobian row */                            \
  X(double, barSlackLambda)     /* nIS: lambda*s of each inequality and bound slack */                  \
  X(double, barSlackOverLambda) /* nIS: s/lambda of each inequality and bound slack */                  \
  X(double, barSlackStepBound)  /* nIS: step fraction each slack allowed in the last step */            \
  /* --- Jacobian and Hessian patterns --- */                                                           \
  X(double, barJacVals)          /* barNnzJ: Jacobian values in block order */                          \
  X(int32_t, barJacRowIdx)       /* barNnzJ: row of each Jacobian entry */                              \
  X(int32_t, barJacVarIdx)       /* barNnzJ: primal column of each Jacobian entry */                    \
  X(int32_t, barJacColCount)     /* P: Jacobian entries per primal column (set-up only) */              \
  X(nnzint, barJacColStart)      /* P + 1: running sums of barJacColCount */                            \
  X(int32_t, barHessColCount)    /* P: KKT Hessian-block entries per column (set-up only) */            \
  X(nnzint, barHessColStart)     /* P + 1: running sums of barHessColCount */                           \
  X(int32_t, barHessMissingDiag) /* nX: 1 when the presolved Hessian has no diagonal entry there */     \
  X(nnzint, barMpecHessPos)      /* pre_numCompCons: extended-Hessian position of each pair term */     \
  X(int32_t, barHessPairOf)      /* pre_nnzH: pair carried by each presolved Hessian entry, -1 none */  \
  /* --- complementarity and finite-difference products --- */                                          \
  X(double, mpecGradTerm)     /* pre_n: complementarity part of the gradient */                         \
  X(double, mpecGradTermRaw)  /* P: the same without the penalty (switching on) */                      \
  X(double, mpecGradTermPrev) /* pre_n: complementarity gradient at the previous point */               \
  X(double, fdHvGrad)         /* pre_n: gradient at the perturbed point */                              \
  X(double, fdHvGradSave)     /* pre_n: presolved gradient saved around the perturbation */             \
  /* --- steps and work vectors of the main loop --- */                                                 \
  X(double, barXTrial)       /* P: trial point */                                                       \
  X(double, barStep)         /* P: primal step (direct, or normal plus tangential) */                   \
  X(double, barDualStep)     /* S: multiplier step */                                                   \
  X(double, barStep2)        /* P: corrector or second-order-corrected step */                          \
  X(double, barDualStep2)    /* S: its multiplier part */                                               \
  X(double, barHStep)        /* P: Hessian times the step */                                            \
  X(double, barModelGrad)    /* P: gradient of the quadratic model at the normal step */                \
  X(double, barLagGradWork)  /* P: Lagrangian gradient; work of Hessian products */                     \
  X(double, barQNStepX)      /* nX: step length times the x part of the step */                         \
  X(double, barRayStepX)     /* nX: x part of the last accepted direct step */                          \
  X(double, barPrimalWork)   /* P: primal work of the line search, mu and proximal terms */             \
  X(double, barLambdaWork)   /* S: multiplier work of the quality function */                           \
  X(double, barZWork)        /* S: multiplier work of the estimates and transforms */                   \
  X(double, barLSDuals)      /* S: sign-repaired least-squares multipliers */                           \
  X(double, barWorkRhs)      /* P: right-hand side of the least-squares multipliers */                  \
  X(double, barKktRhs)       /* K: right-hand side of a KKT solve */                                    \
  X(double, barKktWork)      /* K: KKT solve work */                                                    \
  X(double, barKktWork2)     /* K: KKT solve work */                                                    \
  X(double, barKktWork3)     /* K: KKT solve work */                                                    \
  X(double, barKktSolveWork) /* P: quasi-Newton update work */                                          \
  X(double, barJacTLambda)   /* P: J^T lambda of the direct step */                                     \
  X(double, barGradResid)    /* P: barrier Lagrangian gradient (centring search only) */                \
  /* --- direct step (algorithm 1; aff, cent, qual: centring search only) --- */                        \
  X(double, barAffStepX)       /* P: predictor step */                                                  \
  X(double, barAffStepLambda)  /* S: its multiplier part */                                             \
  X(double, barCorrStepX)      /* P: last corrector solution */                                         \
  X(double, barCorrStepLambda) /* S: its multiplier part */                                             \
  X(double, barCentStepX)      /* P: centring direction of the quality search */                        \
  X(double, barCentStepLambda) /* S: its multiplier part */                                             \
  X(double, barQualAff)        /* P: predictor product of the quality function */                       \
  X(double, barQualCent)       /* P: centring product of the quality function */                        \
  X(double, barQualWork)       /* P: quality-function work */                                           \
  /* --- watchdog, filter, switching --- */                                                             \
  X(double, barSavedX)     /* P: saved watchdog point */                                                \
  X(double, barSavedGrad)  /* P: barrier gradient at it */                                              \
  X(double, barSavedHStep) /* P: Hessian times the step at it */                                        \
  X(double, barSavedZ)     /* S: multipliers at it */                                                   \
  X(double, barSavedCons)  /* S: row residuals at it */                                                 \
  X(double, barFilterObj)  /* barFilterCap: objective entries of the filter */                          \
  X(double, barFilterFeas) /* barFilterCap: infeasibility entries of the filter */                      \
  X(double, barCbarOrig)   /* barNumOrigRows: residuals of the unrelaxed rows */                        \
  /* --- linear-solver work --- */                                                                      \
  X(double, lmKktU)       /* lmKktDim x lmKktCols: limited-memory KKT correction U */                   \
  X(double, lmKktV)       /* lmKktDim x lmKktCols: correction V */                                      \
  X(double, lmKktMat)     /* lmKktCols^2: I + V^T U, LU-factored */                                     \
  X(int32_t, lmKktPivots) /* lmKktCols: pivots of that factorisation */                                 \
  /* --- dense QR of the Jacobian (linsolver qr) --- */                                                 \
  X(double, barJacDense)      /* P x S: transposed Jacobian, then its factor R */                       \
  X(double, barQrQ)           /* P x P: orthogonal factor */                                            \
  X(int32_t, barQrPivot)      /* max(P,S): column pivots */                                             \
  X(int32_t, barQrInvPerm)    /* max(P,S): inverse pivot permutation */                                 \
  X(double, barQrTau)         /* max(P,S): Householder scalars */                                       \
  X(double, barQrColNorms)    /* max(P,S): column-norm work */                                          \
  X(double, barQrWork)        /* barQrWorkLen: factorisation work */                                    \
  X(double, barRedHess)       /* barReducedDimMax^2: reduced Hessian of the null-space step */          \
  X(double, barRedHessFactor) /* barReducedDimMax^2: its Cholesky factor */                             \
  /* --- conjugate-gradient step (allocated by its set-up) --- */                                       \
  X(double, barNormalStep)       /* P: normal step */                                                   \
  X(double, barNewtonNormalStep) /* P: minimum-norm Newton normal step */                               \
  X(double, barTangStep)         /* P: tangential step */                                               \
  X(double, barTangCauchyStep)   /* P: Cauchy point of the tangential subproblem */                     \
  X(double, barTangKKTStep)      /* P: tangential step from the KKT matrix */                           \
  X(double, barComplGrad)        /* P: gradient of the complementarity residual row */                  \
  X(double, barComplNormalStep)  /* P: normal step with the complementarity row */                      \
  X(double, barCGMultipliers)    /* S: multipliers of the last projection */                            \
  X(double, barCGWork)           /* 3P: work of the conjugate-gradient step */                          \
  /* --- form-3 elimination (barrierAgTAgInit) --- */                                                   \
  X(int32_t, agElimRow)   /* S: 1 for an eliminated row */                                              \
  X(int32_t, agElimPos)   /* S: eliminated rows before each row */                                      \
  X(nnzint, agRowStart)   /* agNumRows + 1: row starts of the eliminated rows */                        \
  X(int64_t, agColIdx)    /* agNnz: primal columns of their entries */                                  \
  X(nnzint, agPerm)       /* agNnz: Jacobian position of each compressed entry */                       \
  X(double, agVals)       /* agNnz: values of the eliminated rows */                                    \
  X(int32_t, agtagRowIdx) /* agtagNnz: rows of the product pattern */                                   \
  X(int32_t, agtagColIdx) /* agtagNnz: columns of the product pattern */                                \
  X(double, agtagVals)    /* agtagNnz: values of the product */                                         \
  /* --- augmented system storage --- */                                                                \
  X(nnzint, augRowStart)    /* augDim + 1: 1-based row starts */                                        \
  X(int32_t, augColIdx)     /* augNnz: 1-based columns */                                               \
  X(int64_t, augColIdx64)   /* augNnz: 1-based sorted columns for PARDISO */                            \
  X(int64_t, augSortPerm)   /* augNnz: built position of each sorted entry */                           \
  X(int32_t, augRowStart32) /* augDim + 1: 32-bit row starts */                                         \
  X(int32_t, augOrder)      /* augDim: elimination order */                                             \
  X(int32_t, augRowFill)    /* augDim: fill cursors */                                                  \
  X(double, augValues)      /* augNnz: values */                                                        \
  X(double, augInvSlackSq)  /* forms 2 and 3: 1/s^2 of the eliminated rows */                           \
  X(double, augElimRhs)     /* forms 2 and 3: right-hand side of the eliminated rows */                 \
  /* --- KKT system storage --- */                                                                      \
  X(double, barKktValues)            /* barKktNnz: values */                                            \
  X(nnzint, barKktRowStart)          /* barKktDim + 1: 1-based row starts */                            \
  X(int32_t, barKktColIndex)         /* barKktNnz: 1-based columns */                                   \
  X(int64_t, barKktColIndex64)       /* barKktNnz: 1-based columns for PARDISO */                       \
  X(int64_t, barKktSortPos)          /* barKktNnz: placement index of each sorted position */           \
  X(int32_t, barKktRowStart32)       /* barKktDim + 1: 32-bit row starts */                             \
  X(int32_t, barKktOrder)            /* barKktDim: elimination order */                                 \
  X(int32_t, barKktRowFill)          /* barKktDim: fill cursors */                                      \
  X(nnzint, barKktDiagPos)           /* min(P, KKT order): diagonal position of each x and slack row */ \
  X(double, barKktElimDiag)          /* forms 2 and 3: diagonal of the eliminated rows */               \
  X(double, barKktElimRhs)           /* forms 2 and 3: right-hand side of the eliminated rows */        \
  X(int32_t, barKktUnionRowStart)    /* nX + 1: row starts of the Hessian and J^T D J union */          \
  X(int32_t, barKktUnionMissingDiag) /* nX: 1 where that union has no diagonal */                       \
  /* --- preconditioner (ulmMallocForPrecond) --- */                                                    \
  X(int32_t, precondIneqRows)      /* precondNnzIneq: rows of the inequality triplets */                \
  X(int32_t, precondIneqCols)      /* precondNnzIneq: columns of the inequality triplets */             \
  X(int32_t, precondCsrCols)       /* precondNnzIneq: columns in compressed rows */                     \
  X(int32_t, precondIneqWork32)    /* precondNnzIneq: integer work */                                   \
  X(int64_t, precondIneqRows64)    /* precondNnzIneq: rows, 64-bit copy */                              \
  X(int64_t, precondIneqCols64)    /* precondNnzIneq: columns, 64-bit copy */                           \
  X(nnzint, precondCsrPerm)        /* precondNnzIneq: triplet of each compressed entry */               \
  X(int64_t, precondCsrCols64)     /* precondNnzIneq: columns in compressed rows, 64-bit */             \
  X(nnzint, precondCsrRowStart)    /* precondNumIneq + 1: compressed row starts */                      \
  X(double, precondIneqWeights)    /* precondNnzIneq: entries divided by their row's slack */           \
  X(double, precondCsrVals)        /* precondNnzIneq: scaled values in compressed rows */               \
  X(int32_t, precondEqRows)        /* equality-type entries: rows */                                    \
  X(int32_t, precondEqCols)        /* equality-type entries: columns */                                 \
  X(int32_t, precondEqColCount)    /* nX: equality-Jacobian entries per x-column */                     \
  X(int32_t, precondEqColStart)    /* nX + 1: running sums of precondEqColCount */                      \
  X(int32_t, precondAugCols)       /* e: columns of the equality projection system */                   \
  X(nnzint, precondAugRowStart)    /* e + 1: its row starts */                                          \
  X(double, precondEqVec1)         /* mE: equality work */                                              \
  X(double, precondEqVec2)         /* mE: equality work */                                              \
  X(double, precondXVec1)          /* nX: x work */                                                     \
  X(double, precondEqDense)        /* mE x nX: L^-1 A_E^T */                                            \
  X(double, precondAugVecs)        /* 4e: projection-system vectors */                                  \
  X(int32_t, precondAugRows)       /* f: triplet rows of the projection system */                       \
  X(int32_t, precondAugCols2)      /* f: triplet columns of the projection system */                    \
  X(double, precondAugVals)        /* f: triplet values of the projection system */                     \
  X(hslint, precondKitWork1)       /* 6e + 2f + 42: sparse-kit integer work */                          \
  X(hslint, precondKitWork2)       /* 5e: sparse-kit integer work */                                    \
  X(double, precondAugRefine)      /* 4e: refinement work */                                            \
  X(double, precondCMat)           /* mE^2: C = (L^-1 A_E^T)^T (L^-1 A_E^T) */                          \
  X(double, precondCWork)          /* mE^2: work copy of C */                                           \
  X(double, precondXVec2)          /* nX: x work */                                                     \
  X(double, precondXVec3)          /* nX: x work */                                                     \
  X(int32_t, precondQrPivot)       /* mE: QR pivots of C */                                             \
  X(int32_t, precondQrInvPerm)     /* mE: inverse permutation */                                        \
  X(double, precondQrTau)          /* mE: Householder scalars */                                        \
  X(double, precondQrWork)         /* 66 mE + 64: QR work */                                            \
  X(double, precondQrQ)            /* mE^2: orthogonal factor of C */                                   \
  X(double, precondCScale)         /* mE: symmetric scaling of C to a unit diagonal */                  \
  X(nnzint, precondIneqJacPos)     /* precondNnzIneq: Jacobian position of each inequality entry */     \
  X(nnzint, precondEqJacPos)       /* precondNnzEq: Jacobian position of each equality entry */         \
  X(nnzint, precondCscStart)       /* nX + 1: inequality entries by columns, starts */                  \
  X(nnzint, precondCscPerm)        /* precondNnzIneq: triplet of each column-ordered entry */           \
  X(double, precondRowWeight)      /* precondNumIneq: z/s of each inequality and bound row */           \
  X(int32_t, precondFixed)         /* nX: 1 for a variable held by a fixed-variable row */              \
  X(nnzint, precondMColStart)      /* nX + 1: strict lower triangle of M by columns, starts */          \
  X(int32_t, precondMRowIdx)       /* precondMNnz: its rows, ascending */                               \
  X(double, precondMVals)          /* precondMNnz: its values */                                        \
  X(double, precondMDiag)          /* nX: diagonal of M */                                              \
  X(nnzint, precondLColStart)      /* nX + 1: incomplete factor L by columns, starts */                 \
  X(int32_t, precondLRowIdx)       /* precondMNnz + nX cg_pmem: rows of L */                            \
  X(double, precondLVals)          /* precondMNnz + nX cg_pmem: values of L */                          \
  X(double, precondLDiag)          /* nX: diagonal of L */                                              \
  X(nnzint, precondConeCoordStart) /* nC + 1: x-entries of the cone rows by coordinate, starts */       \
  X(nnzint, precondConeJacPos)     /* precondNnzCone: Jacobian position of each, by coordinate */       \
  X(int32_t, precondConeCols)      /* precondNnzCone: its column */                                     \
  X(nnzint, precondConeVarStart)   /* numSOCones + 1: starts of each cone's variables */                \
  X(int32_t, precondConeVars)      /* distinct variables of each cone, ascending */                     \
  /* --- second-order cones --- */                                                                      \
  X(int32_t, socKind)           /* numSOCones: kind of each cone */                                     \
  X(int32_t, socCon)            /* numSOCones: presolved row of each cone */                            \
  X(int32_t, socDim)            /* numSOCones: dimension of each cone */                                \
  X(int32_t, socStart)          /* numSOCones + 1: first coordinate of each cone */                     \
  X(int32_t, socConeOfCon)      /* pre_m: cone of each presolved row, -1 none */                        \
  X(int32_t, socEntryVar)       /* socNnz: variable of each entry of the cone map */                    \
  X(int32_t, socEntryRow)       /* socNnz: cone coordinate of each entry */                             \
  X(double, socEntryCoef)       /* socNnz: coefficient of each entry */                                 \
  X(double, socConst)           /* nC: constant of each cone coordinate */                              \
  X(int32_t, socHeadLoBndFreed) /* pre_n: 1 where a zero lower bound was freed */                       \
  X(double, socIdentity)        /* nC: Jordan identity */                                               \
  X(double, socSqrtSlack)       /* nC: square root of the cone slacks */                                \
  X(double, socScaling)         /* nC: scaling point w */                                               \
  X(double, socScalingSqrt)     /* nC: w^(1/2) */                                                       \
  X(double, socScalingDet)      /* numSOCones: det(w) per cone */                                       \
  X(int32_t, socP2Rows)         /* socP2Nnz: rows of the cone Jacobian block */                         \
  X(int32_t, socP2Cols)         /* socP2Nnz: columns of the cone Jacobian block */                      \
  X(double, socP2Vals)          /* socP2Nnz: values of the cone Jacobian block */                       \
  /* --- norm structures rewritten as quadratic rows --- */                                             \
  X(int32_t, socqConeOfCon) /* pre_m: structure of each presolved row, -1 none */                       \
  X(int32_t, socqCon)       /* socqNum: presolved row of each structure */                              \
  X(int32_t, socqAppCon)    /* socqNum: user constraint of each structure */                            \
  X(int32_t, socqDim)       /* socqNum: coordinates of each structure */                                \
  X(int32_t, socqStart)     /* socqNum + 1: first coordinate of each structure */                       \
  X(int32_t, socqEntryVar)  /* socqNnz: presolved variable of each map entry */                         \
  X(int32_t, socqEntryRow)  /* socqNnz: coordinate of each map entry */                                 \
  X(double, socqEntryCoef)  /* socqNnz: coefficient of each map entry */                                \
  X(double, socqConst)      /* nQ: constant of each coordinate */                                       \
  /* stop test --- */                                                                                   \
  X(double, barPrevEstimate) /* pre_m + pre_n: presolved multipliers chosen at the last stop test */    \
  X(double, gapHeldLambda)   /* pre_m + pre_n: those chosen at the point held for its gap */            \
  /* normal step with the complementarity row (allocated on first use) --- */                           \
  X(double, barComplNewtonStep) /* P: its minimum-norm Newton step, kept for reuse */

struct BarrierState {
  // --- dimensions and counts (barrierComputeDims, barrierCountJacobian) ---
  int32_t barNumEq;               // equality rows
  int32_t barNumIneq;             // inequality rows (kinds 0, 1, 2, 3, 6)
  int32_t barNumFixed;            // fixed-variable rows
  int32_t barNumBndSlacks;        // bound rows: variable bounds, penalty, norm-structure and relaxation rows
  int32_t barNumZeroCostRays;     // zero-cost rays of a linear program (barrierShortenZeroCostRays)
  int32_t barNumFlatRays;         // flat rays of a quadratic program, after them in barZeroCostRays
  int32_t barNumIneqSlacks;       // inequality plus bound slacks
  int32_t barRelaxStart;          // x index of the first relaxation variable (pre_n + barNumPenalty)
  int32_t barNumShiftSlacks;      // slacks of neither penalty nor relaxation variables
  int32_t barNumX;                // x-variables
  int32_t barNumRows;             // general rows, norm-definition rows included
  int32_t barNumSlacks;           // all rows: length of barLambda
  nnzint barNnzJEq;               // presolved Jacobian entries in equality rows
  nnzint barNnzJIneq;             // presolved Jacobian entries in rows of kinds 0-3
  nnzint barNnzJLinEq;            // of barNnzJEq, those in linear rows
  nnzint barNnzJLinIneq;          // of barNnzJIneq, those in linear rows
  nnzint barNnzJ;                 // entries of the interior-point Jacobian
  int32_t barRestoreWorkLen;      // length of the work vectors of the feasibility mode
  int32_t barNumOrigRows;         // rows of the unrelaxed constraints (length of barCbarOrig)
  int32_t barXbarLength;          // allocated length of barXbarRestoration and barXbarMain
  int32_t barFilterCap;           // capacity of the filter
  int32_t barFilterSize;          // entries in the filter
  int32_t barReducedDimMax;       // allocated order of the reduced Hessian
  int32_t barQrWorkLen;           // length of barQrWork
  int32_t lmKktCols;              // columns of the limited-memory KKT correction (2 lmsize, or 1)
  int32_t lmKktDim;               // rows of the limited-memory KKT correction (K, or 1)

  // --- iterate: values at the current and the trial point ----------------
  double mu;                      // barrier parameter
  double barMuPrev;               // barrier parameter of the previous update
  double barMuPow;                // mu^0.4
  double barMuMin;                // lower limit of mu
  double barMuTarget;             // barrier parameter proposed by the rule
  double barMuStep;               // copy of the barrier parameter of the step
  double barSubTol;               // tolerance of the barrier subproblem
  double barObj;                  // barrier objective at the iterate
  double barObjTrial;             // barrier objective at the trial point
  double barObjNoBarrier;         // barrier objective before the log terms
  double barObjGradNorm;          // largest presolved gradient entry of the last forming
  double barObjGradNormPrev;      // the same at the previous forming
  int32_t barNumAtBnd;            // inequality and bound rows on or beyond their bound
  double barResidNormSq;          // sum of barResidSq
  double barConNorm;              // Euclidean norm of the residuals at the iterate
  double barConNormPrev;          // the same at the previous iterate
  double barConNormTrial;         // the same at the trial point
  double barXNorm;                // Euclidean norm of the x part of the iterate
  double barStartXNorm;           // the same at the start point
  double barInitInfeas;           // largest absolute residual at the start point
  double curObjValue;             // presolved objective at the start point
  double barFeasErrStart;         // feasibility error of the user's problem at the start
  double barFeasErrRef;           // reference feasibility error of the run
  double objIter;                 // presolved objective of the iterate (printed)
  double feasErr1;                // one-norm feasibility error of the iterate
  double feasErr1Trial;           // the same at the trial point
  double fdHvStep;                // step of the last perturbed gradient
  double barDualInf;              // dual infeasibility of the iterate, kept by the main loop

  // --- penalty and relaxation formulation --------------------------------
  int32_t barPenaltyOn;           // at least one penalty variable exists
  int32_t barNumPenCons;          // penalised constraints
  int32_t barNumPenEq;            // of them equalities
  int32_t barNumPenIneq;          // of them inequalities
  int32_t barNumPenaltyVars;      // penalty variables: inequalities + 2 equalities
  int32_t barNumPenalty;          // x-variables added by the penalty formulation
  int32_t barPenaltyVarsHonored;  // the penalty variables' bounds hold at every iterate
  double barPiCon;                // weight of the penalty variables in the objective
  double barPiObj;                // weight of the objective while penalty variables exist
  double barPiMax;                // upper limit of barPiCon
  double barPiMaxNode;            // upper limit of barPiCon in a MIP node
  double barPenHistory[100];      // sum of positive penalty values of the last 100 updates, newest first
  int32_t inFeasibilityPhase;     // 1 while the penalty weights sit at their limits
  int32_t barFeasPhaseCount;      // consecutive updates in the feasibility phase
  double barSavedPenaltyParam;    // merit penalty saved on entering the feasibility phase
  double barSavedMuFeas;          // barrier parameter saved on entering the feasibility phase
  int32_t barNumRelax;            // relaxed equality rows (one relaxation variable each)
  int32_t barRelaxOn;             // the relaxation is active
  double relaxAmountX;            // relaxation of the variable bounds (always 0)
  double relaxAmountEq;           // half-width of the relaxed equality rows
  double relaxAmountIneq;         // relaxation of the inequality bounds

  // --- feasible mode and honoured bounds ---------------------------------
  int32_t barStayFeasible;        // iterates must stay feasible once feasible (bar_feasible)
  int32_t barGetFeasible;         // bar_feasible asks to reach a feasible point
  int32_t barInFeasibleMode;      // feasible mode has started
  int32_t feasModeMsgShown;       // "Starting feasible mode..." was printed in this solve
  int32_t anyConHonorBnds;        // some constraint bounds must hold at every iterate
  int32_t barPointFeasible;       // last test: every bound and constraint held with margin
  int32_t barPointFeasible2;      // last test: every variable bound held with margin
  int32_t barHonorBndsInterior;   // last test: the bounds that must hold did
  int32_t barHonorConsInterior;   // last test: the constraints that must hold did
  double barHonorStepMax;         // largest step fraction the honoured bounds allow

  // --- complementarity ---------------------------------------------------
  double mpecPi;                  // penalty of the complementarity term
  int32_t mpecPiHoldCount;        // updates without an increase of mpecPi
  double mpecPiErrRef;            // optimality error at the last increase
  double mpecPiErrMin;            // floor of mpecPiErrRef
  double mpecComp;                // sum of the pair products at the point, unweighted
  double mpecCompTerm;            // complementarity term added to the objective
  double mpecCompLast;            // pair-product sum of the last penalty update
  double mpecCompPrev;            // the value of the update before
  double mpecFeasErr;             // complementarity violation of the iterate
  double barFeasErrNoMpec;        // feasibility error without the complementarity part
  nnzint barMpecKktNnz;           // pair terms appended to the Hessian pattern
  int32_t barNumHessMissingDiag;  // count of barHessMissingDiag flags
  double barComplConNorm;         // norm of the residuals with the complementarity row
  double barComplLinRes;          // its linearised value after the normal step
  double barComplResidualOrig;    // complementarity residual at the iterate (switching)
  double barComplLinResOrig;      // its linearisation at the last step (switching)

  // --- main loop control -------------------------------------------------
  int32_t barResumeState;         // state at which the loop continues after an evaluation
  int32_t barIterResult;          // last step: 1 accepted, 2 rejected, 3 failed, 4 reset, 5 best restored
  int32_t barPrevIterResult;      // copy of barIterResult taken when a step is processed
  int32_t barStepKind;            // 1 CG restricted, 2 direct, 3 CG with free normal step
  int32_t barDirectStep;          // the current step is a direct step
  int32_t barFreeNormalStep;      // the CG step uses the free normal step
  int32_t barStepRejected;        // the last step was rejected
  int32_t barNumRejects;          // consecutive rejected CG steps
  int32_t barKeepNormalStep;      // reuse the normal step of the rejected step
  int32_t barFactorCurrent;       // the augmented (or low-memory KKT) matrix is factored here
  int32_t barPrecondCurrent;      // the CG preconditioner is factored here
  int32_t barCGReady;             // the conjugate-gradient work is set up
  int32_t barShiftPending;        // the convex initial shift is still to be done
  int32_t barNumBacktracks;       // backtracks of the last line search
  int32_t barCGIters;             // CG iterations of the last tangential step
  int32_t barMeritDescent;        // the step is a descent direction of the merit function
  int32_t barSOCTried;            // a second-order correction was tried
  int32_t barSOCTaken;            // a second-order correction is to be tried / was taken
  int32_t barSOCFailed;           // the correction was rejected
  double barSOCAlphaP;            // primal step length of the corrected step
  double barSOCAlphaD;            // dual step length of the corrected step
  int32_t barCorrectorStep;       // the direct step computes a corrector
  int32_t barCorrectorInUse;      // the line search uses the corrector step
  int32_t barNumCorrectors;       // correctors of the current direct step
  int32_t barNumCorrectorsShown;  // correctors of the last step (debug line)
  int32_t barMultiCorrector;      // an accepted step used more than one corrector
  int32_t barWatchdogState;       // 0 none, 1 watchdog step taken, 2 test at the next step
  int32_t barWatchdogRetry;       // the line search runs from the restored watchdog point
  int32_t barNumNonFullSteps;     // consecutive iterations not ended by a full direct step
  int32_t barNumWatchdogs;        // watchdog steps of the solve
  int32_t barLastAcceptedKind;    // 2 direct, 1 CG
  int32_t barNumCGSteps;          // consecutive accepted CG steps
  int32_t barNumShortSteps;       // consecutive accepted steps with barAlphaS below 0.01
  int32_t barNumStepsTried;       // steps processed since mu last changed
  int32_t barNumStepsAccepted;    // steps accepted in this run
  int32_t barDualsFromStep;       // the multipliers come from the trial multipliers
  int32_t barTrialBoundsOK;       // the trial point respects the honoured bounds
  int32_t barTrialEvaluate;       // the trial point is to be evaluated
  int32_t barFirstCut;            // first backtrack of the line search
  int32_t barTinyStepAccepted;    // a tiny step was accepted
  int32_t barTinyStepCount;       // tiny steps accepted in a row
  int32_t barMuUpdateDue;         // a barrier-parameter update is due before the next step
  int32_t barRecomputeMultipliers;// new least-squares multipliers are due
  int32_t barNumRefinements;      // refinement passes started
  int32_t barRestartRequested;    // the run ends with a restart request
  int32_t barRestarted;           // the run follows a restart
  int32_t barReinit;              // 1 for a re-initialisation (restart or mode switch)
  int32_t barRerun;               // the finished run is to be followed by another
  int32_t barNewpointDone;        // the new-point step ran for the iterate
  int32_t barPrintPending;        // an iteration line is still to be printed
  int32_t barForceParamUpdate;    // parameter updates run even without an accepted step
  int32_t barInitPtStep;          // the convex initial-point step is active
  int32_t barStepFlag3;           // step flag kept by the main loop
  int32_t barDirectStepFlag2;     // step flag cleared by the direct step
  int32_t barSocAllowed;          // the KKT factor of this step may be reused later
  int32_t barDynMuActive;         // the predictor-corrector path runs
  int32_t barLastFactorOk;        // the last inertia correction reached the wanted inertia
  int32_t barNumPertFactors;      // refactorisations of the inertia correction
  int32_t barRadiusKept;          // the accept rule kept the radius
  int32_t barRestartCount;        // restarts made in the solve
  int32_t barStallCount;          // accepted iterations with vanishing complementarity but large errors
  int32_t itersSinceRestart;      // iterations since the start or the last restart
  int32_t barIterCGCount;         // CG iterations of the current major iteration
  int32_t barLastCGCount;         // CG iterations kept at the last acceptance
  int32_t barEnteringRestoration; // the re-initialisation enters the feasibility mode
  int32_t solverRunStarted;       // an interior-point run has started (final report)
  int32_t lastEvalOk;             // the last evaluation succeeded
  int32_t meritKind;              // quality-function kind: 1, 2 or 3
  int32_t barQualityVariant;      // variant of the quality rule
  int32_t barRefinePhase;         // > 0 while the main loop refines a solution
  int32_t barDirectStepTaken;     // the last direct step was accepted

  // --- step and line search: step lengths, trust region, regularisation ---
  double barTrustRadius;          // radius of the next CG step
  double barTrustRadiusUsed;      // radius the last step was computed with
  double barInitTrustRadius;      // radius at the start of the run
  double barFracToBoundary;       // fraction-to-the-boundary factor tau
  double barSlackFloor;           // smallest slack a trial point may take
  double barAlphaS;               // fraction-to-the-boundary step of the last step
  double barAlphaLS;              // line-search step length
  double barAlphaP;               // primal step length
  double barAlphaD;               // dual step length
  double barAlphaMin;             // the smaller of the two
  double barAlphaPrev;            // step length of the previous iteration
  double barAlphaSHistory[10];    // barAlphaS of the last ten accepted steps, newest first
  double barStepNorm;             // Euclidean norm of the primal step
  double barStepLength;           // barAlphaLS times barStepNorm
  double barStepLengthX;          // barAlphaLS times the norm of the x part of the step
  double barSlackDualMove;        // largest |change| / (|value| + 1) of a slack or multiplier, last accepted step
  double barNormalStepSq;         // squared norm of the normal step
  double barTangRadiusSq;         // trust radius squared minus barNormalStepSq
  double barLinResNorm;           // norm of the linearised residual after the normal step
  int32_t barNormalStepType;      // how the normal step was obtained
  int32_t barCGStatus;            // exit status of projected CG (a ProjectedCgStatus)
  int32_t barCGFirstIterOnly;     // projected CG stops after one iteration
  int32_t barTangCutKind;         // slack-bound handling of the tangential step
  double barTinyTol1;             // tiny tolerance 3e-16
  double barTinyTol2;             // tiny tolerance 5e-16
  double barQrRankTol;            // rank tolerance of the dense QR
  int32_t barJacRank;             // numerical rank of the transposed Jacobian
  double barStepLenHist[10];      // smaller step length of the last ten iterations, newest first

  // --- merit function and penalty parameter ------------------------------
  double barNu;                   // merit penalty parameter nu
  double barNuLow;                // flex rule: lower end of the penalty interval
  double barNuHigh;               // flex rule: upper end of the penalty interval
  double barNuFloor;              // penalty value from which small CG normal steps start
  double meritPenaltyMark;        // flex-rule marker (-1 when unset)
  double meritPenaltyMid;         // flex-rule middle value
  double flexResidRef;            // flex-rule reference residual norm
  double barObjPred;              // predicted reduction of the objective model
  double barConPred;              // predicted reduction of the constraint norm
  double barPred;                 // predicted reduction of the merit function
  double barDirDeriv;             // directional derivative of the merit function
  double barMerit;                // merit at the iterate
  double barMeritTrial;           // merit at the trial point
  double barAred;                 // actual reduction of the merit function
  double barAredObj;              // actual reduction of the barrier objective
  double barAredCon;              // actual reduction of the constraint norm
  double barAredLow;              // flex rule: actual reduction with barNuLow
  double barAredHigh;             // flex rule: actual reduction with barNuHigh
  double barAredSaved;            // flex rule: actual reduction before the raise
  double barRatio;                // actual over predicted reduction
  double barRatioLow;             // flex variant with barNuLow
  double barRatioHigh;            // flex variant with barNuHigh
  double barRatioSaved;           // flex variant before the raise
  int32_t barTinyRatioCount;      // ratios set to 1 for negligible reductions
  int32_t barFlexCount;           // consecutive trials with a rising constraint norm
  double barFlexConSum;           // sum of those rises
  double barFeasScaleBase;        // feasibility scale of the infeasibility guard
  double barSavedObj;             // barrier objective at the saved watchdog point
  double barSavedConNorm;         // constraint norm at it
  double barSavedStepMax;         // honoured-bound step fraction at it
  double barSavedRadius;          // trust radius at it
  double barSavedNu;              // merit penalty at it
  double barSavedDeltaWLast;      // last Hessian perturbation at it
  double barSavedStepNorm;        // step norm at it
  int32_t barSavedStepKind;       // step kind at it
  double barPredObjChange;        // predicted objective change of the merit-based quality function
  double barPredFeasChange;       // predicted feasibility change of it

  // --- projected conjugate gradients and preconditioner ------------------
  double cgRho;                   // r.Pr of the current CG iteration
  double cgRhoPrev;               // its value one iteration earlier
  double cgStopTolAbs;            // absolute stop tolerance of the current CG call
  int32_t cgUseMultTerm;          // the first CG residual includes A^T z
  nnzint precondNnzIneq;          // inequality and bound-row entries
  int32_t precondNumIneq;         // inequality and bound rows
  int32_t precondNumEq;           // rows of A_E: equalities, then the rows defining the norm variables
  nnzint precondNnzEq;            // equality entries
  nnzint precondNnzCone;          // x-entries of the cone rows
  int32_t precondAugDim;          // order e of the equality projection system
  nnzint precondAugNnz;           // entries f of the equality projection system
  nnzint precondMNnz;             // strict lower entries of M = H + A_I^T Z S^-1 A_I
  double precondShift;            // diagonal shift of the last incomplete factorisation
  int32_t precondQrRank;          // numerical rank of C
  int32_t precondEqProject;       // the equality rows take part in the projection
  int32_t precondReady;           // the patterns were built for this run

  // --- KKT and augmented systems -----------------------------------------
  int32_t augLinsolver;           // linear-solver code of the augmented system
  int32_t kktLinsolver;           // linear-solver code of the KKT system
  SymIndefSolver* augSolver;      // factorisation of the augmented system; owned
  SymIndefSolver* kktSolver;      // factorisation of the KKT system; owned
  int32_t augForm;                // augmented-system form 0-3
  int32_t augDim;                 // order of the augmented system
  nnzint augNnz;                  // stored entries of the augmented system
  double augDeltaEq;              // regularisation of the equality rows
  double augDelta;                // regularisation of the other rows
  int32_t augRegCount;            // regularisation counter
  int32_t augRegNow;              // one-shot regularisation flag
  int32_t augNeedAnalysis;        // the next factorisation analyses first
  int32_t augAnalysed;            // an analysis has run
  int32_t augSwitchToSlacks;      // leave form 2 for form 1
  int32_t augViaKKT;              // augmented solves go through the KKT storage
  int32_t projInaccurate;         // a projection was solved inaccurately
  int32_t barKktForm;             // KKT form in use
  int32_t barKktDim;              // order of the KKT matrix (0 when none is kept)
  nnzint barKktNnz;               // stored KKT entries
  int32_t barLowMemForm;          // the KKT storage holds the augmented system
  int32_t barKktNeedsAnalysis;    // the next KKT factorisation analyses first
  int64_t barKktNegEig;           // negative eigenvalues of the last KKT factorisation
  double barKktReg;               // dual regularisation of the equality rows
  double barAugReg;               // the same for the augmented system in the KKT storage
  double barDeltaC;               // dual regularisation of the other rows
  double barDeltaW;               // Hessian perturbation of the current factorisation
  double barLastPertH;            // perturbation the last inertia correction ended with
  double barPivotFloor;           // smallest Hessian-block diagonal handed to kits that perturb small pivots
  int32_t barFreeFloorUsed;       // the last KKT matrix gave a free column the pivot floor
  int32_t barFreeFloorHalvings;   // halvings of that floor along a repeated step
  double barRayStepDrop;          // barrier objective decrease of the last accepted direct step
  int32_t regularizeKKT;          // regularisation level of the KKT system
  int32_t barKktSingularRounds;   // KKT regularisation rounds that enable the primal floor
  int32_t barKktSingularFlag;     // a singular KKT factorisation awaits re-assembly
  int32_t regularizeAug;          // regularisation level of the augmented system
  int32_t barAugSingularFlag;     // a singular augmented factorisation awaits re-assembly
  int32_t barKktCompactInaccurate;// a compact form missed its residual target
  int32_t barKktSwitchAsked;      // a KKT form switch was asked
  nnzint barKktUnionNnz;          // entries of the Hessian and J^T D J union
  int32_t agNumRows;              // rows eliminated in form 3
  nnzint agNnz;                   // their Jacobian entries
  nnzint agtagNnz;                // entries of their A^T A pattern
  double qnScale;                 // limited-memory scaling sigma, kept by the quasi-Newton kernels
  int32_t kktFactorStatus;        // kit status of the last KKT analysis or factorisation (< 0 failed)
  int32_t barWrongInertiaSeen;    // the direct step met a wrong inertia on a convex model
  int32_t barNegCurvatureSeen;    // a CG step met negative curvature
  int32_t augFactorStatus;        // 0, or the kit's negative status of the last failed AUG analysis or factorisation
  int32_t augNumAnalyses;         // analyses of the augmented system in this run
  int32_t augNumFactors;          // factorisations of the augmented system in this run
  int32_t augReleaseDone;         // the augmented record's back end was released once in this run
  int32_t augRestoreFactors;      // its factors were current for augValues when released
  int32_t kktSolveStatus;         // 0, or the kit's negative status of the last failed KKT solve
  int32_t barLinsolverFailed;     // the linear solver failed: the run ends with -522
  int32_t augIllConditioned;      // the last augmented factorisation was ill-conditioned
  double augPivot;                // its smallest pivot (debug line)

  // --- stop test ---------------------------------------------------------
  double barFeasTol;              // feasibility tolerance in force
  double preFeasError;            // feasibility error of the presolved point
  double dualFeasErr;             // dual feasibility error of the presolved problem
  double compErr;                 // complementarity error of the presolved problem
  double compSum;                 // summed complementarity (duality gap) of the presolved problem
  int32_t gapHeld;                // a point meeting every test but the gap is the stored best point
                                  // (its chosen multipliers in gapHeldLambda)
  int32_t gapHeldIter;            // iteration of that point
  double gapHeldValue;            // its excess over the user-unit tolerances (gap, stationarity)
  double gapHeldBand;             // its gap and gradient on the objective's scale over opttol (unbalanced: DBL_MAX)
  double barDualFeasErr;          // largest x entry of the barrier dual residual
  double barCompErr;              // complementarity error of the barrier problem
  double barPrimErr;              // largest absolute residual of the barrier problem
  double barDualErr;              // the larger of barDualFeasErr and barCompErr
  double barKKTError;             // larger of the absolute feasibility and optimality errors
  double barKKTErrorPrev;         // its value one iteration earlier
  double prevFeasError;           // absolute feasibility error at the previous test
  double prevOptError;            // absolute optimality error at the previous test
  double barInfeasGrad;           // norm of J^T c
  double barInfeasRes;            // largest weighted residual
  double barRestDualErr;          // dual error in the restoration mode
  double barRestPrimErr;          // primal error in the restoration mode
  double barDualScale;            // scale of the dual error
  double objHistory[100];         // presolved objective of the last 100 tests, newest first
  double objHistoryMax;           // largest absolute value among them
  int32_t solveConverged;         // the stop test found a solution
  int32_t prevPointFeasible;      // the previous iterate was
  int32_t wasFeasible;            // some iterate of the solve was feasible
  int32_t barMuDecreaseOK;        // the barrier subproblem is solved to its tolerance
  int32_t barNearOptimal;         // the errors are small enough for the late phase
  int32_t barNumMuResets;         // forced decreases of mu at optimal points
  int32_t feasibleCount;          // feasible iterations
  int32_t xtolCount;              // consecutive negligible steps
  int32_t ftolCount;              // consecutive negligible objective changes
  int32_t ftolTinyCount;          // consecutive objective changes below 1e-15 relative
  int32_t xtolFDCount;            // negligible steps under finite differences
  int32_t ftolFDCount;            // negligible objective changes under finite differences
  int32_t stallCountedIter;       // iteration whose step the stall counts last took
  int32_t infeasCount;            // infeasible stationary iterations
  int32_t infeasStallCount;       // iterations of stalled infeasibility
  int32_t barGlobalizeActive;     // the KKT globalisation runs in a monotone mode
  int32_t barGlobalizeCount;      // updates since the switch
  double barKKTHistory[10];       // KKT errors of the last ten iterations
  int32_t barFilterRejects;       // trial points rejected by the filter
  int32_t findiffErrEst;          // a finite-difference error estimate is available
  int32_t findiffNoiseIter;       // iteration of the last noise estimate
  double findiffNoiseLevel;       // estimated noise level of the objective
  double barDualFeas0;            // dual feasibility error at the first test of the run
  double barOptScaleBase;         // optimality scale of a problem with slack components
  double barOptScaleCap;          // cap of |objIter| as optimality scale without slack components

  // --- restoration: mode switching and proximal terms --------------------
  int32_t barSwitchMode;          // 1 start, 2 main, 3 restoration, 4 restoration asked, 5 main asked
  int32_t barSwitchingOn;         // switching is enabled for this run
  int32_t barNumRestorations;     // restoration phases begun in this solve
  int32_t barMainModeIters;       // main-mode iterations since the run start
  int32_t barRestorationIters;    // restoration iterations since the run start
  int32_t barSwitchCount;         // consecutive iterations meeting the restoration condition
  int32_t barSwitchCountLimit;    // count that triggers the switch
  int32_t barSwitchStallCount;    // restoration iterations without progress
  int32_t barSwitchBack;          // the return check fired in this iteration
  int32_t barSwitchArraysAllocated; // the restoration-mode arrays exist
  int32_t barSavedFeasible;         // eff.bar_feasible saved at the switch
  int32_t barSavedPenaltyCons;      // eff.bar_penaltycons saved at the switch
  int32_t barSavedHonorBnds;        // eff.honorbnds saved at the switch
  int32_t barSavedMuRule;           // eff.bar_murule saved at the switch
  int32_t barSavedRelaxCons;      // bar_relaxcons saved at the switch
  int32_t savedAugForm;           // augmented-system form saved at the switch
  int32_t savedKktForm;           // KKT form saved at the switch
  double barSavedMu;              // barrier parameter at the switch
  double barMuAtMainSwitch;       // barrier parameter when the main mode was asked
  double barSavedMerit1;          // merit penalty stored by the main loop, copied at the switch
  double barSavedMerit2;          // further merit value copied at the switch
  double barCbarOrigNorm;         // norm of barCbarOrig at the last return check
  double barPrevCbarOrigNorm;     // the same at the previous check
  double barLinCbarOrigNorm;      // norm of the unrelaxed linearised residual
  double barRestorationStartFeasError; // absFeasError when restoration was asked
  int32_t barProxTermOn;          // the restoration mode uses a proximal term
  double barProxWeight;           // weight rho of the proximal term
  double barProxScalarWeight;     // scalar weight w of the proximal term
  // layout of the two saved primal vectors: the XbarInit routines
  // copy blocks between layouts that differ in these counts.
  int32_t barXbarRestorationLen;  // entries held in barXbarRestoration
  int32_t barXbarRestorationPen;  // penalty variables of that saved vector
  int32_t barXbarRestorationRelax;// relaxation variables of that saved vector
  int32_t barXbarMainLen;         // entries held in barXbarMain
  int32_t barXbarMainPen;         // penalty variables of that saved vector
  int32_t barXbarMainRelax;       // relaxation variables of that saved vector

  // --- cones -------------------------------------------------------------
  int32_t numSOCones;             // cones in use
  int32_t socTotalDim;            // cone rows and cone slacks
  nnzint socNnz;                  // entries of the cone map
  nnzint socP2Nnz;                // Jacobian and KKT entries of the cone blocks
  int32_t socSparseP2;            // the cone blocks enter the KKT matrix in sparse form
  int32_t isSOCP;                 // the problem is a cone program
  double* socSlack;               // view: cone slacks in barX, not owned
  double* socDual;                // view: cone multipliers in barLambda, not owned
  int32_t socParallel;            // cone loops run in parallel
  int32_t socNumThreads;          // threads of the cone loops
  int32_t socBlasThreads;         // BLAS threads inside the cone loops
  int32_t socLineSearchFlag;      // the line searches honour the cones
  double socShiftMargin;          // margin of the cone shift
  int32_t socNumIdentified;       // cones identified in this run, also when not used as cones
  // norm structures rewritten as quadratic rows
  int32_t socqNum;                // rewritten structures
  int32_t socqTotalDim;           // added variables and added rows
  nnzint socqNnz;                 // entries of the structure map

  // --- owned arrays ------------------------------------------------------
#define BARRIER_STATE_FIELD(type, field) type* field;
  BARRIER_SOLVE_ARRAYS(BARRIER_STATE_FIELD)
  BARRIER_STATE_ARRAYS(BARRIER_STATE_FIELD)
#undef BARRIER_STATE_FIELD
};

// The dimensions of a run, read at one moment from the context and the
// state (the notation of the comments above).
struct BarrierDims {
  int32_t P;      // barNumPrimal
  int32_t S;      // barNumSlacks
  int32_t nX;     // barNumX
  int32_t nEq;    // barNumEq
  int32_t nIneq;  // barNumIneq
  int32_t nC;     // socTotalDim
  int32_t nQ;     // socqTotalDim
  int32_t nK;     // numSOCones
  int32_t nF;     // barNumFixed
  int32_t nBnd;   // barNumBndSlacks
  int32_t nIS;    // barNumIneqSlacks
  int32_t nR;     // barNumRows
};
// bar is the context's interior-point state.
BarrierDims barrierDims(const UM_context* ctx, const BarrierState* bar);

// Zero-filled record; allocation failures leave through the fatal path.
BarrierState* BarrierStateConstruct(UM_context* ctx);
// Frees the solver records and every owned array and clears *bar; NULL and a
// partly built record are fine.
void BarrierStateDestruct(BarrierState** bar);
// The context's record, created on first use.
BarrierState* barrierState(UM_context* ctx);
// Releases the arrays and factorisations of one run and the primal vector;
// the scalars and the solve arrays stay for the next run of the solve.
void barrierFreeRunWork(UM_context* ctx);
// Releases everything of the method: the record and the primal vector.
void barrierFreeWork(UM_context* ctx);

// ---- layout and work memory -------------------------------------------------
// Dimensions from the presolved problem and the penalty, relaxation and cone
// counts already set in the record.
void barrierComputeDims(UM_context* ctx);
// Jacobian counts over the presolved Jacobian and barNnzJ.
void barrierCountJacobian(UM_context* ctx);
// Work memory of a run; a = lmKktCols^2, b = lmKktCols * lmKktDim.
void ulmMallocForBarrier(UM_context* ctx, int a, int b);
void ulmMallocForPrecond(UM_context* ctx);
// Arrays of the direct step's centring search, made at the first step that
// may search.
void barrierCentringArrays(UM_context* ctx);
// Scalar state of a run.
void initvals(UM_context* ctx);
// Bounds and index maps.
void initchar(UM_context* ctx, const double* xLo, const double* xUp, const double* cLo, const double* cUp,
              int* fixedVars, double* fixedVals, int* boundVar, double* boundVal, int* boundIsLower, int* rowIsUpper,
              int* rowOfCon, const int* cBndTypes, double* rowLo, double* rowUp, double* xLoIP, double* xUpIP);

// ---- barrier objective and row values ----------------------------------------
// Evaluates the model at x and forms the barrier values: 0 done, 1 the
// evaluation failed in a way that ends the step.
int barrierComputeFC(UM_context* ctx, const double* x, double* obj, double* c);
// Forms the barrier values from an objective value and presolved row values.
void barrierFormFC(UM_context* ctx, const double* x, const double* cPre, double* objNoBarrier, double* obj, double* c,
                   double mu, double f, double* rowMinusBnd, int* numAtBnd);

// ---- gradient and Jacobian ---------------------------------------------------
void barrierJacInit(UM_context* ctx, int* rowIdx, int* varIdx, int* colCount, nnzint* colStart);
void barrierJacInitPrEq(UM_context* ctx, int* rowIdx, int* varIdx, int* colCount, int* colStart);
void barrierAgTAgInit(UM_context* ctx);
// Objective part of the barrier gradient over the presolved variables: the
// presolved gradient, weighted, or the proximal term, or 0 (feasibility
// phase).
void barrierObjGradPart(UM_context* ctx, const double* x, const double* objGrad, double* out);
// 0, or -502 when a presolved derivative is not finite.
int barrierFormGA(UM_context* ctx, const double* x, const double* objGrad, const double* jac, double* grad,
                  double* jacOut, double mu, double* gradNormOut);
// 0 done, 1 failed; jacOut and rowNormsOut may be null (gradient only).
int barrierComputeGA(UM_context* ctx, const double* x, double* grad, double* gradNormOut, double* jacOut,
                     double* rowNormsOut);

// ---- Hessian -----------------------------------------------------------------------
// request 3 or 8; 0 done, 1 the evaluation failed.
int barrierComputeH(UM_context* ctx, int request, const double* x, const double* lambda, double* slackLambda);
// Hv = H v over the whole primal vector; 0 done, 1 an evaluation failed.
int barrierComputeHv(UM_context* ctx, int n, int nSlack, nnzint nnzH, const double* hess, const int* hessIndexVars1,
                     const nnzint* hessRowStart, const int* hessIndexVars2, const double* slackLambda,
                     const double* x, const double* lambda, const double* v, double* Hv);
void barrierUpdateWv(UM_context* ctx, int n, int nSlack, const double* D, const double* v, double* Hv);
void barrierHessInit(UM_context* ctx, int* hessIndexVars1, int* hessIndexVars2, const int* compIndex1,
                     const int* compIndex2, const nnzint* mpecHessStart, const int* missingDiag, int* colCount,
                     nnzint* colStart);
// R may be moved when the reduced order grows (it then points at barRedHess).
void formReducedHess(UM_context* ctx, const double* Z, double** R);
void updateReducedHess(UM_context* ctx, int d, double* R, double shift);
int factorReducedHess(UM_context* ctx, int d, double* R);

// ---- slack reset and feasibility tests ----------------------------------------
// Brings back the columns of the zero-cost rays of a linear program whose
// bound slacks have grown far beyond what the ray holds or past the size
// where the rows' rounding shows (zero_cost_rays.cpp): x and the slacks of
// point move, rows and objective do not, and the bounds' multipliers in
// duals (when given) keep their products with the slacks. True when a
// column moved.
bool barrierShortenZeroCostRays(UM_context* ctx, double* point, double* duals);
int resetSlacks(UM_context* ctx, int nPrimal, int nRows, double* point, double* barrierObj, double* resid, double mu,
                double* conVals, const double* conLo, const double* conUp, int nFixed, int nEq, int nBnd,
                const int* boundIsLower, int nX, int nGenRows, const double* boundVal, const int* boundVar,
                int stayFeasible, int inFeasibleMode, int secondPass);
void checkFeasibility(UM_context* ctx, const double* x, const double* xLo, const double* xUp, const double* conVals,
                      const double* conLo, double bndTol, double conTol, const double* conUp, int honorbnds,
                      int inFeasibleMode, int* outFeasible, int* outBounds);
void checkBounds(UM_context* ctx, int n, int nEnd, const double* x, const double* xLo, const double* xUp, double tol,
                 const int* xBndTypes, int* outInterior, int* outBounds);
void formCauchyRHS(UM_context* ctx, int nGenRows, int nPrimal, int nRows, const double* r, double* rowOut,
                   double* primalOut, nnzint nnz, const double* jacVals, const int* jacRows, const int* jacVars,
                   int firstIneqRow, int nFixed, int honorbnds, int stayFeasible, int inFeasibleMode);
void feasibleDebugCheck(UM_context* ctx);
