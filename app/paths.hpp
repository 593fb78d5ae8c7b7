// Path rules shared by the command line, templates, data loading and the
// reports: '/' is the separator and an absolute path begins with '/'; ':'
// and '\' are ordinary characters.
#pragma once

#include <string>
#include <string_view>

namespace corvane::app {

bool IsAbsolute(std::string_view path);
// The folder of a path: everything up to and including its last '/' ("" when none).
std::string_view FolderPart(std::string_view path);
// The name after the last '/' (the whole path when it has none).
std::string_view NamePart(std::string_view path);
// The /d folder text: empty stays empty, otherwise it ends in one '/'.
std::string FolderText(std::string_view folder);
// A name in a folder: an absolute name or an empty folder leaves the name
// as it is; otherwise the folder, a '/' unless it has one, and the name.
std::string InFolder(std::string_view folder, std::string_view name);
// Appends ".dat" when the last component has no '.'.
std::string WithDatExtension(std::string_view path);

}  // namespace corvane::app
