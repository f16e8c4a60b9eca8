// The fixed-capacity index set and map of the local search.
#include <gtest/gtest.h>

#include <vector>

#include "mip/local_search/indexed_set.h"

using optimizationtools::IndexedMap;
using optimizationtools::IndexedSet;

namespace {

// Drives the set and the map through adds, removals and clears and compares their contents in
// storage order. Members fill a leading block of positions, and leaving the block moves its last
// member into the gap, so the order is not insertion order after a removal. Callers that index
// during removal must allow for this.
std::vector<long> members(const IndexedSet& s) {
  std::vector<long> out;
  for (long k = 0; k < s.size(); ++k) out.push_back(s[k]);
  return out;
}

std::vector<std::pair<long, long>> members(const IndexedMap<long>& m) {
  std::vector<std::pair<long, long>> out;
  for (long k = 0; k < m.size(); ++k) out.emplace_back(m[k].first, m[k].second);
  return out;
}

}  // namespace

TEST(IndexedSet, AddingAMemberAgainReturnsFalseAndKeepsTheOrder) {
  IndexedSet s(6);
  EXPECT_TRUE(s.add(3));
  EXPECT_TRUE(s.add(1));
  EXPECT_TRUE(s.add(4));
  EXPECT_FALSE(s.add(1));
  EXPECT_EQ(members(s), (std::vector<long>{3, 1, 4}));
  EXPECT_TRUE(s.contains(4));
  EXPECT_FALSE(s.contains(0));
}

TEST(IndexedSet, RemovingMovesTheLastMemberIntoTheGap) {
  IndexedSet s(5);
  for (long i : {0, 2, 4}) s.add(i);
  s.remove(4);  // the last member: only the size changes
  EXPECT_EQ(members(s), (std::vector<long>{0, 2}));
  EXPECT_FALSE(s.contains(4));
  s.remove(3);  // not a member: nothing
  EXPECT_EQ(members(s), (std::vector<long>{0, 2}));
  s.add(4);
  s.remove(0);
  // Before this removal the block was 0, 2, 4; the last member 4 takes position 0.
  EXPECT_EQ(members(s), (std::vector<long>{4, 2}));
}

TEST(IndexedSet, AfterClearEveryFormerMemberCanBeAddedAgain) {
  IndexedSet s(5);
  s.add(3);
  s.add(1);
  s.clear();
  EXPECT_EQ(s.size(), 0);
  EXPECT_FALSE(s.contains(3));
  EXPECT_FALSE(s.contains(1));
  // The permutation was kept: 3 sits at position 0, 1 at position 1.
  EXPECT_TRUE(s.add(1));
  // Adding 1 swapped it with 3 at position 0; 0 now takes position 1, and 3 must still be found
  // wherever the swaps left it.
  EXPECT_TRUE(s.add(0));
  EXPECT_TRUE(s.add(3));
  EXPECT_EQ(members(s), (std::vector<long>{1, 0, 3}));
  IndexedSet empty(0);
  EXPECT_EQ(empty.size(), 0);
}

TEST(IndexedMap, DefaultValueLeavesTheBlockAndComesBackAtItsEnd) {
  IndexedMap<long> m(5, 0);
  m.set(2, 7);
  m.set(4, 9);
  m.set(1, 3);
  m.set(0, 0);  // default on an absent key: nothing
  EXPECT_EQ(members(m), (std::vector<std::pair<long, long>>{{2, 7}, {4, 9}, {1, 3}}));
  // Setting the default removes the key: the last pair (1, 3) moves to position 0, and get falls
  // back to the default.
  m.set(2, 0);
  EXPECT_EQ(m.get(2), 0);
  EXPECT_EQ(members(m), (std::vector<std::pair<long, long>>{{1, 3}, {4, 9}}));
  m.set(4, 8);  // overwritten in place
  m.set(2, 5);
  EXPECT_EQ(members(m), (std::vector<std::pair<long, long>>{{1, 3}, {4, 8}, {2, 5}}));
  EXPECT_EQ(m.get(3), 0);
  EXPECT_EQ(m.get(2), 5);
}
