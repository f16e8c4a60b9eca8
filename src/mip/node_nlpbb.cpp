/*
 * Releases the saved root context a node owns, if any.
 */
#include "mip/node_nlpbb.h"

#include "mip/branching_decision.h"
#include "mip/cut.h"
#include "ulmora.h"

namespace ulmora {

NodeNLPBB::~NodeNLPBB() {
  if (saved_context != nullptr) UM_free(&saved_context);
}

}  // namespace ulmora
