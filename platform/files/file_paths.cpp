#include "platform/files/file_paths.h"

#include <system_error>

namespace wqj5::platform {

std::filesystem::path PathFromUtf8(const std::string& path) {
  return std::filesystem::path(std::u8string(path.begin(), path.end()));
}

std::string Utf8FromPath(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

bool IsFolder(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_directory(PathFromUtf8(path), error);
}

bool PathExists(const std::string& path) {
  std::error_code error;
  return std::filesystem::exists(PathFromUtf8(path), error);
}

std::string AbsolutePath(const std::string& path) {
  std::error_code error;
  const auto absolute = std::filesystem::absolute(PathFromUtf8(path), error);
  // Normalizing works on the text alone: "/a/link/../b" becomes "/a/b" wherever the link leads.
  return error ? path : Utf8FromPath(absolute.lexically_normal());
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  // An absolute `name` replaces `folder`: "/a" and "/b" give "/b".
  return Utf8FromPath(PathFromUtf8(folder) / PathFromUtf8(name));
}

std::string FolderOf(const std::string& path) {
  const std::filesystem::path parent = PathFromUtf8(path).parent_path();
  return parent.empty() ? "." : Utf8FromPath(parent);
}

}  // namespace wqj5::platform
