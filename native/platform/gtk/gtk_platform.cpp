#include "platform/gtk/gtk_platform.hpp"

#include <libsoup/soup.h>
#include <sys/mman.h>

#include <algorithm>
#include <iostream>
#include <utility>

#include "platform/file_patterns.hpp"
#include "platform/gtk/gtk_internal.hpp"
#include "platform/gtk/web_process.hpp"

#include <glib-unix.h>

#include <csignal>

namespace qb::platform::gtk {
namespace {

// One scheme request, kept alive until it is finished. A request dropped
// unanswered is finished with an error, so the page's call never hangs.
class PendingRequest {
 public:
  PendingRequest(GtkPlatform::Impl& platform, WebKitURISchemeRequest* request)
      : platform_(platform), request_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))) {}
  // The last holder may be a task that dropped its answer: the request is
  // released on the main thread all the same.
  ~PendingRequest() {
    WebKitURISchemeRequest* request = request_;
    const bool finished = finished_;
    if (std::this_thread::get_id() == platform_.main_thread) {
      release(request, finished);
    } else {
      platform_.post([request, finished] { release(request, finished); });
    }
  }
  PendingRequest(const PendingRequest&) = delete;
  PendingRequest& operator=(const PendingRequest&) = delete;

  static void release(WebKitURISchemeRequest* request, bool finished) {
    if (!finished) {
      GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CANCELLED, "the request was not answered");
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
    }
    g_object_unref(request);
  }

  WebKitURISchemeRequest* get() const { return request_; }

  void finish(SchemeResponse answer) {
    if (finished_) return;
    finished_ = true;
    // The stream takes the body over rather than a copy: a file's content
    // may be tens of megabytes.
    auto* body = new Bytes(std::move(answer.body));
    const auto size = static_cast<gint64>(body->size());
    GBytes* bytes = g_bytes_new_with_free_func(
        body->data(), body->size(), [](gpointer owned) { delete static_cast<Bytes*>(owned); }, body);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.status), nullptr);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& header : answer.headers) {
      if (g_ascii_strcasecmp(header.name.c_str(), "Content-Type") == 0) {
        webkit_uri_scheme_response_set_content_type(response, header.value.c_str());
      }
      soup_message_headers_append(headers, header.name.c_str(), header.value.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request_, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
  }

 private:
  GtkPlatform::Impl& platform_;
  WebKitURISchemeRequest* request_;
  bool finished_ = false;
};

// A block of memory of its own mapping: given back to the system the moment
// it is released, which a freed heap block of this size often is not.
class MappedBlock {
 public:
  explicit MappedBlock(std::size_t capacity)
      : data_(::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)),
        capacity_(data_ == MAP_FAILED ? 0 : capacity) {
    if (data_ == MAP_FAILED) data_ = nullptr;
  }
  ~MappedBlock() {
    if (data_ != nullptr) ::munmap(data_, capacity_);
  }
  MappedBlock(MappedBlock&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)), capacity_(std::exchange(other.capacity_, 0)), used(other.used) {}
  MappedBlock(const MappedBlock&) = delete;
  MappedBlock& operator=(const MappedBlock&) = delete;
  MappedBlock& operator=(MappedBlock&&) = delete;

  std::uint8_t* data() const { return static_cast<std::uint8_t*>(data_); }
  std::size_t capacity() const { return capacity_; }

 private:
  void* data_;
  std::size_t capacity_;

 public:
  std::size_t used = 0;
};

// Reads a request body on the main loop without the main thread waiting for
// it, in large reads. With an announced length the reads go straight into a
// buffer of that size. Without one (WebKit announces none) they fill blocks
// that are gathered once at the end into a buffer reserved for the total,
// each block given back as soon as it is copied: the host holds the body
// about once, never twice.
struct BodyRead {
  GtkPlatform::Impl* platform = nullptr;
  std::shared_ptr<PendingRequest> request;  // keeps the body's request alive
  GInputStream* stream = nullptr;
  Bytes bytes;             // the announced length's buffer, and at the end the body
  std::size_t filled = 0;  // of `bytes`
  std::deque<MappedBlock> blocks;  // past the announced length
  std::size_t block_bytes = 0;
  std::function<void(std::optional<Bytes>)> done;
  ~BodyRead() {
    if (stream != nullptr) g_object_unref(stream);
  }

  Bytes gathered() {
    bytes.resize(filled);
    bytes.reserve(filled + block_bytes);
    while (!blocks.empty()) {
      const MappedBlock& block = blocks.front();
      bytes.insert(bytes.end(), block.data(), block.data() + block.used);
      blocks.pop_front();
    }
    return std::move(bytes);
  }
};

constexpr std::size_t kBodyChunk = 4 * 1024 * 1024;

void readBodyChunk(std::unique_ptr<BodyRead> read);

void bodyRead(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<BodyRead> read(static_cast<BodyRead*>(data));
  GError* error = nullptr;
  const gssize size = g_input_stream_read_finish(G_INPUT_STREAM(source), result, &error);
  read->platform->guard([&] {
    if (size < 0) {
      g_clear_error(&error);
      read->done(std::nullopt);
      return;
    }
    if (size == 0) {
      read->done(read->gathered());
      return;
    }
    const auto got = static_cast<std::size_t>(size);
    if (read->filled < read->bytes.size()) {
      read->filled += got;
    } else {
      read->blocks.back().used += got;
      read->block_bytes += got;
    }
    readBodyChunk(std::move(read));
  });
}

void readBodyChunk(std::unique_ptr<BodyRead> read) {
  std::uint8_t* target = nullptr;
  std::size_t room = 0;
  if (read->filled < read->bytes.size()) {
    target = read->bytes.data() + read->filled;
    room = std::min(read->bytes.size() - read->filled, kBodyChunk);
  } else {
    if (read->blocks.empty() || read->blocks.back().used == read->blocks.back().capacity()) {
      read->blocks.emplace_back(kBodyChunk);
      if (read->blocks.back().capacity() == 0) {
        read->done(std::nullopt);  // out of memory: the call is refused, not the host ended
        return;
      }
    }
    MappedBlock& block = read->blocks.back();
    target = block.data() + block.used;
    room = block.capacity() - block.used;
  }
  GInputStream* stream = read->stream;
  g_input_stream_read_async(stream, target, room, G_PRIORITY_DEFAULT, nullptr, bodyRead, read.release());
}

// The announced body length, trusted only up to the largest body a call may
// carry: a page cannot make the host reserve more than that.
std::size_t announcedLength(const std::vector<Header>& headers, std::size_t largest) {
  const auto value = findHeader(headers, "Content-Length");
  if (!value || value->empty() || value->size() > 19) return 0;
  std::size_t length = 0;
  for (const char c : *value) {
    if (c < '0' || c > '9') return 0;
    length = length * 10 + static_cast<std::size_t>(c - '0');
  }
  return std::min(length, largest);
}

void collectHeader(const char* name, const char* value, gpointer data) {
  static_cast<std::vector<Header>*>(data)->push_back({name, value});
}

void onSchemeRequest(WebKitURISchemeRequest* raw, gpointer data) {
  auto* platform = static_cast<GtkPlatform::Impl*>(data);
  platform->guard([&] {
    auto request = std::make_shared<PendingRequest>(*platform, raw);
    SchemeRequest incoming;
    const char* method = webkit_uri_scheme_request_get_http_method(raw);
    incoming.method = method != nullptr ? method : "GET";
    const char* uri = webkit_uri_scheme_request_get_uri(raw);
    incoming.url = uri != nullptr ? uri : "";
    if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(raw)) {
      soup_message_headers_foreach(headers, collectHeader, &incoming.headers);
    }
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(raw);
    for (const auto& window : platform->windows) {
      if (window->view() == view) {
        incoming.window_label = window->label();
        incoming.view_label = window->label();
      }
    }
    const std::size_t announced = announcedLength(incoming.headers, platform->config.largest_body);
    incoming.read_body = [platform, request, announced](std::function<void(std::optional<Bytes>)> done) {
      GInputStream* stream = webkit_uri_scheme_request_get_http_body(request->get());
      if (stream == nullptr) {
        platform->post([done = std::move(done)] { done(Bytes{}); });
        return;
      }
      auto read = std::make_unique<BodyRead>();
      read->platform = platform;
      read->request = request;
      read->stream = stream;
      // The end is found by one read past the announced length, into a piece.
      read->bytes.resize(announced);
      read->done = std::move(done);
      readBodyChunk(std::move(read));
    };
    if (!platform->config.scheme_handler) return;
    platform->config.scheme_handler(std::move(incoming),
                                    [request](SchemeResponse response) { request->finish(std::move(response)); });
  });
}

WebKitWebView* automationView(WebKitAutomationSession*, gpointer data) {
  auto* platform = static_cast<GtkPlatform::Impl*>(data);
  return platform->windows.empty() ? nullptr : platform->windows.front()->view();
}

void automationStarted(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* platform = static_cast<GtkPlatform::Impl*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, platform->config.application_name.c_str());
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(automationView), platform);
}

// Every file the page produces goes through the host's file commands; a
// download would write where the user never chose, over a file of the same
// name. No destination is ever chosen.
gboolean refuseDestination(WebKitDownload* download, gchar*, gpointer) {
  webkit_download_cancel(download);
  return TRUE;
}

void refuseDownload(WebKitWebContext*, WebKitDownload* download, gpointer) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(refuseDestination), nullptr);
  webkit_download_cancel(download);
  std::cerr << "quillabrandt: a download the page started was refused\n";
}

gboolean drainPosted(gpointer data) {
  static_cast<GtkPlatform::Impl*>(data)->drain();
  return G_SOURCE_REMOVE;
}

// The answer of a native dialog: given once, by the response or, when the
// dialog goes without one (its window was destroyed), as a refusal.
template <class Answer>
struct DialogAnswer {
  GtkPlatform::Impl* platform;
  std::function<void(Answer)> done;
  Answer fallback;
  bool answered = false;

  void give(Answer answer) {
    if (answered) return;
    answered = true;
    platform->guard([&] { done(std::move(answer)); });
  }
  static void release(gpointer data, GClosure*) {
    std::unique_ptr<DialogAnswer> answer(static_cast<DialogAnswer*>(data));
    answer->give(std::move(answer->fallback));
  }
};

using MessageAnswer = DialogAnswer<bool>;
using FileAnswer = DialogAnswer<std::optional<std::string>>;

void messageAnswered(GtkDialog* dialog, gint response, gpointer data) {
  static_cast<MessageAnswer*>(data)->give(response == GTK_RESPONSE_OK);
  gtk_widget_destroy(GTK_WIDGET(dialog));  // releases the answer
}

void fileChosen(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::optional<std::string> path;
  if (response == GTK_RESPONSE_ACCEPT) {
    if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      path = name;
      g_free(name);
    }
  }
  static_cast<FileAnswer*>(data)->give(std::move(path));
  g_object_unref(dialog);  // releases the answer
}

gboolean exitSignalled(gpointer data) {
  static_cast<GtkPlatform::Impl*>(data)->exitRequested();
  return G_SOURCE_CONTINUE;
}

}  // namespace

void GtkPlatform::Impl::panic(const std::string& what) noexcept {
  if (hooks.on_panic) {
    try {
      hooks.on_panic(what);
      return;
    } catch (...) {
    }
  }
  std::cerr << "quillabrandt: the main thread panicked: " << what << '\n';
  exit(101);
}

void GtkPlatform::Impl::post(std::function<void()> work) {
  std::lock_guard lock(posted_mutex);
  posted.push_back(std::move(work));
  // One idle source drains the whole queue in order; it is added only when
  // none is pending.
  if (drain_source == 0) drain_source = g_idle_add_full(G_PRIORITY_DEFAULT, drainPosted, this, nullptr);
}

void GtkPlatform::Impl::drain() {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(posted_mutex);
    batch.swap(posted);
    drain_source = 0;
  }
  for (auto& work : batch) {
    if (exiting) return;
    guard([&] { work(); });
  }
}

void GtkPlatform::Impl::exit(int code) {
  if (exiting) return;  // the first code stands
  exiting = true;
  exit_code = code;
  if (looping) gtk_main_quit();
}

bool GtkPlatform::Impl::checkSandbox(bool settle) {
  if (sandboxed) return *sandboxed;
  // Said when the sandbox was not asked for.
  if (sandbox_problem) {
    sandboxed = false;
    return false;
  }
  const auto confined = pageProcessesConfined();
  if (!confined && !settle) return false;
  sandboxed = confined.value_or(false);
  if (!*sandboxed) {
    std::cerr << "quillabrandt: the page runs without its sandbox: "
              << (confined ? "its process shares the program's namespaces" : "no page process of the program was found")
              << '\n';
  }
  return *sandboxed;
}

GtkWindow* GtkPlatform::Impl::dialogParent() {
  return windows.empty() ? nullptr : windows.front()->gtkWindow();
}

void GtkPlatform::Impl::windowDestroyed(GtkWebWindow& window) {
  for (auto it = windows.begin(); it != windows.end(); ++it) {
    if (it->get() != &window) continue;
    // The object goes once GTK has finished destroying its widgets.
    auto owned = std::make_shared<std::unique_ptr<GtkWebWindow>>(std::move(*it));
    windows.erase(it);
    post([owned] { owned->reset(); });
    break;
  }
  if (!windows.empty() || exiting) return;
  RunEvent requested{RunEvent::Kind::ExitRequested, 0};
  if (hooks.on_run_event) guard([&] { hooks.on_run_event(requested); });
  if (!requested.prevented) exit(0);
}

void GtkPlatform::Impl::exitRequested() {
  if (exiting) return;
  RunEvent requested{RunEvent::Kind::ExitRequested, 0};
  if (hooks.on_run_event) guard([&] { hooks.on_run_event(requested); });
  if (!requested.prevented) exit(0);
}

GtkPlatform::GtkPlatform(int& argc, char**& argv) : impl_(std::make_unique<Impl>(argc, argv)) {}

GtkPlatform::~GtkPlatform() {
  impl_->windows.clear();
  for (const guint source : impl_->signal_sources) g_source_remove(source);
  {
    std::lock_guard lock(impl_->posted_mutex);
    if (impl_->drain_source != 0) g_source_remove(impl_->drain_source);
    impl_->drain_source = 0;
    impl_->posted.clear();
  }
  if (impl_->context != nullptr) g_object_unref(impl_->context);
}

runtime::Result<void> GtkPlatform::build(PlatformConfig config) {
  // Tried while the window system starts; answered before the first page process.
  SandboxLauncherCheck sandbox;
  if (!gtk_init_check(&impl_->argc, &impl_->argv)) return runtime::fail("the display cannot be opened");
  impl_->config = std::move(config);
  const PlatformConfig& o = impl_->config;

  WebKitWebsiteDataManager* data = nullptr;
  if (o.data_dir.empty()) {
    data = webkit_website_data_manager_new_ephemeral();
  } else {
    g_mkdir_with_parents(o.data_dir.c_str(), 0700);
    const std::string cache_dir = o.data_dir + "/cache";
    data = webkit_website_data_manager_new("base-data-directory", o.data_dir.c_str(), "base-cache-directory",
                                           cache_dir.c_str(), nullptr);
  }
  impl_->context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data, nullptr));
  g_object_unref(data);
  // The page's process decodes outside files (images, fonts, documents,
  // workbooks): it runs in the engine's sandbox, which is granted nothing
  // beyond the engine's own needs, none of the user's files.
  impl_->sandbox_problem = sandbox.problem();
  if (impl_->sandbox_problem) {
    std::cerr << "quillabrandt: the page runs without its sandbox: " << *impl_->sandbox_problem << '\n';
  } else {
    webkit_web_context_set_sandbox_enabled(impl_->context, TRUE);
  }

  WebKitSecurityManager* security = webkit_web_context_get_security_manager(impl_->context);
  webkit_security_manager_register_uri_scheme_as_secure(security, o.scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, o.scheme.c_str());
  webkit_web_context_register_uri_scheme(impl_->context, o.scheme.c_str(), onSchemeRequest, impl_.get(), nullptr);
  g_signal_connect(impl_->context, "download-started", G_CALLBACK(refuseDownload), nullptr);
  if (o.automation) {
    webkit_web_context_set_automation_allowed(impl_->context, TRUE);
    g_signal_connect(impl_->context, "automation-started", G_CALLBACK(automationStarted), impl_.get());
  }
  impl_->built = true;
  return {};
}

void GtkPlatform::postToMain(std::function<void()> work) { impl_->post(std::move(work)); }

bool GtkPlatform::onMainThread() const { return std::this_thread::get_id() == impl_->main_thread; }

int GtkPlatform::runEventLoop(LoopHooks hooks) {
  impl_->hooks = std::move(hooks);
  if (impl_->hooks.on_start) postToMain(impl_->hooks.on_start);
  // Termination and interruption ask to quit like any exit request, so
  // they pass the close gate.
  for (const int signal : {SIGTERM, SIGINT}) {
    impl_->signal_sources.push_back(g_unix_signal_add(signal, exitSignalled, impl_.get()));
  }
  impl_->looping = true;
  if (!impl_->exiting) gtk_main();
  impl_->looping = false;
  const int code = impl_->exit_code.value_or(0);
  RunEvent exiting{RunEvent::Kind::Exit, code};
  if (impl_->hooks.on_run_event) impl_->guard([&] { impl_->hooks.on_run_event(exiting); });
  // Views go before the process ends, so the browser storage is written.
  impl_->windows.clear();
  return code;
}

void GtkPlatform::exit(int code) { impl_->exit(code); }

runtime::Result<Window*> GtkPlatform::createWindow(const WindowSpec& spec, WindowEventHandler on_event) {
  if (!impl_->built) return runtime::fail("the platform is not built");
  if (window(spec.label) != nullptr) return runtime::fail("a window labelled " + spec.label + " exists");
  impl_->windows.push_back(std::make_unique<GtkWebWindow>(*impl_, spec, std::move(on_event)));
  return static_cast<Window*>(impl_->windows.back().get());
}

Window* GtkPlatform::window(std::string_view label) {
  for (const auto& window : impl_->windows) {
    if (window->label() == label) return window.get();
  }
  return nullptr;
}

std::vector<Window*> GtkPlatform::windows() {
  std::vector<Window*> all;
  for (const auto& window : impl_->windows) all.push_back(window.get());
  return all;
}

void GtkPlatform::showMessage(MessageDialog dialog, std::function<void(bool accepted)> done) {
  const GtkMessageType type = dialog.kind == MessageDialog::Kind::Error     ? GTK_MESSAGE_ERROR
                              : dialog.kind == MessageDialog::Kind::Warning ? GTK_MESSAGE_WARNING
                                                                            : GTK_MESSAGE_INFO;
  const GtkButtonsType buttons = dialog.buttons == MessageDialog::Buttons::OkCancel ? GTK_BUTTONS_OK_CANCEL
                                                                                    : GTK_BUTTONS_OK;
  GtkWidget* box = gtk_message_dialog_new(impl_->dialogParent(), static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                          type, buttons, "%s", dialog.text.c_str());
  gtk_window_set_title(GTK_WINDOW(box), dialog.title.c_str());
  auto answer = std::make_unique<MessageAnswer>(MessageAnswer{impl_.get(), std::move(done), false});
  g_signal_connect_data(box, "response", G_CALLBACK(messageAnswered), answer.release(), MessageAnswer::release,
                        GConnectFlags{});
  gtk_widget_show(box);
}

void GtkPlatform::chooseFile(FileDialog dialog, std::function<void(std::optional<std::string> path)> done) {
  const bool save = dialog.mode == FileDialog::Mode::Save;
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      dialog.title.c_str(), impl_->dialogParent(), save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN,
      save ? "_Save" : "_Open", "_Cancel");
  for (const auto& filter : dialog.filters) {
    GtkFileFilter* gtk_filter = gtk_file_filter_new();
    gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
    for (const auto& extension : filter.extensions) {
      gtk_file_filter_add_pattern(gtk_filter, caseBlindPattern(extension).c_str());
    }
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), gtk_filter);  // takes the floating reference
  }
  if (save) {
    gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser), TRUE);
    if (!dialog.suggested_name.empty()) {
      gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), dialog.suggested_name.c_str());
    }
  }
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  auto answer = std::make_unique<FileAnswer>(FileAnswer{impl_.get(), std::move(done), std::nullopt});
  g_signal_connect_data(chooser, "response", G_CALLBACK(fileChosen), answer.release(), FileAnswer::release,
                        GConnectFlags{});
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

bool GtkPlatform::webProcessSandboxed() { return impl_->checkSandbox(true); }

// The caller waits for the outcome, so this launches synchronously: GIO
// starts the handler registered for the scheme, with no shell between.
runtime::Result<void> GtkPlatform::openExternal(const std::string& uri) {
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return {};
  std::string message = error != nullptr ? error->message : "no application opened the address";
  g_clear_error(&error);
  return runtime::fail(std::move(message));
}

}  // namespace qb::platform::gtk
