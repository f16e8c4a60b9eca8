// Internals of the MPS reader and writer: the name tables of the reader and
// the number format the writer uses.
#pragma once

#include <cstdint>
#include <cstdio>

#include "core/context.h"

// Limits of the dialect: a line holds at most 511 characters with its line
// feed, a token at most 127.
constexpr int ULM_MPS_LINE_MAX = 511;
constexpr int ULM_MPS_TOKEN_MAX = 127;

struct MpsNameEntry {
  MpsNameEntry* next;  // next entry of the bucket
  char* name;          // owned copy of the name
  int index;           // row or column index
};

struct MpsNameTable {
  MpsNameEntry** buckets;  // size buckets, owned
  int size;                // number of buckets
  uint64_t key[2];         // hash key, drawn when the table is made
};

// Fields of a data line: runs of non-space characters before the first line
// feed, carriage return or the end of the text, scanning at most 512 bytes.
int get_number_fields(const char* line);

// Empty table sized for count names; from the context's allocator.
MpsNameTable* create_hash_table(UM_context* ctx, int count);
// Inserts a copy of name at the head of its bucket (duplicates are kept).
void pushname(UM_context* ctx, MpsNameTable* table, const char* name, int index);
// Index of the first entry named name in its bucket, or -1.
int gethashindex(const MpsNameTable* table, const char* name);
// Frees the table and its entries; accepts null and clears the pointer.
void freeNameTable(MpsNameTable** table);

// Shortest of 15, 16 or 17 significant digits that reads back as v; out
// holds at least 32 bytes.
void mpsFormatNumber(double v, char* out);
