#pragma once
// Project validation: whether a project may be planned, stored or shown, and
// the checks of the records hung on it (pallet assemblies, unit codes,
// securing data, axle models, balance profiles, fleet settings, catalogue
// references).
//
// The checks take JSON values as the interface and the stored files give
// them, of any shape: what is not a project answers with messages, never
// with a failure. Messages come in check order without repeats; an empty
// list means valid. Most leave the engine as their source text; the ones the
// registry marks "rendered" are rendered at once (see messageText).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "text/json.hpp"
#include "text/messages.hpp"
#include "records/records.hpp"

namespace qb::engine {

// The messages that say what is wrong with the project, in check order,
// each once. A check that ends validation (not a project, too many rows or
// units, a row that is no object) leaves only its own message.
std::vector<Message> validateProject(const json::Value& project);
std::vector<Message> validateProject(const Project& project);

// A pallet record passes its schema, and its items, steps, supports, top
// loads and derived mass agree.
bool validatePalletRecord(const json::Value& record);
// The typed part of the same check, for a record that passed its schema.
bool palletRecordConsistent(const PalletRecord& record);
// A row without `pallet`, or a pallet row whose record is valid and whose
// own fields are those the pallet gives it.
bool palletRowValid(const json::Value& row);
// Every quantity 1..2,500, pallet rows valid with distinct numbers, source
// units (pallet items by their source unit) distinct and at most 2,500.
bool sourceUnitsValid(const json::Value& rows);
// Pallet items × quantity for a pallet row, else the quantity (0 when the
// quantity is not a positive safe integer).
std::int64_t sourceUnitCount(const json::Value& row);

// Nothing for a valid axle model, else the one message that fits best.
std::vector<Message> axleModelMessages(const json::Value& axles);
// Nothing for a valid balance profile on this body, else the first message
// that applies.
std::vector<Message> balanceProfileMessages(const json::Value& profile, const json::Value& body);

// How messages marked rendered are rendered: with the caller's templates
// (source text → template in its current language) when one is given for
// the key, else in the Russian source language for "ru", else in English.
struct RenderLanguage {
  std::string locale = "en";
  std::vector<std::pair<std::string, std::string>> templates;
};
// The text of a message as validation reports it: the source text with its
// parameters, or the rendering of a rendered message.
std::string messageText(const Message& message, const RenderLanguage& language = {});

// Engine operation "project.validate": {"project": any value, "locale"?,
// "templates"?: {source text: template}} → {"messages": [{"key", "params"?,
// "rendered"?: true, "text"}]}.
std::string projectValidateOperation(std::string_view request_json);

}  // namespace qb::engine
