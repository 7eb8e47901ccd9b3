/*
 * Turns a page's suggested download name into a plain file name, then picks a free path for it in
 * a folder, numbering copies until the caller's exists check finds no clash.
 */
#include "downloads.h"

namespace tarvelo {

std::string clean_download_name(std::string_view suggested) {
  // Both separators count, so "a/b\\c.pdf" keeps only "c.pdf"; a name ending in a separator leaves
  // nothing and becomes "download".
  std::size_t slash = suggested.find_last_of("/\\");
  if (slash != std::string_view::npos)
    suggested = suggested.substr(slash + 1);
  std::string name;
  for (char c : suggested) {
    auto u = static_cast<unsigned char>(c);
    name.push_back(u < 0x20 || u == 0x7f ? '_' : c);
  }
  // Removing leading dots turns "." and ".." into empty, hence "download", and keeps the result
  // from being a hidden name.
  while (!name.empty() && (name.front() == ' ' || name.front() == '.'))
    name.erase(name.begin());
  while (!name.empty() && name.back() == ' ')
    name.pop_back();
  return name.empty() ? std::string("download") : name;
}

std::filesystem::path
unique_download_path(const std::filesystem::path& dir, std::string_view suggested,
                     const std::function<bool(const std::filesystem::path&)>& exists) {
  std::string name = clean_download_name(suggested);
  std::filesystem::path candidate = dir / name;
  if (!exists(candidate))
    return candidate;
  // "report.tar.gz" keeps ".gz" as the extension; a leading-dot name was cleaned away above.
  std::size_t dot = name.find_last_of('.');
  std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  std::string extension = dot == std::string::npos || dot == 0 ? "" : name.substr(dot);
  // No upper bound: it ends at the first n the callback reports free, e.g. "report.pdf", then
  // "report (1).pdf", "report (2).pdf".
  for (int n = 1;; ++n) {
    candidate = dir / (stem + " (" + std::to_string(n) + ")" + extension);
    if (!exists(candidate))
      return candidate;
  }
}

} // namespace tarvelo
