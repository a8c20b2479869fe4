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
// The JavaScript side (ui/src/engine) owns the copying in and out of the
// module's memory; nothing here keeps state between calls.
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/api.hpp"

extern "C" {

char* qb_call(const char* op, const char* request) {
  const std::string answer = qb::engine::call(op, request);
  char* out = static_cast<char*>(std::malloc(answer.size() + 1));
  if (out != nullptr) std::memcpy(out, answer.c_str(), answer.size() + 1);
  return out;
}

void qb_free(char* answer) { std::free(answer); }

}  // extern "C"
