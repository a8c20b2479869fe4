#include "engine/messages.hpp"

#include <algorithm>
#include <array>

#include "engine/text.hpp"

namespace qb::engine {
namespace {

constexpr MessageDefinition kMessages[] = {
#define QB_ENGINE_MESSAGE_ROW(id, ru, en, params, rendered) {MessageId::id, #id, ru, en, params, rendered},
    QB_ENGINE_MESSAGES(QB_ENGINE_MESSAGE_ROW)
#undef QB_ENGINE_MESSAGE_ROW
};

constexpr bool tableInIdOrder() {
  for (std::size_t i = 0; i < std::size(kMessages); ++i) {
    if (static_cast<std::size_t>(kMessages[i].id) != i) return false;
  }
  return true;
}
static_assert(tableInIdOrder(), "definition() indexes the table by identifier");

// Length of a "{pN}" placeholder at `i` (N decimal), or 0.
std::size_t placeholderAt(std::string_view text, std::size_t i, std::size_t& index) {
  if (text.compare(i, 2, "{p") != 0) return 0;
  std::size_t j = i + 2;
  std::size_t n = 0;
  while (j < text.size() && text[j] >= '0' && text[j] <= '9' && j - i < 8) n = n * 10 + static_cast<std::size_t>(text[j++] - '0');
  if (j == i + 2 || j >= text.size() || text[j] != '}') return 0;
  index = n;
  return j + 1 - i;
}

}  // namespace

std::span<const MessageDefinition> messageTable() noexcept { return kMessages; }

const MessageDefinition& definition(MessageId id) noexcept { return kMessages[static_cast<std::size_t>(id)]; }

std::optional<MessageId> messageByKey(std::string_view key) noexcept {
  for (const MessageDefinition& m : kMessages) {
    if (m.key == key) return m.id;
  }
  return std::nullopt;
}

std::string fillPlaceholders(std::string_view text, std::span<const std::string> params) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    std::size_t index = 0;
    const std::size_t length = text[i] == '{' ? placeholderAt(text, i, index) : 0;
    if (length != 0 && index < params.size()) {
      out += params[index];
      i += length;
    } else {
      out.push_back(text[i++]);
    }
  }
  return out;
}

std::vector<std::string> placeholdersOf(std::string_view text) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::size_t index = 0;
    const std::size_t length = text[i] == '{' ? placeholderAt(text, i, index) : 0;
    if (length == 0) continue;
    std::string name(text.substr(i + 1, length - 2));
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
    i += length - 1;
  }
  return names;
}

std::string renderSource(const Message& message) { return fillPlaceholders(definition(message.id).key, message.params); }

std::string renderEnglish(const Message& message) {
  return fillPlaceholders(definition(message.id).english, message.params);
}

json::Value toJson(const Message& message) {
  json::Object o;
  o.set("key", json::Value(definition(message.id).key));
  if (!message.params.empty()) {
    json::Object params;
    for (std::size_t i = 0; i < message.params.size(); ++i) params.set("p" + std::to_string(i), message.params[i]);
    o.set("params", std::move(params));
  }
  return o;
}

json::Value messageCatalog() {
  std::vector<const MessageDefinition*> sorted;
  sorted.reserve(std::size(kMessages));
  for (const MessageDefinition& m : kMessages) sorted.push_back(&m);
  std::stable_sort(sorted.begin(), sorted.end(), [](const MessageDefinition* a, const MessageDefinition* b) {
    return text::compareUtf16(a->key, b->key) < 0;
  });
  json::Array out;
  out.reserve(sorted.size());
  for (const MessageDefinition* m : sorted) {
    json::Object entry;
    entry.set("key", json::Value(m->key));
    entry.set("en", json::Value(m->english));
    json::Array params;
    std::string_view rest = m->parameters;
    while (!rest.empty()) {
      const std::size_t comma = rest.find(',');
      params.emplace_back(rest.substr(0, comma));
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
    entry.set("params", std::move(params));
    entry.set("rendered", m->rendered);
    out.emplace_back(std::move(entry));
  }
  return out;
}

std::string messagesCatalogOperation(std::string_view) {
  std::string out;
  json::writeTo(out, messageCatalog(), json::Layout::Compact);
  return out;
}

}  // namespace qb::engine
