// Basis statuses of a solved node LP carried to the LPs built after it (the
// node's next cut round, its children). Rows are matched by their origin,
// not by position: a later build may have other cuts, or the same cuts in
// other places.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/context.h"

namespace ulmora {

// Rows first .. first + count - 1 of one origin: the model a child was
// copied from, a cut, or a branching decision that adds rows.
struct RowSegment {
  const void* owner = nullptr;
  int64_t first = 0;
  int64_t count = 0;
};
struct RowOrigins {
  std::vector<RowSegment> segments;
  // Owners kept alive, so that no later row can take their address.
  std::vector<std::shared_ptr<const void>> owners;
};

// Appends count rows of owner, numbered from first, merging with the last
// segment when they continue it.
void append_rows(RowOrigins& origins, const void* owner, int64_t first, int64_t count);
int64_t number_of_rows(const RowOrigins& origins);

struct NodeBasis {
  std::vector<int8_t> columns;  // status of each variable
  std::vector<int8_t> rows;     // status of each row, in the order of origins
  RowOrigins origins;
};

// The statuses ctx holds after its LP solve, its rows described by origins;
// null when ctx holds none (no LP solve wrote them).
std::shared_ptr<const NodeBasis> capture_basis(const UM_context* ctx, const RowOrigins& origins);

// Gives ctx, whose rows are described by origins, the statuses of basis:
// every variable its status, every row of an origin the basis knows its
// status there; other rows start with their slack basic. False (ctx left
// as it was) when the basis does not fit ctx's variables.
bool apply_basis(const NodeBasis& basis, const RowOrigins& origins, UM_context* ctx);

}  // namespace ulmora
