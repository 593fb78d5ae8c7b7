/*
 * Keeps typed settings in an INI file as lines of the form "name = <type letter> <payload>", with
 * one section per key. Every read loads the whole file through ini::IniText and then checks the
 * type letter in read_raw. Every write goes through update, which checks the names and then either
 * applies the change at once or queues it while a grouped write is open. apply merges the changes
 * into the file's entries in file order and replaces the file through a temporary file and rename,
 * but only when some value actually differs. The group state and the replacement counter are
 * function-local statics shared by all calls, so BeginGroupedWrite must come before the writes it
 * batches, and EndGroupedWrite applies them in one replacement.
 */
#include "corvane/settings.hpp"

#include <bit>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "corvane/ini.hpp"

namespace corvane::settings {
namespace {

std::string config_home() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/') return xdg;  // relative values are ignored, as the XDG rules say
    // Falls back to HOME, then to the password entry of the real user, and returns empty when none
    // of these is absolute. For example, with XDG_CONFIG_HOME unset and HOME=/home/u the result is
    // /home/u/.config.
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') {
        const passwd* pw = getpwuid(getuid());
        home = pw ? pw->pw_dir : nullptr;
    }
    if (!home || home[0] != '/') return {};
    return std::string(home) + "/.config";
}

// The file's reader trims every blank of the INI rules from a name's ends, so
// a name that begins or ends with one would never read back.
bool valid_name(std::string_view s, bool section) {
    // A name is also refused when it starts with ';', '#' or '['. Line breaks and tabs are refused
    // anywhere, as is ']' in a section name or '=' in a value name, because apply writes each
    // section as "[name]" and each value as "name = raw".
    constexpr std::string_view kTrimmed = " \t\r\n\f\v";
    if (s.empty() || kTrimmed.find(s.front()) != std::string_view::npos ||
        kTrimmed.find(s.back()) != std::string_view::npos || s.front() == ';' || s.front() == '#' ||
        s.front() == '[')
        return false;
    for (char c : s)
        if (c == '\n' || c == '\r' || c == '\t' || (section ? c == ']' : c == '=')) return false;
    return true;
}

// Gives the quoted form that unescape reverses. Backslash and quote get a backslash, newline
// becomes \n, and other control bytes and 0x7F become \x with two lowercase hex digits; bytes from
// 0x80 up pass unchanged. For example, a<TAB>b becomes "a\x09b" with the quotes included, so the
// stored text holds no line break and no blank at either end for the reader to trim.
std::string escape(std::string_view s) {
    static const char hex[] = "0123456789abcdef";
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '\\' || c == '"') {
            out += '\\';
            out += char(c);
        } else if (c == '\n')
            out += "\\n";
        else if (c < 0x20 || c == 0x7F) {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else
            out += char(c);
    }
    return out + '"';
}

// Accepts both cases, although every writer here emits lowercase; returns -1 for anything else so
// that callers can reject the whole value.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Returns nullopt unless the text is wrapped in quotes, and also for a trailing lone backslash, an
// unknown escape, or a \x without two hex digits after it. A failed parse makes RegReadString
// report the value as absent.
std::optional<std::string> unescape(std::string_view s) {
    if (s.size() < 2 || s.front() != '"' || s.back() != '"') return std::nullopt;
    s = s.substr(1, s.size() - 2);
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\') {
            out += s[i];
            continue;
        }
        // A backslash that is the last character of the inner text has nothing to escape.
        if (++i == s.size()) return std::nullopt;
        if (s[i] == 'n')
            out += '\n';
        else if (s[i] == '\\' || s[i] == '"')
            out += s[i];
        else if (s[i] == 'x' && i + 2 < s.size() && hex_digit(s[i + 1]) >= 0 &&
                 hex_digit(s[i + 2]) >= 0) {
            out += char(hex_digit(s[i + 1]) * 16 + hex_digit(s[i + 2]));
            i += 2;
        } else
            return std::nullopt;
    }
    return out;
}

// The stored text of a value with its type letter ("u", "b" or "s").
std::optional<std::string> read_raw(std::string_view key, std::string_view name, char type) {
    // Reads the file anew on each call. The result is nullopt when there is no path, the read
    // fails, the value is missing or empty, or its type letter differs, so a value written as one
    // type reads as absent under another.
    std::string path = SettingsFilePath();
    if (path.empty()) return std::nullopt;
    ini::IniText ini;
    if (ini.ReadFromFile(path) != 0) return std::nullopt;
    auto v = ini.Get(key, name);
    if (!v || v->empty() || (*v)[0] != type) return std::nullopt;
    // An empty binary value is written "b "; the reader trims the blank away.
    if (v->size() == 1) return std::string();
    // The letter must be followed by a blank: "u 42" gives "42", while "u42" is rejected.
    if ((*v)[1] != ' ') return std::nullopt;
    return std::string(v->substr(2));
}

// Loops over partial writes and retries calls interrupted by a signal; any other error, or a write
// of zero bytes, fails the whole write.
bool write_all(int fd, const std::string& text) {
    for (std::size_t done = 0; done < text.size();) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += std::size_t(n);
    }
    return true;
}

// Creates each prefix of an absolute path in turn with mode 0700, and folders that already exist
// are accepted. For "/a/b" the prefixes are "/a" and then "/a/b": the last find returns npos, so
// substr takes the whole path and the loop ends.
bool make_folder(const std::string& path) {
    for (std::size_t at = 1; at != std::string::npos;) {
        at = path.find('/', at + 1);
        std::string part = path.substr(0, at);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    return true;
}

// One pending set or removal; key is the section name and name the value name.
struct Change {
    std::string key, name;
    std::optional<std::string> raw;  // none: remove
};

// The open flag and the queued changes of a grouped write, held in one static shared by all
// callers.
struct Group {
    bool open = false;
    std::vector<Change> changes;
};
Group& group() {
    static Group g;
    return g;
}
// The number of times apply has actually replaced the file, as reported by FileReplacements.
unsigned long& replacements() {
    static unsigned long n = 0;
    return n;
}

// Applies changes (set when raw is given, else remove) and writes the file
// anew once; nothing is written when no value changes.
int apply(const std::vector<Change>& changes) {
    std::string path = SettingsFilePath();
    if (path.empty()) return kSettingsNoHome;
    ini::IniText ini;
    // A missing file leaves ini empty and is not an error: the stat below fails and the values are
    // built from nothing.
    const int read = ini.ReadFromFile(path);
    struct stat st {};
    // A file that is there but cannot be read is not replaced: its values would be lost.
    if (read != 0 && ::stat(path.c_str(), &st) == 0) return kSettingsWriteFailed;

    // Sections in file order; a changed value replaces the old one in place.
    std::vector<std::pair<std::string, std::string>> sections;  // name, body
    // Finds a section by ini::SameName; a section not yet seen is added at the end, so new
    // sections follow those already in the file.
    auto body_of = [&](std::string_view section) -> std::string& {
        for (auto& [s, b] : sections)
            if (ini::SameName(s, section)) return b;
        sections.emplace_back(std::string(section), std::string());
        return sections.back().second;
    };
    // The last change of a value wins.
    auto last_change = [&](std::string_view key, std::string_view name) -> const Change* {
        for (auto it = changes.rbegin(); it != changes.rend(); ++it)
            if (ini::SameName(it->key, key) && ini::SameName(it->name, name)) return &*it;
        return nullptr;
    };
    bool changed = false;
    // The changes already written in place of an existing entry, so the second pass does not add
    // them again.
    std::vector<const Change*> placed;
    for (const auto& e : ini.Entries()) {
        const Change* c = last_change(e.section, e.key);
        if (c) placed.push_back(c);
        if (c && !c->raw) {
            changed = true;
            continue;
        }
        // Rewriting a value with its current text counts as no change, so the file is left
        // untouched.
        if (c && *c->raw != e.value) changed = true;
        body_of(e.section) += e.key + " = " + (c ? *c->raw : e.value) + "\n";
    }
    // Values the file did not hold are appended under their key. Only the last change of each
    // value counts, and removing a value that is absent adds nothing.
    for (const auto& c : changes) {
        const Change* last = last_change(c.key, c.name);
        if (last != &c || !c.raw) continue;
        bool done = false;
        for (const Change* p : placed) done |= p == last;
        if (done) continue;
        body_of(c.key) += c.name + " = " + *c.raw + "\n";
        changed = true;
    }
    if (!changed) return kSettingsOk;
    std::string text = "; Corvane settings, written by the program\n";
    for (const auto& [s, b] : sections) text += "[" + s + "]\n" + b;

    // The path from SettingsFilePath always contains a slash, so this is the folder that holds the
    // file.
    const std::string folder = path.substr(0, path.rfind('/'));
    if (!make_folder(folder)) return kSettingsWriteFailed;
    // The temporary file sits in the same folder, so the rename replaces settings.ini within one
    // file system.
    std::string tmp = folder + "/.settings.ini.XXXXXX";
    int fd = ::mkstemp(tmp.data());
    if (fd < 0) return kSettingsWriteFailed;
    // The data is flushed to disk before the rename, so the new name never points at a partly
    // written file; an error from close also counts as a failure.
    bool ok = write_all(fd, text) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    // On any failure the temporary file is removed and the old settings.ini stays as it was.
    if (!ok || ::rename(tmp.c_str(), path.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return kSettingsWriteFailed;
    }
    ++replacements();
    return kSettingsOk;
}

// Sets (raw given) or removes one value: now, or at the end of the open group.
int update(std::string_view key, std::string_view name, const std::optional<std::string>& raw) {
    // Names are checked before any queueing, so a bad name fails at once even inside a group.
    if (!valid_name(key, true) || !valid_name(name, false)) return kSettingsBadName;
    std::vector<Change> one{{std::string(key), std::string(name), raw}};
    Group& g = group();
    // Outside a group, a single change is read, merged and written at once.
    if (!g.open) return apply(one);
    g.changes.push_back(std::move(one.front()));
    return kSettingsOk;
}

}  // namespace

std::string SettingsFilePath() {
    std::string home = config_home();
    return home.empty() ? home : home + "/corvane/settings.ini";
}

// Accepts plain decimal text only. A value above 4294967295, a sign, or trailing characters all
// read as absent, and value is left unchanged.
int RegReadULong(RootKey, std::string_view key, std::string_view name, std::uint32_t& value) {
    auto raw = read_raw(key, name, 'u');
    if (!raw) return kSettingsAbsent;
    std::uint32_t v;
    auto [end, ec] = std::from_chars(raw->data(), raw->data() + raw->size(), v);
    if (ec != std::errc() || end != raw->data() + raw->size()) return kSettingsAbsent;
    value = v;
    return kSettingsOk;
}

// The payload holds two hex digits per byte. For example, "b 0aff" gives {0x0a, 0xff} and a lone
// "b" gives an empty vector, while an odd length or a non-hex digit reads as absent.
int RegReadBinary(RootKey, std::string_view key, std::string_view name,
                  std::vector<std::byte>& value) {
    auto raw = read_raw(key, name, 'b');
    if (!raw || raw->size() % 2) return kSettingsAbsent;
    std::vector<std::byte> out(raw->size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i) {
        int hi = hex_digit((*raw)[2 * i]), lo = hex_digit((*raw)[2 * i + 1]);
        if (hi < 0 || lo < 0) return kSettingsAbsent;
        out[i] = std::byte(hi * 16 + lo);
    }
    value = std::move(out);
    return kSettingsOk;
}

// Only a binary value of exactly 8 bytes is taken as a double; any other length reads as absent.
int RegReadBinary(RootKey root, std::string_view key, std::string_view name, double& value) {
    std::vector<std::byte> b;
    if (RegReadBinary(root, key, name, b) != kSettingsOk || b.size() != 8) return kSettingsAbsent;
    std::uint64_t bits = 0;
    // Byte 0 is the lowest byte. For example, the bytes 00 00 00 00 00 00 f0 3f give bits
    // 0x3FF0000000000000, which is 1.0.
    for (int i = 7; i >= 0; --i) bits = bits << 8 | std::uint64_t(b[std::size_t(i)]);
    value = std::bit_cast<double>(bits);
    return kSettingsOk;
}

int RegReadString(RootKey, std::string_view key, std::string_view name, std::string& value) {
    auto raw = read_raw(key, name, 's');
    auto text = raw ? unescape(*raw) : std::nullopt;
    if (!text) return kSettingsAbsent;
    value = std::move(*text);
    return kSettingsOk;
}

// Stored as "u " followed by the decimal digits, which is the form RegReadULong parses.
int RegWriteULong(RootKey, std::string_view key, std::string_view name, std::uint32_t value) {
    return update(key, name, "u " + std::to_string(value));
}

// Lowercase hex, two digits per byte; an empty span is stored as "b " so that read_raw can tell it
// apart from other types.
int RegWriteBinary(RootKey, std::string_view key, std::string_view name,
                   std::span<const std::byte> value) {
    static const char hex[] = "0123456789abcdef";
    std::string raw = "b ";
    for (std::byte b : value) {
        raw += hex[std::to_integer<int>(b) >> 4];
        raw += hex[std::to_integer<int>(b) & 15];
    }
    return update(key, name, raw);
}

// The bytes are taken from the bit pattern by shifting, lowest first, so the stored order is
// little-endian whatever the host order is.
int RegWriteBinary(RootKey root, std::string_view key, std::string_view name, double value) {
    std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
    std::byte b[8];
    for (auto& x : b) {
        x = std::byte(bits & 0xFF);
        bits >>= 8;
    }
    return RegWriteBinary(root, key, name, b);
}

int RegWriteString(RootKey, std::string_view key, std::string_view name, std::string_view value) {
    return update(key, name, "s " + escape(value));
}

// The removal happens in apply; a value the file does not hold leaves the file unwritten.
int RegRemoveValue(RootKey, std::string_view key, std::string_view name) {
    return update(key, name, std::nullopt);
}

// Any changes still queued from an earlier group that was never ended are discarded.
void BeginGroupedWrite() {
    Group& g = group();
    g.open = true;
    g.changes.clear();
}

// Without an open group there is nothing to do. Otherwise all queued changes go into one read and
// at most one file replacement, and the queue is cleared whatever the outcome.
int EndGroupedWrite() {
    Group& g = group();
    if (!g.open) return kSettingsOk;
    g.open = false;
    const int status = g.changes.empty() ? kSettingsOk : apply(g.changes);
    g.changes.clear();
    return status;
}

unsigned long FileReplacements() { return replacements(); }

}  // namespace corvane::settings
