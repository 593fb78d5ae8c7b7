// Files and folders: the program's folder, folder scans with the wildcard
// rules the templates and batch runs rely on, path helpers ('/' separator),
// and opening a document in the user's viewer.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace corvane::files {

// ---- program folder -------------------------------------------------------
// The folder of the running executable (no trailing '/'). 0, or -1 when unknown.
int GetProjectDir(std::string& folder);
// Makes a folder the current one. 0, or -1 (errno tells why).
int SetDir(const std::string& folder);

// ---- folder scans ---------------------------------------------------------
enum class ScanStatus : int {
    Ok = 0,
    NoMoreFiles = -1,  // nothing (more) matches
    NotStarted = -2,   // GetNextFile before a successful GetFirstFile
    InvalidPath = -3,  // the folder does not exist or is not a folder
    AccessDenied = -4,
    OutOfMemory = -5,
    IoError = -6,
};

// Which entries a scan takes. A plain writable file is normal (and archive);
// a file without write permission is read-only; names starting with '.' are
// hidden; sockets, devices and pipes are system entries.
struct ScanKinds {
    bool normal = true, readOnly = true, system = false, hidden = false, archive = true,
         directory = false;
};

// Windows-style name matching: '*' any run, '?' one character, ASCII case
// ignored; a pattern ending in ".*" also matches the name without the dot
// ("*.*" matches every name).
bool MatchesPattern(std::string_view name, std::string_view pattern);

// A scan is a sorted snapshot of the folder taken by GetFirstFile; pattern
// is a folder and a name pattern ("templates/*", "data/*.bin"; no folder
// means the current one). Names come back without their folder.
class FolderScan {
  public:
    ScanStatus First(std::string_view pattern, ScanKinds kinds, std::string& name);
    ScanStatus Next(std::string& name);

  private:
    std::vector<std::string> names_;
    std::size_t next_ = 0;
    bool started_ = false;
};
// The same on one scan per thread, under the names the program uses.
ScanStatus GetFirstFile(std::string_view pattern, ScanKinds kinds, std::string& name);
ScanStatus GetNextFile(std::string& name);
const char* ScanStatusText(ScanStatus status);

// ---- paths ----------------------------------------------------------------
std::string_view FolderOf(std::string_view path);    // before the last '/', "" when none
std::string_view FileNameOf(std::string_view path);  // after the last '/'
std::string_view ExtensionOf(
    std::string_view path);                      // after the file name's last '.', "" when none
std::string_view StemOf(std::string_view path);  // file name without its extension
std::string JoinPath(std::string_view folder, std::string_view name);
bool IsAbsolutePath(std::string_view path);

// ---- documents ------------------------------------------------------------
// Opens a file in the desktop's default viewer (xdg-open, started directly,
// never through a shell) and does not wait for it. 0, or -1 when it could not start.
int OpenDocumentInDefaultViewer(const std::string& path);

}  // namespace corvane::files
