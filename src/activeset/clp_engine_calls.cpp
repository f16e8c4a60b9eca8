// The table of adapter calls that presolve's LP tests reach.
#include "activeset/clp_engine_calls.h"

#include "activeset/clp_adapter.h"

const UmLpEngineCalls* ulmClpEngineCalls() {
  static const UmLpEngineCalls calls = {
      ulmClp_newModel,       ulmClp_deleteModel,     ulmClp_setMaximumSeconds, ulmClp_setObjSense,
      ulmClp_setLogLevel,    ulmClp_addColumns,      ulmClp_chgColumnLower,    ulmClp_chgColumnUpper,
      ulmClp_addRows,        ulmClp_primal,          ulmClp_status,            ulmClp_deleteRows};
  return &calls;
}
