// Where a download lands: the user's Downloads folder, never over an existing file.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace tarvelo {

// The suggested name reduced to a plain file name: no folders, no control characters, never
// empty, "." or "..". A page cannot steer a download outside the Downloads folder.
std::string clean_download_name(std::string_view suggested);

// dir/name, or dir/"stem (1).ext", "stem (2).ext" ... when a file of that name exists.
std::filesystem::path
unique_download_path(const std::filesystem::path& dir, std::string_view suggested,
                     const std::function<bool(const std::filesystem::path&)>& exists);

} // namespace tarvelo
