/*
 * Parses INI text into an ordered list of entries and a case-folded index, and serves typed
 * lookups from them. ReadFromFile loads the bytes under a size limit and passes them to
 * ReadFromString, which rebuilds all state. Get and Find go through the index and record every key
 * asked for. The Ini_ functions wrap Get with number parsing or buffer copying. Views returned by
 * Get point into the stored entries and last until the next read.
 */
#include "corvane/ini.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sys/stat.h>

namespace corvane::ini {
namespace {

std::string_view trim(std::string_view s) {
    const char* blanks = " \t\r\n\f\v";
    std::size_t a = s.find_first_not_of(blanks);
    if (a == std::string_view::npos) return {};
    return s.substr(a, s.find_last_not_of(blanks) - a + 1);
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// Lines are split at CR and LF, so names read from a file never contain '\n', and a section cannot
// run into its key in the joined form.
std::string lookup_key(std::string_view section, std::string_view key) {
    std::string k;
    k.reserve(section.size() + key.size() + 1);
    for (char c : section) k += lower(c);
    k += '\n';
    for (char c : key) k += lower(c);
    return k;
}

// Whole-text number: optional sign, nothing left over.
template <class T>
std::optional<T> parse(std::string_view text) {
    text = trim(text);
    // from_chars takes no leading '+', so one is removed here. "+-5" is refused because the '-'
    // would otherwise pass.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') return std::nullopt;
    }
    T v{};
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // The whole trimmed text must be used, so "12abc" and a value out of the type's range are both
    // refused.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    // from_chars accepts "inf" and "nan" for floating types; they are refused here.
    if constexpr (std::is_floating_point_v<T>)
        if (!std::isfinite(v)) return std::nullopt;
    return v;
}

// An unquoted value ends where a blank is followed by ';' or '#'.
std::string_view cut_inline_comment(std::string_view value) {
    // A value starting with a quote keeps its ';' and '#'. Otherwise "5 ; note" becomes "5", while
    // "a;b" stays whole.
    if (!value.empty() && value.front() == '"') return value;
    for (std::size_t i = 0; i < value.size(); ++i)
        if ((value[i] == ';' || value[i] == '#') &&
            (i == 0 || value[i - 1] == ' ' || value[i - 1] == '\t'))
            return trim(value.substr(0, i));
    return value;
}

}  // namespace

bool SameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return lower(x) == lower(y); });
}

std::optional<int> ParseInt(std::string_view text) { return parse<int>(text); }
std::optional<double> ParseDouble(std::string_view text) { return parse<double>(text); }

void IniText::ReadFromString(std::string_view text) {
    // Everything is reset, the asked-key record included, so each read starts fresh.
    entries_.clear();
    repeats_.clear();
    strays_.clear();
    index_.clear();
    asked_.clear();
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    std::string section;
    int number = 0;
    while (!text.empty()) {
        // Blank and comment lines are counted too, so Entry::line matches the file.
        ++number;
        // A line ends at LF, CR LF or CR alone: a file saved with CR alone
        // would otherwise be one line, read as one comment.
        std::size_t eol = text.find_first_of("\r\n");
        std::string_view line = trim(text.substr(0, eol));
        std::size_t next = eol == std::string_view::npos ? text.size() : eol + 1;
        if (eol != std::string_view::npos && text[eol] == '\r' && next < text.size() &&
            text[next] == '\n')
            ++next;
        text.remove_prefix(next);
        if (line.empty() || line.front() == ';' || line.front() == '#') continue;
        if (line.front() == '[') {
            std::size_t close = line.find(']');
            // Without ']' the rest of the line is the name; text after ']' is ignored.
            section =
                trim(line.substr(1, close == std::string_view::npos ? line.size() - 1 : close - 1));
            continue;
        }
        std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) {  // not a key line
            strays_.push_back(Entry{section, std::string(line), {}, number});
            continue;
        }
        std::string_view key = trim(line.substr(0, eq)), value = trim(line.substr(eq + 1));
        // A line such as "=x" is dropped rather than kept as a stray.
        if (key.empty()) continue;
        // Comments are cut before the quotes are stripped.
        if (inline_comments_) value = cut_inline_comment(value);
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        Entry e{section, std::string(key), std::string(value), number};
        // try_emplace inserts only a new section/key pair, so the first line wins and later ones
        // go to repeats_.
        if (index_.try_emplace(lookup_key(section, key), entries_.size()).second)
            entries_.push_back(std::move(e));
        else
            repeats_.push_back(std::move(e));
    }
}

int IniText::ReadFromFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return kIniFileError;
    struct stat st {};
    // A file known to exceed the limit is refused before reading. On any error return the previous
    // content stays, because ReadFromString is not reached.
    if (::stat(path.c_str(), &st) == 0 && std::size_t(st.st_size) > kMaxIniFileBytes)
        return kIniTooLarge;
    std::string text;
    char buf[65536];
    // The last short read sets failbit but still reports its bytes through gcount, which keeps it
    // in the loop.
    while (in.read(buf, sizeof buf) || in.gcount() > 0) {
        text.append(buf, std::size_t(in.gcount()));
        if (text.size() > kMaxIniFileBytes) return kIniTooLarge;  // grew while read
    }
    if (in.bad()) return kIniFileError;
    ReadFromString(text);
    return 0;
}

std::optional<std::string_view> IniText::Get(std::string_view section, std::string_view key) const {
    const Entry* e = Find(section, key);
    if (!e) return std::nullopt;
    return std::string_view(e->value);
}

const IniText::Entry* IniText::Find(std::string_view section, std::string_view key) const {
    std::string k = lookup_key(section, key);
    auto it = index_.find(k);
    // Recorded even when the key is missing; asked_ is mutable so a const lookup can do this.
    asked_[std::move(k)] = true;
    return it == index_.end() ? nullptr : &entries_[it->second];
}

bool IniText::Asked(std::string_view section, std::string_view key) const {
    return asked_.count(lookup_key(section, key)) != 0;
}

std::unique_ptr<IniText> Ini_New() { return std::make_unique<IniText>(); }
void Ini_Dispose(std::unique_ptr<IniText>& ini) { ini.reset(); }
int Ini_ReadFromFile(IniText& ini, const std::string& path) { return ini.ReadFromFile(path); }

int Ini_GetString(const IniText& ini, std::string_view section, std::string_view key,
                  std::string& value) {
    auto v = ini.Get(section, key);
    if (!v) return kIniMissing;
    value = *v;
    return kIniFound;
}

int Ini_GetStringIntoBuffer(const IniText& ini, std::string_view section, std::string_view key,
                            char* buffer, std::size_t size) {
    auto v = ini.Get(section, key);
    if (!v) return kIniMissing;
    if (size == 0 || !buffer) return kIniFound;
    // Truncates without error: "hello" into a buffer of size 4 gives "hel".
    std::size_t n = std::min(v->size(), size - 1);
    std::memcpy(buffer, v->data(), n);
    buffer[n] = '\0';
    return kIniFound;
}

template <class T, class Parse>
static int get_number(const IniText& ini, std::string_view section, std::string_view key, T& value,
                      Parse parse_fn) {
    auto v = ini.Get(section, key);
    if (!v) return kIniMissing;
    // value stays as it was unless the whole text parses as a number of the type.
    auto n = parse_fn(*v);
    if (!n) return kIniBadNumber;
    value = *n;
    return kIniFound;
}

int Ini_GetInt(const IniText& ini, std::string_view section, std::string_view key, int& value) {
    return get_number(ini, section, key, value, ParseInt);
}
int Ini_GetDouble(const IniText& ini, std::string_view section, std::string_view key,
                  double& value) {
    return get_number(ini, section, key, value, ParseDouble);
}

}  // namespace corvane::ini
