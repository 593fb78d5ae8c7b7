// The user's settings between runs, by key and value name, in
// ${XDG_CONFIG_HOME:-~/.config}/corvane/settings.ini (one section per key).
// Values are typed: unsigned 32-bit, binary bytes (a double is its 8
// little-endian bytes, so it reads back exactly), or text. Every write
// replaces the file atomically (temporary file, then rename).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::settings {

// The program names a root with every key, machine-wide or per-user. Both roots
// read and write the same per-user settings.ini above: the root is not part of
// the stored name, so a value written under one is read back under the other.
enum class RootKey { LocalMachine, CurrentUser };

enum SettingsStatus : int {
    kSettingsOk = 0,
    kSettingsAbsent = -1,   // no such value, or not readable as the asked type
    kSettingsBadName = -2,  // a key or value name that the file cannot hold
    kSettingsNoHome = -3,   // no configuration folder can be found
    kSettingsWriteFailed = -4,
};

// The file used, or empty when no configuration folder can be found.
std::string SettingsFilePath();

int RegReadULong(RootKey root, std::string_view key, std::string_view name, std::uint32_t& value);
int RegReadBinary(RootKey root, std::string_view key, std::string_view name,
                  std::vector<std::byte>& value);
int RegReadBinary(RootKey root, std::string_view key, std::string_view name, double& value);
int RegReadString(RootKey root, std::string_view key, std::string_view name, std::string& value);

int RegWriteULong(RootKey root, std::string_view key, std::string_view name, std::uint32_t value);
int RegWriteBinary(RootKey root, std::string_view key, std::string_view name,
                   std::span<const std::byte> value);
int RegWriteBinary(RootKey root, std::string_view key, std::string_view name, double value);
int RegWriteString(RootKey root, std::string_view key, std::string_view name,
                   std::string_view value);
// Removing a value that is not there succeeds.
int RegRemoveValue(RootKey root, std::string_view key, std::string_view name);

}  // namespace corvane::settings
