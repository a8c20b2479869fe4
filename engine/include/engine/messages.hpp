#pragma once
// Every message the engine can produce, in one table.
//
// A message is a catalogue entry keyed by its Russian source text; the
// English text is the English catalogue's entry for it. Engine results carry
// a message as its identifier plus parameters, and leave the engine as the
// source text with the parameters filled in, except the messages marked
// "rendered", which callers render at once (in English inside a worker).
// The interface's English catalogue is generated from this table through the
// "messages.catalog" operation.
//
// Keys are part of the file format (plans store reasons as their source text):
// never change a Russian text once released; add a new message instead.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/json.hpp"

namespace qb::engine {

// One line per message:
//   X(Identifier, "Russian source text", "English text", "placeholders", rendered)
// "placeholders" lists the {pN} that both texts hold, comma-separated ("" for
// none; "p0,p1"). `rendered` marks messages that are rendered at once.
#define QB_ENGINE_MESSAGES(X)                                                                                     \
  /* planning records and limits */                                                                               \
  X(InvalidPlanningLimits, "Некорректная конфигурация ограничений планирования",                                 \
    "Invalid planning limits configuration", "", false)                                                           \
  X(DuplicateSecuringCaseIdentity, "Повторяющийся идентификатор расчёта крепления",                               \
    "Duplicate securing case identity", "", false)

enum class MessageId : std::uint16_t {
#define QB_ENGINE_MESSAGE_ID(id, ru, en, params, rendered) id,
  QB_ENGINE_MESSAGES(QB_ENGINE_MESSAGE_ID)
#undef QB_ENGINE_MESSAGE_ID
};

struct MessageDefinition {
  MessageId id;
  std::string_view name;        // the C++ identifier, for diagnostics
  std::string_view key;         // Russian source text: the catalogue key
  std::string_view english;     // English catalogue entry
  std::string_view parameters;  // "p0,p1"
  bool rendered;                // rendered at once rather than passed as key
};

// All messages in table order.
std::span<const MessageDefinition> messageTable() noexcept;
const MessageDefinition& definition(MessageId id) noexcept;
std::optional<MessageId> messageByKey(std::string_view key) noexcept;

// A message as results carry it: params[n] fills {pn}.
struct Message {
  MessageId id;
  std::vector<std::string> params;
  friend bool operator==(const Message&, const Message&) = default;
};

// Replaces every {pN} that has a parameter; other placeholders stay as they
// are (as the interface's translate does).
std::string fillPlaceholders(std::string_view text, std::span<const std::string> params);
// Placeholder names in order of first appearance, without repeats.
std::vector<std::string> placeholdersOf(std::string_view text);

// The source text with its parameters: how messages leave the engine.
std::string renderSource(const Message& message);
// The English rendering (workers carry only English).
std::string renderEnglish(const Message& message);

// {"key": source text, "params": {"p0": ..., ...}} (params omitted when none).
json::Value toJson(const Message& message);

// [{key, en, params: [...], rendered}] sorted by key in UTF-16 order.
json::Value messageCatalog();

// Engine operation "messages.catalog".
std::string messagesCatalogOperation(std::string_view request_json);

}  // namespace qb::engine
