#include "menu/app_menu.hpp"

#include <algorithm>
#include <utility>
#include <vector>

namespace qb::menu {
namespace {

using platform::EditingCommand;
using platform::EditingItem;
using platform::MenuEntry;
using platform::MenuItem;
using platform::MenuSeparator;
using platform::QuitItem;

constexpr std::array<std::string_view, 3> kSubmenuKeys{"file", "edit", "helpMenu"};
constexpr std::size_t kMaxMembers = 15;
constexpr std::size_t kMaxScalars = 60;

bool isItemId(std::string_view key) {
  return std::any_of(kItems.begin(), kItems.end(), [&](const ItemRow& row) { return row.id == key; });
}

MenuEntry item(std::string_view id) {
  const auto& row = *std::find_if(kItems.begin(), kItems.end(), [&](const ItemRow& r) { return r.id == id; });
  return MenuItem{std::string(row.id), escapeMenuLabel(row.label), row.enabled};
}

// UTF-8 decoded to scalar values; nullopt for text that is not UTF-8 (the
// JSON parser lets none through, but a label is never trusted to be).
std::optional<std::vector<char32_t>> scalars(std::string_view text) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || i + length > text.size()) return std::nullopt;
    char32_t value = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return std::nullopt;
      value = (value << 6) | (next & 0x3F);
    }
    static constexpr char32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < kMinimum[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
    out.push_back(value);
    i += length;
  }
  return out;
}

// Unicode's White_Space property.
bool isWhiteSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool isControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

bool isValidLabel(std::string_view label) {
  const auto text = scalars(label);
  if (!text) return false;
  if (std::all_of(text->begin(), text->end(), isWhiteSpace)) return false;  // blank once trimmed
  if (text->size() > kMaxScalars) return false;
  return std::none_of(text->begin(), text->end(), isControl);
}

}  // namespace

platform::MenuBar buildAppMenu() {
  // Native items carry the window system's texts, mnemonics marked with "&".
  platform::MenuBar bar;
  bar.submenus.push_back({"file",
                          "File",
                          {item("new"), item("open"), MenuSeparator{}, item("save"), item("saveAs"), MenuSeparator{},
                           item("exportPdf"), MenuSeparator{}, item("signIn"), item("signOut"), MenuSeparator{},
                           item("settings"), MenuSeparator{}, QuitItem{"&Exit"}}});
  bar.submenus.push_back({"edit",
                          "Edit",
                          {item("undo"), item("redo"), MenuSeparator{}, EditingItem{EditingCommand::Cut, "Cu&t"},
                           EditingItem{EditingCommand::Copy, "&Copy"}, EditingItem{EditingCommand::Paste, "&Paste"},
                           EditingItem{EditingCommand::SelectAll, "Select &All"}}});
  bar.submenus.push_back({"help", "Help", {item("help"), MenuSeparator{}, item("about")}});
  return bar;
}

std::string escapeMenuLabel(std::string_view label) {
  std::string out;
  out.reserve(label.size());
  for (const char c : label) {
    out += c;
    if (c == '&') out += '&';
  }
  return out;
}

std::optional<LabelMap> validateMenuLabels(const nlohmann::json& labels) {
  if (!labels.is_object()) return std::nullopt;
  for (const auto& row : kItems) {
    if (!labels.contains(std::string(row.id))) return std::nullopt;
  }
  if (!labels.contains("file") || !labels.contains("edit")) return std::nullopt;
  if (labels.size() > kMaxMembers) return std::nullopt;
  LabelMap map;
  for (const auto& [key, value] : labels.items()) {
    const bool known = isItemId(key) || std::find(kSubmenuKeys.begin(), kSubmenuKeys.end(), key) != kSubmenuKeys.end();
    if (!known || !value.is_string()) return std::nullopt;
    map.emplace(key, value.get<std::string>());
  }
  for (const auto& [key, label] : map) {
    if (!isValidLabel(label)) return std::nullopt;
  }
  return map;
}

void applyMenuLabels(platform::Window& window, const LabelMap& labels) {
  for (const auto& row : kItems) {
    if (const auto it = labels.find(std::string(row.id)); it != labels.end()) {
      window.setMenuItemLabel(it->first, escapeMenuLabel(it->second));
    }
  }
  const auto title = [&](std::string_view key) -> const std::string* {
    const auto it = labels.find(std::string(key));
    return it == labels.end() ? nullptr : &it->second;
  };
  const std::pair<std::string_view, const std::string*> submenus[] = {
      {"file", title("file")},
      {"edit", title("edit")},
      {"help", title("helpMenu") != nullptr ? title("helpMenu") : title("help")},
  };
  for (const auto& [key, text] : submenus) {
    if (text != nullptr) window.setSubmenuTitle(std::string(key), escapeMenuLabel(*text));
  }
}

void applyMenuState(platform::Window& window, const nlohmann::json& state) {
  for (const auto& row : kItems) {
    const std::string id(row.id);
    if (const auto it = state.find(id); it != state.end() && it->is_boolean()) {
      window.setMenuItemEnabled(id, it->get<bool>());
    }
  }
}

void onMenuEvent(bridge::EventEmitter& events, const std::string& id) {
  if (!isItemId(id)) return;
  protocol::Json payload = protocol::Json::object();
  payload["action"] = id;
  try {
    events.emit(protocol::kMenuEvent, payload);
  } catch (...) {
    // A lost click is not worth more than a lost emission.
  }
}

runtime::Result<std::shared_ptr<MenuRegistry>> installAppMenu(platform::Window& window, PendingLabels& pending,
                                                               std::shared_ptr<bridge::EventEmitter> events) {
  auto installed = window.setMenu(buildAppMenu(), [events = std::move(events)](const std::string& id) {
    if (events) onMenuEvent(*events, id);
  });
  if (!installed) return runtime::fail(installed.error());
  std::optional<LabelMap> early;
  {
    std::lock_guard lock(pending.mutex);
    early = std::exchange(pending.labels, std::nullopt);
  }
  if (early) applyMenuLabels(window, *early);
  auto registry = std::make_shared<MenuRegistry>();
  registry->window = &window;
  return registry;
}

namespace {

// The number of the last call of one latest-wins command that took effect.
// Both commands run on the main thread only.
class LatestCall {
 public:
  // An older call than one already applied: the page has moved on.
  bool superseded(std::uint64_t number) const { return number != 0 && number < applied_; }
  void applied(std::uint64_t number) { applied_ = std::max(applied_, number); }

 private:
  std::uint64_t applied_ = 0;
};

}  // namespace

void installMenuCommands(bridge::Dispatcher& dispatcher, MenuCommandServices services) {
  auto lookup = services.registry;
  // Answered as usual but not applied: otherwise an older state or language
  // would replace the newer one.
  auto latest_state = std::make_shared<LatestCall>();
  auto latest_labels = std::make_shared<LatestCall>();
  dispatcher.setHandler("host_menu_state", [lookup, latest_state](const bridge::Call& call) {
    if (latest_state->superseded(call.number())) {
      call.answer(protocol::CommandOutcome::success());
      return;
    }
    latest_state->applied(call.number());
    if (auto registry = lookup ? lookup() : nullptr) {
      std::lock_guard lock(registry->mutex);
      if (registry->window != nullptr) applyMenuState(*registry->window, call.input());
    }
    call.answer(protocol::CommandOutcome::success());
  });
  dispatcher.setHandler("host_menu_labels", [lookup, pending = services.pending,
                                             latest_labels](const bridge::Call& call) {
    if (latest_labels->superseded(call.number())) {
      call.answer(protocol::CommandOutcome::success());
      return;
    }
    auto labels = validateMenuLabels(call.input());
    if (!labels) {
      call.answer(protocol::CommandOutcome::failure(protocol::ErrorCode::InvalidRequest));
      return;
    }
    latest_labels->applied(call.number());
    if (auto registry = lookup ? lookup() : nullptr) {
      std::lock_guard lock(registry->mutex);
      if (registry->window != nullptr) applyMenuLabels(*registry->window, *labels);
    } else if (pending) {
      std::lock_guard lock(pending->mutex);
      pending->labels = std::move(*labels);
    }
    call.answer(protocol::CommandOutcome::success());
  });
}

}  // namespace qb::menu
