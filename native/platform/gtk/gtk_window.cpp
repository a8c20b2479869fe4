// A GTK window holding one WebKit view on the app scheme.
#include <cstring>
#include <iostream>
#include <utility>

#include "platform/gtk/gtk_internal.hpp"
#include "platform/mnemonic.hpp"

namespace qb::platform::gtk {
namespace {

gboolean deleteEvent(GtkWidget*, GdkEvent*, gpointer data) {
  return static_cast<GtkWebWindow*>(data)->onDeleteEvent() ? TRUE : FALSE;
}

void destroyed(GtkWidget*, gpointer data) { static_cast<GtkWebWindow*>(data)->onDestroy(); }

void loadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event == WEBKIT_LOAD_COMMITTED) static_cast<GtkWebWindow*>(data)->onCommitted();
}

void pageProcessEnded(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
  static_cast<GtkWebWindow*>(data)->onPageProcessEnded();
}

gboolean decidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
  return static_cast<GtkWebWindow*>(data)->onDecidePolicy(decision, type) ? TRUE : FALSE;
}

// No page opens a second view: links and scripts asking for one get nothing.
GtkWidget* refuseNewView(WebKitWebView*, WebKitNavigationAction*, gpointer) {
  std::cerr << "quillabrandt: a new window the page asked for was refused\n";
  return nullptr;
}

gboolean scriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
  return static_cast<GtkWebWindow*>(data)->onScriptDialog(dialog) ? TRUE : FALSE;
}

void emitted(GObject* source, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (value != nullptr) g_object_unref(value);
  // A page that is loading or gone misses the event, as any listener would.
  g_clear_error(&error);
}

void setIcon(GtkWindow* window, const Bytes& bytes) {
  if (bytes.empty()) return;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  // A missing image loader (for example no SVG support) leaves the default icon.
  if (gdk_pixbuf_loader_write(loader, bytes.data(), bytes.size(), nullptr) && gdk_pixbuf_loader_close(loader, nullptr)) {
    if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader)) gtk_window_set_icon(window, pixbuf);
  } else {
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
}

const char* editingCommand(EditingCommand command) {
  switch (command) {
    case EditingCommand::Cut: return WEBKIT_EDITING_COMMAND_CUT;
    case EditingCommand::Copy: return WEBKIT_EDITING_COMMAND_COPY;
    case EditingCommand::Paste: return WEBKIT_EDITING_COMMAND_PASTE;
    case EditingCommand::SelectAll: break;
  }
  return WEBKIT_EDITING_COMMAND_SELECT_ALL;
}

struct MenuActivation {
  GtkWebWindow* window;
  std::string id;
  std::optional<EditingCommand> editing;
  bool quit = false;
  static void release(gpointer data, GClosure*) {
    std::unique_ptr<MenuActivation> owned(static_cast<MenuActivation*>(data));
  }
};

void menuActivated(GtkMenuItem*, gpointer data) {
  auto* activation = static_cast<MenuActivation*>(data);
  if (activation->quit) {
    activation->window->onQuitItem();
  } else if (activation->editing) {
    activation->window->onEditingItem(*activation->editing);
  } else {
    activation->window->onMenuItem(activation->id);
  }
}

void connectActivation(GtkWidget* item, std::unique_ptr<MenuActivation> activation) {
  g_signal_connect_data(item, "activate", G_CALLBACK(menuActivated), activation.release(), MenuActivation::release,
                        GConnectFlags{});
}

}  // namespace

GtkWebWindow::GtkWebWindow(GtkPlatform::Impl& platform, const WindowSpec& spec, WindowEventHandler on_event)
    : platform_(platform),
      label_(spec.label),
      allow_navigation_(spec.allow_navigation),
      allow_main_frame_(spec.allow_main_frame),
      allow_subframe_(spec.allow_subframe),
      start_url_(spec.start_url),
      view_width_(spec.width),
      view_height_(spec.height),
      event_call_(spec.event_call),
      on_event_(std::move(on_event)) {
  const PlatformConfig& config = platform.config;

  // The page script reaches only the app's own top frames.
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  const std::string pattern = config.app_origin + "/*";
  const gchar* allow_list[] = {pattern.c_str(), nullptr};
  for (const auto& source : spec.page_scripts) {
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }

  // Full screen stays on: the plan's stage asks for it through the page's Fullscreen API.
  WebKitSettings* settings = webkit_settings_new_with_settings(
      "enable-javascript", TRUE, "enable-developer-extras", FALSE, "javascript-can-open-windows-automatically", FALSE,
      "allow-file-access-from-file-urls", FALSE, "allow-universal-access-from-file-urls", FALSE, "enable-fullscreen", TRUE,
      nullptr);
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", platform.context, "settings", settings,
                                       "user-content-manager", content, "is-controlled-by-automation",
                                       config.automation ? TRUE : FALSE, nullptr));
  g_object_unref(settings);
  g_object_unref(content);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(decidePolicy), this);
  g_signal_connect(view_, "create", G_CALLBACK(refuseNewView), this);
  g_signal_connect(view_, "script-dialog", G_CALLBACK(scriptDialog), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(pageProcessEnded), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(loadChanged), this);
  // Asked for before the window is built: the page's process is started by
  // the first load and takes far longer to come up than the window and its
  // icon, which are made while it does.
  webkit_web_view_load_uri(view_, spec.start_url.c_str());

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(window_);
  gtk_window_set_title(window, spec.title.c_str());
  gtk_window_set_default_size(window, spec.width, spec.height);
  GdkGeometry hints{};
  int mask = 0;
  // The minimum is the view's: the window's follows from it and the menu bar.
  if (spec.min_size) gtk_widget_set_size_request(GTK_WIDGET(view_), spec.min_size->first, spec.min_size->second);
  if (spec.max_size) {
    hints.max_width = spec.max_size->first;
    hints.max_height = spec.max_size->second;
    mask |= GDK_HINT_MAX_SIZE;
  }
  if (mask != 0) gtk_window_set_geometry_hints(window, nullptr, &hints, static_cast<GdkWindowHints>(mask));
  if (spec.centred) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  gtk_window_set_resizable(window, spec.resizable ? TRUE : FALSE);
  setIcon(window, spec.icon);

  box_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_end(GTK_BOX(box_), GTK_WIDGET(view_), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window_), box_);
  g_signal_connect(window_, "delete-event", G_CALLBACK(deleteEvent), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(destroyed), this);

  if (spec.visible) {
    gtk_widget_show_all(window_);
    gtk_widget_grab_focus(GTK_WIDGET(view_));
  }
}

GtkWebWindow::~GtkWebWindow() {
  if (destroyed_ || window_ == nullptr) return;
  // Torn down by the platform: no event goes out for it.
  g_signal_handlers_disconnect_by_data(window_, this);
  g_signal_handlers_disconnect_by_data(view_, this);
  gtk_widget_destroy(window_);
}

bool GtkWebWindow::onDeleteEvent() {
  WindowEvent event{WindowEvent::Kind::CloseRequested};
  platform_.guard([&] {
    if (on_event_) on_event_(event);
  });
  return event.prevented;  // TRUE keeps the window
}

void GtkWebWindow::onDestroy() {
  if (destroyed_) return;
  destroyed_ = true;
  g_signal_handlers_disconnect_by_data(view_, this);
  WindowEvent event{WindowEvent::Kind::Destroyed};
  platform_.guard([&] {
    if (on_event_) on_event_(event);
  });
  platform_.windowDestroyed(*this);
}

bool GtkWebWindow::onDecidePolicy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // A link's new window ends here; a script's ends in refuseNewView.
    webkit_policy_decision_ignore(decision);
    std::cerr << "quillabrandt: a new window the page asked for was refused\n";
    return true;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    // What the view cannot show would become a download; and the top frame
    // keeps the interface. Frames are told apart only here.
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (!webkit_response_policy_decision_is_mime_type_supported(response)) {
      webkit_policy_decision_ignore(decision);
      std::cerr << "quillabrandt: the window kept its page; another was refused\n";
      return true;
    }
    const bool main_frame = webkit_response_policy_decision_is_main_frame_main_resource(response);
    const auto& allow = main_frame ? allow_main_frame_ : allow_subframe_;
    const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
    bool allowed = false;
    platform_.guard([&] { allowed = uri != nullptr && allow && allow(uri); });
    if (allowed) return false;
    webkit_policy_decision_ignore(decision);
    std::cerr << (main_frame ? "quillabrandt: the window kept its page; another was refused\n"
                             : "quillabrandt: a frame inside the page was refused the page it asked for\n");
    return true;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return false;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  bool allowed = false;
  platform_.guard([&] { allowed = uri != nullptr && allow_navigation_ && allow_navigation_(uri); });
  if (allowed) return false;
  webkit_policy_decision_ignore(decision);
  // Said without the address: it is the page's to choose, and may carry anything.
  std::cerr << "quillabrandt: a navigation away from the interface was refused\n";
  return true;
}

// alert and confirm stay modal and synchronous for the page: its script
// waits in the web process while a message box owned by this window is
// shown without a nested loop, and the answer is given from the box's
// response. Under automation WebKit's own dialog is kept, which WebDriver's
// alert commands answer.
bool GtkWebWindow::onScriptDialog(WebKitScriptDialog* dialog) {
  if (webkit_web_view_is_controlled_by_automation(view_)) return false;
  const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
  if (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_CONFIRM) return false;
  const bool confirm = type == WEBKIT_SCRIPT_DIALOG_CONFIRM;
  GtkWidget* box = gtk_message_dialog_new(gtkWindow(), static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                          confirm ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO,
                                          confirm ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK, "%s",
                                          webkit_script_dialog_get_message(dialog));
  gtk_window_set_title(GTK_WINDOW(box), gtk_window_get_title(gtkWindow()));
  struct Pending {
    WebKitScriptDialog* dialog;
    bool confirm;
    static void release(gpointer data, GClosure*) {
      std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
      // Answered or not (the window went first), the page's script goes on:
      // unanswered counts as Cancel.
      webkit_script_dialog_close(pending->dialog);
      webkit_script_dialog_unref(pending->dialog);
    }
  };
  auto pending = std::make_unique<Pending>(Pending{webkit_script_dialog_ref(dialog), confirm});
  g_signal_connect_data(
      box, "response",
      G_CALLBACK(+[](GtkDialog* answered, gint response, gpointer data) {
        auto* pending = static_cast<Pending*>(data);
        if (pending->confirm) webkit_script_dialog_confirm_set_confirmed(pending->dialog, response == GTK_RESPONSE_OK);
        gtk_widget_destroy(GTK_WIDGET(answered));  // closes the page's dialog through release
      }),
      pending.release(), Pending::release, GConnectFlags{});
  gtk_widget_show(box);
  return true;
}

void GtkWebWindow::emit(std::string_view event, std::string_view payload_json) {
  if (destroyed_) return;
  const std::string text(payload_json);
  const std::string name(event);
  GVariantBuilder arguments;
  g_variant_builder_init(&arguments, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&arguments, "{sv}", "event", g_variant_new_string(name.c_str()));
  g_variant_builder_add(&arguments, "{sv}", "payload", g_variant_new_string(text.c_str()));
  webkit_web_view_call_async_javascript_function(view_, event_call_.c_str(), -1, g_variant_builder_end(&arguments), nullptr,
                                                 nullptr, nullptr, emitted, nullptr);
}

void GtkWebWindow::present() {
  if (destroyed_) return;
  gtk_window_deiconify(gtkWindow());
  gtk_widget_show_all(window_);
  gtk_window_present(gtkWindow());
  gtk_widget_grab_focus(GTK_WIDGET(view_));
}

void GtkWebWindow::reload() {
  if (destroyed_) return;
  webkit_web_view_reload(view_);
}

// An empty page reaches the top frame without a response to refuse (frames
// may hold one, and WebKit does not say which frame a navigation is for).
// Once it has replaced the interface, the interface comes back: from the
// back-forward cache as it was left when it can, else loaded afresh.
void GtkWebWindow::onCommitted() {
  const char* uri = webkit_web_view_get_uri(view_);
  bool allowed = false;
  platform_.guard([&] { allowed = uri != nullptr && allow_main_frame_ && allow_main_frame_(uri); });
  if (allowed) {
    // The page's process runs by now, where it can be seen.
    platform_.checkSandbox(false);
    return;
  }
  std::cerr << "quillabrandt: the window kept its page; another had replaced it\n";
  if (webkit_web_view_can_go_back(view_)) {
    webkit_web_view_go_back(view_);
  } else {
    webkit_web_view_load_uri(view_, start_url_.c_str());
  }
}

void GtkWebWindow::onPageProcessEnded() {
  if (destroyed_) return;
  WindowEvent event{WindowEvent::Kind::PageProcessEnded};
  platform_.guard([&] {
    if (on_event_) on_event_(event);
  });
}

void GtkWebWindow::close() {
  if (destroyed_) return;
  gtk_widget_destroy(window_);
}

static GtkWidget* menuItemWithText(const std::string& text) {
  return gtk_menu_item_new_with_mnemonic(gtkMnemonicText(text).c_str());
}

// GTK's own translation of a stock label, as menu text; the default when
// the system's language has none (English keeps the model's own words).
static std::string systemLabel(const char* stock_label, const std::string& fallback) {
  const char* translated = g_dpgettext2("gtk30", "Stock label", stock_label);
  if (translated == nullptr || translated == stock_label || std::strcmp(translated, stock_label) == 0) return fallback;
  return menuTextFromGtk(translated);
}

static const char* stockLabel(EditingCommand command) {
  switch (command) {
    case EditingCommand::Cut: return "Cu_t";
    case EditingCommand::Copy: return "_Copy";
    case EditingCommand::Paste: return "_Paste";
    case EditingCommand::SelectAll: break;
  }
  return "Select _All";
}

runtime::Result<void> GtkWebWindow::setMenu(MenuBar menu, MenuHandler on_item) {
  if (destroyed_) return runtime::fail("the window is gone");
  if (menu_bar_ != nullptr) gtk_widget_destroy(menu_bar_);
  menu_items_.clear();
  submenu_items_.clear();
  on_menu_ = std::move(on_item);
  menu_bar_ = gtk_menu_bar_new();
  for (const auto& submenu : menu.submenus) {
    GtkWidget* top = menuItemWithText(submenu.title);
    GtkWidget* items = gtk_menu_new();
    for (const auto& entry : submenu.entries) {
      GtkWidget* widget = nullptr;
      if (const auto* item = std::get_if<MenuItem>(&entry)) {
        widget = menuItemWithText(item->label);
        gtk_widget_set_sensitive(widget, item->enabled ? TRUE : FALSE);
        connectActivation(widget, std::make_unique<MenuActivation>(MenuActivation{this, item->id, std::nullopt}));
        menu_items_[item->id] = widget;
      } else if (const auto* editing = std::get_if<EditingItem>(&entry)) {
        widget = menuItemWithText(systemLabel(stockLabel(editing->command), editing->label));
        connectActivation(widget, std::make_unique<MenuActivation>(MenuActivation{this, {}, editing->command}));
      } else if (const auto* quit = std::get_if<QuitItem>(&entry)) {
        widget = menuItemWithText(systemLabel("_Quit", quit->label));
        connectActivation(widget, std::make_unique<MenuActivation>(MenuActivation{this, {}, std::nullopt, true}));
      } else {
        widget = gtk_separator_menu_item_new();
      }
      gtk_menu_shell_append(GTK_MENU_SHELL(items), widget);
    }
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), items);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu_bar_), top);
    submenu_items_[submenu.key] = top;
  }
  gtk_box_pack_start(GTK_BOX(box_), menu_bar_, FALSE, FALSE, 0);
  gtk_widget_show_all(menu_bar_);
  // The configured size is the view's: the window grows by the bar, once.
  if (!sized_for_menu_) {
    sized_for_menu_ = true;
    int bar_height = 0;
    gtk_widget_get_preferred_height(menu_bar_, nullptr, &bar_height);
    gtk_window_resize(gtkWindow(), view_width_, view_height_ + bar_height);
  }
  return {};
}

void GtkWebWindow::setMenuItemLabel(const std::string& id, const std::string& label) {
  if (const auto it = menu_items_.find(id); it != menu_items_.end()) {
    gtk_menu_item_set_label(GTK_MENU_ITEM(it->second), gtkMnemonicText(label).c_str());
  }
}

void GtkWebWindow::setMenuItemEnabled(const std::string& id, bool enabled) {
  if (const auto it = menu_items_.find(id); it != menu_items_.end()) {
    gtk_widget_set_sensitive(it->second, enabled ? TRUE : FALSE);
  }
}

void GtkWebWindow::setSubmenuTitle(const std::string& key, const std::string& title) {
  if (const auto it = submenu_items_.find(key); it != submenu_items_.end()) {
    gtk_menu_item_set_label(GTK_MENU_ITEM(it->second), gtkMnemonicText(title).c_str());
  }
}

void GtkWebWindow::onMenuItem(const std::string& id) {
  platform_.guard([&] {
    if (on_menu_) on_menu_(id);
  });
}

// The command acts on whatever field of the page has the focus.
void GtkWebWindow::onEditingItem(EditingCommand command) {
  webkit_web_view_execute_editing_command(view_, editingCommand(command));
}

// Ends the loop at once: no close request reaches the page.
void GtkWebWindow::onQuitItem() { platform_.exit(0); }

}  // namespace qb::platform::gtk
