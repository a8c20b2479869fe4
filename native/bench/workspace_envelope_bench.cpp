// The head check that every save and recovery commit runs: a 5 MB and a
// largest (75 MiB) plain envelope full of placement-like records, the
// costliest text to skip, and a largest encrypted one, which is one string.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>
#include <variant>

#include "security/workspace_envelope.hpp"

namespace {

using qb::security::EnvelopeState;

std::string plainEnvelope(std::size_t bytes) {
  std::string text =
      R"({"format":"tessmorvelle-workspace-file","schemaVersion":1,"includesSecrets":false,"encryption":null,)"
      R"("data":{"workspace":{"placements":[)";
  const std::string tail = "]}}}";
  for (std::size_t i = 0;; ++i) {
    std::string record = (i ? "," : "") + std::string(R"({"unitId":"u)") + std::to_string(i) +
                         R"(","cargoId":"box-a","instance":)" + std::to_string(i % 97) +
                         R"(,"container":0,"x":)" + std::to_string(i % 1200) + R"(.5,"y":0,"z":)" +
                         std::to_string(i % 240) + R"(,"length":120,"width":80,"height":100.25,"step":7,)"
                         R"("note":"Fragile \u2014 keep upright","upright":true,"weight":null})";
    if (text.size() + record.size() + tail.size() > bytes) break;
    text += record;
  }
  text += tail;
  text.resize(bytes, ' ');
  return text;
}

std::string encryptedEnvelope(std::size_t bytes) {
  std::string text =
      R"({"format":"tessmorvelle-workspace-file","schemaVersion":1,"includesSecrets":false,"encryption":{)"
      R"("algorithm":"AES-GCM","kdf":"PBKDF2","hash":"SHA-256","iterations":600000,"salt":"AAECAwQFBgcICQoLDA0ODw==",)"
      R"("iv":"oKGio6Slpqeoqaqr"},"ciphertext":")";
  const std::size_t body = bytes - text.size() - 2;
  for (std::size_t i = 0; i < body; ++i) text.push_back("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"[i % 64]);
  text += "\"}";
  return text;
}

void run(benchmark::State& state, const std::string& text, bool encrypted) {
  for (auto _ : state) {
    const auto result = qb::security::inspectWorkspaceEnvelope(text);
    const auto* head = std::get_if<EnvelopeState>(&result);
    if (!head || head->encrypted != encrypted) {
      state.SkipWithError("the envelope was refused");
      break;
    }
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_HeadCheckPlain5MB(benchmark::State& state) { run(state, plainEnvelope(5'000'000), false); }
void BM_HeadCheckPlain75MiB(benchmark::State& state) {
  run(state, plainEnvelope(qb::security::kWorkspaceFileBytes), false);
}
void BM_HeadCheckEncrypted75MiB(benchmark::State& state) {
  run(state, encryptedEnvelope(qb::security::kWorkspaceFileBytes), true);
}

}  // namespace

BENCHMARK(BM_HeadCheckPlain5MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeadCheckPlain75MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeadCheckEncrypted75MiB)->Unit(benchmark::kMillisecond);
