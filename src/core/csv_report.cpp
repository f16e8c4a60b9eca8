// The CSV solve summary file.
#include <cstdio>

#include "core/subsystems.h"

void closeCSVfile(UM_context* ctx) {
  if (ctx->csvFile != nullptr) {
    std::fclose(ctx->csvFile);
    ctx->csvFile = nullptr;
  }
}
