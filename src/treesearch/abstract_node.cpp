/*
 * Nodes link upward to their father, so depth is fixed at construction, and the id is built by
 * walking to the root, for example "0,2,1".
 */
#include "treesearch/abstract_node.h"

#include <utility>

namespace treesearch {

AbstractNode::AbstractNode(std::shared_ptr<AbstractNode> father_node, int64_t index, int64_t siblings)
    : father(std::move(father_node)), child_index(index), number_of_siblings(siblings) {
  depth = father ? father->depth + 1 : 0;
}

std::string AbstractNode::get_string_id() const {
  if (!father) {
    return "0";
  }
  return father->get_string_id() + "," + std::to_string(child_index);
}

}  // namespace treesearch
