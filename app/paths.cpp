/*
 * String-only path helpers with '/' as the separator. FolderPart and NamePart split a path at its
 * last '/', and InFolder joins a folder and a name through FolderText.
 */
#include "paths.hpp"

namespace corvane::app {

bool IsAbsolute(std::string_view path) { return !path.empty() && path.front() == '/'; }

std::string_view FolderPart(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1);
}

// The name begins right after the folder part, so "a/b/c.txt" gives "c.txt", and "c.txt" gives
// itself.
std::string_view NamePart(std::string_view path) { return path.substr(FolderPart(path).size()); }

std::string FolderText(std::string_view folder) {
    std::string out(folder);
    if (!out.empty() && out.back() != '/') out += '/';
    return out;
}

std::string InFolder(std::string_view folder, std::string_view name) {
    if (folder.empty() || IsAbsolute(name)) return std::string(name);
    return FolderText(folder) + std::string(name);
}

// Only the last component is checked: "run.v2/cap" gets ".dat", and "cap.bin" is left unchanged.
std::string WithDatExtension(std::string_view path) {
    std::string out(path);
    if (NamePart(path).find('.') == std::string_view::npos) out += ".dat";
    return out;
}

}  // namespace corvane::app
