/*
 * Ulmora: nonlinear and mixed-integer optimisation library.
 * Exported C interface. This header compiles as C89/C99 and as C++.
 */
#ifndef ULMORA_H
#define ULMORA_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define ULM_API __declspec(dllexport)
#elif defined(__GNUC__)
#define ULM_API __attribute__((visibility("default")))
#else
#define ULM_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Opaque solver context: one per model. */
typedef struct UM_context UM_context;
typedef UM_context* UM_context_ptr;

/* Print callback: receives each formatted text and the user pointer. */
typedef int (*UM_puts_callback)(const char* text, void* userData);

/* ---- return codes ---------------------------------------------------- */
#define UM_RC_OPTIMAL_OR_SATISFACTORY     0
#define UM_RC_NEAR_OPT                 (-100)
#define UM_RC_FEAS_XTOL                (-101)
#define UM_RC_FEAS_NO_IMPROVE          (-102)
#define UM_RC_FEAS_FTOL                (-103)
#define UM_RC_INFEASIBLE               (-200)
#define UM_RC_INFEAS_XTOL              (-201)
#define UM_RC_INFEAS_NO_IMPROVE        (-202)
#define UM_RC_INFEAS_MULTISTART        (-203)
#define UM_RC_INFEAS_CON_BOUNDS        (-204)
#define UM_RC_INFEAS_VAR_BOUNDS        (-205)
#define UM_RC_UNBOUNDED                (-300)
#define UM_RC_UNBOUNDED_OR_INFEAS      (-301)
#define UM_RC_ITER_LIMIT_FEAS          (-400)
#define UM_RC_TIME_LIMIT_FEAS          (-401)
#define UM_RC_FEVAL_LIMIT_FEAS         (-402)
#define UM_RC_MIP_EXH_FEAS             (-403)
#define UM_RC_MIP_TERM_FEAS            (-404)
#define UM_RC_MIP_SOLVE_LIMIT_FEAS     (-405)
#define UM_RC_MIP_NODE_LIMIT_FEAS      (-406)
#define UM_RC_ITER_LIMIT_INFEAS        (-410)
#define UM_RC_TIME_LIMIT_INFEAS        (-411)
#define UM_RC_FEVAL_LIMIT_INFEAS       (-412)
#define UM_RC_MIP_EXH_INFEAS           (-413)
#define UM_RC_MIP_SOLVE_LIMIT_INFEAS   (-415)
#define UM_RC_MIP_NODE_LIMIT_INFEAS    (-416)
#define UM_RC_CALLBACK_ERR             (-500)
#define UM_RC_LP_SOLVER_ERR            (-501)
#define UM_RC_EVAL_ERR                 (-502)
#define UM_RC_OUT_OF_MEMORY            (-503)
#define UM_RC_USER_TERMINATION         (-504)
#define UM_RC_OPEN_FILE_ERR            (-505)
#define UM_RC_BAD_N_OR_F               (-506)
#define UM_RC_BAD_CONSTRAINT           (-507)
#define UM_RC_BAD_JACOBIAN             (-508)
#define UM_RC_BAD_HESSIAN              (-509)
#define UM_RC_BAD_CON_INDEX            (-510)
#define UM_RC_BAD_JAC_INDEX            (-511)
#define UM_RC_BAD_HESS_INDEX           (-512)
#define UM_RC_BAD_CON_BOUNDS           (-513)
#define UM_RC_BAD_VAR_BOUNDS           (-514)
#define UM_RC_ILLEGAL_CALL             (-515)
#define UM_RC_BAD_KCPTR                (-516)
#define UM_RC_NULL_POINTER             (-517)
#define UM_RC_BAD_INIT_VALUE           (-518)
#define UM_RC_LICENSE_ERROR            (-519)
#define UM_RC_BAD_PARAMINPUT           (-521)
#define UM_RC_LINEAR_SOLVER_ERR        (-522)
#define UM_RC_DERIV_CHECK_FAILED       (-523)
#define UM_RC_DERIV_CHECK_TERMINATE    (-524)
#define UM_RC_OVERFLOW                 (-525)
#define UM_RC_BAD_SIZE                 (-526)
#define UM_RC_BAD_VARIABLE             (-527)
#define UM_RC_BAD_VAR_INDEX            (-528)
#define UM_RC_BAD_OBJECTIVE            (-529)
#define UM_RC_BAD_OBJ_INDEX            (-530)
#define UM_RC_BAD_RSD                  (-531)
#define UM_RC_BAD_RSD_INDEX            (-532)
#define UM_RC_INTERNAL_ERROR           (-600)

/* An infinite bound. */
#define UM_INFBOUND 1.7976931348623157e308

/* ---- context lifecycle (older interface) ----------------------------- */
ULM_API UM_context* ULM_new(void);
ULM_API int ULM_free(UM_context** handle);
ULM_API int ULM_set_puts_callback(UM_context* ctx, UM_puts_callback fn);

/* ---- threads and processor -------------------------------------------- */

/* ---- options: table calls, setters and getters by id ------------------ */

/* ---- model API: frame, variables, constraints, objective, residuals ---- */

#ifdef __cplusplus
}
#endif

#endif /* ULMORA_H */
