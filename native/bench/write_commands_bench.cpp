// The host's share of the two big writes the page makes: a durable
// file_save "existing" of a 75 MB workspace (frame, head check, the
// verification of the old file, write, flushes and rename) and a durable
// recovery_commit of a 5 MB snapshot with both slots present, each through
// the dispatcher once the body is in the host; and recovery_read of two
// 75 MiB slots.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "app/file_write_commands.hpp"
#include "app/recovery_commands.hpp"
#include "bridge/dispatcher.hpp"
#include "bridge/frame.hpp"
#include "recovery/recovery_slot.hpp"
#include "recovery/recovery_store_state.hpp"
#include "runtime/pooled_executor.hpp"
#include "storage/file_io.hpp"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

struct Folder {
  Folder() : path(fs::temp_directory_path() / ("qb-write-bench-" + std::to_string(::getpid()))) {
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~Folder() { fs::remove_all(path); }
  fs::path path;
};

// A plain envelope of `size` bytes whose snapshot is one long string.
std::string envelopeOf(std::size_t size, char fill) {
  const std::string head = R"({"format":"tessmorvelle-workspace-file","schemaVersion":1,"includesSecrets":false,"data":")";
  std::string text = head;
  text.resize(size - 2, fill);
  text += "\"}";
  return text;
}

// Neither command needs the main thread: no dialog shows.
struct Host {
  qb::runtime::PooledExecutor executor{[](std::function<void()> work) { work(); }, [] { return false; }};
  qb::bridge::Dispatcher dispatcher{executor};

  qb::bridge::Answer call(const std::string& command, std::variant<nlohmann::json, Bytes> body) {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<qb::bridge::Answer> answer;
    qb::bridge::Invocation invocation;
    invocation.command = command;
    invocation.body = std::move(body);
    invocation.responder = qb::bridge::Responder([&](qb::bridge::Answer a) {
      std::lock_guard lock(mutex);
      answer = std::move(a);
      done.notify_all();
    });
    dispatcher.dispatch(std::move(invocation));
    std::unique_lock lock(mutex);
    done.wait(lock, [&] { return answer.has_value(); });
    return std::move(*answer);
  }
};

bool succeeded(const qb::bridge::Answer& answer) {
  const auto* json = std::get_if<nlohmann::ordered_json>(&answer);
  return json != nullptr && json->value("ok", false);
}

void BM_FileSaveExisting75MB(benchmark::State& state) {
  Folder folder;
  Host host;
  auto files = std::make_shared<qb::files::FileService>();
  qb::app::installFileWriteCommands(host.dispatcher, files, nullptr);
  const std::string path = (folder.path / "plan.quillabrandt").string();
  const std::string texts[2] = {envelopeOf(75'000'000, 'a'), envelopeOf(75'000'000, 'b')};
  std::ofstream(path, std::ios::binary) << texts[1];
  auto opened = qb::files::openRegisteredFile(*files, path, {"quillabrandt"}, 78'643'200,
                                              qb::files::HandleClass::Workspace);
  auto descriptor = std::get<qb::files::FileDescriptor>(opened);
  std::size_t next = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string head = nlohmann::json{{"target", {{"kind", "existing"}, {"ref", descriptor.ref},
                                                        {"expectedDigest", descriptor.digest}}},
                                            {"content", {{"kind", "text"}, {"mediaType", "application/json"}}}}
                                 .dump();
    // The body as the transport hands it over: already in the host.
    Bytes body = qb::bridge::encodeFrame(
        head, qb::bridge::ByteView(reinterpret_cast<const std::uint8_t*>(texts[next].data()), texts[next].size()));
    state.ResumeTiming();
    const auto answer = host.call("file_save", std::move(body));
    if (!succeeded(answer)) {
      state.SkipWithError("save failed");
      break;
    }
    descriptor.digest = std::get<nlohmann::ordered_json>(answer)["value"]["descriptor"]["digest"];
    next ^= 1;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * texts[0].size()));
}
BENCHMARK(BM_FileSaveExisting75MB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RecoveryCommit5MB(benchmark::State& state) {
  Folder folder;
  Host host;
  auto store = std::make_shared<qb::recovery::RecoveryStoreState>(folder.path / "recovery");
  qb::app::installRecoveryCommands(host.dispatcher, store, nullptr, nullptr);
  const std::string envelope = envelopeOf(5'000'000, 'c');
  std::uint64_t revision = 0;
  auto commit = [&] {
    nlohmann::json head = {{"record", {{"fileName", "plan.quillabrandt"}, {"savedAt", "2026-01-31T08:15:00.000Z"}}}};
    if (revision != 0) head["expectedRevision"] = revision;
    const std::string text = head.dump();
    const auto answer = host.call(
        "recovery_commit",
        qb::bridge::encodeFrame(text, qb::bridge::ByteView(reinterpret_cast<const std::uint8_t*>(envelope.data()),
                                                           envelope.size())));
    if (!succeeded(answer)) return false;
    revision = std::get<nlohmann::ordered_json>(answer)["value"]["revision"];
    return true;
  };
  commit();
  commit();  // both slots present
  for (auto _ : state) {
    if (!commit()) {
      state.SkipWithError("commit failed");
      break;
    }
  }
}
BENCHMARK(BM_RecoveryCommit5MB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RecoveryReadTwo75MiBSlots(benchmark::State& state) {
  Folder folder;
  Host host;
  const fs::path recovery = folder.path / "recovery";
  fs::create_directories(recovery);
  for (int slot = 0; slot < 2; ++slot) {
    const std::string envelope = envelopeOf(78'643'200, slot == 0 ? 'd' : 'e');
    const auto image = qb::recovery::buildRecoverySlot(
        static_cast<std::uint64_t>(slot + 1), {"plan.quillabrandt", std::nullopt, "2026-01-31T08:15:00.000Z"}, false,
        qb::bridge::ByteView(reinterpret_cast<const std::uint8_t*>(envelope.data()), envelope.size()));
    std::ofstream(recovery / std::string(qb::recovery::slotFileName(slot)), std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  }
  auto store = std::make_shared<qb::recovery::RecoveryStoreState>(recovery);
  qb::app::installRecoveryCommands(host.dispatcher, store, nullptr, nullptr);
  for (auto _ : state) {
    const auto answer = host.call("recovery_read", nlohmann::json::object());
    if (!std::holds_alternative<Bytes>(answer)) {
      state.SkipWithError("read failed");
      break;
    }
  }
}
BENCHMARK(BM_RecoveryReadTwo75MiBSlots)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
