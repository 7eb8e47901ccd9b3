// Automatic backups: once a day the dashboard asks whether one is due, and if so hands the backup
// file over as a download under a one-time name; the host recognises that name and writes the
// file into its own backups folder, under a hidden name first and renamed when complete, then
// deletes its oldest files beyond the newest 14. The pages never name a path. The backup page
// lists the files and reads one back through tarvelo://app/auto-backups/<name>.
#include "auto_backup.h"
#include "host.h"

#include <libsoup/soup.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>

namespace tarvelo::gtk {
namespace {

using nlohmann::json;

constexpr const char* kFinalKey = "tarvelo-auto-backup-final";
constexpr const char* kPartialKey = "tarvelo-auto-backup-partial";
constexpr const char* kFailedKey = "tarvelo-auto-backup-failed";
constexpr std::string_view kServedPrefix = "/auto-backups/";

// The plain file names of a folder; none when it does not exist.
std::vector<std::string> folder_names(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(dir, error))
    names.push_back(entry.path().filename().string());
  return names;
}

LocalMoment local_now() {
  GDateTime* now = g_date_time_new_now_local();
  LocalMoment moment{g_date_time_get_year(now),         g_date_time_get_month(now),
                     g_date_time_get_day_of_month(now), g_date_time_get_hour(now),
                     g_date_time_get_minute(now),       g_date_time_get_second(now)};
  g_date_time_unref(now);
  return moment;
}

std::string day_text(const LocalMoment& m) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", m.year, m.month, m.day);
  return text;
}

} // namespace

std::filesystem::path Host::auto_backups_dir() const {
  // The XDG Documents folder (as for downloads, a missing entry or the home folder itself means
  // ~/Documents), and in it the application's own folder.
  const char* home = g_get_home_dir();
  const char* special = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
  std::filesystem::path documents = special && *special && g_strcmp0(special, home) != 0
                                        ? std::filesystem::path(special)
                                        : std::filesystem::path(home) / "Documents";
  return documents / "TarveloPro" / "Backups";
}

Result<json> Host::start_auto_backup(const json&) {
  // One try per start of the application: a page opened again later does not ask twice.
  if (auto_backup_asked_)
    return json{{"due", false}};
  auto_backup_asked_ = true;
  LocalMoment now = local_now();
  if (!auto_backup_due(folder_names(auto_backups_dir()), day_text(now)))
    return json{{"due", false}};
  GCharPtr uuid(g_uuid_string_random());
  std::string token;
  for (const char* c = uuid.get(); *c; ++c)
    if (*c != '-')
      token.push_back(*c);
  pending_auto_backup_ = {"tarvelo-auto-backup-" + token + ".json", auto_backup_name(now)};
  return json{{"due", true}, {"fileName", pending_auto_backup_.download_name}};
}

Result<json> Host::list_auto_backups(const json&) {
  std::filesystem::path dir = auto_backups_dir();
  json files = json::array();
  for (const std::string& name : auto_backups_newest_first(folder_names(dir))) {
    std::error_code error;
    auto size = std::filesystem::file_size(dir / name, error);
    if (error)
      continue;
    files.push_back({{"name", name}, {"size", size}});
  }
  return json{{"folder", dir.string()}, {"files", files}};
}

bool Host::route_auto_backup(WebKitDownload* download, const char* suggested_name) {
  if (pending_auto_backup_.download_name.empty() || !suggested_name ||
      pending_auto_backup_.download_name != suggested_name)
    return false;
  std::string name = std::exchange(pending_auto_backup_, {}).file_name;
  WebKitWebView* view = webkit_download_get_web_view(download);
  std::filesystem::path dir = auto_backups_dir();
  if (g_mkdir_with_parents(dir.c_str(), 0755) != 0) {
    int code = errno;
    g_object_set_data(G_OBJECT(download), kFailedKey, GINT_TO_POINTER(1));
    show_notice(view, "Automatic backup failed: the folder " + dir.string() +
                          " cannot be created (" + std::strerror(code) + ")");
    webkit_download_cancel(download);
    return true;
  }
  std::filesystem::path partial = dir / auto_backup_partial_name(name);
  g_object_set_data_full(G_OBJECT(download), kPartialKey, g_strdup(partial.c_str()), g_free);
  g_object_set_data_full(G_OBJECT(download), kFinalKey, g_strdup((dir / name).c_str()), g_free);
  GCharPtr uri(g_filename_to_uri(partial.c_str(), nullptr, nullptr));
  // A hidden file of a run that ended half-way may be there; it is ours to replace.
  webkit_download_set_allow_overwrite(download, TRUE);
  webkit_download_set_destination(download, uri.get());
  return true;
}

bool Host::auto_backup_failed(WebKitDownload* download, const GError* error) {
  auto* partial = static_cast<const char*>(g_object_get_data(G_OBJECT(download), kPartialKey));
  if (!partial)
    return g_object_get_data(G_OBJECT(download), kFailedKey) != nullptr;
  g_object_set_data(G_OBJECT(download), kFailedKey, GINT_TO_POINTER(1));
  std::error_code ignored;
  std::filesystem::remove(partial, ignored);
  show_notice(webkit_download_get_web_view(download),
              std::string("Automatic backup failed: the file could not be written (") +
                  error->message + ")");
  return true;
}

bool Host::auto_backup_finished(WebKitDownload* download) {
  auto* partial = static_cast<const char*>(g_object_get_data(G_OBJECT(download), kPartialKey));
  auto* final_path = static_cast<const char*>(g_object_get_data(G_OBJECT(download), kFinalKey));
  if (!partial || !final_path)
    return g_object_get_data(G_OBJECT(download), kFailedKey) != nullptr;
  if (g_object_get_data(G_OBJECT(download), kFailedKey))
    return true;
  // The rename is atomic: the folder holds either the whole file under its name or none.
  std::error_code error;
  std::filesystem::rename(partial, final_path, error);
  if (error) {
    std::filesystem::remove(partial, error);
    show_notice(webkit_download_get_web_view(download),
                "Automatic backup failed: the file could not be renamed (" + error.message() + ")");
    return true;
  }
  std::filesystem::path dir = std::filesystem::path(final_path).parent_path();
  for (const std::string& old : auto_backups_to_delete(folder_names(dir)))
    std::filesystem::remove(dir / old, error);
  return true;
}

bool Host::serve_auto_backup(WebKitURISchemeRequest* request, std::string_view path) {
  if (!path.starts_with(kServedPrefix))
    return false;
  std::string_view name = path.substr(kServedPrefix.size());
  std::filesystem::path file = auto_backups_dir() / std::string(name);
  GErrorOut error;
  GRef<GFileInputStream> stream;
  goffset size = -1;
  if (is_auto_backup_name(name)) {
    auto gfile = GRef<GFile>::adopt(g_file_new_for_path(file.c_str()));
    stream = GRef<GFileInputStream>::adopt(g_file_read(gfile.get(), nullptr, error.out()));
    if (stream) {
      GRef<GFileInfo> info = GRef<GFileInfo>::adopt(g_file_input_stream_query_info(
          stream.get(), G_FILE_ATTRIBUTE_STANDARD_SIZE, nullptr, nullptr));
      if (info)
        size = g_file_info_get_size(info.get());
    }
  }
  if (!stream) {
    GErrorPtr missing(g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no automatic backup %s",
                                  std::string(name).c_str()));
    webkit_uri_scheme_request_finish_error(request, missing.get());
    return true;
  }
  // The file is streamed from the disk as WebKit reads it, never held whole by the host.
  auto response = GRef<WebKitURISchemeResponse>::adopt(
      webkit_uri_scheme_response_new(G_INPUT_STREAM(stream.get()), size));
  webkit_uri_scheme_response_set_content_type(response.get(), "application/json");
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", "application/json");
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
  return true;
}

} // namespace tarvelo::gtk
