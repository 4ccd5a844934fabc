#pragma once

// Std
#include <string>
#include <string_view>

namespace orvane {

// A value longer than this comes back cut to its first ReadSettingLimit bytes.
inline constexpr std::size_t ReadSettingLimit = 1022;

// Where ORVANE.INI lives: $XDG_CONFIG_HOME/orvane/, or ~/.config/orvane/ when
// that variable is unset, empty or not an absolute path.
[[nodiscard]] std::string SettingsFilePath();

// One value of an INI file, with the rules of the Windows profile functions
// the program grew up with: section and key names match without regard to
// case (blanks around them do not count), the first match wins, the value is
// everything after the equals sign, unchanged. A missing file, section or key
// gives the default.
[[nodiscard]] std::string ReadProfileString(const std::string &path, std::string_view section,
                                            std::string_view key, std::string_view defaultValue);

// Stores the value under its key, creating the file, its folder, the section
// or the key as needed; every other line of the file stays byte for byte as it
// was. The file is replaced in one rename, so a failure leaves the old one. A
// value holding a line break is refused, since it would forge further lines.
// Returns false on failure, with the cause in *error when given.
bool WriteProfileString(const std::string &path, std::string_view section, std::string_view key,
                        std::string_view value, std::string *error = nullptr);

// The program's own settings file.
[[nodiscard]] std::string ReadSetting(std::string_view section, std::string_view key,
                                      std::string_view defaultValue);
bool WriteSetting(std::string_view section, std::string_view key, std::string_view value);

} // namespace orvane
