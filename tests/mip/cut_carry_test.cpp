// The cuts and lazy rows a stamp carries into the next: the next stamp ends
// with the union, in the set's order, and a cut it held already stays the
// object it held, whichever of the two sets is the larger; a stamp that a
// running task started at still reads keeps its own sets.
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <vector>

#include "hs71_fixture.h"
#include "mip/cut.h"

using ulmora::Cut;
using ulmora::CutSet;
using ulmora::MachineGlobalData;

namespace {

const double kInf = std::numeric_limits<double>::infinity();

class StampedMachine : public QuietMachine {
 public:
  using QuietMachine::QuietMachine;
  void make_stamps() {
    time_stamp_datas_[0] = new_time_stamp_data();
    time_stamp_datas_[1] = new_time_stamp_data();
    current_time_stamp_ = 0;
  }
  TimeStampData &current() { return get_time_stamp_data(0); }
  TimeStampData &next() { return get_time_stamp_data(1); }
};

std::shared_ptr<const Cut> row(double up) {
  return std::make_shared<const Cut>(ulmora::Gomory, -kInf, up, std::vector<int>{0, 1}, std::vector<double>{1.0, 2.0});
}

TEST(MipCutCarry, UnionInOrderKeepingTheNextStampsObjects) {
  struct Case {
    const char *name;
    std::vector<double> current;  // upper bounds of the current stamp's cuts
    std::vector<double> next;     // and of the next stamp's
  };
  const Case cases[] = {
      {"next empty", {1.0, 2.0, 3.0}, {}},
      {"current empty", {}, {1.0, 2.0}},
      {"next smaller, one shared", {1.0, 2.0, 3.0, 4.0, 5.0}, {3.0, 9.0}},
      {"next larger, one shared", {3.0, 9.0}, {1.0, 2.0, 3.0, 4.0, 5.0}},
      {"all shared", {1.0, 2.0}, {2.0, 1.0}},
  };
  for (const Case &c : cases) {
    for (const int64_t running : {1, 0}) {
      SCOPED_TRACE(c.name);
      SCOPED_TRACE(running != 0 ? "a task started at the stamp still runs" : "no reader left");
      Hs71Fixture f;
      StampedMachine machine(f.ctx, f.parameters());
      machine.make_stamps();
      machine.current().number_of_running_started_tasks = running;
      CutSet expected;
      std::vector<std::shared_ptr<const Cut>> held;  // the next stamp's own objects
      for (double up : c.next) {
        held.push_back(row(up));
        machine.next().global_cuts.insert(held.back());
        machine.next().lazy_constraints.insert(held.back());
        expected.insert(held.back());
      }
      for (double up : c.current) {
        const auto cut = row(up);
        machine.current().global_cuts.insert(cut);
        machine.current().lazy_constraints.insert(cut);
        expected.insert(cut);
      }
      machine.merge_time_stamp_datas();
      for (const CutSet* got : {&machine.next().global_cuts, &machine.next().lazy_constraints}) {
        ASSERT_EQ(got->size(), expected.size());
        auto e = expected.begin();
        for (auto g = got->begin(); g != got->end(); ++g, ++e) EXPECT_EQ(g->get(), e->get());
        for (const auto& own : held) EXPECT_EQ(got->find(own)->get(), own.get());
      }
      if (running != 0) {
        EXPECT_EQ(machine.current().global_cuts.size(), c.current.size());  // left as it was
      }
    }
  }
}

}  // namespace
