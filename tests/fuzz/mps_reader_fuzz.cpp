// libFuzzer target of the MPS reader. Not part of the test build; built by
// hand against a library compiled with clang and the fuzzer instrumentation:
//
//   CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DULMORA_BUILD_TESTS=OFF \
//     -DULMORA_BUILD_EXAMPLES=OFF -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined"
//   cmake --build build-fuzz --target ulmora_static
//   clang++ -std=c++17 -fsanitize=fuzzer,address,undefined -Iinclude tests/fuzz/mps_reader_fuzz.cpp \
//     build-fuzz/libulmora.a -fopenmp -lcjson -ldmumps_seq -lmumps_common_seq -lpord_seq \
//     -lmpiseq_seq -lmetis -lopenblas -lpthread -ldl -o build-fuzz/mps_reader_fuzz
//   build-fuzz/mps_reader_fuzz -max_total_time=600 -max_len=4096
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ulmora.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = [] {
    char tmpl[] = "/tmp/ulmora_mps_fuzz_XXXXXX";
    const int fd = mkstemp(tmpl);
    if (fd >= 0) close(fd);
    return std::string(tmpl);
  }();
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);

  UM_context* ctx = nullptr;
  if (UM_new(&ctx) != 0) return 0;
  UM_set_int_param_by_name(ctx, "outlev", 0);
  const int rc = UM_load_mps_file(ctx, path.c_str());
  if (rc != 0 && rc != 16 && rc != 32) std::abort();
  UM_free(&ctx);
  return 0;
}
