// A large call body through the real transport: a WebKit page POSTs the
// bytes on the app scheme, the GTK backend reads them and the bridge
// transport hands them to its sink. Reports the throughput and the host
// process's memory peak over the body size (the page's own process is not
// counted): for the whole call, and for the reading alone, from the moment
// WebKit hands the request over. Needs a display: `make bench` runs it
// under xvfb-run.
#include <benchmark/benchmark.h>

#include <glib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "access/access_list.hpp"
#include "bench/process_memory.hpp"
#include "bridge/page_script.hpp"
#include "bridge/transport.hpp"
#include "platform/gtk/gtk_platform.hpp"
#include "runtime/pooled_executor.hpp"

namespace {

constexpr std::string_view kOrigin = "quillabrandt://localhost";
constexpr std::string_view kKey = "bench.KEY-bench:KEY+";
constexpr std::size_t kBodyBytes = 75 * 1024 * 1024;

using qb::bench::resetPeak;
using qb::bench::statusKib;

std::string page() {
  std::ostringstream html;
  html << "<!DOCTYPE html><html><body><script>\n"
       << "const body = new Uint8Array(" << kBodyBytes << ");\n"
       << "for (let i = 0; i < body.length; i += 4096) body[i] = i & 255;\n"
       << "let number = 0;\n"
       << "window.__send = () => fetch('" << kOrigin << qb::bridge::kBridgePath << "file_export', {method: 'POST', headers: {"
       << "'" << qb::bridge::kKeyHeader << "': '" << kKey << "', '" << qb::bridge::kCallHeader
       << "': String(++number), 'Content-Type': 'application/octet-stream'}, body});\n"
       << "fetch('" << kOrigin << "/ready');\n"
       << "</script></body></html>";
  return html.str();
}

struct Bench {
  Bench() : platform(argc, argv) {}

  bool start() {
    qb::platform::PlatformConfig config;
    config.application_name = "Quillabrandt bench";
    config.scheme = "quillabrandt";
    config.app_origin = std::string(kOrigin);
    config.scheme_handler = [this](qb::platform::SchemeRequest request, qb::platform::SchemeResponder respond) {
      if (transport.isCall(request)) {
        // WebKit has taken the whole body by now: what the host adds while
        // reading it is measured from here.
        peak_before_request = statusKib("VmHWM");
        resetPeak();
        rss_at_request = statusKib("VmRSS");
        transport.handle(std::move(request), [this, respond](qb::platform::SchemeResponse response) {
          answered = true;
          respond(std::move(response));
        });
        return;
      }
      if (request.url.ends_with("/ready")) ready = true;
      const std::string html = page();
      respond({200, {{"Content-Type", "text/html"}}, {html.begin(), html.end()}});
    };
    if (!platform.build(std::move(config))) return false;
    qb::platform::WindowSpec spec;
    spec.label = "main";
    spec.title = "Quillabrandt bench";
    spec.start_url = std::string(kOrigin) + "/bench.html";
    spec.allow_navigation = [](std::string_view) { return true; };
    spec.allow_main_frame = [](std::string_view) { return true; };
    spec.event_call = "window.__send();";
    auto window = platform.createWindow(spec, nullptr);
    if (!window) return false;
    this->window = window.value();
    return pumpUntil([this] { return ready; }, std::chrono::seconds(60));
  }

  template <class Done>
  bool pumpUntil(Done done, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      g_main_context_iteration(nullptr, TRUE);
    }
    return true;
  }

  int argc = 1;
  char* arg0 = const_cast<char*>("host_bench");
  char* args[2] = {arg0, nullptr};
  char** argv = args;
  qb::platform::gtk::GtkPlatform platform;
  qb::runtime::PooledExecutor executor{[this](std::function<void()> work) { platform.postToMain(std::move(work)); },
                                       [this] { return platform.onMainThread(); }};
  qb::access::AccessList access = qb::access::AccessList::compiled(kOrigin);
  std::optional<std::size_t> received;
  long peak_before_request = 0;
  long rss_at_request = 0;
  bool answered = false;
  bool ready = false;
  qb::platform::Window* window = nullptr;
  qb::bridge::Transport transport{access, std::string(kKey), std::string(kOrigin),
                                  [this](qb::bridge::Invocation call) {
                                    const auto* bytes = std::get_if<qb::bridge::Bytes>(&call.body);
                                    received = bytes != nullptr ? bytes->size() : 0;
                                    call.responder.respond(nlohmann::ordered_json(nullptr));
                                  },
                                  executor};
};

void LargeBodyThroughTheTransport(benchmark::State& state) {
  static Bench bench;
  static const bool started = bench.start();
  if (!started) {
    state.SkipWithError("the page did not load (no display?)");
    return;
  }
  double peak_ratio = 0;       // the whole process, WebKit's own copies of the body included
  double read_peak_ratio = 0;  // what reading and handing it on adds
  for (auto _ : state) {
    bench.received.reset();
    bench.answered = false;
    resetPeak();
    const long before = statusKib("VmRSS");
    const auto begin = std::chrono::steady_clock::now();
    bench.window->emit("send", "{}");
    if (!bench.pumpUntil([] { return bench.received.has_value(); }, std::chrono::seconds(120))) {
      state.SkipWithError("the body never arrived");
      return;
    }
    const auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    const long peak = statusKib("VmHWM");
    state.SetIterationTime(elapsed);
    if (*bench.received != kBodyBytes) {
      state.SkipWithError("the body arrived cut");
      return;
    }
    const auto ratio = [](long kib) { return static_cast<double>(kib) * 1024.0 / static_cast<double>(kBodyBytes); };
    peak_ratio = std::max(peak_ratio, ratio(std::max(peak, bench.peak_before_request) - before));
    read_peak_ratio = std::max(read_peak_ratio, ratio(peak - bench.rss_at_request));
    bench.pumpUntil([] { return bench.answered; }, std::chrono::seconds(60));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kBodyBytes));
  state.counters["peak_over_body"] = peak_ratio;
  state.counters["read_peak_over_body"] = read_peak_ratio;
}
BENCHMARK(LargeBodyThroughTheTransport)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
