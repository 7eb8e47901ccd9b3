#include "host.h"

#include "app_config.h"
#include "bridge_script.h"

#include <cstdio>
#include <memory>
#include <string_view>

namespace tarvelo::gtk {
namespace {

using nlohmann::json;

constexpr std::string_view kAppPrefix = "tarvelo://app/";

struct UserScriptDeleter {
  void operator()(WebKitUserScript* script) const { webkit_user_script_unref(script); }
};
struct ApplicationInfoDeleter {
  void operator()(WebKitApplicationInfo* info) const { webkit_application_info_unref(info); }
};
using UserScriptPtr = std::unique_ptr<WebKitUserScript, UserScriptDeleter>;
using ApplicationInfoPtr = std::unique_ptr<WebKitApplicationInfo, ApplicationInfoDeleter>;

bool starts_with(const char* text, std::string_view prefix) {
  return text && std::string_view(text).starts_with(prefix);
}

void scheme_request_cb(WebKitURISchemeRequest* request, gpointer host) {
  static_cast<Host*>(host)->serve_page(request);
}

gboolean script_message_cb(WebKitUserContentManager* manager, JSCValue* value,
                           WebKitScriptMessageReply* reply, gpointer host) {
  return static_cast<Host*>(host)->handle_bridge_message(manager, value, reply);
}

gboolean decide_policy_cb(WebKitWebView* view, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer host) {
  return static_cast<Host*>(host)->decide_policy(view, decision, type);
}

gboolean print_cb(WebKitWebView* view, WebKitPrintOperation* operation, gpointer host) {
  return static_cast<Host*>(host)->print_page(view, operation);
}

void close_cb(WebKitWebView* view, gpointer) {
  // window.close() from the page, or WebDriver's Close Window: the whole window goes.
  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
  if (gtk_widget_is_toplevel(toplevel))
    gtk_widget_destroy(toplevel);
}

void window_destroy_cb(GtkWidget* window, gpointer host) {
  static_cast<Host*>(host)->window_destroyed(window);
}

void view_destroy_cb(GtkWidget* view, gpointer host) {
  static_cast<Host*>(host)->view_destroyed(WEBKIT_WEB_VIEW(view));
}

void web_process_terminated_cb(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                               gpointer host) {
  static_cast<Host*>(host)->web_process_terminated(view, reason);
}

void load_changed_cb(WebKitWebView* view, WebKitLoadEvent event, gpointer host) {
  static_cast<Host*>(host)->page_loaded(view, event);
}

void automation_started_cb(WebKitWebContext*, WebKitAutomationSession* session, gpointer host) {
  static_cast<Host*>(host)->automation_started(session);
}

WebKitWebView* create_web_view_cb(WebKitAutomationSession*, gpointer host) {
  return static_cast<Host*>(host)->create_automation_view();
}

void download_started_cb(WebKitWebContext*, WebKitDownload* download, gpointer host) {
  static_cast<Host*>(host)->download_started(download);
}

// What the user is told when the system cannot open an address. GIO's own text for a missing
// handler ("Operation not supported") says nothing to someone without a mail program.
std::string launch_failure_text(const std::string& url, const GErrorOut& error) {
  if (error->domain == G_IO_ERROR &&
      (error->code == G_IO_ERROR_NOT_SUPPORTED || error->code == G_IO_ERROR_NOT_FOUND))
    return "no program on this computer opens " + url.substr(0, url.find(':') + 1) + " addresses";
  return error.message();
}

void centre_window(GtkWindow* window, int width, int height) {
  gtk_window_set_default_size(window, width, height);
  gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  gtk_window_set_resizable(window, TRUE);
}

} // namespace

GRef<WebKitSettings> view_settings() {
  auto settings = GRef<WebKitSettings>::adopt(webkit_settings_new());
#ifndef NDEBUG
  // The inspector is a developer's tool; release builds leave it out.
  webkit_settings_set_enable_developer_extras(settings.get(), TRUE);
#endif
  webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), FALSE);
  return settings;
}

Host::Host(bool automation) : automation_(automation) {
  // Pages keep the whole school database in the web view's storage, so it lives in the user's
  // data folder and survives restarts; the cache is disposable.
  GCharPtr data_dir(g_build_filename(g_get_user_data_dir(), "tarvelo", nullptr));
  GCharPtr cache_dir(g_build_filename(g_get_user_cache_dir(), "tarvelo", nullptr));
  data_manager_ = GRef<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
      "base-data-directory", data_dir.get(), "base-cache-directory", cache_dir.get(), nullptr));
  context_ = GRef<WebKitWebContext>::adopt(
      webkit_web_context_new_with_website_data_manager(data_manager_.get()));
  webkit_web_context_set_cache_model(context_.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

  // The pages' origin is tarvelo://app. IndexedDB, local storage and session storage are keyed by
  // origin, so this scheme and host must never change: a different spelling starts every school
  // on an empty database and strands its records. The scheme is secure (IndexedDB, crypto.subtle
  // and fetch() need a secure context) and CORS-enabled; it is not "local", which breaks fetch().
  const std::string scheme(kScheme);
  webkit_web_context_register_uri_scheme(context_.get(), scheme.c_str(), scheme_request_cb, this,
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_.get());
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());

  g_signal_connect(context_.get(), "download-started", G_CALLBACK(download_started_cb), this);
  if (automation_) {
    webkit_web_context_set_automation_allowed(context_.get(), TRUE);
    g_signal_connect(context_.get(), "automation-started", G_CALLBACK(automation_started_cb), this);
  }

  bridge_.add_command("open_print_window",
                      [this](const json& args) { return open_print_window(args); });
  bridge_.add_command("start_auto_backup",
                      [this](const json& args) { return start_auto_backup(args); });
  bridge_.add_command("list_auto_backups",
                      [this](const json& args) { return list_auto_backups(args); });
  bridge_.set_outside_opener([this](const std::string& url) { return open_outside(url); });
}

Host::~Host() {
  // Windows still open when the loop ends (none, normally) go before the context they use.
  for (WebKitWebView* view : app_views_)
    g_signal_handlers_disconnect_by_data(view, this);
  for (GtkWidget* window : std::vector<GtkWidget*>(windows_)) {
    g_signal_handlers_disconnect_by_data(window, this);
    gtk_widget_destroy(window);
  }
  if (context_)
    g_signal_handlers_disconnect_by_data(context_.get(), this);
}

int Host::run() {
  if (!automation_) {
    WebKitWebView* view = create_app_view(false);
    open_app_window(view);
  }
  gtk_main();
  return exit_code_;
}

WebKitWebView* Host::create_app_view(bool controlled_by_automation) {
  auto content = GRef<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  // Only the application's own pages get the bridge; a print document or any other address
  // loaded into a view never sees it.
  const std::string allow_pattern = std::string(kAppPrefix) + "*";
  const char* const allow_list[] = {allow_pattern.c_str(), nullptr};
  const std::string source(kBridgeScript);
  UserScriptPtr script(webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                              WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                              allow_list, nullptr));
  webkit_user_content_manager_add_script(content.get(), script.get());
  const std::string handler(kBridgeHandlerName);
  webkit_user_content_manager_register_script_message_handler_with_reply(content.get(),
                                                                         handler.c_str(), nullptr);
  std::string signal = "script-message-with-reply-received::" + handler;
  g_signal_connect(content.get(), signal.c_str(), G_CALLBACK(script_message_cb), this);

  GRef<WebKitSettings> settings = view_settings();
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(),
                                            "user-content-manager", content.get(), "settings",
                                            settings.get(), "is-controlled-by-automation",
                                            controlled_by_automation, nullptr));
  connect_view(view);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(web_process_terminated_cb), this);
  g_signal_connect(view, "load-changed", G_CALLBACK(load_changed_cb), this);
  g_object_set_data_full(G_OBJECT(view), "tarvelo-label", g_strdup(kMainWindow.label.data()),
                         g_free);
  app_views_.push_back(view);
  g_signal_connect(view, "destroy", G_CALLBACK(view_destroy_cb), this);
  return view;
}

void Host::connect_view(WebKitWebView* view) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(decide_policy_cb), this);
  g_signal_connect(view, "print", G_CALLBACK(print_cb), this);
  g_signal_connect(view, "close", G_CALLBACK(close_cb), nullptr);
}

GtkWidget* Host::open_app_window(WebKitWebView* view) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  const std::string title(kMainWindow.title);
  gtk_window_set_title(GTK_WINDOW(window), title.c_str());
  GdkGeometry hints{};
  hints.min_width = kMainWindow.min_width;
  hints.min_height = kMainWindow.min_height;
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  centre_window(GTK_WINDOW(window), kMainWindow.width, kMainWindow.height);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  track_window(window);
  gtk_widget_show_all(window);
  gtk_widget_grab_focus(GTK_WIDGET(view));
  std::string start = std::string(kOrigin) + "/" + std::string(kMainWindow.start_page);
  webkit_web_view_load_uri(view, start.c_str());
  return window;
}

void Host::track_window(GtkWidget* window) {
  windows_.push_back(window);
  g_signal_connect(window, "destroy", G_CALLBACK(window_destroy_cb), this);
}

void Host::window_destroyed(GtkWidget* window) {
  std::erase(windows_, window);
  std::erase_if(print_windows_, [window](const auto& entry) { return entry.second == window; });
  // The process ends with its last window; nothing is saved here, the pages' data is already in
  // the web view's storage.
  if (windows_.empty())
    gtk_main_quit();
}

void Host::view_destroyed(WebKitWebView* view) {
  std::erase(app_views_, view);
}

bool Host::is_app_view(WebKitWebView* view) const {
  return std::find(app_views_.begin(), app_views_.end(), view) != app_views_.end();
}

void Host::page_loaded(WebKitWebView*, WebKitLoadEvent event) {
  if (event == WEBKIT_LOAD_COMMITTED)
    started_ = true;
  // The start-up benchmark times the first page from outside; WebKit reports a load finished
  // after the page's load event has run.
  if (event == WEBKIT_LOAD_FINISHED && !start_reported_ && g_getenv("TARVELO_REPORT_START")) {
    start_reported_ = true;
    std::fprintf(stderr, "tarvelo: start page loaded\n");
  }
}

void Host::web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason) {
  if (!started_) {
    // The web view never showed a page: the application cannot run.
    std::fprintf(stderr, "%s\n", kStartFailureMessage.data());
    exit_code_ = 1;
    gtk_main_quit();
    return;
  }
  std::fprintf(stderr, "tarvelo: the web process of %s ended (%s)\n",
               webkit_web_view_get_uri(view) ? webkit_web_view_get_uri(view) : "a window",
               reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "memory limit" : "crash");
}

void Host::automation_started(WebKitAutomationSession* session) {
  ApplicationInfoPtr info(webkit_application_info_new());
  const std::string name(kProductName);
  webkit_application_info_set_name(info.get(), name.c_str());
  unsigned major = 0, minor = 0, micro = 0;
  std::sscanf(kVersion.data(), "%u.%u.%u", &major, &minor, &micro);
  webkit_application_info_set_version(info.get(), major, minor, micro);
  webkit_automation_session_set_application_info(session, info.get());
  g_signal_connect(session, "create-web-view", G_CALLBACK(create_web_view_cb), this);
}

// Windows that WebDriver asks for are main windows in every respect, start page included.
WebKitWebView* Host::create_automation_view() {
  WebKitWebView* view = create_app_view(true);
  open_app_window(view);
  return view;
}

gboolean Host::decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                             WebKitPolicyDecisionType type) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
    return FALSE; // WebKit's default: show what it can, download the rest.
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(navigation);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string address = uri ? uri : "";

  // Application windows stay on the app's own pages; print windows on their data: document.
  bool own_page = is_app_view(view) && starts_with(uri, kAppPrefix);
  // about:blank frames (html2canvas renders through one), blob: and data: documents and downloads
  // stay inside. WebKit itself refuses a page's own top-level navigation to a data: address.
  bool inner = starts_with(uri, "about:") || starts_with(uri, "blob:") || starts_with(uri, "data:");
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && (own_page || inner)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // Links and new windows that leave the application go to the system's handler when they may.
  // Either way the user clicked something, so a link that opens nothing says why on the page.
  if (!outside_open_allowed(address)) {
    show_notice(view, "URL not allowed to open outside: " + address);
  } else if (Status opened = open_outside(address); !opened) {
    show_notice(view, "Could not open " + address + ": " + opened.error());
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

Status Host::open_outside(const std::string& url) {
  // Not gtk_show_uri_on_window(): given a parent window it launches in the background and reports
  // a failure only as a warning on standard error, so the page would hear "opened" even when no
  // program could take the address. Launching here gives the real answer at once.
  auto context = GRef<GdkAppLaunchContext>::adopt(
      gdk_display_get_app_launch_context(gdk_display_get_default()));
  gdk_app_launch_context_set_timestamp(context.get(), GDK_CURRENT_TIME);
  GErrorOut error;
  if (!g_app_info_launch_default_for_uri(url.c_str(), G_APP_LAUNCH_CONTEXT(context.get()),
                                         error.out()))
    return Error{launch_failure_text(url, error)};
  return Done{};
}

gboolean Host::handle_bridge_message(WebKitUserContentManager* manager, JSCValue* value,
                                     WebKitScriptMessageReply* reply) {
  WebKitWebView* view = nullptr;
  for (WebKitWebView* candidate : app_views_)
    if (webkit_web_view_get_user_content_manager(candidate) == manager)
      view = candidate;
  // Only the application's own pages may call the host, whatever else a view has navigated to.
  if (!view || !starts_with(webkit_web_view_get_uri(view), kAppPrefix)) {
    webkit_script_message_reply_return_error_message(
        reply, "the host bridge is only available to the application's pages");
    return TRUE;
  }
  if (!jsc_value_is_string(value)) {
    webkit_script_message_reply_return_error_message(reply, "malformed bridge message");
    return TRUE;
  }
  GCharPtr text(jsc_value_to_string(value));
  Result<json> result = bridge_.handle(text.get());
  if (!result) {
    webkit_script_message_reply_return_error_message(reply, result.error().c_str());
    return TRUE;
  }
  JSCContext* js = jsc_value_get_context(value);
  GRef<JSCValue> answer;
  if (result.value().is_null()) {
    answer = GRef<JSCValue>::adopt(jsc_value_new_undefined(js));
  } else {
    std::string encoded = result.value().dump(-1, ' ', false, json::error_handler_t::replace);
    answer = GRef<JSCValue>::adopt(jsc_value_new_from_json(js, encoded.c_str()));
  }
  webkit_script_message_reply_return_value(reply, answer.get());
  return TRUE;
}

void Host::show_notice(WebKitWebView* view, const std::string& text) {
  std::fprintf(stderr, "tarvelo: %s\n", text.c_str());
  if (!view && !app_views_.empty())
    view = app_views_.front();
  if (!view)
    return;
  // The message goes in as JSON text and is shown as text, so a file name cannot become markup.
  // The page's modules are out of reach of this script, so it offers the message as a cancelable
  // "tarvelo-notice" event: a page with toasts takes it and shows its own error toast; any other
  // document (a print window) gets a notice on top of the page until clicked or for half a minute.
  std::string script =
      "(function (text) {"
      " var notice = new CustomEvent('tarvelo-notice', { detail: text, cancelable: true });"
      " if (!window.dispatchEvent(notice)) return;"
      " var box = document.createElement('div');"
      " box.setAttribute('role', 'alert');"
      " box.className = 'tarvelo-host-notice';"
      " box.style.cssText = 'position:fixed;left:50%;bottom:24px;transform:translateX(-50%);"
      "z-index:2147483647;max-width:80%;padding:12px 18px;border-radius:6px;background:#b3261e;"
      "color:#fff;font:15px/1.4 sans-serif;box-shadow:0 4px 16px rgba(0,0,0,.3);cursor:pointer';"
      " box.textContent = text;"
      " box.addEventListener('click', function () { box.remove(); });"
      " (document.body || document.documentElement).appendChild(box);"
      " setTimeout(function () { box.remove(); }, 30000);"
      "})(" +
      json(text).dump(-1, ' ', false, json::error_handler_t::replace) + ");";
  // The page's own world, where its listeners live; the text goes in as data, never as code.
  webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, "tarvelo-notice", nullptr, nullptr, nullptr);
}

} // namespace tarvelo::gtk
