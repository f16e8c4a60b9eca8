/*
 * Carries LP basis statuses from one solved relaxation to a later one whose rows may differ.
 * append_rows describes a problem's rows as segments in row order, capture_basis stores the
 * statuses with that description, and apply_basis matches the segments by owner and row number to
 * refill them.
 */
#include "mip/node_basis.h"

#include <algorithm>
#include <functional>
#include <map>

namespace ulmora {

namespace {

constexpr int32_t kBasic = 3;

}  // namespace

void append_rows(RowOrigins& origins, const void* owner, int64_t first, int64_t count) {
  if (count <= 0) return;
  if (!origins.segments.empty()) {
    RowSegment& last = origins.segments.back();
    // Only the last segment may grow, since segment order is row order: {A, 0, 3} followed by A's
    // rows 3 and 4 becomes {A, 0, 5}.
    if (last.owner == owner && last.first + last.count == first) {
      last.count += count;
      return;
    }
  }
  origins.segments.push_back({owner, first, count});
}

int64_t number_of_rows(const RowOrigins& origins) {
  int64_t m = 0;
  for (const RowSegment& s : origins.segments) m += s.count;
  return m;
}

std::shared_ptr<const NodeBasis> capture_basis(const UM_context* ctx, const RowOrigins& origins) {
  if (ctx->xStatus == nullptr || ctx->cStatus == nullptr || number_of_rows(origins) != ctx->m) return nullptr;
  auto basis = std::make_shared<NodeBasis>();
  basis->columns.assign(ctx->xStatus, ctx->xStatus + ctx->n);
  basis->rows.assign(ctx->cStatus, ctx->cStatus + ctx->m);
  // All zeros: no LP solve wrote statuses (a vertex found without one).
  const auto nonzero = [](int8_t s) { return s != 0; };
  if (std::none_of(basis->columns.begin(), basis->columns.end(), nonzero) &&
      std::none_of(basis->rows.begin(), basis->rows.end(), nonzero))
    return nullptr;
  basis->origins = origins;
  return basis;
}

bool apply_basis(const NodeBasis& basis, const RowOrigins& origins, UM_context* ctx) {
  // All checks come before the first write, so a refusal leaves ctx untouched.
  if (ctx->xStatus == nullptr || ctx->cStatus == nullptr || static_cast<int64_t>(basis.columns.size()) != ctx->n ||
      number_of_rows(origins) != ctx->m)
    return false;
  // Where each segment of the basis starts in its row statuses, by owner.
  struct Known {
    int64_t first, count, offset;
  };
  std::map<const void*, std::vector<Known>, std::less<>> known;
  int64_t offset = 0;
  for (const RowSegment& s : basis.origins.segments) {
    known[s.owner].push_back({s.first, s.count, offset});
    offset += s.count;
  }
  for (int32_t j = 0; j < ctx->n; ++j) ctx->xStatus[j] = basis.columns[static_cast<size_t>(j)];
  int64_t row = 0;
  for (const RowSegment& s : origins.segments) {
    // Every row starts basic, and the overlaps below then overwrite the known ones.
    for (int64_t i = 0; i < s.count; ++i) ctx->cStatus[row + i] = kBasic;
    const auto it = known.find(s.owner);
    if (it != known.end()) {
      for (const Known& k : it->second) {
        // Overlap in the owner's own numbering: known rows 0 to 4 at offset 10 and a new segment
        // of rows 2 to 6 share 2 to 4, so its first row takes rows[12] and its last two stay
        // basic.
        const int64_t lo = std::max(s.first, k.first), hi = std::min(s.first + s.count, k.first + k.count);
        for (int64_t i = lo; i < hi; ++i)
          ctx->cStatus[row + (i - s.first)] = basis.rows[static_cast<size_t>(k.offset + (i - k.first))];
      }
    }
    row += s.count;
  }
  return true;
}

}  // namespace ulmora
