/*
 * Loads a JSON file into a cJSON tree held by the context and answers lookups in it. Loading drops
 * the old tree, reads the whole file into a terminated text block, parses it and frees the text.
 * The getters share one path walk and differ only in how they convert what it finds. A path that
 * leads nowhere gives the default, but an entry of the wrong kind reads as 0 through the numeric
 * getters and as the default through the string ones.
 */
#include "core/debug_options.h"

#include <cjson/cJSON.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <initializer_list>

#include "core/alloc.h"
#include "core/input_file.h"
#include "core/owner.h"

namespace {

// Walks the path from the document's root; null when a step finds nothing.
const cJSON* findPath(const UM_context* ctx, std::initializer_list<const char*> names) {
  const cJSON* item = static_cast<const cJSON*>(ctx->debugOptionsDoc);
  if (item == nullptr) return nullptr;
  for (const char* name : names) {
    // Only objects are searched, so a path cannot lead into an array or through a plain value.
    if (name == nullptr || !cJSON_IsObject(item)) return nullptr;
    item = cJSON_GetObjectItem(item, name);
    if (item == nullptr) return nullptr;
  }
  return item;
}

int intOf(const cJSON* item) {
  if (cJSON_IsNumber(item)) {
    const double v = item->valuedouble;
    // NaN fails both range tests below and would reach the cast, whose result is then undefined.
    if (std::isnan(v)) return 0;
    // The limits are applied before the cast because converting an out-of-range double is
    // undefined: 3e9 gives INT_MAX, while -2.7 passes both tests and gives -2.
    if (v >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (v <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(v);
  }
  return cJSON_IsTrue(item) ? 1 : 0;
}

double doubleOf(const cJSON* item) { return cJSON_IsNumber(item) ? item->valuedouble : 0.0; }

const char* stringOf(const cJSON* item, const char* def) {
  return cJSON_IsString(item) && item->valuestring != nullptr ? item->valuestring : def;
}

// The whole file in a block from the context's allocator, or null. Read as
// a stream up to a cap: only a regular file of sane size is taken.
char* readWholeFile(UM_context* ctx, const char* path) {
  FILE* f = ulmOpenInputFile(path, "rb");
  if (f == nullptr) {
    // A missing file is no error; anything else that is not a readable
    // regular file is.
    if (errno != ENOENT) std::fprintf(stderr, "Error reading file\n");
    return nullptr;
  }
  // The owner frees the block on the failure return below; release() hands it to the caller on
  // success.
  UmOwner text(static_cast<char*>(nullptr), &ulm_free_char);
  uint64_t size = 0;
  uint64_t capacity = 0;
  bool ok = true;
  {
    const UmOwner file(f, [](FILE* g) { std::fclose(g); });
    for (;;) {
      // One byte stays reserved for the terminator: the first pass allocates 4096 and reads at
      // most 4095, and once those are filled 4096 >= 4096 doubles the block to 8192.
      if (size + 1 >= capacity) {
        capacity = capacity == 0 ? 4096 : capacity * 2;
        if (capacity > ULM_INPUT_FILE_MAX + 1) capacity = ULM_INPUT_FILE_MAX + 1;
        ulm_malloc_char(ctx, text.slot(), capacity);
      }
      if (size + 1 >= capacity) {
        ok = false;  // larger than the cap
        break;
      }
      const size_t got = std::fread(text.get() + size, 1, static_cast<size_t>(capacity - 1 - size), f);
      size += got;
      // A short read does not end the loop, only an empty one does; ferror then tells a failure
      // from the end of the file.
      if (got == 0) {
        ok = std::ferror(f) == 0;
        break;
      }
    }
  }
  if (!ok) {
    std::fprintf(stderr, "Error reading file\n");
    return nullptr;
  }
  text.get()[size] = '\0';
  return text.release();
}

}  // namespace

void loadDebugOptionsDoc(UM_context* ctx) {
  // Dropping the old document first means that an unset option or a failed read leaves none, and
  // that strings handed out earlier become invalid.
  freeDebugOptionsDoc(ctx);
  if (ctx->debugoptionsname == nullptr || ctx->debugoptionsname[0] == '\0') return;
  char* text = readWholeFile(ctx, ctx->debugoptionsname);
  if (text == nullptr) return;
  ctx->debugOptionsDoc = cJSON_Parse(text);
  // The tree keeps its own copies of names and strings, so the text can go at once.
  ulm_free_char(&text);
}

void freeDebugOptionsDoc(UM_context* ctx) {
  if (ctx->debugOptionsDoc != nullptr) {
    cJSON_Delete(static_cast<cJSON*>(ctx->debugOptionsDoc));
    // Clearing the pointer makes a second release harmless and lets later lookups find nothing.
    ctx->debugOptionsDoc = nullptr;
  }
}

const cJSON* getJsonSection1(UM_context* ctx, const char* name1) { return findPath(ctx, {name1}); }
const cJSON* getJsonSection2(UM_context* ctx, const char* name1, const char* name2) {
  return findPath(ctx, {name1, name2});
}
const cJSON* getJsonSection3(UM_context* ctx, const char* name1, const char* name2, const char* name3) {
  return findPath(ctx, {name1, name2, name3});
}

int getDebugOptionIntValue1(UM_context* ctx, const char* name1, int def) {
  const cJSON* item = findPath(ctx, {name1});
  // The default covers only a missing path: an entry holding "5" as a string is found and reads 0.
  return item != nullptr ? intOf(item) : def;
}
int getDebugOptionIntValue2(UM_context* ctx, const char* name1, const char* name2, int def) {
  const cJSON* item = findPath(ctx, {name1, name2});
  return item != nullptr ? intOf(item) : def;
}
int getDebugOptionIntValue3(UM_context* ctx, const char* name1, const char* name2, const char* name3, int def) {
  const cJSON* item = findPath(ctx, {name1, name2, name3});
  return item != nullptr ? intOf(item) : def;
}

double getDebugOptionDoubleValue1(UM_context* ctx, const char* name1, double def) {
  const cJSON* item = findPath(ctx, {name1});
  return item != nullptr ? doubleOf(item) : def;
}
double getDebugOptionDoubleValue2(UM_context* ctx, const char* name1, const char* name2, double def) {
  const cJSON* item = findPath(ctx, {name1, name2});
  return item != nullptr ? doubleOf(item) : def;
}
double getDebugOptionDoubleValue3(UM_context* ctx, const char* name1, const char* name2, const char* name3,
                                  double def) {
  const cJSON* item = findPath(ctx, {name1, name2, name3});
  return item != nullptr ? doubleOf(item) : def;
}

const char* getDebugOptionStringValue1(UM_context* ctx, const char* name1, const char* def) {
  // No null test is needed here, since cJSON_IsString is false for a null item.
  return stringOf(findPath(ctx, {name1}), def);
}
const char* getDebugOptionStringValue2(UM_context* ctx, const char* name1, const char* name2, const char* def) {
  return stringOf(findPath(ctx, {name1, name2}), def);
}
const char* getDebugOptionStringValue3(UM_context* ctx, const char* name1, const char* name2, const char* name3,
                                       const char* def) {
  return stringOf(findPath(ctx, {name1, name2, name3}), def);
}
