#pragma once

// Std
#include <cstddef>
#include <string>
#include <string_view>

namespace orvane {

// A value longer than this comes back cut to its first ReadSettingLimit bytes.
inline constexpr std::size_t ReadSettingLimit = 1022;

// Of a larger settings file only this much is read, and it is never rewritten.
inline constexpr std::size_t MaxSettingsBytes = 1024 * 1024;

// Where ORVANE.INI lives: $XDG_CONFIG_HOME/orvane/, or ~/.config/orvane/ when
// that variable is unset, empty or not an absolute path.
[[nodiscard]] std::string SettingsFilePath();

// One value of an INI file, with the rules of the Windows profile functions
// the program grew up with: section and key names match without regard to
// case (blanks around them do not count), the first match wins, the value is
// everything after the equals sign, unchanged. A missing file, section or key
// gives the default. Only a regular file is read, at most MaxSettingsBytes of
// it, and a UTF-8 byte order mark at its start is skipped; a file that is not
// regular or is larger leaves a one-line note in *note when given.
[[nodiscard]] std::string ReadProfileString(const std::string &path, std::string_view section,
                                            std::string_view key, std::string_view defaultValue,
                                            std::string *note = nullptr);

// Stores the value under its key, creating the file, its folder, the section
// or the key as needed; every other line of the file, and a byte order mark,
// stays byte for byte as it was. The read, the change and the write happen
// under an advisory lock of the file, so concurrent writers lose nothing. The
// file is replaced in one rename, so a failure leaves the old one. A value
// holding a line break is refused, since it would forge further lines, and so
// is a file that is not regular or larger than MaxSettingsBytes. Returns false
// on failure, with the cause in *error when given.
bool WriteProfileString(const std::string &path, std::string_view section, std::string_view key,
                        std::string_view value, std::string *error = nullptr);

// The program's own settings file.
[[nodiscard]] std::string ReadSetting(std::string_view section, std::string_view key,
                                      std::string_view defaultValue);
bool WriteSetting(std::string_view section, std::string_view key, std::string_view value);

} // namespace orvane
