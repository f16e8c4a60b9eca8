/*
 * Expands a small table into parameter sets that keep every default except name, start mode and
 * start seed.
 */
#include "mip/local_search/parameter_sets.h"

namespace ulmora {

std::vector<LocalSearchParameters> get_local_search_parameters_all(UM_context* /*ctx*/) {
  struct Named {
    const char* name;
    int32_t mode;
    int32_t pointSeed;
  };
  // copy_view uses the seed only in mode 2, so it separates just the two random sets.
  const Named named[] = {{"lb", 0, 53}, {"ub", 1, 53}, {"random1", 2, 0}, {"random2", 2, 53}};
  std::vector<LocalSearchParameters> sets;
  for (const Named& n : named) {
    LocalSearchParameters p;
    p.name = n.name;
    p.initialPointMode = n.mode;
    p.initialPointSeed = n.pointSeed;
    sets.push_back(p);
  }
  return sets;
}

}  // namespace ulmora
