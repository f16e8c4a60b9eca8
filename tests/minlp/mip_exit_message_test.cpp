// The EXIT line that ends a mixed-integer solve, for every code the library
// can return: a code that means the same in every solve (an internal error,
// a fatal call error, an unbounded-or-infeasible verdict) keeps its own
// message; only codes without one get the generic pair of lines.
#include <gtest/gtest.h>

#include <string>

#include "minlp/mip_final_stats.h"
#include "ulmora.h"

namespace {

int capture(const char* text, void* user) {
  static_cast<std::string*>(user)->append(text);
  return 0;
}

std::string exitMessage(int code) {
  UM_context* ctx = nullptr;
  EXPECT_EQ(UM_new(&ctx), 0);
  std::string out;
  EXPECT_EQ(UM_set_puts_callback(ctx, capture, &out), 0);
  minlpPrintExitMessage(ctx, code, false);
  EXPECT_EQ(UM_free(&ctx), 0);
  return out;
}

TEST(MipExitMessage, EveryCodePrintsItsOwnLine) {
  struct Case {
    int code;
    const char* text;  // the whole message
  };
  const Case cases[] = {
      {UM_RC_INFEASIBLE, "EXIT: Problem appears to be infeasible.\n"},
      {UM_RC_INFEAS_VAR_BOUNDS, "EXIT: Problem appears to be infeasible.\n"},
      {UM_RC_UNBOUNDED, "EXIT: Problem appears to be unbounded.\n"},
      {UM_RC_UNBOUNDED_OR_INFEAS, "EXIT: Problem is unbounded or infeasible.\n"},
      {UM_RC_MIP_EXH_FEAS, "EXIT: All nodes have been explored. Integer feasible point found.\n"},
      {UM_RC_MIP_NODE_LIMIT_INFEAS, "EXIT: Node limit reached. No integer feasible point found.\n"},
      {UM_RC_LP_SOLVER_ERR, "EXIT: LP solver error.\n"},
      {UM_RC_OUT_OF_MEMORY, "EXIT: Not enough memory available to solve problem.\n"},
      {UM_RC_USER_TERMINATION, "EXIT: Termination by user.\n"},
      {UM_RC_OPEN_FILE_ERR, "EXIT: Fatal Error, ULM_RC = -505.  Please check the User Manual.\n"},
      {UM_RC_BAD_CON_BOUNDS, "EXIT: Fatal Error, ULM_RC = -513.  Please check the User Manual.\n"},
      {UM_RC_ILLEGAL_CALL, "EXIT: Fatal Error, ULM_RC = -515.  Please check the User Manual.\n"},
      {UM_RC_BAD_PARAMINPUT, "EXIT: Fatal Error, ULM_RC = -521.  Please check the User Manual.\n"},
      {UM_RC_INTERNAL_ERROR, "EXIT: Internal Error.  Please notify support@ulmora.example.\n"},
      // Codes with no line of their own in a mixed-integer solve.
      {UM_RC_NEAR_OPT, "EXIT: Termination code -100.\n      Ulmora could not solve the problem.\n"},
      {UM_RC_BAD_SIZE, "EXIT: Termination code -526.\n      Ulmora could not solve the problem.\n"},
      {-1, "EXIT: Termination code -1.\n      Ulmora could not solve the problem.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("code " + std::to_string(c.code));
    EXPECT_EQ(exitMessage(c.code), c.text);
  }
}

}  // namespace
