// The discovery calls of the option table and the release string.
#include <cstdio>
#include <cstring>
#include <string>

#include "core/fatal.h"
#include "options/option_table.h"

namespace {

// ULM_get_release builds its text from this, and the header line of a saved options file shows
// that text.
constexpr const char* kUlmoraVersion = "14.0.0";

// Copies text with its terminating zero only when it fits: the length of
// the text must be below the buffer length.
int copyIfFits(const char* text, char* buffer, uint64_t length) {
  // Null text means there is no such entry, and this is tested first, so it gives
  // UM_RC_BAD_PARAMINPUT even when the buffer is null too.
  if (text == nullptr) return UM_RC_BAD_PARAMINPUT;
  if (buffer == nullptr) return UM_RC_NULL_POINTER;
  const uint64_t len = std::strlen(text);
  // The terminator needs a byte as well: a text of 7 characters needs length 8. With length 7
  // nothing is written, so a caller never gets a shortened text.
  if (len >= length) return UM_RC_BAD_PARAMINPUT;
  std::memcpy(buffer, text, len + 1);
  return 0;
}

}  // namespace

int ULM_get_param_name(UM_context* ctx, int id, char* buffer, uint64_t length) {
  if (ulm_magic_check(ctx, 0, "ULM_get_param_name") != 0) return UM_RC_BAD_KCPTR;
  return ulm_call_unlocked(ctx, [&] {
    // The id is a table id, as in the other discovery calls that take one. An alias row answers
    // with its own name.
    const UlmOptRow* row = ulmOptionTableRow(id);
    if (row == nullptr) return UM_RC_BAD_PARAMINPUT;
    return copyIfFits(row->name, buffer, length);
  });
}

int ULM_get_param_doc(UM_context* ctx, int id, char* buffer, uint64_t length) {
  if (ulm_magic_check(ctx, 0, "ULM_get_param_doc") != 0) return UM_RC_BAD_KCPTR;
  return ulm_call_unlocked(ctx, [&] {
    const UlmOptRow* row = ulmOptionTableRow(id);
    std::string doc;
    // An unknown id and a row without documentation give the same code. The text is built in full
    // first, so a buffer that is too short stays unchanged.
    if (row == nullptr || !ulmOptionDocText(row, &doc)) return UM_RC_BAD_PARAMINPUT;
    return copyIfFits(doc.c_str(), buffer, length);
  });
}

int ULM_get_param_type(UM_context* ctx, int id, int32_t* type) {
  if (ulm_magic_check(ctx, 0, "ULM_get_param_type") != 0) return UM_RC_BAD_KCPTR;
  return ulm_call_unlocked(ctx, [&] {
    const UlmOptRow* row = ulmOptionTableRow(id);
    // The id is judged before the pointer, so an unknown id with a null pointer reports the id.
    if (row == nullptr) return UM_RC_BAD_PARAMINPUT;
    if (type == nullptr) return UM_RC_NULL_POINTER;
    *type = row->type;
    return 0;
  });
}

int ULM_get_num_param_values(UM_context* ctx, int id, int32_t* count) {
  if (ulm_magic_check(ctx, 0, "ULM_get_num_param_values") != 0) return UM_RC_BAD_KCPTR;
  return ulm_call_unlocked(ctx, [&] {
    const UlmOptRow* row = ulmOptionTableRow(id);
    if (row == nullptr) return UM_RC_BAD_PARAMINPUT;
    if (count == nullptr) return UM_RC_NULL_POINTER;
    *count = ulmOptionNumValues(row);
    return 0;
  });
}

// The text copied is the value's name; its meaning appears only in the text of ULM_get_param_doc.
// An absent entry or an index outside the slots ends in copyIfFits as null text.
int ULM_get_param_value_doc(UM_context* ctx, int id, int valueIndex, char* buffer, uint64_t length) {
  if (ulm_magic_check(ctx, 0, "ULM_get_param_value_doc") != 0) return UM_RC_BAD_KCPTR;
  return ulm_call_unlocked(ctx, [&] {
    const UlmOptRow* row = ulmOptionTableRow(id);
    if (row == nullptr) return UM_RC_BAD_PARAMINPUT;
    // The index is not held to the row's count: entries past it may exist.
    return copyIfFits(ulmOptionValueName(row, valueIndex), buffer, length);
  });
}

int ULM_get_param_id(UM_context* ctx, const char* name, int32_t* id) {
  if (ulm_magic_check(ctx, 0, "ULM_get_param_id") != 0) return UM_RC_BAD_KCPTR;
  if (name == nullptr || id == nullptr) return UM_RC_NULL_POINTER;
  // The id written is the one for the typed calls. For a row with a separate table id, the
  // discovery calls here expect that other id.
  return ulm_call_unlocked(ctx, [&] { return ulmLookupOptionId(ctx, name, id); });
}

// The buffer must hold length + 1 bytes, because the terminator goes to buffer[length]. A length
// of 0 or less still writes one byte.
void ULM_get_release(int length, char* buffer) {
  if (buffer == nullptr) return;
  if (length <= 0) {
    buffer[0] = '\0';
    return;
  }
  char release[32];
  std::snprintf(release, sizeof release, "Ulmora %s", kUlmoraVersion);
  // At most length characters, zero-padded, then a terminator at [length].
  const size_t len = std::strlen(release);
  // The text "Ulmora 14.0.0" has 13 characters: length 6 gives "Ulmora", and length 14 gives the
  // whole text, one padding zero and the terminator.
  for (int i = 0; i < length; ++i) buffer[i] = static_cast<size_t>(i) < len ? release[i] : '\0';
  buffer[length] = '\0';
}

int UM_get_release(int length, char* buffer) {
  ULM_get_release(length, buffer);
  // Only the length decides the result; a null buffer with a positive length gives 0 with nothing
  // written.
  return length <= 0 ? UM_RC_BAD_PARAMINPUT : 0;
}
