// Every backup, CSV and PDF leaves the pages as a download. It lands in the user's Downloads
// folder under its suggested name and never replaces a file already there.
#include "downloads.h"
#include "host.h"

#include <cerrno>
#include <cstring>
#include <string>

namespace tarvelo::gtk {
namespace {

// Keys for data attached to each download object: the destination chosen for it, and a flag that a
// notice for it was already shown.
constexpr const char* kPathKey = "tarvelo-destination";
constexpr const char* kReportedKey = "tarvelo-reported";

// Signal trampolines: the user data is the Host given at connect time and is used on every signal,
// so the Host has to outlive its downloads.
gboolean decide_destination_cb(WebKitDownload* download, gchar* suggested_name, gpointer host) {
  return static_cast<Host*>(host)->decide_download_destination(download, suggested_name);
}

void download_failed_cb(WebKitDownload* download, GError* error, gpointer host) {
  static_cast<Host*>(host)->download_failed(download, error);
}

void download_finished_cb(WebKitDownload* download, gpointer host) {
  static_cast<Host*>(host)->download_finished(download);
}

} // namespace

std::filesystem::path Host::downloads_dir() const {
  // The XDG Downloads folder; a missing entry, or one set to the home folder itself (which is how
  // a disabled folder is written), means ~/Downloads.
  const char* home = g_get_home_dir();
  const char* special = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  // The ~/Downloads fallback is used when the XDG entry is missing, empty or equal to the home
  // folder.
  if (special && *special && g_strcmp0(special, home) != 0)
    return special;
  return std::filesystem::path(home) / "Downloads";
}

void Host::download_started(WebKitDownload* download) {
  // Auto-backup downloads get the same three handlers; each Host method hands them to the
  // auto-backup code first.
  g_signal_connect(download, "decide-destination", G_CALLBACK(decide_destination_cb), this);
  g_signal_connect(download, "failed", G_CALLBACK(download_failed_cb), this);
  g_signal_connect(download, "finished", G_CALLBACK(download_finished_cb), this);
}

gboolean Host::decide_download_destination(WebKitDownload* download, const char* suggested_name) {
  // An auto-backup download is claimed first and already has its destination, so the Downloads
  // folder logic is skipped.
  if (route_auto_backup(download, suggested_name))
    return TRUE;
  std::filesystem::path dir = downloads_dir();
  // The reported flag is set before cancelling, so download_failed shows no second notice for this
  // download.
  if (g_mkdir_with_parents(dir.c_str(), 0755) != 0) {
    // errno is saved before the later calls can overwrite it.
    int code = errno;
    std::string name = clean_download_name(suggested_name ? suggested_name : "");
    g_object_set_data(G_OBJECT(download), kReportedKey, GINT_TO_POINTER(1));
    show_notice(webkit_download_get_web_view(download),
                "Download failed: " + name + " could not be saved, the folder " + dir.string() +
                    " cannot be created (" + std::strerror(code) + ")");
    webkit_download_cancel(download);
    return TRUE;
  }
  // Reserved paths count as taken, so two downloads started together with the same name get
  // different paths before either file exists.
  auto exists = [this](const std::filesystem::path& candidate) {
    return reserved_downloads_.contains(candidate) ||
           g_file_test(candidate.c_str(), G_FILE_TEST_EXISTS);
  };
  std::filesystem::path path =
      unique_download_path(dir, suggested_name ? suggested_name : "", exists);
  reserved_downloads_.insert(path);
  g_object_set_data_full(G_OBJECT(download), kPathKey, g_strdup(path.c_str()), g_free);
  GCharPtr uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
  // With overwrite off, a file that appears at the path in the meantime makes the download fail
  // instead of being replaced.
  webkit_download_set_allow_overwrite(download, FALSE);
  webkit_download_set_destination(download, uri.get());
  return TRUE;
}

void Host::download_failed(WebKitDownload* download, const GError* error) {
  // Auto-backup failures are handled there, including ones already flagged as failed.
  if (auto_backup_failed(download, error))
    return;
  if (g_object_get_data(G_OBJECT(download), kReportedKey))
    return;
  // A user's cancellation is not reported.
  if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER))
    return;
  g_object_set_data(G_OBJECT(download), kReportedKey, GINT_TO_POINTER(1));
  auto* path = static_cast<const char*>(g_object_get_data(G_OBJECT(download), kPathKey));
  // Without a stored path, as when failure comes before a destination was chosen, the notice says
  // "the file".
  std::string what = path ? std::filesystem::path(path).filename().string() : "the file";
  show_notice(webkit_download_get_web_view(download),
              "Download failed: " + what + " could not be saved (" + error->message + ")");
}

void Host::download_finished(WebKitDownload* download) {
  if (auto_backup_finished(download))
    return;
  // The reservation is released; the finished file on disk now keeps later downloads off that name
  // through g_file_test.
  if (auto* path = static_cast<const char*>(g_object_get_data(G_OBJECT(download), kPathKey)))
    reserved_downloads_.erase(path);
}

} // namespace tarvelo::gtk
