// The option calls of the model API: the option layer's calls under UM_
// names, with the same arguments, guards and results.
#include "core/context.h"

// Forwards each option call of the model API to its ULM_ counterpart and returns that call's
// result unchanged. No wrapper checks a handle, a name or a pointer, and none keeps state, so both
// sets of names act on the same context and can be mixed freely. Options are reached either by
// name or by numeric id.
int UM_reset_params_to_defaults(UM_context* ctx) { return ULM_reset_params_to_defaults(ctx); }
int UM_load_param_file(UM_context* ctx, const char* path) { return ULM_load_param_file(ctx, path); }
int UM_save_param_file(UM_context* ctx, const char* path) { return ULM_save_param_file(ctx, path); }
int UM_load_tuner_file(UM_context* ctx, const char* path) { return ULM_load_tuner_file(ctx, path); }

int UM_set_int_param_by_name(UM_context* ctx, const char* name, int value) {
  return ULM_set_int_param_by_name(ctx, name, value);
}
int UM_set_char_param_by_name(UM_context* ctx, const char* name, const char* value) {
  return ULM_set_char_param_by_name(ctx, name, value);
}
int UM_set_double_param_by_name(UM_context* ctx, const char* name, double value) {
  return ULM_set_double_param_by_name(ctx, name, value);
}
// The typed setters fix the value's type in their signature; this one takes a double and leaves
// fitting it to the option to the call behind it.
int UM_set_param_by_name(UM_context* ctx, const char* name, double value) {
  return ULM_set_param_by_name(ctx, name, value);
}
int UM_get_int_param_by_name(UM_context* ctx, const char* name, int32_t* value) {
  return ULM_get_int_param_by_name(ctx, name, value);
}
int UM_get_double_param_by_name(UM_context* ctx, const char* name, double* value) {
  return ULM_get_double_param_by_name(ctx, name, value);
}

int UM_set_int_param(UM_context* ctx, int id, int value) { return ULM_set_int_param(ctx, id, value); }
int UM_set_char_param(UM_context* ctx, int id, const char* value) { return ULM_set_char_param(ctx, id, value); }
int UM_set_double_param(UM_context* ctx, int id, double value) { return ULM_set_double_param(ctx, id, value); }
int UM_get_int_param(UM_context* ctx, int id, int32_t* value) { return ULM_get_int_param(ctx, id, value); }
int UM_get_double_param(UM_context* ctx, int id, double* value) { return ULM_get_double_param(ctx, id, value); }

// Buffer and length go through untouched, so length has to describe the caller's real buffer.
int UM_get_param_name(UM_context* ctx, int id, char* buffer, uint64_t length) {
  return ULM_get_param_name(ctx, id, buffer, length);
}
int UM_get_param_doc(UM_context* ctx, int id, char* buffer, uint64_t length) {
  return ULM_get_param_doc(ctx, id, buffer, length);
}
int UM_get_param_type(UM_context* ctx, int id, int32_t* type) { return ULM_get_param_type(ctx, id, type); }
int UM_get_num_param_values(UM_context* ctx, int id, int32_t* count) {
  return ULM_get_num_param_values(ctx, id, count);
}
int UM_get_param_value_doc(UM_context* ctx, int id, int valueIndex, char* buffer, uint64_t length) {
  return ULM_get_param_value_doc(ctx, id, valueIndex, buffer, length);
}
// Turns a name into the id that the id-based calls above take, which lets a caller look an option
// up once and reuse the number.
int UM_get_param_id(UM_context* ctx, const char* name, int32_t* id) { return ULM_get_param_id(ctx, name, id); }
