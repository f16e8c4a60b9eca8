// Opening files the library reads as input (models, options, tuner and
// debug-options files): only regular files are read.
#pragma once

#include <cstdint>
#include <cstdio>

// Opens path for reading in mode ("r" or "rb") when it names a regular
// file; null otherwise, with errno set. A directory would read as empty and
// a pipe or device might never end, so neither is opened as input. Opening
// never blocks on a FIFO.
FILE* ulmOpenInputFile(const char* path, const char* mode);

// Largest file read whole into memory (the debug-options file).
constexpr uint64_t ULM_INPUT_FILE_MAX = uint64_t{64} << 20;
