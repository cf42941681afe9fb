// A fuzz target without libFuzzer: its LLVMFuzzerTestOneInput is fed the empty input, then every
// file named on the command line and every file in every folder named there, in name order. The
// ordinary test run replays each target's corpus this way, so every input a fuzz run has found is
// read again by the usual build. A finding ends the process as it ends a fuzz run (an abort, a
// crash, a sanitizer report); the input's name is written first, so the failure names it.
//
// As in a fuzz run, one allocation may not take more than a bound of memory: outside a sanitizer
// build the process's address space is held to what it uses when it starts and 2 GB more, so an
// input that makes a reader ask for gigabytes fails here too instead of passing on a machine that
// lends them.
//
// A target may make temporary folders it never removes (a fuzz run ends by being stopped): the
// replay gives it a scratch folder of its own as its TMPDIR and XDG_RUNTIME_DIR, and removes it
// after the last input, so a test run leaves nothing behind.

#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdlib>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

constexpr unsigned long long kMoreBytes = 2ULL << 30;

void boundAddressSpace() {
  if (kSanitized) return;  // the sanitizers reserve terabytes of address space and bound allocations themselves
  unsigned long long usedKB = 0;
  if (std::FILE* status = std::fopen("/proc/self/status", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, status))
      if (std::sscanf(line, "VmSize: %llu kB", &usedKB) == 1) break;
    std::fclose(status);
  }
  if (usedKB == 0) return;
  const rlim_t bound = rlim_t(usedKB * 1024 + kMoreBytes);
  const rlimit limit{bound, bound};
  ::setrlimit(RLIMIT_AS, &limit);
}

// A fresh folder below TMPDIR (or /tmp) that becomes TMPDIR and holds XDG_RUNTIME_DIR; empty
// when it can't be made.
std::filesystem::path makeScratch() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/fuzz-replay-XXXXXX";
  if (!::mkdtemp(pattern.data())) return {};
  const std::filesystem::path scratch(pattern);
  const std::filesystem::path runtime = scratch / "runtime";
  if (::mkdir(runtime.c_str(), 0700) != 0) return scratch;
  ::setenv("TMPDIR", scratch.c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  return scratch;
}

bool readInput(const std::filesystem::path& path, std::vector<std::uint8_t>* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::filesystem::path> inputs;
  for (int i = 1; i < argc; ++i) {
    const std::filesystem::path named(argv[i]);
    std::error_code error;
    if (std::filesystem::is_directory(named, error)) {
      std::vector<std::filesystem::path> files;
      for (const auto& entry : std::filesystem::directory_iterator(named, error))
        if (entry.is_regular_file()) files.push_back(entry.path());
      if (error) {
        std::fprintf(stderr, "can't list %s: %s\n", argv[i], error.message().c_str());
        return 2;
      }
      std::sort(files.begin(), files.end());
      inputs.insert(inputs.end(), files.begin(), files.end());
    } else if (std::filesystem::is_regular_file(named, error)) {
      inputs.push_back(named);
    } else {
      std::fprintf(stderr, "no such input: %s\n", argv[i]);
      return 2;
    }
  }

  const std::filesystem::path scratch = makeScratch();
  int initArgc = 1;
  char** initArgv = argv;
  if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&initArgc, &initArgv);
  boundAddressSpace();

  // Like libFuzzer, never hands a null pointer, not even with no bytes.
  static const std::uint8_t none = 0;
  std::fprintf(stderr, "(the empty input)\n");
  LLVMFuzzerTestOneInput(&none, 0);
  std::vector<std::uint8_t> bytes;
  for (const auto& path : inputs) {
    if (!readInput(path, &bytes)) {
      std::fprintf(stderr, "can't read %s\n", path.c_str());
      return 2;
    }
    std::fprintf(stderr, "%s (%zu bytes)\n", path.c_str(), bytes.size());
    LLVMFuzzerTestOneInput(bytes.empty() ? &none : bytes.data(), bytes.size());
  }
  std::printf("%zu inputs replayed\n", inputs.size() + 1);
  std::error_code ignored;
  if (!scratch.empty()) std::filesystem::remove_all(scratch, ignored);
  return 0;
}
