/*
 * Implements name matching, folder scans, path helpers and the detached viewer launch on POSIX
 * calls. A scan reads the folder once in First, keeping entries that match the name mask and the
 * requested kinds, sorts the names, then hands them out one per Next. GetFirstFile and GetNextFile
 * drive a separate FolderScan per thread, so Next continues the last First of the same thread. The
 * path helpers only split strings at '/' and '.' and never touch the file system.
 */
#include "corvane/files.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <new>
#include <thread>
#include <dirent.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace corvane::files {
namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// Iterative wildcard match with one backtrack point: linear in practice.
bool glob(std::string_view s, std::string_view p) {
    // star is the pattern index of the last '*' and mark the name index it was tried at; on a
    // mismatch the star absorbs one more character. For "ab.txt" against "*.txt" the star takes
    // "a", then "ab", and ".txt" matches the rest.
    std::size_t i = 0, j = 0, star = std::string_view::npos, mark = 0;
    while (i < s.size()) {
        if (j < p.size() && (p[j] == '?' || (p[j] != '*' && lower(p[j]) == lower(s[i])))) {
            ++i;
            ++j;
        } else if (j < p.size() && p[j] == '*') {
            star = j++;
            mark = i;
        } else if (star != std::string_view::npos) {
            j = star + 1;
            i = ++mark;
        } else {
            return false;
        }
    }
    while (j < p.size() && p[j] == '*') ++j;
    return j == p.size();
}

ScanStatus from_errno(int e) {
    switch (e) {
        case ENOENT:
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP: return ScanStatus::InvalidPath;
        case EACCES:
        case EPERM: return ScanStatus::AccessDenied;
        case ENOMEM: return ScanStatus::OutOfMemory;
        default: return ScanStatus::IoError;
    }
}

bool wanted(const std::string& folder, const char* name, ScanKinds k) {
    struct stat st {};
    if (::stat((folder + "/" + name).c_str(), &st) != 0) return false;  // vanished or dangling
    // Hidden is tested before the type, so a dot-named folder is taken only when both hidden and
    // directory are set.
    if (name[0] == '.' && !k.hidden) return false;
    if (S_ISDIR(st.st_mode)) return k.directory;
    if (!S_ISREG(st.st_mode)) return k.system;
    // Only the owner's write bit decides read-only; stat follows symbolic links, so a link is
    // judged by its target.
    if (!(st.st_mode & S_IWUSR)) return k.readOnly;
    return k.normal || k.archive;
}

FolderScan& thread_scan() {
    thread_local FolderScan scan;
    return scan;
}

}  // namespace

bool MatchesPattern(std::string_view name, std::string_view pattern) {
    // "README" fails "*.*" as a plain glob, but it has no dot, so it is retried against "*" and
    // matches.
    if (glob(name, pattern)) return true;
    return pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" &&
           name.find('.') == std::string_view::npos &&
           glob(name, pattern.substr(0, pattern.size() - 2));
}

ScanStatus FolderScan::First(std::string_view pattern, ScanKinds kinds, std::string& name) {
    // Resetting first means that after a failed First, Next reports NotStarted instead of old
    // names.
    started_ = false;
    names_.clear();
    next_ = 0;
    std::string folder(FolderOf(pattern));
    if (folder.empty()) folder = pattern.starts_with('/') ? "/" : ".";
    const std::string_view mask = FileNameOf(pattern);
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return from_errno(errno);
    try {
        // readdir returns null both at the end and on error; only errno, cleared before each call,
        // tells them apart.
        errno = 0;
        while (const dirent* e = ::readdir(dir)) {
            std::string_view n = e->d_name;
            if (n != "." && n != ".." && MatchesPattern(n, mask) &&
                wanted(folder, e->d_name, kinds))
                names_.emplace_back(n);
            errno = 0;
        }
    } catch (const std::bad_alloc&) {
        ::closedir(dir);
        // Allocation can fail in the name list or in the path built by wanted; the folder is
        // closed either way.
        names_.clear();
        return ScanStatus::OutOfMemory;
    }
    const int err = errno;
    ::closedir(dir);
    if (err) {
        names_.clear();
        return from_errno(err);
    }
    // Sorted by byte value, so upper-case names come before lower-case ones.
    std::sort(names_.begin(), names_.end());
    started_ = true;
    return Next(name);
}

ScanStatus FolderScan::Next(std::string& name) {
    if (!started_) return ScanStatus::NotStarted;
    if (next_ >= names_.size()) return ScanStatus::NoMoreFiles;
    name = names_[next_++];
    return ScanStatus::Ok;
}

ScanStatus GetFirstFile(std::string_view pattern, ScanKinds kinds, std::string& name) {
    return thread_scan().First(pattern, kinds, name);
}
ScanStatus GetNextFile(std::string& name) { return thread_scan().Next(name); }

const char* ScanStatusText(ScanStatus s) {
    switch (s) {
        case ScanStatus::Ok: return "success";
        case ScanStatus::NoMoreFiles: return "no more matching files";
        case ScanStatus::NotStarted: return "folder scan not started";
        case ScanStatus::InvalidPath: return "folder not found";
        case ScanStatus::AccessDenied: return "access denied";
        case ScanStatus::OutOfMemory: return "out of memory";
        case ScanStatus::IoError: return "I/O error";
    }
    return "unknown scan status";
}

int GetProjectDir(std::string& folder) {
    char buf[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf);
    // readlink adds no terminator, and a result that fills the whole buffer may be cut short, so
    // it is refused.
    if (n <= 0 || std::size_t(n) >= sizeof buf) return -1;
    folder.assign(FolderOf(std::string_view(buf, std::size_t(n))));
    if (folder.empty()) folder = "/";
    return 0;
}

int SetDir(const std::string& folder) { return ::chdir(folder.c_str()) == 0 ? 0 : -1; }

std::string_view FolderOf(std::string_view path) {
    std::size_t at = path.rfind('/');
    return at == std::string_view::npos ? std::string_view() : path.substr(0, at);
}

std::string_view FileNameOf(std::string_view path) {
    std::size_t at = path.rfind('/');
    return at == std::string_view::npos ? path : path.substr(at + 1);
}

std::string_view ExtensionOf(std::string_view path) {
    std::string_view name = FileNameOf(path);
    std::size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
}

std::string_view StemOf(std::string_view path) {
    std::string_view name = FileNameOf(path);
    // Without a dot, rfind gives npos and min keeps the whole name; "a.tar.gz" gives "a.tar".
    return name.substr(0, std::min(name.rfind('.'), name.size()));
}

std::string JoinPath(std::string_view folder, std::string_view name) {
    std::string out(folder);
    // JoinPath("", "x") gives "x", and "a/" with "b" gives "a/b" with no doubled separator.
    if (!out.empty() && out.back() != '/') out += '/';
    return out += name;
}

bool IsAbsolutePath(std::string_view path) { return path.starts_with('/'); }

int OpenDocumentInDefaultViewer(const std::string& path) {
    // A name starting with '-' would be read as an option.
    std::string arg = path.starts_with('-') ? "./" + path : path;
    char* argv[] = {const_cast<char*>("xdg-open"), arg.data(), nullptr};
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // POSIX_SPAWN_SETSID starts the viewer in a session of its own; posix_spawnp looks up xdg-open
    // through PATH.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    pid_t pid;
    int rc = ::posix_spawnp(&pid, "xdg-open", nullptr, &attr, argv, environ);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return -1;
    // Reaped in the background so that no zombie is left and nobody waits.
    std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
    return 0;
}

}  // namespace corvane::files
