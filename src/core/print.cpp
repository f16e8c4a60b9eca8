/*
 * Sends a context's text to its callback, its log file or the screen, and opens files in its
 * output directory. ulm_printf picks the target on each call from putsCallback, outmode and
 * logFile. validateOutDir has to run before a file is opened, because buildPath joins outdir and
 * name without adding a separator. When the log cannot be opened, outmode is switched to the
 * screen, which redirects later prints as well.
 */
#include "core/print.h"

#include <dirent.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>

#include "core/alloc.h"
#include "core/fatal.h"

namespace {

// Longest text a callback receives in one call; of a 1500-character message it gets the first
// 1024.
constexpr size_t kCallbackTextMax = 1024;
constexpr const char* kDebugRule = "\n======================================================================\n";

bool startsWithDebugPrefix(const char* name) { return name != nullptr && std::strncmp(name, "udbg_", 5) == 0; }

// outdir followed directly by name, in a block from the context's allocator.
char* buildPath(UM_context* ctx, const char* name) {
  // With outdir "out/" and name "a.log" the block is 4 + 5 + 1 bytes, the last for the terminator
  // copied along with name. The caller frees it with ulm_free_char.
  size_t dirLen = ctx->outdir != nullptr ? std::strlen(ctx->outdir) : 0;
  size_t nameLen = std::strlen(name);
  char* path = nullptr;
  ulm_malloc_char(ctx, &path, dirLen + nameLen + 1);
  if (dirLen > 0) std::memcpy(path, ctx->outdir, dirLen);
  std::memcpy(path + dirLen, name, nameLen + 1);
  return path;
}

}  // namespace

int ulm_printf(UM_context* ctx, const char* format, ...) {
  if (ctx->outlev == opt::outlev::None || ctx->textDiscarded != 0) return 0;

  // A callback replaces both file and screen whatever outmode says, and its own result is passed
  // back.
  if (ctx->putsCallback != nullptr) {
    char buffer[kCallbackTextMax + 1];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return ctx->putsCallback(buffer, ctx->putsUserData);
  }

  // File and screen each start their own va_list, since vfprintf uses up the one it is given.
  int fileCount = 0;
  int screenCount = 0;
  if (ctx->outmode != opt::outmode::Screen && ctx->logFile != nullptr) {
    va_list args;
    va_start(args, format);
    fileCount = std::vfprintf(ctx->logFile, format, args);
    va_end(args);
  }
  if (ctx->outmode != opt::outmode::File) {
    va_list args;
    va_start(args, format);
    screenCount = std::vfprintf(stdout, format, args);
    va_end(args);
  }
  if (ctx->outmode != opt::outmode::Screen && ctx->logFile != nullptr) std::fflush(ctx->logFile);
  if (ctx->outmode != opt::outmode::File) std::fflush(stdout);
  return fileCount < screenCount ? fileCount : screenCount;
}

void openPrintFile(UM_context* ctx) {
  // A log that is already open is kept, so a repeated call neither truncates nor leaks it.
  if (!(ctx->outmode == opt::outmode::File || ctx->outmode == opt::outmode::Both) || ctx->outlev == opt::outlev::None ||
      ctx->putsCallback != nullptr || ctx->logFile != nullptr)
    return;
  const char* name = ctx->outname != nullptr ? ctx->outname : "ulmora.log";
  char* path = buildPath(ctx, name);
  const bool append = ctx->outappend == opt::outappend::Yes;
  FILE* f = std::fopen(path, append ? "a" : "w");
  if (f == nullptr) {
    std::fprintf(stderr, "Error opening %s.\n", path);
    std::fprintf(stderr, "WARNING: Could not open file %s.\n", name);
    std::fprintf(stderr, "         Output will be sent to the screen (outmode=%d).\n", 0);
    ctx->outmode = opt::outmode::Screen;
  } else {
    ctx->logFile = f;
    if (append && startsWithDebugPrefix(ctx->outname)) std::fputs(kDebugRule, f);
  }
  ulm_free_char(&path);
}

void closePrintFile(UM_context* ctx) {
  if (ctx->logFile != nullptr) {
    std::fclose(ctx->logFile);
    // Cleared so that a second close does nothing and openPrintFile can open the log again.
    ctx->logFile = nullptr;
  }
}

// Leaves outdir either null, for the current directory, or ending in a slash.
void validateOutDir(UM_context* ctx) {
  char* dir = ctx->outdir;
  if (dir == nullptr) return;
  if (std::strcmp(dir, ".") == 0 || std::strcmp(dir, "./") == 0) {
    ulm_free_char(&ctx->outdir);
    return;
  }
  DIR* d = opendir(dir);
  if (d != nullptr) {
    closedir(d);
    size_t len = std::strlen(dir);
    if (len == 0 || dir[len - 1] != '/') {
      ulm_malloc_char(ctx, &ctx->outdir, len + 2);
      ctx->outdir[len] = '/';
      ctx->outdir[len + 1] = '\0';
    }
    return;
  }
  // Saved at once, because the printing below may overwrite errno.
  int err = errno;
  ulm_printf(ctx, "WARNING: Could not find outdir '%s'.\n", dir);
  switch (err) {
    case ENOENT:
      ulm_printf(ctx, "         Unix error = ENOENT (no such entry).\n");
      break;
    case ENOTDIR:
      ulm_printf(ctx, "         Unix error = ENOTDIR (not a directory).\n");
      break;
    case EACCES:
      ulm_printf(ctx, "         Unix error = EACCES (access denied).\n");
      break;
    default:
      ulm_printf(ctx, "         Unix error = %d\n", err);
      break;
  }
  ulm_printf(ctx, "         Output files will be in the current directory.\n");
  // Freed last, since dir points to the same block and is printed above.
  ulm_free_char(&ctx->outdir);
}

// Returns null when the file cannot be opened; otherwise the caller owns the stream and must close
// it.
FILE* openOutputFile(UM_context* ctx, const char* name, int followOutappend, int append) {
  const bool doAppend = followOutappend == 1 ? ctx->outappend == opt::outappend::Yes : append == 1;
  char* path = buildPath(ctx, name);
  FILE* f = std::fopen(path, doAppend ? "a" : "w");
  if (f == nullptr) {
    std::fprintf(stderr, "Error opening %s.\n", path);
  } else if (doAppend && startsWithDebugPrefix(name)) {
    std::fputs(kDebugRule, f);
  }
  ulm_free_char(&path);
  return f;
}

// A null fn returns the output to file and screen.
int ULM_set_puts_callback(UM_context* ctx, UM_puts_callback fn) {
  if (ulm_magic_check(ctx, 0, "ULM_set_puts_callback") != 0) return UM_RC_BAD_KCPTR;
  ctx->putsCallback = fn;
  return 0;
}
