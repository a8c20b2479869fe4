// How fast an abort ends an HTTPS exchange whose server holds the request
// and never answers: from the abort to the transport's return (target
// under 200 ms).
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <thread>

#include "http/http_client.hpp"
#include "http/in_flight.hpp"
#include "support/fake_https.hpp"

namespace {

using namespace std::chrono_literals;

void AbortEndsAHangingExchange(benchmark::State& state) {
  qb::testing::RawTlsServer silent([](qb::testing::RawTlsServer::Connection& c) { c.hang(); });
  qb::http::HttpClientSettings settings;
  settings.user_agent = "Quillabrandt-Desktop/0.22.0 (linux; x64)";
  settings.ca_bundle_pem = qb::testing::TestPki::get().caPem();
  settings.resolve = {qb::testing::resolveEntry("ai.test", silent.port())};
  settings.no_proxy = true;
  auto transport = qb::http::buildHttpTransport(settings);
  qb::http::InFlightRegistry registry;
  std::size_t held = 0;
  for (auto _ : state) {
    auto guard = registry.registerInFlight("bench");
    qb::http::PreparedRequest request{"GET", "https://ai.test:" + std::to_string(silent.port()) + "/hang",
                                       {}, std::nullopt, 60s, 1024};
    std::chrono::steady_clock::time_point aborted_at;
    std::thread aborter([&] {
      while (silent.log().size() <= held) std::this_thread::sleep_for(100us);
      aborted_at = std::chrono::steady_clock::now();
      registry.cancel("bench");
    });
    const auto result = transport->send(std::move(request), guard->abortSignal());
    const auto returned = std::chrono::steady_clock::now();
    aborter.join();
    ++held;
    if (!std::holds_alternative<qb::http::TransportError>(result) ||
        std::get<qb::http::TransportError>(result).kind != qb::http::TransportErrorKind::Aborted) {
      state.SkipWithError("the exchange did not end as aborted");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(returned - aborted_at).count());
  }
}
BENCHMARK(AbortEndsAHangingExchange)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
