// The debug-options file: an optional JSON document of debugging settings,
// named by the debugoptionsname option, read at the start of a solve and
// searched by paths of one to three member names.
#pragma once

#include "core/context.h"

struct cJSON;

// Reads and parses the file named by debugoptionsname into debugOptionsDoc.
// A file that cannot be opened or read, or whose text is not valid JSON,
// leaves no document. Does nothing when the option is not set.
void loadDebugOptionsDoc(UM_context* ctx);
// Releases the document.
void freeDebugOptionsDoc(UM_context* ctx);

// Names are matched without regard to ASCII case; the first matching member
// wins. A missing document, section or entry gives the default (null for
// the section getters).
const cJSON* getJsonSection1(UM_context* ctx, const char* name1);
const cJSON* getJsonSection2(UM_context* ctx, const char* name1, const char* name2);
const cJSON* getJsonSection3(UM_context* ctx, const char* name1, const char* name2, const char* name3);

// Numbers truncated toward zero and held to the int range; true reads 1,
// other kinds 0.
int getDebugOptionIntValue1(UM_context* ctx, const char* name1, int def);
int getDebugOptionIntValue2(UM_context* ctx, const char* name1, const char* name2, int def);
int getDebugOptionIntValue3(UM_context* ctx, const char* name1, const char* name2, const char* name3, int def);

// Numbers as they are; other kinds read 0.
double getDebugOptionDoubleValue1(UM_context* ctx, const char* name1, double def);
double getDebugOptionDoubleValue2(UM_context* ctx, const char* name1, const char* name2, double def);
double getDebugOptionDoubleValue3(UM_context* ctx, const char* name1, const char* name2, const char* name3,
                                  double def);

// The entry's text, owned by the document (valid until it is released); the
// default for a missing entry or one that is not a string.
const char* getDebugOptionStringValue1(UM_context* ctx, const char* name1, const char* def);
const char* getDebugOptionStringValue2(UM_context* ctx, const char* name1, const char* name2, const char* def);
const char* getDebugOptionStringValue3(UM_context* ctx, const char* name1, const char* name2, const char* name3,
                                       const char* def);
