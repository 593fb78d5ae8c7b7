// INI-file reader for test templates.
//
// Rules: section and key names compare without regard to ASCII case; names
// and values are trimmed of blanks; lines starting with ';' or '#' are
// comments; the value is everything after the first '='; one pair of double
// quotes around a whole value is removed; of duplicate keys in a section the
// first wins (a repeated section continues the first) and the others are kept
// aside with their lines; CRLF line ends and a UTF-8 byte-order mark are
// accepted. Numbers are read in the C locale. With inline comments on, a ';'
// or '#' after a blank ends an unquoted value.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace corvane::ini {

enum IniStatus : int {
    kIniFound = 1,       // the value was found and converted
    kIniMissing = 0,     // no such section or key
    kIniBadNumber = -1,  // found, but not a number of the asked type
    kIniFileError = -2,  // the file could not be read
    kIniTooLarge = -3,   // the file is larger than the reader accepts
};

class IniText {
  public:
    int ReadFromFile(const std::string& path);  // 0 or a negative IniStatus
    void ReadFromString(std::string_view text);
    // Takes effect at the next read.
    void SetInlineComments(bool on) { inline_comments_ = on; }
    std::optional<std::string_view> Get(std::string_view section, std::string_view key) const;
    struct Entry {
        std::string section, key, value;
        int line = 0;  // 1-based line of the file
    };
    // Every key kept, in file order, with its names as written.
    const std::vector<Entry>& Entries() const { return entries_; }
    // The kept entry of a key, or null.
    const Entry* Find(std::string_view section, std::string_view key) const;
    // Later lines of a key already kept (which lose to the first), in file order.
    const std::vector<Entry>& Repeats() const { return repeats_; }
    // Whether a caller has asked for this key since the read (found or not).
    bool Asked(std::string_view section, std::string_view key) const;
    // Lines that are neither a section, a comment nor a key line (no "="),
    // as written: their text in Entry::key, value empty.
    const std::vector<Entry>& Strays() const { return strays_; }

  private:
    std::vector<Entry> entries_, repeats_, strays_;
    // Lower-case section, '\n', lower-case key -> index into entries_.
    std::unordered_map<std::string, std::size_t> index_;
    mutable std::unordered_map<std::string, bool> asked_;
    bool inline_comments_ = false;
};

// Files above this size are refused: a template is a few kilobytes.
inline constexpr std::size_t kMaxIniFileBytes = 16u << 20;

std::unique_ptr<IniText> Ini_New();
void Ini_Dispose(std::unique_ptr<IniText>& ini);
int Ini_ReadFromFile(IniText& ini, const std::string& path);
// value is changed only when the result is kIniFound.
int Ini_GetInt(const IniText& ini, std::string_view section, std::string_view key, int& value);
int Ini_GetDouble(const IniText& ini, std::string_view section, std::string_view key,
                  double& value);
int Ini_GetString(const IniText& ini, std::string_view section, std::string_view key,
                  std::string& value);
// Copies at most size - 1 characters and a terminating NUL (nothing when size is 0).
int Ini_GetStringIntoBuffer(const IniText& ini, std::string_view section, std::string_view key,
                            char* buffer, std::size_t size);

// Whether two section or key names are the same name (ASCII case ignored).
bool SameName(std::string_view a, std::string_view b);

// The number conversions on their own (C locale, whole text after trimming).
std::optional<int> ParseInt(std::string_view text);
std::optional<double> ParseDouble(std::string_view text);

}  // namespace corvane::ini
