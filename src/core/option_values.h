// Named option values, generated from the value names of the option table:
// opt::<option field>::<Value>, e.g. opt::algorithm::Direct. The effective
// copies (eff_<field>) take the values of their option.
#pragma once

#include <cstdint>

namespace opt {

#define ULM_OPTION(type, field, id, tid, def, range, flags, values, ...) \
  namespace field {                                                      \
  values                                                                 \
  }
#define NOVALS
#define VALS(base, ...) enum : int32_t { kBelowFirst_ = (base)-1, __VA_ARGS__ };
#define VALSN(count, base, ...) enum : int32_t { kBelowFirst_ = (base)-1, __VA_ARGS__ };
#define V(ident, name, meaning) ident
#define VX(ident) ident
#include "core/option_table.def"
#undef ULM_OPTION
#undef NOVALS
#undef VALS
#undef VALSN
#undef V
#undef VX

// A value below the first named one.
namespace algorithm {
constexpr int32_t PresolveOnly = -1;  // presolve the problem, solve nothing
}

}  // namespace opt
