// The host's share of saving and opening the largest workspace file
// (75 MiB): a verified, durable replace (read and hash the old file, write
// and flush the new one, rename, flush the folder) and a capped read.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "storage/file_io.hpp"

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kWorkspaceCap = 78'643'200;

struct Folder {
  Folder() : path(fs::temp_directory_path() / ("qb-files-bench-" + std::to_string(::getpid()))) {
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~Folder() { fs::remove_all(path); }
  fs::path path;
};

std::vector<std::uint8_t> payload(std::uint8_t seed) {
  std::vector<std::uint8_t> bytes(kWorkspaceCap);
  std::uint32_t x = 2463534242u + seed;
  for (auto& b : bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<std::uint8_t>(x);
  }
  return bytes;
}

void BM_VerifiedDurableReplace75MiB(benchmark::State& state) {
  Folder folder;
  const std::string target = (folder.path / "plan.quillabrandt").string();
  const std::vector<std::uint8_t> payloads[2] = {payload(1), payload(2)};
  auto first = qb::storage::atomicReplace(target, payloads[0], std::nullopt);
  std::optional<qb::storage::FileSnapshot> expected = first.written;
  std::size_t next = 1;
  for (auto _ : state) {
    const auto outcome = qb::storage::atomicReplace(target, payloads[next], expected);
    if (!outcome.durable()) {
      state.SkipWithError("replace failed");
      break;
    }
    expected = outcome.written;
    next ^= 1;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kWorkspaceCap));
}
BENCHMARK(BM_VerifiedDurableReplace75MiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);

void BM_CappedRead75MiB(benchmark::State& state) {
  Folder folder;
  const std::string target = (folder.path / "plan.quillabrandt").string();
  qb::storage::atomicReplace(target, payload(3), std::nullopt);
  for (auto _ : state) {
    auto read = qb::storage::readFileCapped(target, kWorkspaceCap);
    if (!std::holds_alternative<qb::storage::CappedRead>(read)) {
      state.SkipWithError("read failed");
      break;
    }
    benchmark::DoNotOptimize(read);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kWorkspaceCap));
}
BENCHMARK(BM_CappedRead75MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
