// The engine's WebAssembly binding: the only module the interface links.
//
//   qb_call(op, request) -> answer
//     op       NUL-terminated UTF-8 operation name, e.g. "engine.info"
//     request  NUL-terminated UTF-8 JSON text (JSON.stringify output, so lone
//              surrogates arrive as \u escapes and the text is valid UTF-8)
//     answer   malloc'ed NUL-terminated UTF-8 JSON text, released by the
//              caller with qb_free: {"ok":true,"value":...} or
//              {"ok":false,"error":{"message":...}}
//
//   qb_call_progress(op, request) -> answer
//     the same, and each progress count the operation reports is handed to
//     the module's `onEngineProgress(count)` when the caller set one
//     (long searches in workers forward it as a progress message).
//
// The JavaScript side (ui/src/engine) owns the copying in and out of the
// module's memory; nothing here keeps state between calls.
#include <emscripten.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/api.hpp"

// clang-format off
EM_JS(void, qb_report_progress, (double count), {
  if (typeof Module.onEngineProgress === 'function') Module.onEngineProgress(count);
});
// clang-format on

namespace {

char* copyOut(const std::string& answer) {
  char* out = static_cast<char*>(std::malloc(answer.size() + 1));
  if (out != nullptr) std::memcpy(out, answer.c_str(), answer.size() + 1);
  return out;
}

}  // namespace

extern "C" {

char* qb_call(const char* op, const char* request) { return copyOut(qb::engine::call(op, request)); }

char* qb_call_progress(const char* op, const char* request) {
  return copyOut(qb::engine::call(op, request, [](std::int64_t count) {
    qb_report_progress(static_cast<double>(count));
  }));
}

void qb_free(char* answer) { std::free(answer); }

}  // extern "C"
