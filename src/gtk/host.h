// The GTK side of the host: the web context with its page scheme and storage, the application
// windows with the bridge, print windows, downloads and the navigation rules.
#pragma once

#include "bridge.h"
#include "gobject_ptr.h"
#include "print_window.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tarvelo::gtk {

// Settings shared by every view: the inspector only in debug builds, no pop-ups from script.
GRef<WebKitSettings> view_settings();

class Host {
public:
  // With automation allowed, no window opens at start: WebKitWebDriver asks for each one.
  explicit Host(bool automation);
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // Opens the main window (outside automation) and runs the event loop until the last window
  // closes. Returns the process exit code.
  int run();

  // Signal handlers reach the host through these; they are public only for the *_cb functions.
  void serve_page(WebKitURISchemeRequest* request);
  gboolean handle_bridge_message(WebKitUserContentManager* manager, JSCValue* value,
                                 WebKitScriptMessageReply* reply);
  gboolean decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                         WebKitPolicyDecisionType type);
  gboolean print_page(WebKitWebView* view, WebKitPrintOperation* operation);
  void download_started(WebKitDownload* download);
  gboolean decide_download_destination(WebKitDownload* download, const char* suggested_name);
  void download_failed(WebKitDownload* download, const GError* error);
  void download_finished(WebKitDownload* download);
  // Automatic backups (auto_backup.cpp). The download hooks return true when the download was
  // the automatic backup's and has been handled.
  bool route_auto_backup(WebKitDownload* download, const char* suggested_name);
  bool auto_backup_failed(WebKitDownload* download, const GError* error);
  bool auto_backup_finished(WebKitDownload* download);
  bool serve_auto_backup(WebKitURISchemeRequest* request, std::string_view path);
  void automation_started(WebKitAutomationSession* session);
  WebKitWebView* create_automation_view();
  void window_destroyed(GtkWidget* window);
  void view_destroyed(WebKitWebView* view);
  void web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason);
  void page_loaded(WebKitWebView* view, WebKitLoadEvent event);

private:
  WebKitWebView* create_app_view(bool controlled_by_automation);
  WebKitWebView* create_print_view();
  void connect_view(WebKitWebView* view);
  GtkWidget* open_app_window(WebKitWebView* view);
  Result<nlohmann::json> open_print_window(const nlohmann::json& args);
  Status open_outside(const std::string& url);
  bool is_app_view(WebKitWebView* view) const;
  void show_notice(WebKitWebView* view, const std::string& text);
  void track_window(GtkWidget* window);
  std::filesystem::path downloads_dir() const;
  std::filesystem::path auto_backups_dir() const;
  Result<nlohmann::json> start_auto_backup(const nlohmann::json& args);
  Result<nlohmann::json> list_auto_backups(const nlohmann::json& args);

  bool automation_;
  bool started_ = false;
  bool start_reported_ = false;
  int exit_code_ = 0;
  GRef<WebKitWebsiteDataManager> data_manager_;
  GRef<WebKitWebContext> context_;
  Bridge bridge_;
  PrintLabels print_labels_;

  // Windows and views belong to GTK (a toplevel owns its children); these are borrowed pointers,
  // dropped when the window is destroyed.
  std::vector<GtkWidget*> windows_;
  std::vector<WebKitWebView*> app_views_;
  std::map<std::string, GtkWidget*, std::less<>> print_windows_;

  // Destinations handed to downloads that have not finished yet. WebKit writes to a temporary
  // file until the end, so two downloads of the same name would otherwise both pick one path.
  std::set<std::filesystem::path> reserved_downloads_;

  // The automatic backup: asked for once per start; the one-time download name the page was
  // given and the file name the host chose, until that download arrives.
  struct PendingAutoBackup {
    std::string download_name;
    std::string file_name;
  };
  bool auto_backup_asked_ = false;
  PendingAutoBackup pending_auto_backup_;
};

} // namespace tarvelo::gtk
