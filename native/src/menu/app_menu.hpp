#pragma once
// The application menu: File, Edit and Help with twelve items that the page
// owns (a click becomes `desktop:menu` with the item's id; the page sets
// their labels and enabled flags) and the native items Exit, Cut, Copy,
// Paste and Select All, which the window system performs itself.
#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "bridge/dispatcher.hpp"
#include "bridge/events.hpp"
#include "platform/platform.hpp"
#include "runtime/result.hpp"

namespace qb::menu {

struct ItemRow {
  std::string_view id;
  std::string_view label;  // the default, shown until the page's first labels
  bool enabled;            // until the page's first state
};

// Creation order, which is also the order of the state's fields.
inline constexpr std::array<ItemRow, 12> kItems{{
    {"new", "New", true},
    {"open", "Open\u2026", true},
    {"save", "Save", false},
    {"saveAs", "Save As\u2026", false},
    {"exportPdf", "Export PDF\u2026", false},
    {"undo", "Undo", false},
    {"redo", "Redo", false},
    {"settings", "Settings\u2026", true},
    {"help", "Help", true},
    {"about", "About Quillabrandt", true},
    {"signIn", "Sign in\u2026", true},
    {"signOut", "Sign out", false},
}};

using LabelMap = std::map<std::string, std::string>;

// The labels the page sent before the menu bar existed; registered by the
// run step before anything else runs.
struct PendingLabels {
  std::mutex mutex;
  std::optional<LabelMap> labels;  // key → label text
};

// The bar as build_app_menu lays it out, with default labels and flags.
platform::MenuBar buildAppMenu();

// "&" doubled, so a label is shown literally and never sets a mnemonic.
std::string escapeMenuLabel(std::string_view label);

// The page's label object if it keeps every rule (the fourteen required
// keys, at most fifteen members, only known keys, labels non-blank, at most
// 60 scalar values, no C0 or C1 control characters); labels untrimmed.
std::optional<LabelMap> validateMenuLabels(const nlohmann::json& labels);

// Item texts and submenu titles from the map; what it lacks keeps its text.
void applyMenuLabels(platform::Window& window, const LabelMap& labels);
// The twelve enabled flags of a decoded MenuState; native items untouched.
void applyMenuState(platform::Window& window, const nlohmann::json& state);

// The built menu: the window that shows it, behind the lock that keeps one
// update of flags or labels whole.
struct MenuRegistry {
  std::mutex mutex;
  platform::Window* window = nullptr;  // not owned; window "main" lives until exit
};

// The menu listener: a click on one of the twelve items becomes
// `desktop:menu` {"action": id}; anything else is ignored.
void onMenuEvent(bridge::EventEmitter& events, const std::string& id);

// Builds the bar on the window, applies the labels that arrived before it
// existed (leaving PendingLabels empty) and routes clicks to onMenuEvent.
runtime::Result<std::shared_ptr<MenuRegistry>> installAppMenu(platform::Window& window, PendingLabels& pending,
                                                               std::shared_ptr<bridge::EventEmitter> events);

// host_menu_state and host_menu_labels. `registry` answers the menu once the
// setup step has built it, or null before.
struct MenuCommandServices {
  std::shared_ptr<PendingLabels> pending;
  std::function<std::shared_ptr<MenuRegistry>()> registry;
};
void installMenuCommands(bridge::Dispatcher& dispatcher, MenuCommandServices services);

}  // namespace qb::menu
