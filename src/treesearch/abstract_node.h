// Node of a search tree explored by the tasks of the machine.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace treesearch {

class AbstractNode {
 public:
  AbstractNode() = default;
  // A child of father (null for a root) with its index among number_of_siblings + 1 children.
  AbstractNode(std::shared_ptr<AbstractNode> father, int64_t child_index, int64_t number_of_siblings);
  virtual ~AbstractNode() = default;

  virtual double get_priority() const { return 0.0; }
  // "0" for a root, otherwise the father's id, "," and the child index.
  virtual std::string get_string_id() const;

  std::shared_ptr<AbstractNode> father;  // node this one was branched from; empty at a root
  int64_t depth = 0;                     // 0 at a root
  int64_t child_index = 0;               // index among the father's children
  int64_t number_of_siblings = 0;        // father's children minus one
};

}  // namespace treesearch
