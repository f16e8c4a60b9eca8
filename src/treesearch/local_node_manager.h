// Local node managers: the order in which one task explores its own nodes.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "treesearch/abstract_node.h"

namespace treesearch {

class AbstractLocalNodeManager {
 public:
  explicit AbstractLocalNodeManager(std::shared_ptr<AbstractNode> root_node) : root(std::move(root_node)) {}
  virtual ~AbstractLocalNodeManager() = default;

  virtual void add_node(std::shared_ptr<AbstractNode> node) = 0;
  virtual std::shared_ptr<AbstractNode> pop_best_node() = 0;
  virtual int64_t get_number_of_nodes() = 0;
  virtual int64_t get_number_of_popped_nodes() = 0;
  virtual bool stop() = 0;

  std::shared_ptr<AbstractNode> root;  // node the manager was made for
};

// Depth-first stack with limits; nodes beyond the depth or sibling limits are
// set aside and handed back last, last-in first-out.
class DfsLocalNodeManager : public AbstractLocalNodeManager {
 public:
  // Each limit is -1 when there is none.
  struct Parameters {
    int64_t maximum_relative_depth = -1;
    int64_t maximum_number_of_siblings = -1;
    int64_t maximum_number_of_popped_nodes = -1;
    int64_t minimum_number_of_popped_nodes = -1;
    int64_t maximum_backtrack_depth = -1;
    int64_t maximum_number_of_backtracks = -1;
  };

  DfsLocalNodeManager(std::shared_ptr<AbstractNode> root_node, const Parameters& parameters);

  void add_node(std::shared_ptr<AbstractNode> node) override;
  // Must not be called on an empty manager.
  std::shared_ptr<AbstractNode> pop_best_node() override;
  int64_t get_number_of_nodes() override;
  int64_t get_number_of_popped_nodes() override;
  bool stop() override;
  virtual Parameters get_parameters() const { return parameters_; }

 private:
  Parameters parameters_;
  std::vector<std::shared_ptr<AbstractNode>> stack_;      // top last
  std::vector<std::shared_ptr<AbstractNode>> set_aside_;  // beyond the limits
  int64_t number_of_popped_nodes_ = 0;
  int64_t number_of_backtracks_ = 0;
  int64_t last_popped_depth_ = -1;
  int64_t deepest_stacked_depth_ = 0;
};

// No limit at all.
extern const DfsLocalNodeManager::Parameters parameters_dfs;

}  // namespace treesearch
