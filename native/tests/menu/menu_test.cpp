// The application menu on the headless platform: layout, label and state
// commands, early labels, and what clicks produce.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/desktop_app.hpp"
#include "app/setup_step.hpp"
#include "fixtures/assets/fixture_table.hpp"
#include "menu/app_menu.hpp"
#include "platform/headless/headless_platform.hpp"
#include "platform/mnemonic.hpp"
#include "protocol/protocol.hpp"
#include "support/bridge_fake_executor.hpp"

namespace qb::menu {
namespace {

using ::testing::ElementsAre;
using platform::EditingCommand;
using platform::headless::HeadlessPlatform;
using platform::headless::HeadlessWindow;

class RecordingEmitter final : public bridge::EventEmitter {
 public:
  bool emit(std::string_view event, const protocol::Json& payload) override {
    events.push_back(std::string(event) + " " + protocol::writeCompact(payload));
    return true;
  }
  std::vector<std::string> events;
};

// One line per entry: "id=label" (with "(off)" when disabled), "-" for a
// separator, "edit:label" and "quit:label" for the native items.
std::vector<std::string> describe(const platform::Submenu& submenu) {
  std::vector<std::string> lines{"[" + submenu.key + "] " + submenu.title};
  for (const auto& entry : submenu.entries) {
    if (const auto* item = std::get_if<platform::MenuItem>(&entry)) {
      lines.push_back(item->id + "=" + item->label + (item->enabled ? "" : "(off)"));
    } else if (const auto* editing = std::get_if<platform::EditingItem>(&entry)) {
      lines.push_back("edit:" + editing->label);
    } else if (const auto* quit = std::get_if<platform::QuitItem>(&entry)) {
      lines.push_back("quit:" + quit->label);
    } else {
      lines.push_back("-");
    }
  }
  return lines;
}

const platform::MenuItem* findItem(const HeadlessWindow& window, std::string_view id) {
  for (const auto& submenu : window.menu()->submenus) {
    for (const auto& entry : submenu.entries) {
      if (const auto* item = std::get_if<platform::MenuItem>(&entry); item != nullptr && item->id == id) return item;
    }
  }
  return nullptr;
}

std::string title(const HeadlessWindow& window, std::string_view key) {
  for (const auto& submenu : window.menu()->submenus) {
    if (submenu.key == key) return submenu.title;
  }
  return "<none>";
}

nlohmann::json validLabels() {
  nlohmann::json labels = nlohmann::json::object();
  for (const auto& row : kItems) labels[std::string(row.id)] = "L-" + std::string(row.id);
  labels["file"] = "L-file";
  labels["edit"] = "L-edit";
  return labels;
}

std::string repeat(std::string_view unit, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += unit;
  return out;
}

class MenuTest : public ::testing::Test {
 protected:
  MenuTest() {
    platform::WindowSpec spec;
    spec.label = "main";
    window = static_cast<HeadlessWindow*>(platform.createWindow(spec, nullptr).value());
    installMenuCommands(dispatcher, {pending, [this] { return registry; }});
  }

  void buildMenu() {
    auto built = installAppMenu(*window, *pending, emitter);
    ASSERT_TRUE(built);
    registry = built.value();
  }

  nlohmann::json call(const std::string& command, nlohmann::json input, std::uint64_t number = 0) {
    nlohmann::json answer;
    bridge::Invocation invocation;
    invocation.command = command;
    invocation.call_number = number;
    invocation.body = nlohmann::json{{"input", std::move(input)}};
    invocation.responder = bridge::Responder(
        [&answer](bridge::Answer a) { answer = nlohmann::json::parse(std::get<nlohmann::ordered_json>(a).dump()); });
    dispatcher.dispatch(std::move(invocation));
    executor.drain();
    return answer;
  }

  HeadlessPlatform platform;
  HeadlessWindow* window = nullptr;
  qb::testing::FakeExecutor executor;
  bridge::Dispatcher dispatcher{executor};
  std::shared_ptr<PendingLabels> pending = std::make_shared<PendingLabels>();
  std::shared_ptr<MenuRegistry> registry;
  std::shared_ptr<RecordingEmitter> emitter = std::make_shared<RecordingEmitter>();
  const nlohmann::json ok = nlohmann::json::parse(R"({"ok":true,"value":null})");
  const nlohmann::json invalid = nlohmann::json::parse(R"({"ok":false,"error":{"code":"invalid_request"}})");
};

TEST_F(MenuTest, BuildsFileEditAndHelpWithDefaultsAndNativeItems) {
  buildMenu();
  ASSERT_TRUE(window->menu());
  const auto& submenus = window->menu()->submenus;
  ASSERT_EQ(submenus.size(), 3u);
  EXPECT_THAT(describe(submenus[0]),
              ElementsAre("[file] File", "new=New", "open=Open\u2026", "-", "save=Save(off)", "saveAs=Save As\u2026(off)",
                          "-", "exportPdf=Export PDF\u2026(off)", "-", "signIn=Sign in\u2026", "signOut=Sign out(off)",
                          "-", "settings=Settings\u2026", "-", "quit:&Exit"));
  EXPECT_THAT(describe(submenus[1]), ElementsAre("[edit] Edit", "undo=Undo(off)", "redo=Redo(off)", "-", "edit:Cu&t",
                                                 "edit:&Copy", "edit:&Paste", "edit:Select &All"));
  EXPECT_THAT(describe(submenus[2]), ElementsAre("[help] Help", "help=Help", "-", "about=About Quillabrandt"));
}

struct LabelCase {
  const char* name;
  std::function<void(nlohmann::json&)> change;
  bool accepted;
};

TEST_F(MenuTest, LabelMapsAreValidatedAsAWhole) {
  const std::vector<LabelCase> cases = {
      {"the fourteen required keys", [](nlohmann::json&) {}, true},
      {"plus helpMenu", [](nlohmann::json& m) { m["helpMenu"] = "H"; }, true},
      {"the twelve ids only", [](nlohmann::json& m) { m.erase("file"); m.erase("edit"); }, false},
      {"one id missing", [](nlohmann::json& m) { m.erase("signOut"); }, false},
      {"an unknown key", [](nlohmann::json& m) { m["view"] = "V"; }, false},
      {"sixteen members", [](nlohmann::json& m) { m["helpMenu"] = "H"; m["view"] = "V"; }, false},
      {"60 Cyrillic letters", [](nlohmann::json& m) { m["save"] = repeat("\u0416", 60); }, true},
      {"61 Cyrillic letters", [](nlohmann::json& m) { m["save"] = repeat("\u0416", 61); }, false},
      {"empty", [](nlohmann::json& m) { m["file"] = ""; }, false},
      {"three spaces", [](nlohmann::json& m) { m["file"] = "   "; }, false},
      {"only no-break spaces", [](nlohmann::json& m) { m["file"] = "\u00a0\u3000"; }, false},
      {"a tab", [](nlohmann::json& m) { m["open"] = "Op\ten"; }, false},
      {"a line feed", [](nlohmann::json& m) { m["open"] = "Op\nen"; }, false},
      {"U+007F", [](nlohmann::json& m) { m["open"] = "Open\x7f"; }, false},
      {"U+0085", [](nlohmann::json& m) { m["helpMenu"] = "Help\u0085"; }, false},
      {"two leading spaces", [](nlohmann::json& m) { m["new"] = "  Word"; }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto labels = validLabels();
    c.change(labels);
    EXPECT_EQ(validateMenuLabels(labels).has_value(), c.accepted);
    // Before the menu exists: a refused map leaves the held one alone.
    pending->labels = LabelMap{{"marker", "kept"}};
    EXPECT_EQ(call("host_menu_labels", labels), c.accepted ? ok : invalid);
    EXPECT_EQ(pending->labels->count("marker") == 0, c.accepted);
  }
}

TEST_F(MenuTest, RefusedLabelsLeaveTheMenuAsItWas) {
  buildMenu();
  auto labels = validLabels();
  labels.erase("file");
  labels.erase("edit");
  EXPECT_EQ(call("host_menu_labels", labels), invalid);
  EXPECT_EQ(findItem(*window, "save")->label, "Save");
  EXPECT_EQ(title(*window, "file"), "File");
}

TEST_F(MenuTest, LabelsAreShownUntrimmedAndLiterally) {
  buildMenu();
  auto labels = validLabels();
  labels["new"] = "  Word";
  labels["save"] = "Save & Close";
  labels["file"] = "F&ile";
  EXPECT_EQ(call("host_menu_labels", labels), ok);
  EXPECT_EQ(findItem(*window, "new")->label, "  Word");
  EXPECT_EQ(findItem(*window, "save")->label, "Save && Close");
  EXPECT_EQ(title(*window, "file"), "F&&ile");
  EXPECT_EQ(title(*window, "edit"), "L-edit");
  // GTK shows the doubled "&" as one and underlines nothing.
  EXPECT_EQ(platform::gtkMnemonicText("Save && Close"), "Save & Close");
}

TEST_F(MenuTest, MenuTextBecomesGtkMnemonics) {
  const std::pair<const char*, const char*> cases[] = {
      {"Cu&t", "Cu_t"}, {"&Exit", "_Exit"}, {"a && b", "a & b"}, {"snake_case", "snake__case"}, {"end&", "end"},
  };
  for (const auto& [text, gtk] : cases) EXPECT_EQ(platform::gtkMnemonicText(text), gtk) << text;
}

// The native items show GTK's own translations, which are in GTK's form.
TEST_F(MenuTest, GtkTextReadsBackAsMenuText) {
  const std::pair<const char*, const char*> cases[] = {
      {"_Копировать", "&Копировать"},
      {"A_lles markieren", "A&lles markieren"},
      {"Tom & Jerry", "Tom && Jerry"},
      {"snake__case", "snake_case"},
  };
  for (const auto& [gtk, text] : cases) {
    EXPECT_EQ(platform::menuTextFromGtk(gtk), text) << gtk;
    EXPECT_EQ(platform::gtkMnemonicText(platform::menuTextFromGtk(gtk)), gtk) << gtk;
  }
}

TEST_F(MenuTest, TheHelpSubmenuTakesHelpMenuOrElseTheHelpItemsLabel) {
  buildMenu();
  auto labels = validLabels();
  EXPECT_EQ(call("host_menu_labels", labels), ok);
  EXPECT_EQ(title(*window, "help"), "L-help");
  labels["helpMenu"] = "Assistance";
  EXPECT_EQ(call("host_menu_labels", labels), ok);
  EXPECT_EQ(title(*window, "help"), "Assistance");
  EXPECT_EQ(findItem(*window, "help")->label, "L-help");
}

TEST_F(MenuTest, ARepeatedKeyCountsOnceWithItsLastLabel) {
  std::string text = validLabels().dump();
  text.insert(1, R"("save":"First",)");
  text.insert(text.size() - 1, R"(,"save":"Last")");
  auto parsed = protocol::parseJsonText<nlohmann::json>(text, protocol::RepeatedKeys::LastWins);
  ASSERT_TRUE(std::holds_alternative<nlohmann::json>(parsed));
  const auto labels = validateMenuLabels(std::get<nlohmann::json>(parsed));
  ASSERT_TRUE(labels);
  EXPECT_EQ(labels->size(), 14u);
  EXPECT_EQ(labels->at("save"), "Last");
}

TEST_F(MenuTest, LabelsSentBeforeTheMenuExistsAreAppliedWhenItIsBuiltLatestWinning) {
  auto first = validLabels();
  first["save"] = "Early";
  auto second = validLabels();
  second["save"] = "Later";
  EXPECT_EQ(call("host_menu_labels", first), ok);
  EXPECT_EQ(call("host_menu_labels", second), ok);
  buildMenu();
  EXPECT_EQ(findItem(*window, "save")->label, "Later");
  EXPECT_EQ(title(*window, "edit"), "L-edit");
  EXPECT_FALSE(pending->labels);
  // Once the menu exists, labels go to it directly.
  auto third = validLabels();
  third["save"] = "Direct";
  EXPECT_EQ(call("host_menu_labels", third), ok);
  EXPECT_EQ(findItem(*window, "save")->label, "Direct");
  EXPECT_FALSE(pending->labels);
}

// The page numbers its calls; one that arrives after a newer one was
// applied is answered and has no effect, before and after the menu exists.
TEST_F(MenuTest, ALatestWinsCallThatArrivesLastWithALowerNumberDoesNotWin) {
  const auto labelled = [](std::string save) {
    auto labels = validLabels();
    labels["save"] = std::move(save);
    return labels;
  };
  EXPECT_EQ(call("host_menu_labels", labelled("Five"), 5), ok);
  EXPECT_EQ(call("host_menu_labels", labelled("Three"), 3), ok);
  buildMenu();
  EXPECT_EQ(findItem(*window, "save")->label, "Five");
  EXPECT_EQ(call("host_menu_labels", labelled("Nine"), 9), ok);
  EXPECT_EQ(call("host_menu_labels", labelled("Seven"), 7), ok);
  EXPECT_EQ(findItem(*window, "save")->label, "Nine");
  // A refused map applies nothing, so it does not hold back the next one.
  EXPECT_EQ(call("host_menu_labels", nlohmann::json::object(), 20), invalid);
  EXPECT_EQ(call("host_menu_labels", labelled("Eleven"), 11), ok);
  EXPECT_EQ(findItem(*window, "save")->label, "Eleven");

  nlohmann::json on = nlohmann::json::object();
  for (const auto& row : kItems) on[std::string(row.id)] = true;
  nlohmann::json off = on;
  off["save"] = false;
  EXPECT_EQ(call("host_menu_state", on, 30), ok);
  EXPECT_EQ(call("host_menu_state", off, 25), ok);
  EXPECT_TRUE(findItem(*window, "save")->enabled);
  // Labels and state are counted apart: an old state number is not stale labels.
  EXPECT_EQ(call("host_menu_labels", labelled("Twelve"), 12), ok);
  EXPECT_EQ(findItem(*window, "save")->label, "Twelve");
}

TEST_F(MenuTest, StateSwitchesTheTwelveItemsOnly) {
  nlohmann::json state = nlohmann::json::object();
  for (const auto& row : kItems) state[std::string(row.id)] = true;
  EXPECT_EQ(call("host_menu_state", state), ok);  // no menu yet: nothing to change
  buildMenu();
  EXPECT_FALSE(findItem(*window, "save")->enabled);
  EXPECT_EQ(call("host_menu_state", state), ok);
  for (const auto& row : kItems) EXPECT_TRUE(findItem(*window, row.id)->enabled) << row.id;
  for (const auto& row : kItems) state[std::string(row.id)] = false;
  EXPECT_EQ(call("host_menu_state", state), ok);
  for (const auto& row : kItems) EXPECT_FALSE(findItem(*window, row.id)->enabled) << row.id;
  // The native items are still there to choose.
  EXPECT_TRUE(window->clickEditingItem(EditingCommand::Cut));
  EXPECT_TRUE(window->clickQuitItem());
}

TEST_F(MenuTest, UndecodableStateNeverReachesTheMenu) {
  buildMenu();
  nlohmann::json state = nlohmann::json::object();
  for (const auto& row : kItems) state[std::string(row.id)] = true;
  state.erase("signOut");
  const auto answer = call("host_menu_state", state);
  EXPECT_FALSE(answer.is_object() && answer.value("ok", false));
  EXPECT_FALSE(findItem(*window, "save")->enabled);
}

TEST_F(MenuTest, OnlyTheTwelveItemsAnnounceClicks) {
  buildMenu();
  window->clickMenuItem("save");
  window->clickMenuItem("exit");
  ASSERT_TRUE(window->clickEditingItem(EditingCommand::Cut));
  ASSERT_TRUE(window->clickEditingItem(EditingCommand::SelectAll));
  window->clickMenuItem("about");
  platform.runPending();
  EXPECT_THAT(emitter->events, ElementsAre(R"(desktop:menu {"action":"save"})", R"(desktop:menu {"action":"about"})"));
  const auto& calls = platform.calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "editing main cut"), calls.end());
  EXPECT_NE(std::find(calls.begin(), calls.end(), "editing main select-all"), calls.end());
}

TEST_F(MenuTest, ExitEndsTheLoopWithZeroWithoutACloseRequest) {
  buildMenu();
  ASSERT_TRUE(window->clickQuitItem());
  platform.runPending();
  EXPECT_EQ(platform.exitCode(), 0);
  EXPECT_TRUE(emitter->events.empty());
  EXPECT_TRUE(window->emitted().empty());
}

// The setup step builds the menu on window "main", applies the labels held
// for it and registers the menu.
TEST(MenuSetup, TheSetupStepInstallsTheMenuWithEarlyLabels) {
  qb::testing::FixtureTable assets;
  assets.add("/index.html", "<!DOCTYPE html><html><head></head><body></body></html>").add("/icons/tessmorvelle.svg", "<svg/>");
  HeadlessPlatform platform;
  app::RunOptions options;
  options.arguments = {"quillabrandt"};
  options.assets = &assets.table();
  options.roaming_folder = "/home/u/.local/share";
  bool registered = false;
  options.hooks.setup = [&](app::App& app) -> runtime::Result<void> {
    auto labels = validateMenuLabels(validLabels());
    labels->at("open") = "\u041e\u0442\u043a\u0440\u044b\u0442\u044c";
    app.states().get<PendingLabels>().labels = *labels;
    auto result = app::setupApp(app);
    registered = app.states().find<MenuRegistry>() != nullptr;
    EXPECT_FALSE(app.states().get<PendingLabels>().labels);
    app.exit(0);
    return result;
  };
  EXPECT_EQ(app::runDesktopApp(platform, std::move(options)), 0);
  EXPECT_TRUE(registered);
  // The window is gone after the run; the record of its menu calls stays.
  const auto& calls = platform.calls();
  const auto menu = std::find(calls.begin(), calls.end(), "menu main");
  const auto label = std::find(calls.begin(), calls.end(), "menu-label open");
  ASSERT_NE(menu, calls.end());
  EXPECT_TRUE(label != calls.end() && label > menu);
}

}  // namespace
}  // namespace qb::menu
