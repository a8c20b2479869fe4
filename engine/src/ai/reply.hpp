#pragma once
// The assistant's structured reply, as the AI proposal applier and the
// assistant's own checks read it. The reply comes from a model service, so
// it is outside input: only the listed members of each kind of action are
// read (never a generic member write), every number must be finite and in
// its range, id lists are bounded, and texts are kept as plain text.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "text/json.hpp"
#include "text/messages.hpp"
#include "records/json.hpp"
#include "records/records.hpp"

namespace qb::engine {

enum class AiReplyKind : std::uint8_t { Answer, Clarify, Proposal };
enum class AiGoal : std::uint8_t { None, Stability, Space, Access, Balance };
enum class AiCargoField : std::uint8_t {
  Name, Length, Width, Height, Quantity, Weight, Upright, Stackable, FloorOnly, MaxTopLoad, UnloadOrder,
  Rotation, CylinderKind, Note
};
enum class AiSettingField : std::uint8_t { FloorFirst, BalanceCenter, Strategy, Distribution, LoadingMode };
enum class AiZone : std::uint8_t { Floor, Door, Back, Left, Right, Center, Keep };

template <> struct EnumTexts<AiReplyKind> {
  static constexpr std::array<std::string_view, 3> texts{"answer", "clarify", "proposal"};
};
template <> struct EnumTexts<AiGoal> {
  static constexpr std::array<std::string_view, 5> texts{"none", "stability", "space", "access", "balance"};
};
template <> struct EnumTexts<AiCargoField> {
  static constexpr std::array<std::string_view, 14> texts{
      "name",      "length",     "width",       "height",   "quantity",     "weight", "upright",
      "stackable", "floorOnly",  "maxTopLoad",  "unloadOrder", "rotation", "cylinderKind", "note"};
};
template <> struct EnumTexts<AiSettingField> {
  static constexpr std::array<std::string_view, 5> texts{"floorFirst", "balanceCenter", "strategy", "distribution",
                                                         "loadingMode"};
};
template <> struct EnumTexts<AiZone> {
  static constexpr std::array<std::string_view, 7> texts{"floor", "door", "back", "left", "right", "center", "keep"};
};

// A cargo or setting value: text, finite number, boolean or null.
using AiValue = std::variant<std::monostate, bool, double, std::string>;

struct AiCargoAction {
  std::string cargoId;
  AiCargoField field = AiCargoField::Name;
  AiValue value;
  friend bool operator==(const AiCargoAction&, const AiCargoAction&) = default;
};
struct AiRelocateAction {
  std::vector<std::string> unitIds;
  std::optional<std::int64_t> container;
  AiZone zone = AiZone::Keep;
  std::optional<std::int64_t> orientationIndex;
  std::optional<Point3> position;
  friend bool operator==(const AiRelocateAction&, const AiRelocateAction&) = default;
};
struct AiPinAction {
  std::vector<std::string> unitIds;
  bool pinned = false;
  friend bool operator==(const AiPinAction&, const AiPinAction&) = default;
};
struct AiContainerAction {
  std::int64_t index = 0;
  std::string preset;
  friend bool operator==(const AiContainerAction&, const AiContainerAction&) = default;
};
struct AiFleetAction {
  std::int64_t count = 1;
  friend bool operator==(const AiFleetAction&, const AiFleetAction&) = default;
};
struct AiSettingAction {
  AiSettingField field = AiSettingField::FloorFirst;
  AiValue value;  // text or boolean
  friend bool operator==(const AiSettingAction&, const AiSettingAction&) = default;
};
struct AiMemoryAction {
  std::string text;  // trimmed
  bool remove = false;
  friend bool operator==(const AiMemoryAction&, const AiMemoryAction&) = default;
};
struct AiRestoreAction {
  std::int64_t number = 1;
  friend bool operator==(const AiRestoreAction&, const AiRestoreAction&) = default;
};

using AiAction = std::variant<AiCargoAction, AiRelocateAction, AiPinAction, AiContainerAction, AiFleetAction,
                              AiSettingAction, AiMemoryAction, AiRestoreAction>;

struct AssistantReply {
  AiReplyKind kind = AiReplyKind::Answer;
  std::string reply;
  std::vector<std::string> questions;
  std::vector<AiAction> actions;
  AiGoal goal = AiGoal::None;
  friend bool operator==(const AssistantReply&, const AssistantReply&) = default;
};

struct AssistantReplyLimits {
  std::size_t maxReply = 4000, maxQuestions = 5, maxQuestion = 500, maxActions = 40;
  std::size_t maxCargoId = 160, maxCargoText = 2000, maxUnitIds = 2500, maxUnitId = 180;
  std::size_t maxSettingText = 40, maxMemoryText = 500, maxPresetId = 64;
  std::int64_t maxContainerIndex = 9, maxOrientationIndex = 23, minFleet = 1, maxFleet = 10;
  double maxCoordinate = 100000;
  std::int64_t maxRestoreNumber = 1000000000;
};
inline constexpr AssistantReplyLimits kAssistantReplyLimits{};

// The shape of a reply: every member present with its type and bound, no
// undeclared member, actions chosen by `type`. Every problem with its path.
ReadResult<AssistantReply> readAssistantReply(const json::Value& value);

// How a well-formed reply's parts go together: a reply that is no proposal
// carries no actions and the goal "none"; a proposal carries an action or a
// goal and no questions; relocations come only without a goal; a restore
// comes alone. Empty when they hold.
std::vector<Issue> assistantReplyRelations(const AssistantReply& reply);

json::Value toJson(const AssistantReply& reply);

}  // namespace qb::engine
