// Runs a fuzz target on given files, or on every file of given directories,
// without libFuzzer: the seed corpora replayed as a test in any build.
#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

int runFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "replay: cannot read %s\n", path.c_str());
    return 1;
  }
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int failures = 0;
  int runs = 0;
  for (int a = 1; a < argc; ++a) {
    struct stat st = {};
    if (stat(argv[a], &st) == 0 && S_ISDIR(st.st_mode)) {
      DIR* dir = opendir(argv[a]);
      if (dir == nullptr) return 1;
      while (dirent* e = readdir(dir)) {
        const std::string path = std::string(argv[a]) + "/" + e->d_name;
        struct stat fs = {};
        if (stat(path.c_str(), &fs) != 0 || !S_ISREG(fs.st_mode)) continue;
        failures += runFile(path);
        ++runs;
      }
      closedir(dir);
    } else {
      failures += runFile(argv[a]);
      ++runs;
    }
  }
  std::printf("replay: %d inputs\n", runs);
  return failures == 0 && runs > 0 ? 0 : 1;
}
