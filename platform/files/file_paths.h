// Paths in the program's own text, UTF-8, and as the file system library takes them (which on
// Windows would otherwise read a narrow path in the system's code page).
#pragma once

#include <filesystem>
#include <string>

namespace wqj5::platform {

std::filesystem::path PathFromUtf8(const std::string& path);
std::string Utf8FromPath(const std::filesystem::path& path);

// Whether `path` is a folder (following links); false on any error.
bool IsFolder(const std::string& path);
// Whether anything is at `path`; false on any error.
bool PathExists(const std::string& path);
// `path` made absolute against the current folder, with "." and ".." taken out; as given when
// that fails.
std::string AbsolutePath(const std::string& path);
// `name` in `folder`, with the system's separator.
std::string JoinPath(const std::string& folder, const std::string& name);
// The folder that holds `path` ("." for a bare name).
std::string FolderOf(const std::string& path);

}  // namespace wqj5::platform
