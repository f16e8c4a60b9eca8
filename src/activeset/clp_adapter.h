// Flat C-style adapter over the Clp simplex engine. The solver's own code
// never touches the engine's classes: it works through one handle type and
// the ulmClp_/ulmClpSolve_ families below. The prefix keeps these names
// apart from the C interface libClp exports itself (same names without it),
// so neither library interposes the other.
//
// The guarded calls (load, matrix change, solves, handle creation, tableau
// reads) catch every engine failure: out of memory gives -99, anything else
// -100; after either the handle is good only for ulmClp_deleteModel.
#pragma once

class ClpSolve;
class ClpEventHandler;
class ClpSimplex;

extern "C" {

typedef struct ulmClp_Simplex ulmClp_Simplex;

// Receives each engine message: model, message number (plus 1000000 for
// messages of another source than the simplex engine), then the counts and
// arrays of its real, integer and string fields (at most 10 of each).
typedef void (*ulmClp_callback)(ulmClp_Simplex* model, int msgno, int ndouble, const double* dvec, int nint,
                                const int* ivec, int nchar, char** cvec);

enum { ulmClp_outOfMemory = -99, ulmClp_engineFailure = -100 };

// Release of the linked engine.
const char* ulmClp_Version(void);
int ulmClp_VersionMajor(void);
int ulmClp_VersionMinor(void);
int ulmClp_VersionRelease(void);

// Handles.
ulmClp_Simplex* ulmClp_newModel(void);
ulmClp_Simplex* ulmClp_copyModel(const ulmClp_Simplex* model);
void ulmClp_deleteModel(ulmClp_Simplex* model);
// After a solve that ran out of memory anywhere: an engine call of its own
// may have failed half way without saying so (the plain forwards let the
// failure through), so the engine model is kept, never released, and the
// handle is freed.
void ulmClp_deleteModelAfterOutOfMemory(ulmClp_Simplex* model);
// Keeps an engine, interface or generator object that a failure may have
// left half updated: it is never released (releasing it could free its
// memory twice) and stays held for the life of the process.
void ulmClp_keepUnreleased(const void* object);
void ulmClp_setStartFinishOption(ulmClp_Simplex* model, int option);
// The engine model behind a handle (null for none), for callers that work on
// the engine's classes directly; the handle keeps ownership.
ClpSimplex* ulmClp_engineModel(ulmClp_Simplex* model);

// Guarded loads and solves.
int ulmClp_loadProblem(ulmClp_Simplex* model, int numcols, int numrows, const int* start, const int* index,
                       const double* value, const double* collb, const double* colub, const double* obj,
                       const double* rowlb, const double* rowub);
int ulmClp_chgMatrix(ulmClp_Simplex* model, int numcols, int numrows, const int* start, const int* index,
                     const double* value);
int ulmClp_initialDualSolve(ulmClp_Simplex* model);
int ulmClp_initialPrimalSolve(ulmClp_Simplex* model);
int ulmClp_dual(ulmClp_Simplex* model, int ifValuesPass);
int ulmClp_primal(ulmClp_Simplex* model, int ifValuesPass);
int ulmClp_getBasics(ulmClp_Simplex* model, int* index);
int ulmClp_getBInvARow(ulmClp_Simplex* model, int row, double* z, double* slack);

// Messages.
// The engine keeps its own copy of handler in place of its current one
// (null: the engine's default handler); -99 when the copy cannot be made.
int ulmClp_passInEventHandler(ulmClp_Simplex* model, const ClpEventHandler* handler);
void ulmClp_registerCallBack(ulmClp_Simplex* model, ulmClp_callback callback);
void ulmClp_clearCallBack(ulmClp_Simplex* model);
void ulmClp_setLogLevel(ulmClp_Simplex* model, int value);
int ulmClp_logLevel(ulmClp_Simplex* model);

// Statuses: 0 free, 1 basic, 2 at upper bound, 3 at lower bound, 4
// superbasic, 5 fixed; other codes are ignored.
int ulmClp_getColumnStatus(ulmClp_Simplex* model, int sequence);
int ulmClp_getRowStatus(ulmClp_Simplex* model, int sequence);
void ulmClp_setColumnStatus(ulmClp_Simplex* model, int sequence, int value);
void ulmClp_setRowStatus(ulmClp_Simplex* model, int sequence, int value);
void ulmClp_setColSolution(ulmClp_Simplex* model, const double* input);

// Rays: a new copy, or null; freed with ulmClp_freeRay.
double* ulmClp_infeasibilityRay(ulmClp_Simplex* model);
double* ulmClp_unboundedRay(ulmClp_Simplex* model);
void ulmClp_freeRay(ulmClp_Simplex* model, double* ray);

void ulmClp_problemName(ulmClp_Simplex* model, int maxNumberCharacters, char* array);
int ulmClp_setProblemName(ulmClp_Simplex* model, int maxNumberCharacters, char* array);
void ulmClp_rowName(ulmClp_Simplex* model, int iRow, char* name);
void ulmClp_columnName(ulmClp_Simplex* model, int iColumn, char* name);
void ulmClp_printModel(ulmClp_Simplex* model, const char* prefix);
void ulmClp_idiot(ulmClp_Simplex* model, int tryhard);

// Plain forwards to the engine model.
void ulmClp_loadQuadraticObjective(ulmClp_Simplex* model, int numberColumns, const int* start, const int* column,
                                   const double* element);
int ulmClp_readMps(ulmClp_Simplex* model, const char* filename, int keepNames, int ignoreErrors);
void ulmClp_copyInIntegerInformation(ulmClp_Simplex* model, const char* information);
void ulmClp_deleteIntegerInformation(ulmClp_Simplex* model);
void ulmClp_resize(ulmClp_Simplex* model, int newNumberRows, int newNumberColumns);
void ulmClp_deleteRows(ulmClp_Simplex* model, int number, const int* which);
void ulmClp_addRows(ulmClp_Simplex* model, int number, const double* rowLower, const double* rowUpper,
                    const int* rowStarts, const int* columns, const double* elements);
void ulmClp_deleteColumns(ulmClp_Simplex* model, int number, const int* which);
void ulmClp_addColumns(ulmClp_Simplex* model, int number, const double* columnLower, const double* columnUpper,
                       const double* objective, const int* columnStarts, const int* rows, const double* elements);
void ulmClp_chgRowLower(ulmClp_Simplex* model, const double* rowLower);
void ulmClp_chgRowUpper(ulmClp_Simplex* model, const double* rowUpper);
void ulmClp_chgColumnLower(ulmClp_Simplex* model, const double* columnLower);
void ulmClp_chgColumnUpper(ulmClp_Simplex* model, const double* columnUpper);
void ulmClp_chgObjCoefficients(ulmClp_Simplex* model, const double* objIn);
void ulmClp_dropNames(ulmClp_Simplex* model);
void ulmClp_copyNames(ulmClp_Simplex* model, const char* const* rowNames, const char* const* columnNames);
int ulmClp_numberRows(ulmClp_Simplex* model);
int ulmClp_numberColumns(ulmClp_Simplex* model);
double ulmClp_primalTolerance(ulmClp_Simplex* model);
void ulmClp_setPrimalTolerance(ulmClp_Simplex* model, double value);
double ulmClp_dualTolerance(ulmClp_Simplex* model);
void ulmClp_setDualTolerance(ulmClp_Simplex* model, double value);
double ulmClp_dualObjectiveLimit(ulmClp_Simplex* model);
void ulmClp_setDualObjectiveLimit(ulmClp_Simplex* model, double value);
double ulmClp_objectiveOffset(ulmClp_Simplex* model);
void ulmClp_setObjectiveOffset(ulmClp_Simplex* model, double value);
int ulmClp_numberIterations(ulmClp_Simplex* model);
void ulmClp_setNumberIterations(ulmClp_Simplex* model, int numberIterations);
int ulmClp_maximumIterations(ulmClp_Simplex* model);
void ulmClp_setMaximumIterations(ulmClp_Simplex* model, int value);
double ulmClp_maximumSeconds(ulmClp_Simplex* model);
void ulmClp_setMaximumSeconds(ulmClp_Simplex* model, double value);
// The same limit in real (wall-clock) seconds of the solve.
void ulmClp_setMaximumWallSeconds(ulmClp_Simplex* model, double value);
int ulmClp_hitMaximumIterations(ulmClp_Simplex* model);
int ulmClp_status(ulmClp_Simplex* model);
void ulmClp_setProblemStatus(ulmClp_Simplex* model, int problemStatus);
int ulmClp_secondaryStatus(ulmClp_Simplex* model);
void ulmClp_setSecondaryStatus(ulmClp_Simplex* model, int status);
double ulmClp_optimizationDirection(ulmClp_Simplex* model);
void ulmClp_setOptimizationDirection(ulmClp_Simplex* model, double value);
double* ulmClp_primalRowSolution(ulmClp_Simplex* model);
double* ulmClp_primalColumnSolution(ulmClp_Simplex* model);
double* ulmClp_dualRowSolution(ulmClp_Simplex* model);
double* ulmClp_dualColumnSolution(ulmClp_Simplex* model);
double* ulmClp_rowLower(ulmClp_Simplex* model);
double* ulmClp_rowUpper(ulmClp_Simplex* model);
double* ulmClp_objective(ulmClp_Simplex* model);
double* ulmClp_columnLower(ulmClp_Simplex* model);
double* ulmClp_columnUpper(ulmClp_Simplex* model);
int ulmClp_getNumElements(ulmClp_Simplex* model);
const int* ulmClp_getVectorStarts(ulmClp_Simplex* model);
const int* ulmClp_getIndices(ulmClp_Simplex* model);
const int* ulmClp_getVectorLengths(ulmClp_Simplex* model);
const double* ulmClp_getElements(ulmClp_Simplex* model);
double ulmClp_objectiveValue(ulmClp_Simplex* model);
char* ulmClp_integerInformation(ulmClp_Simplex* model);
int ulmClp_statusExists(ulmClp_Simplex* model);
unsigned char* ulmClp_statusArray(ulmClp_Simplex* model);
void ulmClp_copyinStatus(ulmClp_Simplex* model, const unsigned char* statusArray);
void ulmClp_setUserPointer(ulmClp_Simplex* model, void* pointer);
void* ulmClp_getUserPointer(ulmClp_Simplex* model);
int ulmClp_lengthNames(ulmClp_Simplex* model);
int ulmClp_initialSolve(ulmClp_Simplex* model);
int ulmClp_initialSolveWithOptions(ulmClp_Simplex* model, ClpSolve* options);
int ulmClp_initialBarrierSolve(ulmClp_Simplex* model);
int ulmClp_initialBarrierNoCrossSolve(ulmClp_Simplex* model);
void ulmClp_scaling(ulmClp_Simplex* model, int mode);
int ulmClp_scalingFlag(ulmClp_Simplex* model);
int ulmClp_crash(ulmClp_Simplex* model, double gap, int pivot);
int ulmClp_primalFeasible(ulmClp_Simplex* model);
int ulmClp_dualFeasible(ulmClp_Simplex* model);
double ulmClp_dualBound(ulmClp_Simplex* model);
void ulmClp_setDualBound(ulmClp_Simplex* model, double value);
double ulmClp_infeasibilityCost(ulmClp_Simplex* model);
void ulmClp_setInfeasibilityCost(ulmClp_Simplex* model, double value);
int ulmClp_perturbation(ulmClp_Simplex* model);
void ulmClp_setPerturbation(ulmClp_Simplex* model, int value);
int ulmClp_algorithm(ulmClp_Simplex* model);
void ulmClp_setAlgorithm(ulmClp_Simplex* model, int value);
double ulmClp_sumDualInfeasibilities(ulmClp_Simplex* model);
int ulmClp_numberDualInfeasibilities(ulmClp_Simplex* model);
double ulmClp_sumPrimalInfeasibilities(ulmClp_Simplex* model);
int ulmClp_numberPrimalInfeasibilities(ulmClp_Simplex* model);
int ulmClp_saveModel(ulmClp_Simplex* model, const char* fileName);
int ulmClp_restoreModel(ulmClp_Simplex* model, const char* fileName);
void ulmClp_checkSolution(ulmClp_Simplex* model);
int ulmClp_getNumRows(ulmClp_Simplex* model);
int ulmClp_getNumCols(ulmClp_Simplex* model);
int ulmClp_getIterationCount(ulmClp_Simplex* model);
int ulmClp_isAbandoned(ulmClp_Simplex* model);
int ulmClp_isProvenOptimal(ulmClp_Simplex* model);
int ulmClp_isProvenPrimalInfeasible(ulmClp_Simplex* model);
int ulmClp_isProvenDualInfeasible(ulmClp_Simplex* model);
int ulmClp_isPrimalObjectiveLimitReached(ulmClp_Simplex* model);
int ulmClp_isDualObjectiveLimitReached(ulmClp_Simplex* model);
int ulmClp_isIterationLimitReached(ulmClp_Simplex* model);
double ulmClp_getObjSense(ulmClp_Simplex* model);
void ulmClp_setObjSense(ulmClp_Simplex* model, double objsen);
const double* ulmClp_getRowActivity(ulmClp_Simplex* model);
const double* ulmClp_getColSolution(ulmClp_Simplex* model);
const double* ulmClp_getRowPrice(ulmClp_Simplex* model);
const double* ulmClp_getReducedCost(ulmClp_Simplex* model);
const double* ulmClp_getRowLower(ulmClp_Simplex* model);
const double* ulmClp_getRowUpper(ulmClp_Simplex* model);
const double* ulmClp_getObjCoefficients(ulmClp_Simplex* model);
const double* ulmClp_getColLower(ulmClp_Simplex* model);
const double* ulmClp_getColUpper(ulmClp_Simplex* model);
double ulmClp_getObjValue(ulmClp_Simplex* model);
double ulmClp_getSmallElementValue(ulmClp_Simplex* model);
void ulmClp_setSmallElementValue(ulmClp_Simplex* model, double value);

// The engine's solve-options object.
ClpSolve* ulmClpSolve_new(void);
void ulmClpSolve_delete(ClpSolve* solve);
void ulmClpSolve_setSpecialOption(ClpSolve* solve, int which, int value, int extraInfo);
int ulmClpSolve_getSpecialOption(ClpSolve* solve, int which);
void ulmClpSolve_setSolveType(ClpSolve* solve, int method, int extraInfo);
int ulmClpSolve_getSolveType(ClpSolve* solve);
void ulmClpSolve_setPresolveType(ClpSolve* solve, int amount, int extraInfo);
int ulmClpSolve_getPresolveType(ClpSolve* solve);
int ulmClpSolve_getPresolvePasses(ClpSolve* solve);
int ulmClpSolve_getExtraInfo(ClpSolve* solve, int which);
void ulmClpSolve_setInfeasibleReturn(ClpSolve* solve, int trueFalse);
int ulmClpSolve_infeasibleReturn(ClpSolve* solve);
int ulmClpSolve_doDual(ClpSolve* solve);
void ulmClpSolve_setDoDual(ClpSolve* solve, int doDual);
int ulmClpSolve_doSingleton(ClpSolve* solve);
void ulmClpSolve_setDoSingleton(ClpSolve* solve, int doSingleton);
int ulmClpSolve_doDoubleton(ClpSolve* solve);
void ulmClpSolve_setDoDoubleton(ClpSolve* solve, int doDoubleton);
int ulmClpSolve_doTripleton(ClpSolve* solve);
void ulmClpSolve_setDoTripleton(ClpSolve* solve, int doTripleton);
int ulmClpSolve_doTighten(ClpSolve* solve);
void ulmClpSolve_setDoTighten(ClpSolve* solve, int doTighten);
int ulmClpSolve_doForcing(ClpSolve* solve);
void ulmClpSolve_setDoForcing(ClpSolve* solve, int doForcing);
int ulmClpSolve_doImpliedFree(ClpSolve* solve);
void ulmClpSolve_setDoImpliedFree(ClpSolve* solve, int doImpliedFree);
int ulmClpSolve_doDupcol(ClpSolve* solve);
void ulmClpSolve_setDoDupcol(ClpSolve* solve, int doDupcol);
int ulmClpSolve_doDuprow(ClpSolve* solve);
void ulmClpSolve_setDoDuprow(ClpSolve* solve, int doDuprow);
int ulmClpSolve_doSingletonColumn(ClpSolve* solve);
void ulmClpSolve_setDoSingletonColumn(ClpSolve* solve, int doSingleton);
int ulmClpSolve_presolveActions(ClpSolve* solve);
void ulmClpSolve_setPresolveActions(ClpSolve* solve, int action);
int ulmClpSolve_substitution(ClpSolve* solve);
void ulmClpSolve_setSubstitution(ClpSolve* solve, int value);

// Test support: the next guarded engine call on model fails as the engine
// would, with an engine error (kind 1) or out of memory (kind 2); 0 disarms.
// Other models, and solves on other threads, are not touched.
void ulmClp_testFailNextCall(ulmClp_Simplex* model, int kind);

}  // extern "C"
