// file_read of the largest workspace file (75 MiB) through the dispatcher,
// as the page calls it: the body reads the file straight into its answer
// frame, so the host holds the content once. Reports the throughput and the
// process's memory peak over the content size (about 1: the frame alone).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "app/host_commands.hpp"
#include "bench/process_memory.hpp"

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kWorkspaceCap = 78'643'200;

// Runs every piece of work at once on the calling thread.
class InlineExecutor final : public qb::runtime::Executor {
 public:
  void postToMain(std::function<void()> work) override { work(); }
  void spawn(std::function<void()> work) override { work(); }
  void spawnBlocking(std::function<void()> work) override { work(); }
  bool onMainThread() const override { return false; }
};

void BM_FileRead75MiBThroughTheDispatcher(benchmark::State& state) {
  const fs::path folder = fs::temp_directory_path() / ("qb-read-bench-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const std::string path = (folder / "plan.quillabrandt").string();
  {
    // Text, so the UTF-8 check runs over all of it as for a real workspace.
    std::string content(kWorkspaceCap, ' ');
    for (std::size_t i = 0; i < content.size(); i += 61) content[i] = static_cast<char>('a' + i % 26);
    std::ofstream(path, std::ios::binary) << content;
  }
  auto files = std::make_shared<qb::files::FileService>();
  const auto opened = qb::files::openRegisteredFile(*files, path, {"quillabrandt"}, kWorkspaceCap,
                                                    qb::files::HandleClass::Workspace);
  const auto& descriptor = std::get<qb::files::FileDescriptor>(opened);

  InlineExecutor executor;
  qb::bridge::Dispatcher dispatcher(executor);
  qb::app::HostServices services;
  services.files = files;
  qb::app::installHostCommands(dispatcher, services);
  const nlohmann::json body = {
      {"input", {{"ref", descriptor.ref}, {"maxBytes", kWorkspaceCap}, {"expectedDigest", descriptor.digest}}}};

  double peak_ratio = 0;
  for (auto _ : state) {
    qb::bench::resetPeak();
    const long before = qb::bench::statusKib("VmRSS");
    std::optional<qb::bridge::Bytes> frame;
    qb::bridge::Invocation invocation;
    invocation.command = "file_read";
    invocation.body = body;
    invocation.responder = qb::bridge::Responder([&frame](qb::bridge::Answer answer) {
      if (auto* bytes = std::get_if<qb::bridge::Bytes>(&answer)) frame = std::move(*bytes);
    });
    dispatcher.dispatch(std::move(invocation));
    const long peak = qb::bench::statusKib("VmHWM");
    if (!frame || frame->size() < kWorkspaceCap) {
      state.SkipWithError("file_read did not answer the content");
      break;
    }
    benchmark::DoNotOptimize(frame->data());
    peak_ratio = std::max(peak_ratio, static_cast<double>(peak - before) * 1024.0 / static_cast<double>(kWorkspaceCap));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kWorkspaceCap));
  state.counters["peak_over_content"] = peak_ratio;
  fs::remove_all(folder);
}
BENCHMARK(BM_FileRead75MiBThroughTheDispatcher)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
