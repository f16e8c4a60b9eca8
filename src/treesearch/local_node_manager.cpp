/*
 * Keeps one task's open nodes on a depth-first stack and puts those beyond the depth or sibling
 * limit into a second list. Popping updates the counters that stop() compares with the limits, so
 * stop() is meant to be asked between pops.
 */
#include "treesearch/local_node_manager.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace treesearch {

const DfsLocalNodeManager::Parameters parameters_dfs{};

DfsLocalNodeManager::DfsLocalNodeManager(std::shared_ptr<AbstractNode> root_node,
                                         const Parameters& parameters)
    : AbstractLocalNodeManager(std::move(root_node)), parameters_(parameters) {}

void DfsLocalNodeManager::add_node(std::shared_ptr<AbstractNode> node) {
  const int64_t root_depth = root ? root->depth : 0;
  if (parameters_.maximum_relative_depth != -1 &&
      node->depth > root_depth + parameters_.maximum_relative_depth) {
    set_aside_.push_back(std::move(node));
    return;
  }
  // The root is exempt, so a task can start from a node with many siblings.
  if (parameters_.maximum_number_of_siblings != -1 && node != root &&
      node->number_of_siblings > parameters_.maximum_number_of_siblings) {
    set_aside_.push_back(std::move(node));
    return;
  }
  deepest_stacked_depth_ = std::max(deepest_stacked_depth_, node->depth);
  stack_.push_back(std::move(node));
  // Sink below deeper or equally deep entries of larger priority.
  for (size_t k = stack_.size() - 1; k > 0; --k) {
    const AbstractNode& below = *stack_[k - 1];
    const AbstractNode& here = *stack_[k];
    // Equal priorities do not swap, so the node added last is popped first. At one depth, adding
    // priority 1 to a stack of 0, 3 gives 0, 1, 3, and 3 is popped next.
    if (below.depth >= here.depth && here.get_priority() < below.get_priority()) {
      std::swap(stack_[k - 1], stack_[k]);
    } else {
      break;
    }
  }
}

std::shared_ptr<AbstractNode> DfsLocalNodeManager::pop_best_node() {
  if (stack_.empty()) {
    // Nodes set aside come out only once the stack is empty, and they change neither the popped
    // count nor the backtracks.
    if (set_aside_.empty()) {
      throw std::logic_error("'pop_best_node' called on an empty node manager.");
    }
    std::shared_ptr<AbstractNode> node = std::move(set_aside_.back());
    set_aside_.pop_back();
    return node;
  }
  std::shared_ptr<AbstractNode> node = std::move(stack_.back());
  stack_.pop_back();
  ++number_of_popped_nodes_;
  // A pop that goes no deeper than the one before is a backtrack: depths 0, 1, 2, 2, 1 count two.
  if (last_popped_depth_ != -1 && last_popped_depth_ >= node->depth) {
    ++number_of_backtracks_;
  }
  last_popped_depth_ = node->depth;
  return node;
}

int64_t DfsLocalNodeManager::get_number_of_nodes() {
  return static_cast<int64_t>(stack_.size() + set_aside_.size());
}

int64_t DfsLocalNodeManager::get_number_of_popped_nodes() { return number_of_popped_nodes_; }

// The order of the tests matters: the maximum of popped nodes wins over the minimum, and the
// minimum holds off both backtrack limits. An empty stack stops even when nodes set aside remain.
bool DfsLocalNodeManager::stop() {
  if (stack_.empty()) {
    return true;
  }
  if (parameters_.maximum_number_of_popped_nodes != -1 &&
      number_of_popped_nodes_ >= parameters_.maximum_number_of_popped_nodes) {
    return true;
  }
  if (parameters_.minimum_number_of_popped_nodes != -1 &&
      number_of_popped_nodes_ < parameters_.minimum_number_of_popped_nodes) {
    return false;
  }
  const int64_t top_depth = stack_.back()->depth;
  // With a deepest stacked depth of 10 and a limit of 3, a top node at depth 6 stops and one at
  // depth 7 does not.
  if (parameters_.maximum_backtrack_depth != -1 &&
      deepest_stacked_depth_ - parameters_.maximum_backtrack_depth > top_depth) {
    return true;
  }
  if (parameters_.maximum_number_of_backtracks != -1 && last_popped_depth_ != -1 &&
      last_popped_depth_ >= top_depth && number_of_backtracks_ >= parameters_.maximum_number_of_backtracks) {
    return true;
  }
  return false;
}

}  // namespace treesearch
