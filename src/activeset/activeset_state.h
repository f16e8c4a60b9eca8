// The active-set state: one record per context (UM_context.as), built by the
// work allocation of an active-set solve and released with the solve work.
//
// The active-set form: every presolved constraint gives one row (two, lower
// then upper, for a constraint of bound kind 3); an equality row must be 0
// and an inequality row nonnegative. Rows: numEqCons equality rows, then
// asNumIneqRows one-sided inequality rows. Bounds on variables are not rows:
// a variable at a bound enters the working set through boundStatus.
//
// Notation of the comments: n = pre_n, m = pre_m, R = asNumRows, J =
// asJacNnz, L = lpNumRows, C = wJacNnzCap, E = pre_numEqCons and the derived
// LP sizes of ActiveSetSizes below.
#pragma once

#include <cstdint>
#include <cstdio>

#include "core/context.h"
#include "core/types.h"
#include "linalg/symindef_solver.h"

struct ulmClp_Simplex;

// Sizes of the work arrays, derived from the dimensions of the record.
struct ActiveSetSizes {
  int64_t n, m, R, J, L, C, E;
  int64_t lpColsMax;  // LP columns when every constraint is elastic
  int64_t lpNnzMax;   // LP matrix capacity with every constraint elastic
  int64_t lpColsCap;  // capacity of the LP column arrays
  int64_t lpRowsCap;  // capacity of the LP row arrays
};

// Conditions of the arrays allocated only in some cases.
struct ActiveSetArrayCases {
  bool always;    // every active-set solve
  bool qn;        // quasi-Newton Hessian
  bool sparse;    // a sparse linear solver (not the dense QR)
  bool sparseSqp; // the same in SQP
  bool hsl;       // an HSL-kind solver (internal, hybrid, MA27, MA57)
  bool hslSqp;    // the same in SQP
  bool qr;        // dense QR
  bool pardiso;   // PARDISO
  bool pardisoSqp;
  bool kktIrnCase; // hslSqp or pardisoSqp
  bool pla;       // piecewise-linear Hessian rows
  bool misqp;     // a MIP solved by SQP
  bool never;     // allocated elsewhere; released with the rest
};

// Work arrays: type, field, element count (over s, the ActiveSetSizes, and
// as, the record), case (a member of ActiveSetArrayCases), comment.
// clang-format off
#define ACTIVESET_ARRAYS(X)                                                                               \
  /* --- integer arrays --- */                                                                           \
  X(int32_t, boundStatus, s.n, always)              /* -1 at lower, -2 fixed at lower, +1 upper, +2 fixed upper, 0 free */ \
  X(int32_t, boundStatusSaved, s.n, always)         /* boundStatus saved around a trial */                \
  X(int32_t, eqpTruncWork, s.n, always)             /* truncation of the EQP segment to the bounds */     \
  X(int32_t, asJacColFill, maxOf(s.R, s.n), always) /* fill positions of the column-wise Jacobian */      \
  X(int32_t, gaVarWork, s.n, always)                /* variable work of the Jacobian forming */          \
  X(int32_t, wsVarWork, s.n, always)                /* variable work of the working set */               \
  X(int32_t, conToRow, s.m, always)                 /* first row of each presolved constraint */         \
  X(int32_t, rowToCon, s.R, always)                 /* presolved constraint of each row, -1 none */      \
  X(int32_t, workRowPos, s.R, always)               /* 0 outside the working set, else 1-based position */ \
  X(int32_t, eqpRowWork, s.R, always)               /* row work of the EQP step */                       \
  X(int32_t, wsRowWork, s.R, always)                /* row work of the working set */                    \
  X(int32_t, violatedSet, s.R, always)              /* 1 for a violated row */                           \
  X(int32_t, newViolations, s.R, always)            /* rows newly violated at the trial point */         \
  X(int32_t, asJacColCount, s.n, always)            /* Jacobian entries per column */                    \
  X(nnzint, asJacColStarts, s.n + 1, always)        /* running sums of asJacColCount */                  \
  X(int32_t, stepSortIndex, s.R + s.n, always)      /* order of the breakpoints of a step */             \
  X(int32_t, lpBasisStatus, s.lpColsMax + s.L, always)  /* LP basis, columns then rows */                \
  X(int32_t, lpBasisSaved, s.lpColsMax + s.L, always)   /* LP basis saved for a warm start */            \
  X(int32_t, lpBasisSavedTR, s.lpColsMax + s.L, always) /* LP basis saved around a radius change */      \
  X(int32_t, lpColCount, s.lpColsCap, always)       /* LP matrix entries per column */                   \
  X(nnzint, lpColStart, maxOf(s.R + 3 * s.n + 4, s.n + s.E + s.R + 1), always) /* LP column starts */    \
  X(int32_t, lpMatRow, maxOf(s.lpNnzMax, 3 * s.n + s.J), always) /* LP matrix row indices */             \
  X(int32_t, lpMatCol, maxOf(s.lpNnzMax, 3 * s.n + s.J), always) /* LP matrix column indices */          \
  X(nnzint, lpColFill, maxOf(3 * s.n + s.R, s.n + s.E + s.R), always) /* fill positions of the LP matrix */ \
  X(int32_t, asJacRowCount, s.R, always)            /* Jacobian entries per row */                       \
  X(int32_t, asJacRow, s.J, always)                 /* 1-based row of each Jacobian entry */             \
  X(int32_t, asJacCol, s.J, always)                 /* 1-based variable of each Jacobian entry */        \
  X(int32_t, wJacRows, s.C, always)                 /* 1-based working row of each working-matrix entry */ \
  X(int32_t, wJacVars, s.C, always)                 /* 1-based variable of each working-matrix entry */  \
  /* --- double arrays --- */                                                                            \
  X(double, totalStep, s.n, always)                 /* d */                                              \
  X(double, cauchyStep, s.n, always)                /* dC */                                             \
  X(double, eqpStep, s.n, always)                   /* dQ */                                             \
  X(double, qpLastStep, s.n, always)                /* the last QP step at the first regularization */   \
  X(double, qpFlatStep, s.n, always)                /* flat part of a repeated QP step, per unit of it */ \
  X(double, lmRayDir, s.n, always)                  /* unit step along which the gradient did not change */ \
  X(double, savedEqpStep, s.n, always)              /* dQ saved */                                       \
  X(double, socStep, s.n, always)                   /* second-order correction */                        \
  X(double, asGrad, s.n, always)                    /* objective gradient at asX */                      \
  X(double, eqpGrad, s.n, always)                   /* gradient of the EQP model */                      \
  X(double, l1Grad, s.n, always)                    /* gradient of the l1 model over the violated rows */ \
  X(double, trialX, s.n, always)                    /* x + d */                                          \
  X(double, prevX, s.n, always)                     /* previous iterate */                               \
  X(double, eqpWork1, s.n, always)                  /* EQP work */                                       \
  X(double, eqpWork2, s.n, always)                  /* EQP work */                                       \
  X(double, asWork1, s.n, always)                   /* work */                                           \
  X(double, asWork3, s.n, always)                   /* work */                                           \
  X(double, asWork4, s.n, always)                   /* work */                                           \
  X(double, eqpWork3, s.n, always)                  /* EQP work */                                       \
  X(double, eqpWork4, s.n, always)                  /* EQP work */                                       \
  X(double, eqpWork5, s.n, always)                  /* EQP work */                                       \
  X(double, asX, s.n, always)                       /* current iterate */                                \
  X(double, asJacRowNorms, s.R, always)             /* norms of the Jacobian rows */                     \
  X(double, workRowNorms, s.n, always)              /* norms of the working rows */                      \
  X(double, normalStep, s.n, always)                /* dN */                                             \
  X(double, savedNormalStep, s.n, always)           /* dN saved */                                       \
  X(double, projStep, s.n, always)                  /* projected step */                                 \
  X(double, eqpSegment, s.n, always)                /* direction searched from the Cauchy point */       \
  X(double, savedEqpVec, s.n, always)               /* EQP vector saved */                               \
  X(double, asC, s.R, always)                       /* row values at asX */                              \
  X(double, trialC, s.R, always)                    /* row values at trialX */                           \
  X(double, eqpWorkLambda, maxOf(s.R, s.n), always) /* multiplier work of the EQP step */                \
  X(double, linCWork, maxOf(s.L, s.n), always)      /* work copy of linearized row values */             \
  X(double, asWork2, maxOf(s.R, s.n), always)       /* work */                                           \
  X(double, lsWork, maxOf(s.R, s.n), always)        /* line-search work */                               \
  X(double, eqpWork6, maxOf(s.R, s.n), always)      /* EQP work */                                       \
  X(double, lpLinC, s.R, always)                    /* c + A dLP */                                      \
  X(double, linCNormal, s.R, always)                /* c + A dN */                                       \
  X(double, linCCauchy, s.R, always)                /* c + A dC */                                       \
  X(double, lsBaseRows, s.R, always)                /* row values at the base of a model search */       \
  X(double, lsDirRows, s.R, always)                 /* row changes along its direction */                \
  X(double, stepLengths, s.R + s.n, always)         /* breakpoints of a step */                          \
  X(double, asLambdaPre, s.n + s.m, always)         /* least-squares multipliers, presolved form */      \
  X(double, lpLambdaPre, s.n + s.m, always)         /* LP multipliers, presolved form */                 \
  X(double, lambdaPre, s.n + s.m, always)           /* multipliers of the iterate, presolved form */     \
  X(double, lambdaPreWork, s.n + s.m, always)       /* work */                                           \
  X(double, asLambda, s.n + s.R, always)            /* multipliers in active-set form */                 \
  X(double, asLambdaWork, s.n + s.R, always)        /* work */                                           \
  X(double, lpRowDual, s.L + 1, always)             /* LP row duals */                                   \
  X(double, lpSol, s.lpColsMax + s.R + 1, always)   /* LP or QP solution; first n entries dLP */         \
  X(double, lpStepSaved, s.n, always)               /* dLP saved */                                      \
  X(double, lpStepSavedTR, s.n, always)             /* dLP saved around a radius change */               \
  X(double, lpReducedCost, s.lpColsMax + s.L + 1, always) /* LP reduced costs */                         \
  X(double, lpExtWork, maxOf(s.lpColsMax + s.L + 1, 2 * s.n), always) /* external LP work */             \
  X(double, refineSol, 2 * s.n, always)             /* refinement solution */                            \
  X(double, refineBest, 2 * s.n, always)            /* best refinement solution */                       \
  X(double, refineWork, 2 * s.n, always)            /* refinement work */                                \
  X(double, lpObj, s.lpColsCap, always)             /* LP objective */                                   \
  X(double, lpColLo, s.lpColsCap, always)           /* LP column lower bounds */                         \
  X(double, lpColUp, s.lpColsCap, always)           /* LP column upper bounds */                         \
  X(double, lpMatVal, maxOf(s.lpNnzMax, 3 * s.n + s.J), always) /* LP matrix values */                   \
  X(double, lpRowLo, s.lpRowsCap, always)           /* LP row lower bounds */                            \
  X(double, lpRowUp, s.lpRowsCap, always)           /* LP row upper bounds */                            \
  X(double, asJacVal, s.J, always)                  /* Jacobian values */                                \
  X(double, wJacVals, s.C, always)                  /* working-matrix values; +1 lower, -1 upper bound */ \
  X(double, lambdaASWork, as->lambdaWorkLen, always) /* multiplier-estimate work */                      \
  /* --- arrays of some cases --- */                                                                     \
  X(double, qnGradSaved, s.n, qn)                   /* gradient saved for the quasi-Newton update */     \
  X(double, qnJacSaved, ctxPreNnzJ, qn)             /* Jacobian saved for the quasi-Newton update */     \
  X(double, augVals, as->augNnzCap, sparse)         /* augmented-system values */                        \
  X(double, kktVals, as->kktNnzCap, sparseSqp)      /* KKT-system values */                              \
  X(int32_t, augIrn, as->augNnzCap, sparse)         /* augmented-system rows (every sparse kit) */       \
  X(int32_t, augJcn, as->augNnzCap, sparse)         /* augmented-system columns (every sparse kit) */    \
  X(int64_t, augKeep, as->augLkeep, hsl)            /* factor workspace */                               \
  X(int64_t, augIw, as->augLiw, hsl)                /* factor workspace */                               \
  X(int64_t, augIwork, as->augIworkLen, hsl)        /* factor workspace */                               \
  X(double, augFactor, as->augLa, hsl)              /* factor values */                                  \
  X(double, hslSolveWork, as->hslSolveWorkLen, hsl) /* solve work */                                     \
  X(int32_t, kktIrn, as->kktNnzCap, sparseSqp)      /* KKT-system rows (every sparse kit) */             \
  X(int32_t, kktJcn, as->kktNnzCap, sparseSqp)      /* KKT-system columns (every sparse kit) */          \
  X(int64_t, kktKeep, as->kktLkeep, hslSqp)         /* factor workspace */                               \
  X(int64_t, kktIw, as->kktLiw, hslSqp)             /* factor workspace */                               \
  X(int64_t, kktIwork, as->kktIworkLen, hslSqp)     /* factor workspace */                               \
  X(double, kktFactor, as->kktLa, hslSqp)           /* factor values */                                  \
  X(int32_t, qrPivots, as->qrDim, qr)               /* QR column pivots */                               \
  X(int32_t, qrPivotPos, as->qrDim, qr)             /* positions of the pivots */                        \
  X(double, qrWork, as->qrWorkLen, qr)              /* QR work */                                        \
  X(double, qrTau, as->qrDim, qr)                   /* Householder scalars */                            \
  X(double, qrMat, s.n * as->qrDim, qr)             /* matrix, then its factor R */                      \
  X(double, qrQ, s.n * s.n, qr)                     /* orthogonal factor */                              \
  X(double, pardisoSol, s.n + as->qrDim, pardiso)   /* PARDISO solution */                               \
  X(nnzint, augRowStarts, s.n + as->qrDim + 1, pardiso) /* augmented-system row starts */                \
  X(nnzint, augCols, as->augNnzCap, pardiso)        /* augmented-system columns */                       \
  X(nnzint, kktRowStarts, s.n + as->qrDim + 1, pardisoSqp) /* KKT-system row starts */                   \
  X(nnzint, kktCols, as->kktNnzCap, pardisoSqp)     /* KKT-system columns */                             \
  X(double, plaHessDiag, s.n, pla)                  /* piecewise-linear Hessian diagonal */              \
  X(double, misqpBestX, ctxAppN, misqp)             /* best MISQP point, user's variables */             \
  X(double, misqpBestC, ctxAppM, misqp)             /* its constraint values */                          \
  X(double, heldX, ctxAppN, always)                 /* point held as the answer, user's variables */     \
  X(double, heldLambda, ctxAppN + ctxAppM, always)  /* its multipliers */                                \
  X(double, heldC, ctxAppM, always)                 /* its constraint values */                          \
  X(double, heldObjGrad, ctxAppN, always)           /* its objective gradient */                         \
  X(double, heldJac, ctxAppNnzJ, always)            /* its Jacobian */                                   \
  /* --- allocated by the initialisation itself --- */                                                  \
  X(int32_t, kktNoDiag, 0, never)                   /* n: 1 where the Hessian pattern lacks a diagonal */ \
  X(int32_t, lpIndexList, 0, never)                 /* external LP engines: index list */                \
  X(char, lpRowSense, 0, never)                     /* external LP engines: row senses */                \
  X(char, lpBoundType, 0, never)                    /* external LP engines: bound types */
// clang-format on

struct ActiveSetState {
  // --- dimensions --------------------------------------------------------------
  int32_t asNumRows;              // rows of the active-set form
  int32_t asNumIneqRows;          // its one-sided inequality rows
  int32_t lpNumRows;              // rows of the LP subproblem (asNumRows)
  int32_t lpNumCols;              // LP columns: n plus elastic variables
  int32_t lpNumColsNoPla;         // the same without piecewise-linear columns
  int32_t lpNumElasticEq;         // equality rows with elastic variables
  int32_t lpNumElasticIneq;       // inequality rows with elastic variables
  int32_t plaEnabled;             // piecewise-linear Hessian rows (always 0 here)
  int32_t plaPieces;              // their pieces (0)
  nnzint asNumRangedNz;           // presolved Jacobian entries of constraints of bound kind 3
  nnzint asJacNnz;                // nonzeros of the active-set Jacobian
  nnzint asJacNnzUsed;            // of them in use
  nnzint lpNnz;                   // LP Jacobian capacity
  int32_t numWorkingRows;         // rows of the working set (constraint rows plus active bounds)
  int32_t numWorkEq;              // working equality rows
  int32_t numWorkIneq;            // working inequality rows
  int32_t numWorkBnds;            // active bounds
  int32_t sysDim;                 // order of the augmented system, n + numWorkingRows
  nnzint wJacNnz;                 // nonzeros of the working matrix
  nnzint wJacNnzCap;              // its capacity, asJacNnz + n
  nnzint augNnzCap;               // augmented-system capacity, asJacNnz + 3n
  nnzint kktNnzCap;               // KKT-system capacity, asJacNnz + d + pre_nnzH + 2n
  int32_t kktMissingDiag;         // d: variables whose diagonal the Hessian pattern lacks
  int32_t lambdaWorkLen;          // 2n + asNumRows
  int32_t qrDim;                  // max(n, asNumRows)
  int32_t qrWorkLen;              // 66 qrDim + 64
  nnzint hslSolveWorkLen;         // S = 2n + asNumRows
  int32_t actLinsolver;           // sparse solver of the active-set systems
  nnzint augLkeep, kktLkeep;      // factor workspace lengths (keep)
  nnzint augIworkLen, kktIworkLen; // factor workspace lengths (iwork)
  nnzint augLiw, kktLiw;          // factor workspace lengths (iw)
  nnzint augLa, kktLa;            // factor value lengths

  // --- iterate and problem in active-set form -----------------------------
  double asObj;                   // objective at asX
  double feasL1;                  // l1 infeasibility of asC
  double xNorm;                   // 2-norm of asX
  double gradNormInf;             // max-norm of asGrad
  double gradNormInf0;            // the same at the start

  // --- steps -------------------------------------------------------------------
  double trialObj;                // objective at trialX
  double trialFeasL1;             // l1 infeasibility at trialX
  double lpStepNorm;              // 2-norm of dLP
  double lpStepNormInf;           // max-norm of dLP
  double normalStepNorm;          // 2-norm of dN
  double cauchyStepNormInf;       // max-norm of dC
  double eqpStepNorm;             // 2-norm of dQ
  double stepNorm;                // 2-norm of d
  double stepNormInf;             // max-norm of d
  double socNorm;                 // 2-norm of the second-order correction
  double intStepNormInf;          // max-norm of the integer step (MISQP)
  double cauchyAlpha;             // fraction of dLP in dC; also the SQP line-search step
  double eqpTruncAlpha;           // fraction of the segment kept by the truncation to the bounds
  double eqpScale;                // the same as a scale
  double eqpAlpha;                // step along the segment

  // --- trust regions, penalty and merit -------------------------------------
  double trustRadius;             // Delta: 2-norm radius of the EQP step
  double eqpRadius;               // sqrt(Delta^2 - |dN|^2)
  double lpTrustRadius;           // max-norm radius of the LP
  double lpRadiusFactor;          // 0.8
  double savedTrustRadius;        // trustRadius before the last update
  double savedLpTrustRadius;      // lpTrustRadius before the last update
  double savedEqpRadius;          // eqpRadius before the last update
  double iterPenalty;             // nu at the start of the iteration
  double maxPenalty;              // 1e20
  double penaltyEstimate;         // least nu the LP step found sufficient
  int32_t penaltyIncreaseReq;     // an increase of nu was asked
  double stepInfeasPred;          // h(c) - h(c + A d) of the trial step
  double infeasLeast;             // least h of the accepted iterates
  int32_t infeasStallCount;       // accepted steps in a row that fell short of it
  int32_t penaltyDecreaseCount;   // accepted steps towards the next decrease
  int32_t penaltyDecreases;       // decreases in this solve
  int32_t maxPenaltyDecreases;    // 3
  double predRed;                 // predicted reduction of the merit function
  double actualRed;               // actual reduction
  double ratio;                   // actualRed / predRed
  double meritX;                  // merit value at the iterate
  double meritTrial;              // merit value at the trial point
  int32_t stepLinFeasible;        // the linearized rows hold within 1e-6 at d
  double asFeasTol;               // 1e-8: tolerance of the working and violated sets
  double reportObj;               // objective of the iterate printed in the iteration lines

  // --- model line searches ------------------------------------------------------
  int32_t lsModelReady;           // the backtracking search holds its base quantities
  double lsModelConst;            // model value of the base step
  double lsModelSlope;            // slope of the quadratic part along the direction at the base
  double lsModelCurv;             // 0.5 p'Hp
  int32_t lsProjTrials;           // trials of the projected search
  int32_t lsProjExpanding;        // the projected search lengthens the step
  double lsBestAlpha;             // best expanded trial: step
  double lsBestModel;             // its model value
  double lsBestInfeas;            // its infeasibility
  double lsTrialInfeas;           // infeasibility of the last trial
  double lsFirstLinModel;         // linear model value at the first trial
  double lsPrevAlpha;             // SQP line search: step of the previous trial
  double lsOlderAlpha;            // step of the trial before it
  double lsPrevMerit;             // merit value of the previous trial

  // --- working set diagnostics ---------------------------------------------------
  int32_t wsChanges;              // additions and removals of the last rebuild of the working set
  int32_t itersWithoutWsChange;   // consecutive rebuilds without a change
  int32_t numDegenerateEq;        // equality rows outside W with |c + A dLP| <= 1e-6
  int32_t numDegenerateIneq;      // the same for inequality rows
  int32_t numDegenerateBnds;      // bounds outside W within 1e-6 after dLP
  int32_t wsVarCount;             // nonzero entries of wsVarWork
  int32_t wsVarChanges;           // entries of wsVarWork changed by the last rebuild
  int32_t numCrossoverMinorIters; // minor iterations of the crossover run so far

  // --- control flags ----------------------------------------------------------
  int32_t sqpEnabled;             // SQP iterations (algorithm 4, not an LP, not a QP subproblem)
  int32_t qpStepMode;             // the iteration takes its step from the QP subproblem
  int32_t qpStepTaken;            // this iteration's step is the QP step
  int32_t qpFallback;             // an Active Set iteration after a rejected QP step
  int32_t qpPenalty;              // the QP carries elastic penalty variables
  int32_t lpPenaltyMode;          // 0 no elastic variables, 1 on all constraints, 2 on nonlinear ones
  int32_t vertexMode;             // crossover with a full working set: the LP step is the whole step
  int32_t eqpStepDone;            // EQP bookkeeping
  int32_t eqpSkip;                // EQP bookkeeping
  int32_t eqpSkipped;             // EQP bookkeeping
  int32_t eqpStarted;             // EQP bookkeeping
  int32_t eqpCalls;               // EQP bookkeeping
  int32_t eqpCGIters;             // EQP bookkeeping
  int32_t eqpStatus;              // status of the last EQP solve (a ProjectedCgStatus; kCgNotRun: no CG run)
  int32_t trialPending;           // a trial point is formed and not yet accepted or dropped
  int32_t stepAccepted;           // the last trial point was accepted
  int32_t qnPairPending;          // an accepted step awaits its quasi-Newton update
  int32_t socAllowed;             // a second-order correction may still be tried
  int32_t socRule;                // 1 whenever the conditions hold, 2 only after a full step
  int32_t stepKind;               // 1 full, 2 zero/LP, 3 SOC, 4 partial, 5 QP retried, 6 line search
  int32_t lineSearchTrials;       // trials of the SQP line search
  int32_t lineSearchKind;         // 1 after an LP iteration, 2 after a QP iteration
  int32_t violatedSetChanges;     // changes of the violated set
  int32_t numNewViolations;       // rows newly violated
  int32_t numDegenerate;          // rows and bounds near their boundary outside the working set
  int32_t parametricLp;           // parametric LP search
  int32_t parametricState;        // parametric LP solves in this iteration
  int32_t parametricContinue;     // the parametric search goes on
  int32_t lpStatus;               // 0 optimal, 1 not solved otherwise, 2 limit, 3 engine error, 4 infeasible, 5 unbounded
  int32_t lpLinFeasible;          // the linearized rows hold at the LP step
  int32_t lpInfeasDetected;       // a feasibility LP failed to reduce the linearized infeasibility
  double lpFeasL1;                // l1 infeasibility of the linearization at d = 0
  double lpMaxInfeasReduction;    // largest reduction a feasibility LP reached (1e20 until computed)
  int32_t finalLpAllowed;         // a final LP may give the multipliers
  int32_t gradUpdateAllowed;      // the gradient may be updated
  int32_t multiplierSource;       // where the final multipliers come from
  int32_t misqpMode;              // a MIP solved by SQP
  int32_t restartPending;         // MISQP
  int32_t numRestarts;            // MISQP
  int32_t misqpRescaled;          // MISQP
  int32_t misqpNumRescales;       // MISQP
  int32_t misqpRestartPending;    // MISQP
  int32_t misqpNumRestarts;       // MISQP
  double misqpRestartObj;         // MISQP
  int32_t misqpRestartFlag;       // MISQP
  double intTrustRadius;          // MISQP integer trust radius
  double savedIntTrustRadius;     // its value before the last update
  double misqpBestObj;            // objective of misqpBestX
  double hessRegularization;      // diagonal shift of the QP Hessian
  int32_t holdNow;                // the point tested meets every stop test but those in the user's units
  int32_t held;                   // the held* arrays hold such a point
  double heldExcess;              // its worst user-unit measure over its tolerance
  double heldBand;                // its gap and gradient on the objective's scale over opttol (unbalanced: DBL_MAX)
  double heldObj;                 // its objective, in the user's terms
  double heldFeasError;           // its feasibility error
  double heldOptError;            // its optimality error
  int32_t heldAtOnePoint;         // its values and derivatives are of one point

  // --- LP engines --------------------------------------------------------------
  ulmClp_Simplex* clpModel;       // internal simplex model of the LP subproblem, owned, or null
  ulmClp_Simplex* clpModel2;      // second internal simplex model, owned, or null
  void* cpxEnv;                   // CPLEX environment of the LP subproblem, owned, or null
  void* cpxLp;                    // CPLEX problem "cplexlp", owned, or null
  void* cpxEnv2;                  // CPLEX environment of the multiplier LP, owned, or null
  void* cpxLp2;                   // CPLEX problem "cplexlp2", owned, or null
  void* grvtProb;                 // Gorvat problem of the LP subproblem, owned, or null
  void* grvtProb2;                // Gorvat problem of the multiplier LP, owned, or null
  int32_t grvtInUse;              // 1 while this record holds a use of the Gorvat library

  // --- LP subproblem: solves, modes and steering -----------------------------
  double lpObjValue;              // objective value of the last LP solve
  int32_t lpReload;               // 1: the engine model is loaded from scratch at the next solve
  int32_t lpUnbounded;            // the LP problem stayed dual infeasible after a primal re-solve
  int32_t lpSolved;               // 1 after every LP solve
  int32_t lpStepSolves;           // solves of the current step-module call
  int32_t lpIterCount;            // LP iterations of this iteration
  int32_t lpSolveCount;           // LP solves of this iteration
  int32_t qpSolveCount;           // nested QP solves of this iteration
  int32_t qpStepRepeated;         // 1: this QP step repeats the last one (noteRepeatedQpStep)
  double qpRegDivisor;            // a repeated QP step's flat part is taken this many times (at least 1)
  double qpShiftDivisor;          // the QP Hessian's regularization was divided by it (at least 1)
  double qpLastShiftDivisor;      // qpShiftDivisor of the step in qpLastStep
  int32_t qpFlatKnown;            // 1: qpFlatStep holds the flat part of the repeats (a ray of the model)
  double lmRayCurv;               // the model's curvature along lmRayDir when recorded; 0: no record
  double lmRayScale;              // the share of lmRayCurv the limited-memory model keeps (at most 1)
  int32_t qpRefusedRun;           // QP steps refused since the last accepted one
  int32_t lpObjMode;              // 1 normal objective, 2 feasibility objective
  int32_t lpPenaltyCase;          // steering case of the step module, 1 to 5
  int32_t lpRepeat;               // 1 while the step module solves again
  int32_t lpSteering;             // 1: the step module steers the penalty parameter
  int32_t lpSkipCount;            // LP-layer skips of this iteration
  int32_t multipleLpEnabled;      // repeated re-linearised solves allowed (never set)
  int32_t multipleLpActive;       // the repeated solves go on
  int32_t multipleLpCount;        // 1, or more while repeated solves run
  int32_t multipleLpMax;          // 10
  int32_t qpReturnCode;           // return code of the last nested QP solve
  int32_t qpShiftIncreases;       // QP Hessian shift increases after a decrease
  int32_t qpShiftDecreased;       // 1 after a decrease of the QP Hessian shift
  nnzint kktNnzSaved;             // Hessian entries of the KKT block handed to the nested QP
  nnzint qpHessNnz;               // those plus one diagonal entry per extra QP column
  double lpFeasL1AtStep;          // theta(d) at the current LP step
  double lpFeasL1First;           // theta(d) of the first solve of the call
  double lpFeasL1Best;            // smallest theta(d) of the call
  double lpFeasL1FeasLp;          // theta(d) of the feasibility LP
  double lpFeasL1Exit;            // theta of the returned step
  double lpInfeasReduction;       // theta0 - theta(d)
  double lpObjReduction;          // model objective decrease q of the step
  double cauchyMaxAlpha;          // largest fraction of the LP step inside the trust region
  double lpTrustRadiusMin;        // 1e-6
  double lpBoxScale;              // the LP's bounds over the engine's: 1 unless the box outgrew kLpBoundClip
  double lpEngineScale;           // lpBoxScale of the bounds the engine model holds
  int32_t parametricMax;          // 5
  int32_t parametricDir;          // +1 growing, -1 shrinking radius
  double parametricRatio;         // new / old LP radius of the search
  double parametricAccept;        // 0.1: sufficient-decrease fraction
  double parametricBestModel;     // model value of the best step
  double parametricBestRatio;     // its ratio
  double parametricBestRadius;    // its radius
  double parametricBestModelTR;   // model value of the best step inside the trust region
  double parametricBestRatioTR;   // its ratio
  double parametricBestRadiusTR;  // its radius
  double lpModel0;                // l1 model at d = 0
  double lpModelLp;               // linear l1 model at the LP step
  double cauchyModel;             // quadratic l1 model at the LP step
  // Statistics of the solve.
  int32_t numLPSolves;            // LP subproblems
  int64_t numLPIters;             // LP iterations
  int32_t numExtraLPSolvesPenalty; // repeated solves of the step module
  int64_t numExtraLPItersPenalty;  // their iterations
  int32_t numExtraLPSolvesCauchy;  // parametric solves
  int64_t numExtraLPItersCauchy;   // their iterations
  int32_t numIQPSolves;           // nested QP solves
  int64_t numIQPIters;            // their iterations

  // --- linear-solver layer records ------------------------------------------
  SymIndefSolver* augSolver;      // augmented system, owned, or null
  SymIndefSolver* kktSolver;      // KKT system, owned, or null

  // --- augmented system ------------------------------------------------------
  nnzint augNnz;                  // stored entries of the augmented matrix
  int32_t augRegCount;            // regularisations of the augmented matrix in a row (main loop)
  int32_t augRegNow;              // 1 while a regularised re-form is under way
  double regValue;                // delta of the last form
  int32_t numAugAnalyses;         // analyses (debug 1)
  int32_t numAugFactors;          // factorisations (debug 1)
  int32_t augFactorStatus;        // layer status of the last factorisation
  nnzint kktNnz;                  // stored entries of the KKT matrix
  nnzint kktNnzH;                 // of them in the Hessian block
  int64_t kktNegEig;              // negative eigenvalues of the last accepted KKT factorisation
  int32_t kktRegCount;            // singular KKT factorisations in a row
  int32_t kktRegNow;              // 1 while a regularised KKT re-form is under way
  int32_t numKktAnalyses;         // KKT analyses (debug 1)
  int32_t numKktFactors;          // KKT factorisations (debug 1)
  int32_t kktFactorStatus;        // layer status of the last KKT factorisation
  double eqpShift;                // diagonal shift sigma of the EQP Hessian
  double qrRankTol;               // rank tolerance of the dense QR
  int32_t qrRank;                 // numerical rank of A_W^T (0 without working rows)

  // --- EQP step ---------------------------------------------------------------
  double eqpLastShift;            // shift that ended the previous direct EQP solve
  double cauchyBacktrack;         // sufficient-decrease fraction of the Cauchy search (0.1; 0 in the EQP search)
  double eqpModel;                // quadratic l1 model at the result of the EQP line search
  int32_t eqpBacktrackOnly;       // the EQP line search only backtracks
  int32_t eqpProjectAllowed;      // 1 (the projection retry is not built)
  double eqpAddFactor;            // 0.9
  int32_t eqpLsFlag;              // 0
  int32_t numEqpSolves;           // completed EQP solves
  int32_t lastCgIters;            // projected-CG iterations of the last EQP solve
  int32_t augIllConditioned;      // the projected CG met inaccurate projections
  double cgRho;                   // r.Pr of the current CG iteration
  double cgRhoPrev;               // its previous value

  // --- termination test -----------------------------------------------------------
  double preFeasError;            // feasibility error of the presolved problem
  double userFeasExcess;          // largest user row or bound violation over its own tolerance
  double optErrDual;              // dual-feasibility part of the optimality error
  double optErrCompl;             // complementarity part
  int32_t stopOptimal;            // the test ended the solve successfully
  int32_t prevPointFeasible;      // curPointFeasible of the previous test
  int32_t numFeasibleIters;       // consecutive tests at feasible points
  int32_t wasFeasible;            // some accepted iterate of the solve was feasible
  int32_t ftolCount;              // consecutive small objective changes
  int32_t xtolCount;              // consecutive small steps
  int32_t ftolCountStrict;        // the same under finite differences
  int32_t xtolCountStrict;        // the same under finite differences
  int32_t noiseEstIter;           // iteration of the last noise estimate
  double objHistory[100];         // objectives of the last accepted iterates, newest first
  double objHistoryMax;           // largest |objHistory| once more than 100 iterations ran

  // --- main loop ---------------------------------------------------------------
  int32_t numTinyReductions;      // steps taken as perfect for tiny reductions
  int32_t numAcceptedWithoutDecrease; // steps accepted without merit decrease
  int32_t acceptedWithoutDecrease; // the current trial is such a step
  int32_t itersSinceRestart;      // accepted iterations since the last restart
  int32_t numCrossoverIters;      // accepted crossover iterations
  int32_t crossoverNoProgress;    // crossover gave up: the interior-point result stands
  int32_t iterCGIters;            // CG iterations of this iteration
  int32_t cgItersSinceAccept;     // CG iterations since the last accepted step
  int32_t fcEvalsSinceAccept;     // evaluations since the last accepted step
  double meritSlope0;             // merit derivative along dLP, for the SQP line search
  int32_t lpSkipEnabled;          // 0
  int32_t penaltyIncreaseCount;   // 0
  int32_t initialStationary;      // the start point passed the stop test
  int32_t solverInitialized;      // the initialisation ran
  int32_t misqpNonDescent;        // MISQP: non-descent QP steps of this iteration
  // Dimensions of the solve that allocated the work (warm-started re-solve).
  int32_t keptN, keptM, keptRows, keptCols;
  nnzint keptJacNnz, keptNnzH;

  // --- work arrays, generated from the table above -------------------------
#define ACTIVESET_STATE_FIELD(type, field, count, when) type* field;
  ACTIVESET_ARRAYS(ACTIVESET_STATE_FIELD)
#undef ACTIVESET_STATE_FIELD
};

// Sizes of the work arrays from the record's dimensions.
ActiveSetSizes activeSetSizes(const UM_context* ctx, const ActiveSetState* as);

// Fills the dimensions of the record from the presolved problem and the
// elastic-variable counts, lpPenaltyMode, actLinsolver and kktMissingDiag
// already set; builds the record when there is none.
ActiveSetState* activeSetDims(UM_context* ctx);

// Allocates the work arrays of an active-set solve (zero-filled) for n =
// pre_n and m = pre_m; an allocation failure ends the call with -503.
void ulmMallocForActive(UM_context* ctx, int n, int m);

// Frees every work array and the linear-solver records; the record and its
// simplex models stay.
void activeSetFreeArrays(UM_context* ctx);

// Frees every work array, the linear-solver records and both simplex models,
// then the record; null-safe and idempotent.
void activeSetFreeWork(UM_context* ctx);

// Copies the internal simplex model of from into to (the context copy).
void activeSetCopyModel(UM_context* from, UM_context* to);
