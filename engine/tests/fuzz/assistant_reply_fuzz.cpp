// The assistant's reply is outside input: any JSON text must either be
// refused by the strict reader or read into a reply that writes back to a
// value the reader accepts again as the same reply.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ai/reply.hpp"
#include "text/json.hpp"

namespace engine = qb::engine;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  auto parsed = engine::json::parse(input);
  if (!parsed) return 0;
  auto reply = engine::readAssistantReply(parsed.value());
  if (!reply) return 0;
  (void)engine::assistantReplyRelations(reply.value());
  const engine::json::Value written = engine::toJson(reply.value());
  auto again = engine::readAssistantReply(written);
  if (!again) std::abort();
  if (!(engine::toJson(again.value()) == written)) std::abort();
  return 0;
}
