// Basic scalar types shared by every subsystem.
#pragma once

#include <cstdint>

using nnzint = int64_t;     // nonzero counts and positions
using hslint = int64_t;     // integer of the sparse-solver kit's interface
using grvtint64 = int64_t;  // integer of the external LP library's interface

// An 8-byte slot holding either a 64-bit integer or a double.
union UValue {
  int64_t i;
  double d;
};

// Largest double: an infinite bound.
constexpr double ULM_INFINITY = 1.7976931348623157e308;

// Option types as the table calls report them.
constexpr int32_t ULM_OPT_INT = 0;
constexpr int32_t ULM_OPT_DBL = 1;
constexpr int32_t ULM_OPT_STR = 2;
