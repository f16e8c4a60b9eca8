// Test access to the fake external LP libraries: their call logs and scripts
// through the one test-only routine each exports.
#pragma once

#include <dlfcn.h>

#include <string>

#include "activeset/activeset_state.h"
#include "core/alloc.h"

typedef const char* (*FakeLpControl)(const char*, const char*, int);

// The control routine of the fake at path (loaded here when the solver has
// not loaded it yet; a fake stays loaded for the life of the process).
inline FakeLpControl fakeLpControl(const char* path) {
  void* h = dlopen(path, RTLD_LAZY);
  return h != nullptr ? reinterpret_cast<FakeLpControl>(dlsym(h, "fakelp_test")) : nullptr;
}
inline void fakeLpReset(const char* path) { fakeLpControl(path)("reset", "", 0); }
inline std::string fakeLpLog(const char* path) { return fakeLpControl(path)("log", "", 0); }
inline void fakeLpScriptStatus(const char* path, int status) { fakeLpControl(path)("status", "", status); }
inline void fakeLpScriptFailure(const char* path, const char* routine, int code) {
  fakeLpControl(path)("fail", routine, code);
}

// Occurrences of line (a whole log line) in log.
inline int countLines(const std::string& log, const std::string& line) {
  int n = 0;
  size_t pos = 0;
  const std::string needle = line + "\n";
  while ((pos = log.find(needle, pos)) != std::string::npos) {
    if (pos == 0 || log[pos - 1] == '\n') ++n;
    pos += needle.size();
  }
  return n;
}

// A context with an active-set record sized for nRows inequality rows over
// nCols variables, no elastic columns, the given LP engine and library.
inline UM_context* extLpContext(int nCols, int nRows, int lpsolver, const char* lib) {
  UM_context* ctx = ULM_new();
  ctx->outlev = 0;
  ctx->n = nCols;
  ctx->m = nRows;
  ctx->pre_n = nCols;
  ctx->pre_m = nRows;
  ctx->pclass.pre_numIneqCons = nRows;
  ctx->act_lpsolver = lpsolver;
  char** name = lpsolver == 2 ? &ctx->cplexlibname : &ctx->gorvatlibname;
  if (lib != nullptr) {
    ulm_malloc_char(ctx, name, std::string(lib).size() + 1);
    std::string(lib).copy(*name, std::string(lib).size());
  }
  activeSetDims(ctx);
  return ctx;
}
