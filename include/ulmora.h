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

/* Puts every option back to its default. */
ULM_API int ULM_reset_params_to_defaults(UM_context* ctx);

/* Setting and reading options by id. */
ULM_API int ULM_set_int_param(UM_context* ctx, int id, int value);
ULM_API int ULM_get_int_param(UM_context* ctx, int id, int32_t* value);
ULM_API int ULM_set_double_param(UM_context* ctx, int id, double value);
ULM_API int ULM_get_double_param(UM_context* ctx, int id, double* value);
ULM_API int ULM_set_char_param(UM_context* ctx, int id, const char* value);

/* The option table. Texts are copied with their terminating zero only when
 * their length is below the buffer length. */
ULM_API int ULM_get_param_name(UM_context* ctx, int id, char* buffer, uint64_t length);
ULM_API int ULM_get_param_doc(UM_context* ctx, int id, char* buffer, uint64_t length);
ULM_API int ULM_get_param_type(UM_context* ctx, int id, int32_t* type); /* 0 int, 1 double, 2 string */
ULM_API int ULM_get_num_param_values(UM_context* ctx, int id, int32_t* count);
ULM_API int ULM_get_param_value_doc(UM_context* ctx, int id, int valueIndex, char* buffer, uint64_t length);
ULM_API int ULM_get_param_id(UM_context* ctx, const char* name, int32_t* id);

/* Release string "Ulmora <version>": at most length characters, then a zero
 * byte at buffer[length]. The call writes up to length+1 bytes, so length
 * is one LESS than the buffer's size: ULM_get_release(sizeof buf - 1, buf). */
ULM_API void ULM_get_release(int length, char* buffer);
ULM_API int UM_get_release(int length, char* buffer);

/* Setting and reading options by name; names are matched ignoring case and
 * the names and value names of options files are accepted. The text setters
 * return 1 when the name or the value is not accepted. */
ULM_API int ULM_set_char_param_by_name(UM_context* ctx, const char* name, const char* value);
ULM_API int ULM_set_int_param_by_name(UM_context* ctx, const char* name, int value);
ULM_API int ULM_set_double_param_by_name(UM_context* ctx, const char* name, double value);
ULM_API int ULM_set_param_by_name(UM_context* ctx, const char* name, double value);
ULM_API int ULM_get_int_param_by_name(UM_context* ctx, const char* name, int32_t* value);
ULM_API int ULM_get_double_param_by_name(UM_context* ctx, const char* name, double* value);

/* Options files: lines of an option name and its value, '#' starting a
 * comment. A tuner file names options with the candidate values the option
 * tuner is to try; reading it changes no option. */
ULM_API int ULM_load_param_file(UM_context* ctx, const char* path);
ULM_API int ULM_save_param_file(UM_context* ctx, const char* path);
ULM_API int ULM_load_tuner_file(UM_context* ctx, const char* path);

/* ---- older interface: loader and results ------------------------------ */

/* One-call loader: n variables with bounds (NULL: -1e20 / 1e20), objective
 * goal (0 minimise, 1 maximise) and type (-1 constant, 0 general, 1 linear,
 * 2 quadratic), m constraints with types (0 general, 1 linear, 2 quadratic)
 * and bounds, the Jacobian pattern (nnzJ < 0: dense, with finite-difference
 * gradients only), the upper-triangle Hessian pattern (row <= column) and
 * optional initial primal (n) and dual (m + n) values. A context is loaded
 * once. */
ULM_API int ULM_init_problem(UM_context* ctx, int n, int objGoal, int objType, const double* xLoBnds,
                             const double* xUpBnds, int m, const int* cType, const double* cLoBnds,
                             const double* cUpBnds, int nnzJ, const int* jacIndexVars, const int* jacIndexCons,
                             int nnzH, const int* hessIndexRows, const int* hessIndexCols, const double* xInitial,
                             const double* lambdaInitial);
ULM_API int ULM_init_problem64(UM_context* ctx, int n, int objGoal, int objType, const double* xLoBnds,
                               const double* xUpBnds, int m, const int* cType, const double* cLoBnds,
                               const double* cUpBnds, int64_t nnzJ, const int* jacIndexVars, const int* jacIndexCons,
                               int64_t nnzH, const int* hessIndexRows, const int* hessIndexCols,
                               const double* xInitial, const double* lambdaInitial);
/* Least-squares form: nR residuals with their Jacobian pattern (dense when
 * nnzJ is not positive or an index array is NULL); reserved is not read. */
ULM_API int ULM_lsq_init_problem(UM_context* ctx, int n, const double* xLoBnds, const double* xUpBnds, int nR,
                                 const void* reserved, int nnzJ, const int* jacIndexVars, const int* jacIndexRsds,
                                 const double* xInitial, const double* lambdaInitial);
ULM_API int ULM_lsq_init_problem64(UM_context* ctx, int n, const double* xLoBnds, const double* xUpBnds, int nR,
                                   const void* reserved, int64_t nnzJ, const int* jacIndexVars,
                                   const int* jacIndexRsds, const double* xInitial, const double* lambdaInitial);

/* Mixed-integer form: variable types xType (0 continuous, 1 integer,
 * 2 binary; NULL solves the continuous relaxation) and the objective's and
 * the constraints' function types objFnType and cFnType (0 to 2). All
 * continuous types load a continuous problem. */
ULM_API int ULM_mip_init_problem(UM_context* ctx, int n, int objGoal, int objType, int objFnType,
                                 const int* xType, const double* xLoBnds, const double* xUpBnds, int m,
                                 const int* cType, const int* cFnType, const double* cLoBnds,
                                 const double* cUpBnds, int nnzJ, const int* jacIndexVars,
                                 const int* jacIndexCons, int nnzH, const int* hessIndexRows,
                                 const int* hessIndexCols, const double* xInitial, const double* lambdaInitial);
ULM_API int ULM_mip_init_problem64(UM_context* ctx, int n, int objGoal, int objType, int objFnType,
                                   const int* xType, const double* xLoBnds, const double* xUpBnds, int m,
                                   const int* cType, const int* cFnType, const double* cLoBnds,
                                   const double* cUpBnds, int64_t nnzJ, const int* jacIndexVars,
                                   const int* jacIndexCons, int64_t nnzH, const int* hessIndexRows,
                                   const int* hessIndexCols, const double* xInitial,
                                   const double* lambdaInitial);
/* Branching priorities (n values; NULL clears them): only positive values
 * on integer or binary variables count, every other entry is stored as 0. */
ULM_API int ULM_mip_set_branching_priorities(UM_context* ctx, const int* xPriorities);
/* Strategy of one integer variable: 0 none, 1 relax, 2 complementarity. */
ULM_API int ULM_mip_set_intvar_strategy(UM_context* ctx, int xIndex, int xStrategy);

/* Per-item settings of a loaded problem; a NULL array clears its setting. */
ULM_API int ULM_set_feastols(UM_context* ctx, const double* cFeasTols, const double* xFeasTols,
                             const double* ccFeasTols);
ULM_API int ULM_set_var_scalings(UM_context* ctx, const double* xScaleFactors, const double* xScaleCenters);
ULM_API int ULM_set_con_scalings(UM_context* ctx, const double* cScaleFactors, const double* ccScaleFactors);
ULM_API int ULM_set_obj_scaling(UM_context* ctx, double objScaleFactor);
ULM_API int ULM_set_names(UM_context* ctx, const char* objName, const char* const* xNames, const char* const* cNames);
ULM_API int ULM_set_linearvars(UM_context* ctx, const int* linearVars);
ULM_API int ULM_set_honorbnds(UM_context* ctx, const int* honorBnds);
/* New variable bounds between solves (NULL: -1e20 / 1e20). */
ULM_API int ULM_chgvarbnds(UM_context* ctx, const double* xLoBnds, const double* xUpBnds);

/* Results by return value: the value itself, or -516 (-516.0) for a bad
 * handle. The relative error measures are NaN before a solve. */
ULM_API int ULM_get_number_FC_evals(UM_context* ctx);
ULM_API int ULM_get_number_GA_evals(UM_context* ctx);
ULM_API int ULM_get_number_H_evals(UM_context* ctx);
ULM_API int ULM_get_number_HV_evals(UM_context* ctx);
ULM_API int ULM_get_number_iters(UM_context* ctx);
ULM_API int ULM_get_number_major_iters(UM_context* ctx);
ULM_API int ULM_get_number_minor_iters(UM_context* ctx);
ULM_API int ULM_get_number_cg_iters(UM_context* ctx);
ULM_API int ULM_get_mip_num_nodes(UM_context* ctx);
ULM_API int ULM_get_mip_num_solves(UM_context* ctx);
ULM_API double ULM_get_abs_feas_error(UM_context* ctx);
ULM_API double ULM_get_rel_feas_error(UM_context* ctx);
ULM_API double ULM_get_abs_opt_error(UM_context* ctx);
ULM_API double ULM_get_rel_opt_error(UM_context* ctx);
ULM_API double ULM_get_mip_abs_gap(UM_context* ctx);
ULM_API double ULM_get_mip_rel_gap(UM_context* ctx);
ULM_API double ULM_get_mip_incumbent_obj(UM_context* ctx);
ULM_API double ULM_get_mip_relaxation_bnd(UM_context* ctx);
ULM_API double ULM_get_mip_lastnode_obj(UM_context* ctx);
/* The incumbent of the last mixed-integer solve into x (n): 1 when copied,
 * 0 (x untouched) when there is none, -517 for a NULL x, -516. */
ULM_API int ULM_get_mip_incumbent_x(UM_context* ctx, double* x);
/* Arrays into the caller's buffers: 0, -516, or -517 for a NULL buffer
 * (x and lambda of ULM_get_solution may be NULL; lambda follows the sign
 * convention told at UM_get_solution). The Hessian getter returns
 * 1 when the Hessian mode keeps no explicit Hessian. */
ULM_API int ULM_get_solution(UM_context* ctx, int* status, double* obj, double* x, double* lambda);
ULM_API int ULM_get_constraint_values(UM_context* ctx, double* c);
ULM_API int ULM_get_objgrad_values(UM_context* ctx, double* objGrad);
ULM_API int ULM_get_jacobian_values(UM_context* ctx, double* jac);
ULM_API int ULM_lsq_get_jacobian_values(UM_context* ctx, double* rsdJac);
ULM_API int ULM_get_hessian_values(UM_context* ctx, double* hess);

/* ---- model API: frame, variables, constraints, objective, residuals ---- */

/* Complementarity pair of two non-negative variables. */
#define UM_CCTYPE_VAR 0
/* Honour-bounds setting: bounds need not hold at intermediate points. */
#define UM_HONORBNDS_NO 0

/* Creation and release of a context for the model API. */
ULM_API int UM_new(UM_context** handle);
ULM_API int UM_free(UM_context** handle);

/* Variables. */
ULM_API int UM_add_vars(UM_context* ctx, int nV, int* indexVars);
ULM_API int UM_add_var(UM_context* ctx, int* indexVar);
ULM_API int UM_get_number_vars(UM_context* ctx, int* nV);

ULM_API int UM_set_var_lobnds(UM_context* ctx, int nV, const int* indexVars, const double* xLoBnds);
ULM_API int UM_set_var_lobnds_all(UM_context* ctx, const double* xLoBnds);
ULM_API int UM_set_var_lobnd(UM_context* ctx, int indexVar, double xLoBnd);
ULM_API int UM_set_var_upbnds(UM_context* ctx, int nV, const int* indexVars, const double* xUpBnds);
ULM_API int UM_set_var_upbnds_all(UM_context* ctx, const double* xUpBnds);
ULM_API int UM_set_var_upbnd(UM_context* ctx, int indexVar, double xUpBnd);
ULM_API int UM_set_var_fxbnds(UM_context* ctx, int nV, const int* indexVars, const double* xFxBnds);
ULM_API int UM_set_var_fxbnds_all(UM_context* ctx, const double* xFxBnds);
ULM_API int UM_set_var_fxbnd(UM_context* ctx, int indexVar, double xFxBnd);
ULM_API int UM_set_var_types(UM_context* ctx, int nV, const int* indexVars, const int* xTypes);
ULM_API int UM_set_var_types_all(UM_context* ctx, const int* xTypes);
ULM_API int UM_set_var_type(UM_context* ctx, int indexVar, int xType);
ULM_API int UM_set_var_properties(UM_context* ctx, int nV, const int* indexVars, const int* varProperties);
ULM_API int UM_set_var_properties_all(UM_context* ctx, const int* varProperties);
ULM_API int UM_set_var_property(UM_context* ctx, int indexVar, int varProperty);
ULM_API int UM_set_var_primal_init_values(UM_context* ctx, int nV, const int* indexVars, const double* xInitVals);
ULM_API int UM_set_var_primal_init_values_all(UM_context* ctx, const double* xInitVals);
ULM_API int UM_set_var_primal_init_value(UM_context* ctx, int indexVar, double xInitVal);
ULM_API int UM_set_var_dual_init_values(UM_context* ctx, int nV, const int* indexVars, const double* lambdaInitVals);
ULM_API int UM_set_var_dual_init_values_all(UM_context* ctx, const double* lambdaInitVals);
ULM_API int UM_set_var_dual_init_value(UM_context* ctx, int indexVar, double lambdaInitVal);
ULM_API int UM_set_var_feastols(UM_context* ctx, int nV, const int* indexVars, const double* xFeasTols);
ULM_API int UM_set_var_feastols_all(UM_context* ctx, const double* xFeasTols);
ULM_API int UM_set_var_feastol(UM_context* ctx, int indexVar, double xFeasTol);
ULM_API int UM_set_var_scalings(UM_context* ctx, int nV, const int* indexVars, const double* xScaleFactors,
                                const double* xScaleCenters);
ULM_API int UM_set_var_scalings_all(UM_context* ctx, const double* xScaleFactors, const double* xScaleCenters);
ULM_API int UM_set_var_scaling(UM_context* ctx, int indexVar, double xScaleFactor, double xScaleCenter);
ULM_API int UM_set_var_names(UM_context* ctx, int nV, const int* indexVars, const char* const* xNames);
ULM_API int UM_set_var_names_all(UM_context* ctx, const char* const* xNames);
ULM_API int UM_set_var_name(UM_context* ctx, int indexVar, const char* xName);
ULM_API int UM_set_var_honorbnds(UM_context* ctx, int nV, const int* indexVars, const int* honorBnds);
ULM_API int UM_set_var_honorbnds_all(UM_context* ctx, const int* honorBnds);
ULM_API int UM_set_var_honorbnd(UM_context* ctx, int indexVar, int honorBnd);

ULM_API int UM_get_var_lobnds(UM_context* ctx, int nV, const int* indexVars, double* xLoBnds);
ULM_API int UM_get_var_lobnds_all(UM_context* ctx, double* xLoBnds);
ULM_API int UM_get_var_lobnd(UM_context* ctx, int indexVar, double* xLoBnd);
ULM_API int UM_get_var_upbnds(UM_context* ctx, int nV, const int* indexVars, double* xUpBnds);
ULM_API int UM_get_var_upbnds_all(UM_context* ctx, double* xUpBnds);
ULM_API int UM_get_var_upbnd(UM_context* ctx, int indexVar, double* xUpBnd);
ULM_API int UM_get_var_fxbnds(UM_context* ctx, int nV, const int* indexVars, double* xFxBnds);
ULM_API int UM_get_var_fxbnds_all(UM_context* ctx, double* xFxBnds);
ULM_API int UM_get_var_fxbnd(UM_context* ctx, int indexVar, double* xFxBnd);
ULM_API int UM_get_var_types(UM_context* ctx, int nV, const int* indexVars, int* xTypes);
ULM_API int UM_get_var_types_all(UM_context* ctx, int* xTypes);
ULM_API int UM_get_var_type(UM_context* ctx, int indexVar, int* xType);
ULM_API int UM_get_var_names(UM_context* ctx, int nV, const int* indexVars, int nBufferSize, char* const* xNames);
ULM_API int UM_get_var_names_all(UM_context* ctx, int nBufferSize, char* const* xNames);
ULM_API int UM_get_var_name(UM_context* ctx, int indexVar, int nBufferSize, char* xName);

/* Constraints. */
ULM_API int UM_add_cons(UM_context* ctx, int nC, int* indexCons);
ULM_API int UM_add_con(UM_context* ctx, int* indexCon);
ULM_API int UM_get_number_cons(UM_context* ctx, int* nC);

ULM_API int UM_set_con_lobnds(UM_context* ctx, int nC, const int* indexCons, const double* cLoBnds);
ULM_API int UM_set_con_lobnds_all(UM_context* ctx, const double* cLoBnds);
ULM_API int UM_set_con_lobnd(UM_context* ctx, int indexCon, double cLoBnd);
ULM_API int UM_set_con_upbnds(UM_context* ctx, int nC, const int* indexCons, const double* cUpBnds);
ULM_API int UM_set_con_upbnds_all(UM_context* ctx, const double* cUpBnds);
ULM_API int UM_set_con_upbnd(UM_context* ctx, int indexCon, double cUpBnd);
ULM_API int UM_set_con_eqbnds(UM_context* ctx, int nC, const int* indexCons, const double* cEqBnds);
ULM_API int UM_set_con_eqbnds_all(UM_context* ctx, const double* cEqBnds);
ULM_API int UM_set_con_eqbnd(UM_context* ctx, int indexCon, double cEqBnd);
ULM_API int UM_set_con_properties(UM_context* ctx, int nC, const int* indexCons, const int* cProperties);
ULM_API int UM_set_con_properties_all(UM_context* ctx, const int* cProperties);
ULM_API int UM_set_con_property(UM_context* ctx, int indexCon, int cProperty);
ULM_API int UM_set_con_dual_init_values(UM_context* ctx, int nC, const int* indexCons, const double* lambdaInitVals);
ULM_API int UM_set_con_dual_init_values_all(UM_context* ctx, const double* lambdaInitVals);
ULM_API int UM_set_con_dual_init_value(UM_context* ctx, int indexCon, double lambdaInitVal);
ULM_API int UM_add_con_constants(UM_context* ctx, int nC, const int* indexCons, const double* constants);
ULM_API int UM_add_con_constants_all(UM_context* ctx, const double* constants);
ULM_API int UM_add_con_constant(UM_context* ctx, int indexCon, double constant);
ULM_API int UM_del_con_constants(UM_context* ctx, int nC, const int* indexCons);
ULM_API int UM_del_con_constants_all(UM_context* ctx);
ULM_API int UM_del_con_constant(UM_context* ctx, int indexCon);
ULM_API int UM_chg_con_constants(UM_context* ctx, int nC, const int* indexCons, const double* constants);
ULM_API int UM_chg_con_constants_all(UM_context* ctx, const double* constants);
ULM_API int UM_chg_con_constant(UM_context* ctx, int indexCon, double constant);
ULM_API int UM_set_con_feastols(UM_context* ctx, int nC, const int* indexCons, const double* cFeasTols);
ULM_API int UM_set_con_feastols_all(UM_context* ctx, const double* cFeasTols);
ULM_API int UM_set_con_feastol(UM_context* ctx, int indexCon, double cFeasTol);
ULM_API int UM_set_con_scalings(UM_context* ctx, int nC, const int* indexCons, const double* cScaleFactors);
ULM_API int UM_set_con_scalings_all(UM_context* ctx, const double* cScaleFactors);
ULM_API int UM_set_con_scaling(UM_context* ctx, int indexCon, double cScaleFactor);
ULM_API int UM_set_con_names(UM_context* ctx, int nC, const int* indexCons, const char* const* cNames);
ULM_API int UM_set_con_names_all(UM_context* ctx, const char* const* cNames);
ULM_API int UM_set_con_name(UM_context* ctx, int indexCon, const char* cName);
ULM_API int UM_set_con_honorbnds(UM_context* ctx, int nC, const int* indexCons, const int* honorBnds);
ULM_API int UM_set_con_honorbnds_all(UM_context* ctx, const int* honorBnds);
ULM_API int UM_set_con_honorbnd(UM_context* ctx, int indexCon, int honorBnd);

ULM_API int UM_get_con_lobnds(UM_context* ctx, int nC, const int* indexCons, double* cLoBnds);
ULM_API int UM_get_con_lobnds_all(UM_context* ctx, double* cLoBnds);
ULM_API int UM_get_con_lobnd(UM_context* ctx, int indexCon, double* cLoBnd);
ULM_API int UM_get_con_upbnds(UM_context* ctx, int nC, const int* indexCons, double* cUpBnds);
ULM_API int UM_get_con_upbnds_all(UM_context* ctx, double* cUpBnds);
ULM_API int UM_get_con_upbnd(UM_context* ctx, int indexCon, double* cUpBnd);
ULM_API int UM_get_con_eqbnds(UM_context* ctx, int nC, const int* indexCons, double* cEqBnds);
ULM_API int UM_get_con_eqbnds_all(UM_context* ctx, double* cEqBnds);
ULM_API int UM_get_con_eqbnd(UM_context* ctx, int indexCon, double* cEqBnd);
ULM_API int UM_get_con_types(UM_context* ctx, int nC, const int* indexCons, int* cTypes);
ULM_API int UM_get_con_types_all(UM_context* ctx, int* cTypes);
ULM_API int UM_get_con_type(UM_context* ctx, int indexCon, int* cType);
ULM_API int UM_get_con_names(UM_context* ctx, int nC, const int* indexCons, int nBufferSize, char* const* cNames);
ULM_API int UM_get_con_names_all(UM_context* ctx, int nBufferSize, char* const* cNames);
ULM_API int UM_get_con_name(UM_context* ctx, int indexCon, int nBufferSize, char* cName);

/* Complementarity pairs. */
ULM_API int UM_set_compcons(UM_context* ctx, int nCC, const int* ccTypes, const int* indexComps1,
                            const int* indexComps2);
ULM_API int UM_get_number_compcons(UM_context* ctx, int* nCC);
ULM_API int UM_set_compcon_feastols(UM_context* ctx, int nCC, const int* indexCompCons, const double* ccFeasTols);
ULM_API int UM_set_compcon_feastols_all(UM_context* ctx, const double* ccFeasTols);
ULM_API int UM_set_compcon_feastol(UM_context* ctx, int indexCompCon, double ccFeasTol);
ULM_API int UM_set_compcon_scalings(UM_context* ctx, int nCC, const int* indexCompCons,
                                    const double* ccScaleFactors);
ULM_API int UM_set_compcon_scalings_all(UM_context* ctx, const double* ccScaleFactors);
ULM_API int UM_set_compcon_scaling(UM_context* ctx, int indexCompCon, double ccScaleFactor);
ULM_API int UM_set_compcon_names(UM_context* ctx, int nCC, const int* indexCompCons, const char* const* ccNames);
ULM_API int UM_set_compcon_names_all(UM_context* ctx, const char* const* ccNames);
ULM_API int UM_set_compcon_name(UM_context* ctx, int indexCompCon, const char* ccName);
/* Older interface: appends complementarity pairs to a defined problem. */
ULM_API int ULM_addcompcons(UM_context* ctx, int nCC, const int* indexList1, const int* indexList2);
/* The same, but only while the problem has no pairs yet. */
ULM_API int ULM_set_compcons(UM_context* ctx, int nCC, const int* indexList1, const int* indexList2);

/* Objective. */
ULM_API int UM_set_obj_goal(UM_context* ctx, int objGoal);
ULM_API int UM_set_obj_property(UM_context* ctx, int objProperty);
ULM_API int UM_add_obj_constant(UM_context* ctx, double constant);
ULM_API int UM_del_obj_constant(UM_context* ctx);
ULM_API int UM_chg_obj_constant(UM_context* ctx, double constant);
ULM_API int UM_set_obj_scaling(UM_context* ctx, double objScaleFactor);
ULM_API int UM_set_obj_name(UM_context* ctx, const char* objName);

/* Residuals of a least-squares model. */
ULM_API int UM_add_rsds(UM_context* ctx, int nR, int* indexRsds);
ULM_API int UM_add_rsd(UM_context* ctx, int* indexRsd);
ULM_API int UM_get_number_rsds(UM_context* ctx, int* nR);
ULM_API int UM_add_rsd_constants(UM_context* ctx, int nR, const int* indexRsds, const double* constants);
ULM_API int UM_add_rsd_constants_all(UM_context* ctx, const double* constants);
ULM_API int UM_add_rsd_constant(UM_context* ctx, int indexRsd, double constant);

/* Settings of the mixed-integer solve. */
ULM_API int UM_set_mip_var_primal_init_values(UM_context* ctx, int nV, const int* indexVars, const double* xInitVals);
ULM_API int UM_set_mip_var_primal_init_values_all(UM_context* ctx, const double* xInitVals);
ULM_API int UM_set_mip_var_primal_init_value(UM_context* ctx, int indexVar, double xInitVal);
ULM_API int UM_set_mip_branching_priorities(UM_context* ctx, int nV, const int* indexVars, const int* xPriorities);
ULM_API int UM_set_mip_branching_priorities_all(UM_context* ctx, const int* xPriorities);
ULM_API int UM_set_mip_branching_priority(UM_context* ctx, int indexVar, int xPriority);
/* Strategies 0 none, 1 relax, 2 complementarity; any other value is refused. */
ULM_API int UM_set_mip_intvar_strategies(UM_context* ctx, int nV, const int* indexVars, const int* xStrategies);
ULM_API int UM_set_mip_intvar_strategies_all(UM_context* ctx, const int* xStrategies);
ULM_API int UM_set_mip_intvar_strategy(UM_context* ctx, int indexVar, int xStrategy);

/* option calls */
ULM_API int UM_reset_params_to_defaults(UM_context* ctx);
ULM_API int UM_load_param_file(UM_context* ctx, const char* path);
ULM_API int UM_save_param_file(UM_context* ctx, const char* path);
ULM_API int UM_load_tuner_file(UM_context* ctx, const char* path);
ULM_API int UM_set_int_param_by_name(UM_context* ctx, const char* name, int value);
ULM_API int UM_set_char_param_by_name(UM_context* ctx, const char* name, const char* value);
ULM_API int UM_set_double_param_by_name(UM_context* ctx, const char* name, double value);
ULM_API int UM_set_param_by_name(UM_context* ctx, const char* name, double value);
ULM_API int UM_get_int_param_by_name(UM_context* ctx, const char* name, int32_t* value);
ULM_API int UM_get_double_param_by_name(UM_context* ctx, const char* name, double* value);
ULM_API int UM_set_int_param(UM_context* ctx, int id, int value);
ULM_API int UM_set_char_param(UM_context* ctx, int id, const char* value);
ULM_API int UM_set_double_param(UM_context* ctx, int id, double value);
ULM_API int UM_get_int_param(UM_context* ctx, int id, int32_t* value);
ULM_API int UM_get_double_param(UM_context* ctx, int id, double* value);
ULM_API int UM_get_param_name(UM_context* ctx, int id, char* buffer, uint64_t length);
ULM_API int UM_get_param_doc(UM_context* ctx, int id, char* buffer, uint64_t length);
ULM_API int UM_get_param_type(UM_context* ctx, int id, int32_t* type);
ULM_API int UM_get_num_param_values(UM_context* ctx, int id, int32_t* count);
ULM_API int UM_get_param_value_doc(UM_context* ctx, int id, int valueIndex, char* buffer, uint64_t length);
ULM_API int UM_get_param_id(UM_context* ctx, const char* name, int32_t* id);

/* ---- model API: linear, quadratic and L2-norm structure ---------------- */

/* Linear terms coef * x[var] of constraints, objective and residuals. */
ULM_API int UM_add_con_linear_struct(UM_context* ctx, int64_t nnz, const int* indexCons, const int* indexVars,
                                     const double* coefs);
ULM_API int UM_add_con_linear_struct_one(UM_context* ctx, int64_t nnz, int indexCon, const int* indexVars,
                                         const double* coefs);
ULM_API int UM_add_con_linear_term(UM_context* ctx, int indexCon, int indexVar, double coef);
ULM_API int UM_del_con_linear_struct(UM_context* ctx, int64_t nnz, const int* indexCons, const int* indexVars);
ULM_API int UM_del_con_linear_struct_one(UM_context* ctx, int64_t nnz, int indexCon, const int* indexVars);
ULM_API int UM_del_con_linear_term(UM_context* ctx, int indexCon, int indexVar);
ULM_API int UM_chg_con_linear_struct(UM_context* ctx, int64_t nnz, const int* indexCons, const int* indexVars,
                                     const double* coefs);
ULM_API int UM_chg_con_linear_struct_one(UM_context* ctx, int64_t nnz, int indexCon, const int* indexVars,
                                         const double* coefs);
ULM_API int UM_chg_con_linear_term(UM_context* ctx, int indexCon, int indexVar, double coef);
ULM_API int UM_add_obj_linear_struct(UM_context* ctx, int nnz, const int* indexVars, const double* coefs);
ULM_API int UM_add_obj_linear_term(UM_context* ctx, int indexVar, double coef);
ULM_API int UM_del_obj_linear_struct(UM_context* ctx, int nnz, const int* indexVars);
ULM_API int UM_del_obj_linear_term(UM_context* ctx, int indexVar);
ULM_API int UM_chg_obj_linear_struct(UM_context* ctx, int nnz, const int* indexVars, const double* coefs);
ULM_API int UM_chg_obj_linear_term(UM_context* ctx, int indexVar, double coef);
ULM_API int UM_add_rsd_linear_struct(UM_context* ctx, int64_t nnz, const int* indexRsds, const int* indexVars,
                                     const double* coefs);
ULM_API int UM_add_rsd_linear_struct_one(UM_context* ctx, int64_t nnz, int indexRsd, const int* indexVars,
                                         const double* coefs);
ULM_API int UM_add_rsd_linear_term(UM_context* ctx, int indexRsd, int indexVar, double coef);

/* Quadratic terms coef * x[var1] * x[var2]; a negative var2 makes the term
 * linear in var1. */
ULM_API int UM_add_obj_quadratic_struct(UM_context* ctx, int64_t nnz, const int* indexVars1, const int* indexVars2,
                                        const double* coefs);
ULM_API int UM_add_obj_quadratic_term(UM_context* ctx, int indexVar1, int indexVar2, double coef);
ULM_API int UM_add_con_quadratic_struct(UM_context* ctx, int64_t nnz, const int* indexCons, const int* indexVars1,
                                        const int* indexVars2, const double* coefs);
ULM_API int UM_add_con_quadratic_struct_one(UM_context* ctx, int64_t nnz, int indexCon, const int* indexVars1,
                                            const int* indexVars2, const double* coefs);
ULM_API int UM_add_con_quadratic_term(UM_context* ctx, int indexCon, int indexVar1, int indexVar2, double coef);

/* Adds || A x + b ||_2 to a constraint; A has nCoords rows given as nnz
 * triplets, b may be NULL (zero). */
ULM_API int UM_add_con_L2norm(UM_context* ctx, int indexCon, int nCoords, int64_t nnz, const int* indexCoords,
                              const int* indexVars, const double* coefs, const double* constants);

/* ---- model API: evaluation callbacks -------------------------------------- */

/* A callback block: which parts of the model its routines compute. */
typedef struct UMCB UMCB;

/* Evaluation requests (UMCBrequest.type). */
#define EVALFC 1      /* objective and constraint values */
#define EVALGA 2      /* objective gradient and Jacobian */
#define EVALH 3       /* Hessian of the Lagrangian */
#define EVALHV 7      /* Hessian of the Lagrangian times vec */
#define EVALH_NO_F 8  /* Hessian without the objective part */
#define EVALHV_NO_F 9 /* Hessian-vector product without the objective part */
#define EVALR 10      /* residual values */
#define EVALRJ 11     /* residual Jacobian */
#define EVALFCGA 12   /* values and first derivatives in one call */

/* What a routine is asked for. Pointers a request does not need are NULL. */
typedef struct UMCBrequest {
  int type;             /* request code */
  int threadNum;        /* calling thread within the current parallel region */
  const double* x;      /* the point, n values */
  const double* lambda; /* constraint multipliers (Hessian requests) */
  const double* sigma;  /* objective factor of the Lagrangian (Hessian requests) */
  const double* vec;    /* vector to multiply, n values (product requests) */
} UMCBrequest;

/* Where a routine writes, each array zero-filled and in the block's own
 * order; arrays a request does not need are NULL. */
typedef struct UMCBresult {
  double* obj;     /* objective value (requests 1, 12) */
  double* c;       /* values of the block's constraints (1, 12) */
  double* objGrad; /* objective gradient, pattern order (2, 12) */
  double* jac;     /* Jacobian entries, pattern order (2, 12) */
  double* hess;    /* Hessian entries, pattern order (3, 8) */
  double* hessVec; /* Hessian-vector product, n values (7, 9) */
  double* rsd;     /* values of the block's residuals (10) */
  double* rsdJac;  /* residual-Jacobian entries, pattern order (11) */
} UMCBresult;

/* Every routine of a block: 0 or more for success, -504 to stop the solve,
 * -502 for an evaluation error at this point, other negatives for failure. */
typedef int (*UM_eval_callback)(UM_context* ctx, UMCB* cb, const UMCBrequest* request, UMCBresult* result,
                                void* userParams);

ULM_API int UM_add_eval_callback(UM_context* ctx, int evalObj, int nC, const int* indexCons,
                                 UM_eval_callback funcCallback, UMCB** cb);
ULM_API int UM_add_eval_callback_all(UM_context* ctx, UM_eval_callback funcCallback, UMCB** cb);
ULM_API int UM_add_eval_callback_one(UM_context* ctx, int index, UM_eval_callback funcCallback, UMCB** cb);
ULM_API int UM_add_lsq_eval_callback(UM_context* ctx, int nR, const int* indexRsds, UM_eval_callback rsdCallback,
                                     UMCB** cb);
ULM_API int UM_add_lsq_eval_callback_all(UM_context* ctx, UM_eval_callback rsdCallback, UMCB** cb);
ULM_API int UM_add_lsq_eval_callback_one(UM_context* ctx, int index, UM_eval_callback rsdCallback, UMCB** cb);
/* Patterns: nV -1 means every variable; nnzJ -2 / -3 dense by rows / by
 * columns; nnzH -2 / -3 the upper triangle by rows / by columns. */
ULM_API int UM_set_cb_grad(UM_context* ctx, UMCB* cb, int nV, const int* objGradIndexVars, int64_t nnzJ,
                           const int* jacIndexCons, const int* jacIndexVars, UM_eval_callback gradCallback);
ULM_API int UM_set_cb_hess(UM_context* ctx, UMCB* cb, int64_t nnzH, const int* hessIndexVars1,
                           const int* hessIndexVars2, UM_eval_callback hessCallback);
ULM_API int UM_set_cb_rsd_jac(UM_context* ctx, UMCB* cb, int64_t nnzJ, const int* jacIndexRsds,
                              const int* jacIndexVars, UM_eval_callback rsdJacCallback);
ULM_API int UM_set_cb_user_params(UM_context* ctx, UMCB* cb, void* userParams);
/* 1 exact, 2 forward differences, 3 central differences, 4 and 5 delivered
 * by the gradient routine; 0 decided at the solve. */
ULM_API int UM_set_cb_gradopt(UM_context* ctx, UMCB* cb, int gradopt);
ULM_API int UM_set_cb_relstepsizes(UM_context* ctx, UMCB* cb, int nV, const int* indexVars,
                                   const double* xRelStepSizes);
ULM_API int UM_set_cb_relstepsizes_all(UM_context* ctx, UMCB* cb, const double* xRelStepSizes);
ULM_API int UM_set_cb_relstepsize(UM_context* ctx, UMCB* cb, int indexVar, double xRelStepSize);
ULM_API int UM_get_cb_number_cons(UM_context* ctx, const UMCB* cb, int* nC);
ULM_API int UM_get_cb_number_rsds(UM_context* ctx, const UMCB* cb, int* nR);
ULM_API int UM_get_cb_objgrad_nnz(UM_context* ctx, const UMCB* cb, int* nV);
ULM_API int UM_get_cb_jacobian_nnz(UM_context* ctx, const UMCB* cb, int64_t* nnzJ);
ULM_API int UM_get_cb_rsd_jacobian_nnz(UM_context* ctx, const UMCB* cb, int64_t* nnzJ);
ULM_API int UM_get_cb_hessian_nnz(UM_context* ctx, const UMCB* cb, int64_t* nnzH);

/* ---- model API: other callbacks and the linear-solver callback ------------ */

/* After each accepted iterate; -504 stops the solve, other negatives fail.
   Under the parallel mixed-integer search (mip_method 1) it is also called
   from every worker thread as a heartbeat of the sub-solves, possibly from
   several threads at once: the routine must be thread-safe there. */
typedef int (*UM_newpt_callback)(UM_context* ctx, const double* x, const double* lambda, void* userParams);
/* After a node sub-problem of the mixed-integer search. */
typedef int (*UM_mip_node_callback)(UM_context* ctx, const double* x, const double* lambda, void* userParams);
/* Cuts and lazy constraints: constraints the routine adds to ctx, a child
   context of the search (never the user's). In the parallel tree search
   these routines may be called concurrently from several worker threads:
   they must be thread-safe. A lazy-constraint routine must add only rows
   that the point x violates, and only linear ones (a constant term is
   taken into the row's bounds): adding rows the point satisfies, nonlinear
   rows, or removing rows ends the solve with -500, and one that added
   violated rows on every call would never let the solve end. */
typedef int (*UM_mip_usercuts_callback)(UM_context* ctx, const double* x, const double* lambda, void* userParams);
typedef int (*UM_mip_lazyconstraints_callback)(UM_context* ctx, const double* x, const double* lambda,
                                               void* userParams);
/* After each multistart solve. */
typedef int (*UM_ms_process_callback)(UM_context* ctx, const double* x, const double* lambda, void* userParams);
/* Before each multistart solve (numbered from 1): may overwrite x. */
typedef int (*UM_ms_initpt_callback)(UM_context* ctx, int solveNumber, double* x, double* lambda, void* userParams);

/* One call of the user's linear solver. */
typedef struct UMLINSOLrequest {
  int phase;          /* 0 initialise, 1 analyse, 2 factorise, 3 solve, 4 release */
  int linsysID;       /* which linear system of the calling solver */
  int threadNum;      /* calling thread within the current parallel region */
  int n;              /* order of the system */
  int nVars;          /* size of the leading block (variables of the problem) */
  double* rhs;        /* right-hand side, n values (phase 3) */
  double* matValues;  /* matrix values (phases 2, 3) */
  int* matIndex;      /* 0-based index of each stored entry (phases 1-3) */
  int64_t* matStarts; /* 0-based starts of the n compressed lines, n+1 values (phases 1-3) */
} UMLINSOLrequest;

typedef struct UMLINSOLresult {
  double* solution; /* phase 3: the n values of the solution, to be filled */
  int negeig;       /* phase 2: negative eigenvalues of the factorised matrix; -1 on entry */
  int spare1;
  int spare2;
} UMLINSOLresult;

/* 0 success; -522 at phase 1 leaves the system to the internal solver. */
typedef int (*UM_linsolver_callback)(UM_context* ctx, UMLINSOLrequest* request, UMLINSOLresult* result,
                                     void* userParams);

/* A NULL routine switches the callback off. */
ULM_API int UM_set_puts_callback(UM_context* ctx, UM_puts_callback putsCallback, void* userParams);
ULM_API int UM_set_newpt_callback(UM_context* ctx, UM_newpt_callback newptCallback, void* userParams);
ULM_API int UM_set_mip_node_callback(UM_context* ctx, UM_mip_node_callback nodeCallback, void* userParams);
ULM_API int UM_set_mip_usercuts_callback(UM_context* ctx, UM_mip_usercuts_callback usercutsCallback,
                                         void* userParams);
ULM_API int UM_set_mip_lazyconstraints_callback(UM_context* ctx, UM_mip_lazyconstraints_callback lazyCallback,
                                                void* userParams);
ULM_API int UM_set_ms_process_callback(UM_context* ctx, UM_ms_process_callback msProcessCallback, void* userParams);
ULM_API int UM_set_ms_initpt_callback(UM_context* ctx, UM_ms_initpt_callback msInitptCallback, void* userParams);
ULM_API int UM_set_linsolver_callback(UM_context* ctx, UM_linsolver_callback linsolverCallback, void* userParams);

/* MPS files and one-call loaders. */

/* Reads a free-format MPS file into an empty model: 0, 8 when the model
 * already has variables or constraints, 16 when a model-building call failed,
 * 32 when the file cannot be opened or is malformed. */
ULM_API int UM_load_mps_file(UM_context* ctx, const char* filename);
/* Writes the linear and quadratic model as an MPS file in the output
 * directory: 0, or -505 when the file cannot be opened. */
ULM_API int UM_write_mps_file(UM_context* ctx, const char* filename);

/* Load a whole model into a newly created context: n variables with linear
 * objective coefficients and bounds (NULL: unchanged), m constraints with
 * bounds (at least one array when m > 0), the linear constraint terms, the
 * objective's quadratic terms (QP) and the constraints' quadratic terms
 * (QCQP). */
ULM_API int UM_load_lp(UM_context* ctx, int n, const double* lobjCoefs, const double* xLoBnds,
                       const double* xUpBnds, int m, const double* cLoBnds, const double* cUpBnds, int64_t nnzJ,
                       const int* jacIndexCons, const int* jacIndexVars, const double* jacCoefs);
ULM_API int UM_load_qp(UM_context* ctx, int n, const double* lobjCoefs, const double* xLoBnds,
                       const double* xUpBnds, int m, const double* cLoBnds, const double* cUpBnds, int64_t nnzJ,
                       const int* jacIndexCons, const int* jacIndexVars, const double* jacCoefs, int64_t nnzH,
                       const int* hessIndexVars1, const int* hessIndexVars2, const double* hessCoefs);
ULM_API int UM_load_qcqp(UM_context* ctx, int n, const double* lobjCoefs, const double* xLoBnds,
                         const double* xUpBnds, int m, const double* cLoBnds, const double* cUpBnds, int64_t nnzJ,
                         const int* jacIndexCons, const int* jacIndexVars, const double* jacCoefs, int64_t nnzH,
                         const int* hessIndexVars1, const int* hessIndexVars2, const double* hessCoefs,
                         int64_t nnzQ, const int* QindexCons, const int* QindexVars1, const int* QindexVars2,
                         const double* Qcoefs);

/* ---- evaluation: finite-difference step sizes (older interface) ---------- */

/* Per-variable relative finite-difference steps (n values, copied as given);
 * NULL clears them. */
ULM_API int ULM_set_findiff_relstepsizes(UM_context* ctx, const double* relStepSizes);

/* ---- model API: solve and results ---------------------------------------- */

/* Loads the model into the solver's arrays and solves it; returns the code
 * of the solve or of the first failed check. */
ULM_API int UM_solve(UM_context* ctx);
/* Loads the model without solving; the derivative getters then report the
 * linear coefficients. The model stays open for further structure. */
ULM_API int UM_update(UM_context* ctx);

/* Counters, times and error measures of the last solve. The relative error
 * measures return 1 and write nothing before a solve has set their scale. */
ULM_API int UM_get_number_FC_evals(UM_context* ctx, int* numFCevals);
ULM_API int UM_get_number_GA_evals(UM_context* ctx, int* numGAevals);
ULM_API int UM_get_number_H_evals(UM_context* ctx, int* numHevals);
ULM_API int UM_get_number_HV_evals(UM_context* ctx, int* numHVevals);
ULM_API int UM_get_number_iters(UM_context* ctx, int* numIters);
ULM_API int UM_get_number_cg_iters(UM_context* ctx, int* numCGiters);
ULM_API int UM_get_solve_time_cpu(UM_context* ctx, double* time);
ULM_API int UM_get_solve_time_real(UM_context* ctx, double* time);
ULM_API int UM_get_abs_feas_error(UM_context* ctx, double* absFeasError);
ULM_API int UM_get_rel_feas_error(UM_context* ctx, double* relFeasError);
ULM_API int UM_get_abs_opt_error(UM_context* ctx, double* absOptError);
ULM_API int UM_get_rel_opt_error(UM_context* ctx, double* relOptError);
ULM_API int UM_get_obj_value(UM_context* ctx, double* obj);
ULM_API int UM_get_obj_type(UM_context* ctx, int* objType);

/* Mixed-integer results. The incumbent getters return 1 while there is no
 * incumbent. */
ULM_API int UM_get_mip_number_nodes(UM_context* ctx, int* numNodes);
ULM_API int UM_get_mip_number_solves(UM_context* ctx, int* numSolves);
ULM_API int UM_get_mip_abs_gap(UM_context* ctx, double* absGap);
ULM_API int UM_get_mip_rel_gap(UM_context* ctx, double* relGap);
ULM_API int UM_get_mip_incumbent_obj(UM_context* ctx, double* obj);
ULM_API int UM_get_mip_relaxation_bnd(UM_context* ctx, double* relaxBound);
ULM_API int UM_get_mip_lastnode_obj(UM_context* ctx, double* lastNodeObj);
ULM_API int UM_get_mip_incumbent_x(UM_context* ctx, double* x);

/* Status, objective, point (n) and multipliers (m constraint, then n bound
 * multipliers); x and lambda may be NULL.
 *
 * Multipliers, here and in the dual-value getters below, satisfy
 *   grad f(x) + J(x)^T lambda_c + lambda_x = 0
 * at a KKT point, with f the objective as the model states it. In a
 * minimisation the multiplier of a constraint or variable at its lower bound
 * is <= 0 and at its upper bound >= 0; in a maximisation the signs are
 * reversed. An equality constraint or fixed variable may take either sign;
 * an item strictly between its bounds, or without finite bounds, has a zero
 * multiplier. As a sensitivity: raising the active bound by one unit changes
 * the optimal objective by about -lambda. */
ULM_API int UM_get_solution(UM_context* ctx, int* status, double* obj, double* x, double* lambda);
/* The error presolve recorded (component 0 none, 1 variable, 3 constraint);
 * returns 1 when it recorded a failure. */
ULM_API int UM_get_presolve_error(UM_context* ctx, int* component, int* index, int* error, double* viol);

/* Values by item: list, _all and single forms. */
ULM_API int UM_get_var_primal_values(UM_context* ctx, int nV, const int* indexVars, double* values);
ULM_API int UM_get_var_primal_values_all(UM_context* ctx, double* values);
ULM_API int UM_get_var_primal_value(UM_context* ctx, int indexVar, double* value);
ULM_API int UM_get_var_dual_values(UM_context* ctx, int nV, const int* indexVars, double* values);
ULM_API int UM_get_var_dual_values_all(UM_context* ctx, double* values);
ULM_API int UM_get_var_dual_value(UM_context* ctx, int indexVar, double* value);
ULM_API int UM_get_con_values(UM_context* ctx, int nC, const int* indexCons, double* c);
ULM_API int UM_get_con_values_all(UM_context* ctx, double* c);
ULM_API int UM_get_con_value(UM_context* ctx, int indexCon, double* c);
ULM_API int UM_get_con_dual_values(UM_context* ctx, int nC, const int* indexCons, double* values);
ULM_API int UM_get_con_dual_values_all(UM_context* ctx, double* values);
ULM_API int UM_get_con_dual_value(UM_context* ctx, int indexCon, double* value);
ULM_API int UM_get_rsd_values(UM_context* ctx, int nR, const int* indexRsds, double* r);
ULM_API int UM_get_rsd_values_all(UM_context* ctx, double* r);
ULM_API int UM_get_rsd_value(UM_context* ctx, int indexRsd, double* r);

/* Violations: bndInfeas -1 below the lower bound, 1 above the upper bound
 * (beyond the item's tolerance), intInfeas -1 nearer the floor, 1 nearer
 * the ceiling (beyond mip_integer_tol); viols the raw amounts. Any output
 * array may be NULL. */
ULM_API int UM_get_var_viols(UM_context* ctx, int nV, const int* indexVars, int* bndInfeas, int* intInfeas,
                             double* viols);
ULM_API int UM_get_var_viols_all(UM_context* ctx, int* bndInfeas, int* intInfeas, double* viols);
ULM_API int UM_get_var_viol(UM_context* ctx, int indexVar, int* bndInfeas, int* intInfeas, double* viol);
ULM_API int UM_get_con_viols(UM_context* ctx, int nC, const int* indexCons, int* bndInfeas, double* viols);
ULM_API int UM_get_con_viols_all(UM_context* ctx, int* bndInfeas, double* viols);
ULM_API int UM_get_con_viol(UM_context* ctx, int indexCon, int* bndInfeas, double* viol);

/* Derivatives at the last point, in the loaded patterns (Jacobians by
 * constraint or residual, then variable; the Hessian as its upper
 * triangle). UM_get_hessian_values returns 1 when the Hessian mode keeps no
 * explicit Hessian; it copies exactly UM_get_hessian_nnz entries. */
ULM_API int UM_get_objgrad_nnz(UM_context* ctx, int* nnz);
ULM_API int UM_get_objgrad_values(UM_context* ctx, int* indexVars, double* objGrad);
ULM_API int UM_get_objgrad_values_all(UM_context* ctx, double* objGrad);
ULM_API int UM_get_jacobian_nnz(UM_context* ctx, int64_t* nnz);
ULM_API int UM_get_jacobian_values(UM_context* ctx, int* indexCons, int* indexVars, double* jac);
ULM_API int UM_get_jacobian_nnz_one(UM_context* ctx, int indexCon, int64_t* nnz);
ULM_API int UM_get_jacobian_values_one(UM_context* ctx, int indexCon, int* indexVars, double* jac);
ULM_API int UM_get_rsd_jacobian_nnz(UM_context* ctx, int64_t* nnz);
ULM_API int UM_get_rsd_jacobian_values(UM_context* ctx, int* indexRsds, int* indexVars, double* rsdJac);
ULM_API int UM_get_hessian_nnz(UM_context* ctx, int64_t* nnz);
ULM_API int UM_get_hessian_values(UM_context* ctx, int* indexVars1, int* indexVars2, double* hess);

/* ---- older interface: callbacks, solve and derivative check ------------- */

/* Evaluation routine of the older interface. evalRequestCode is EVALFC,
 * EVALGA, EVALFCGA, EVALH, EVALHV, EVALH_NO_F or EVALHV_NO_F; the routine
 * fills what the request asks for: obj and c (m values); objGrad (n) and jac
 * (nnzJ values in the loaded pattern's order); hessian (nnzH values of
 * sigma * f'' + sum lambda_i c_i'' in the loaded pattern's order, sigma 1,
 * or 0 for the _NO_F requests); or hessVector, which holds a vector on entry
 * and receives the Hessian times it. lambda holds m + n multipliers. Returns
 * 0 or more for success, -502 for an evaluation error at x, -504 to stop the
 * solve, other negatives for failure. */
typedef int (*ULM_callback)(const int evalRequestCode, const int n, const int m, const int nnzJ, const int nnzH,
                            const double* x, const double* lambda, double* obj, double* c, double* objGrad,
                            double* jac, double* hessian, double* hessVector, void* userParams);
typedef int (*ULM_callback64)(const int evalRequestCode, const int n, const int m, const int64_t nnzJ,
                              const int64_t nnzH, const double* x, const double* lambda, double* obj, double* c,
                              double* objGrad, double* jac, double* hessian, double* hessVector,
                              void* userParams);
/* Least-squares routines: the residual routine fills rsd (nR values), the
 * Jacobian routine rsdJac (nnzJ values in the loaded pattern's order). The
 * vector form receives the sizes through the loaded problem only. */
typedef int (*ULM_lsq_callback)(const int n, const int nR, const int nnzJ, const double* x, double* rsd,
                                double* rsdJac, void* userParams);
typedef int (*ULM_lsq_callback64)(const int n, const int nR, const int64_t nnzJ, const double* x, double* rsd,
                                  double* rsdJac, void* userParams);
typedef int (*ULM_lsq_callback_nvec)(const double* x, double* rsd, double* rsdJac, void* userParams);
/* Routines called with a point: after each accepted iterate (new point),
 * after a node (MIP node) or after a multistart solve; -504 stops the solve. */
typedef int (*ULM_newpoint_callback)(UM_context* ctx, const int n, const double* x, const double* lambda,
                                     void* userParams);
typedef int (*ULM_point_callback)(UM_context* ctx, const int n, const int m, const int nnzJ, const double* x,
                                  const double* lambda, const double obj, const double* c, const double* objGrad,
                                  const double* jac, void* userParams);
typedef int (*ULM_point_callback64)(UM_context* ctx, const int n, const int m, const int64_t nnzJ,
                                    const double* x, const double* lambda, const double obj, const double* c,
                                    const double* objGrad, const double* jac, void* userParams);
/* Start point of multistart solve solveNumber (from 1): may overwrite x. */
typedef int (*ULM_ms_initpt_callback)(UM_context* ctx, const int solveNumber, const int n, const int m,
                                      const double* xLoBnds, const double* xUpBnds, double* x, double* lambda,
                                      void* userParams);

/* Each setter stores one routine on the context at any time (also before the
 * load); a NULL routine clears it, except for the new-point, MIP-node and
 * multistart setters, which keep the routine set before. 0, or -516 for a
 * bad handle. */
ULM_API int ULM_set_func_callback(UM_context* ctx, ULM_callback routine);
ULM_API int ULM_set_func_callback64(UM_context* ctx, ULM_callback64 routine);
ULM_API int ULM_set_grad_callback(UM_context* ctx, ULM_callback routine);
ULM_API int ULM_set_grad_callback64(UM_context* ctx, ULM_callback64 routine);
ULM_API int ULM_set_hess_callback(UM_context* ctx, ULM_callback routine);
ULM_API int ULM_set_hess_callback64(UM_context* ctx, ULM_callback64 routine);
ULM_API int ULM_set_newpoint_callback(UM_context* ctx, ULM_newpoint_callback routine);
ULM_API int ULM_set_newpt_callback(UM_context* ctx, ULM_point_callback routine);
ULM_API int ULM_set_newpt_callback64(UM_context* ctx, ULM_point_callback64 routine);
ULM_API int ULM_set_mip_node_callback(UM_context* ctx, ULM_point_callback routine);
ULM_API int ULM_set_mip_node_callback64(UM_context* ctx, ULM_point_callback64 routine);
ULM_API int ULM_set_ms_process_callback(UM_context* ctx, ULM_point_callback routine);
ULM_API int ULM_set_ms_process_callback64(UM_context* ctx, ULM_point_callback64 routine);
ULM_API int ULM_set_ms_initpt_callback(UM_context* ctx, ULM_ms_initpt_callback routine);
ULM_API int ULM_lsq_set_res_callback_nvec(UM_context* ctx, ULM_lsq_callback_nvec routine);
ULM_API int ULM_lsq_set_jac_callback_nvec(UM_context* ctx, ULM_lsq_callback_nvec routine);
ULM_API int ULM_lsq_set_res_callback(UM_context* ctx, ULM_lsq_callback routine);
ULM_API int ULM_lsq_set_jac_callback(UM_context* ctx, ULM_lsq_callback routine);
ULM_API int ULM_lsq_set_res_callback64(UM_context* ctx, ULM_lsq_callback64 routine);
ULM_API int ULM_lsq_set_jac_callback64(UM_context* ctx, ULM_lsq_callback64 routine);

/* Solves a problem loaded by ULM_init_problem (or its least-squares form)
 * with the routines set above; x (n), lambda (m + n) and obj receive the
 * result. evalStatus and c ... hessVector are not read; userParams is handed
 * to every routine. */
ULM_API int ULM_solve(UM_context* ctx, double* x, double* lambda, int evalStatus, double* obj, double* c,
                      double* objGrad, double* jac, double* hess, double* hessVector, void* userParams);

/* Solves a problem loaded by ULM_mip_init_problem (arguments as ULM_solve);
 * a problem without integer variables goes to ULM_solve. x, lambda and obj
 * receive the incumbent when one was found. */
ULM_API int ULM_mip_solve(UM_context* ctx, double* x, double* lambda, int evalStatus, double* obj, double* c,
                          double* objGrad, double* jac, double* hess, double* hessVector, void* userParams);

/* Checks the first derivatives at x against finite differences
 * (finiteDiffMethod 1 forward, 2 central) and prints every entry whose
 * difference exceeds absThreshold or relThreshold. With the function and
 * gradient routines set it runs at once and returns 0 (or a negative code
 * for a failed evaluation). Without them it asks the caller for values:
 * 1 = evaluate obj and c at x and call again; 2 = evaluate objGrad and jac
 * at x and call again; 0 when done. evalStatus nonzero reports a failed
 * evaluation (-502). */
ULM_API int ULM_check_first_ders(UM_context* ctx, double* x, int finiteDiffMethod, double absThreshold,
                                 double relThreshold, int evalStatus, const double* obj, const double* c,
                                 const double* objGrad, const double* jac, void* userParams);

/* ---- older interface: restart ------------------------------------ */
/* Prepares a loaded problem for another solve: xInit (n values) becomes the
 * start point, or NULL to have one computed; lambdaInit (n + m values) the
 * start multipliers, or NULL for zeros. The next solve is a warm solve. */
ULM_API int ULM_restart(UM_context* ctx, const double* xInit, const double* lambdaInit);

#ifdef __cplusplus
}
#endif

#endif /* ULMORA_H */
