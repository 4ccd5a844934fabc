#include "Settings.h"

// lib
#include "AtomicFile.h"

// Std
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

// POSIX
#include <sys/stat.h>

namespace orvane {
namespace {

constexpr const char *SettingsFileName = "ORVANE.INI";

struct Line {
    std::string text;       // without its line end
    std::string terminator; // "\n", "\r\n" or empty for a last line without one
};

[[nodiscard]] std::string_view Trim(std::string_view s)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!s.empty() && blank(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && blank(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

[[nodiscard]] bool SameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

// The name of a section header line, or nothing for any other line.
[[nodiscard]] std::optional<std::string_view> SectionName(std::string_view text)
{
    const std::string_view t = Trim(text);
    if (t.empty() || t.front() != '[') {
        return std::nullopt;
    }
    const std::size_t close = t.find(']');
    if (close == std::string_view::npos) {
        return std::nullopt;
    }
    return Trim(t.substr(1, close - 1));
}

// Position of the equals sign of a key line, or npos for comments, headers
// and lines without one.
[[nodiscard]] std::size_t EqualsOf(std::string_view text)
{
    const std::string_view t = Trim(text);
    if (t.empty() || t.front() == ';' || t.front() == '[') {
        return std::string_view::npos;
    }
    return text.find('=');
}

[[nodiscard]] bool IsKey(std::string_view text, std::string_view key)
{
    const std::size_t eq = EqualsOf(text);
    return eq != std::string_view::npos && SameName(Trim(text.substr(0, eq)), Trim(key));
}

std::vector<Line> SplitLines(const std::string &content)
{
    std::vector<Line> lines;
    std::size_t pos = 0;
    while (pos < content.size()) {
        const std::size_t nl = content.find('\n', pos);
        if (nl == std::string::npos) {
            lines.push_back({content.substr(pos), {}});
            break;
        }
        std::size_t end = nl;
        std::string terminator = "\n";
        if (end > pos && content[end - 1] == '\r') {
            --end;
            terminator = "\r\n";
        }
        lines.push_back({content.substr(pos, end - pos), terminator});
        pos = nl + 1;
    }
    return lines;
}

// The whole file; an absent file reads as empty. Any other failure is
// reported, so that a write never replaces a file it could not read.
bool ReadWholeFile(const std::string &path, std::string &content, int &code)
{
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        code = errno;
        if (code == ENOENT) {
            content.clear();
            return true;
        }
        return false;
    }
    content.clear();
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        content.append(buffer, n);
    }
    const bool ok = std::ferror(file) == 0;
    code = ok ? 0 : EIO;
    std::fclose(file);
    return ok;
}

// Cuts at limit bytes without leaving half of a UTF-8 sequence at the end.
std::string CapValue(std::string_view value)
{
    if (value.size() <= ReadSettingLimit) {
        return std::string(value);
    }
    std::size_t cut = ReadSettingLimit;
    std::size_t start = cut;
    while (start > 0 && (static_cast<unsigned char>(value[start - 1]) & 0xC0) == 0x80) {
        --start;
    }
    if (start > 0) {
        const auto lead = static_cast<unsigned char>(value[start - 1]);
        std::size_t length = 1;
        if ((lead & 0xE0) == 0xC0) {
            length = 2;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
        }
        if (lead >= 0xC0 && start - 1 + length > cut) {
            cut = start - 1;
        }
    }
    return std::string(value.substr(0, cut));
}

bool MakeFolders(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) {
        return true;
    }
    const std::string dir = path.substr(0, slash);
    for (std::size_t pos = 1; pos <= dir.size(); ++pos) {
        if (pos == dir.size() || dir[pos] == '/') {
            const std::string part = dir.substr(0, pos);
            if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) {
                return false;
            }
        }
    }
    return true;
}

bool Fail(std::string *error, const std::string &cause)
{
    if (error != nullptr) {
        *error = cause;
    }
    return false;
}

} // namespace

std::string SettingsFilePath()
{
    std::string base;
    const char *xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg != nullptr && xdg[0] == '/') {
        base = xdg;
    } else {
        const char *home = std::getenv("HOME");
        base = std::string(home != nullptr ? home : "") + "/.config";
    }
    return base + "/orvane/" + SettingsFileName;
}

std::string ReadProfileString(const std::string &path, std::string_view section,
                              std::string_view key, std::string_view defaultValue)
{
    std::string content;
    int code = 0;
    if (!ReadWholeFile(path, content, code)) {
        return CapValue(defaultValue);
    }
    bool inSection = false;
    for (const Line &line : SplitLines(content)) {
        if (const auto name = SectionName(line.text)) {
            if (inSection) {
                break; // the first section of that name is the one that counts
            }
            inSection = SameName(*name, Trim(section));
            continue;
        }
        if (inSection && IsKey(line.text, key)) {
            return CapValue(std::string_view(line.text).substr(line.text.find('=') + 1));
        }
    }
    return CapValue(defaultValue);
}

bool WriteProfileString(const std::string &path, std::string_view section, std::string_view key,
                        std::string_view value, std::string *error)
{
    if (value.find_first_of("\r\n") != std::string_view::npos ||
        key.find_first_of("\r\n=") != std::string_view::npos || Trim(key).empty() ||
        section.find_first_of("\r\n]") != std::string_view::npos) {
        return Fail(error, "the name or the value does not fit on one line");
    }
    // A settings file that is a link (kept with other dotfiles, say) stays a
    // link: the file it points to is the one replaced.
    std::string target = path;
    if (char *resolved = realpath(path.c_str(), nullptr)) {
        target = resolved;
        std::free(resolved);
    }
    std::string content;
    int code = 0;
    if (!ReadWholeFile(target, content, code)) {
        return Fail(error, std::strerror(code));
    }
    std::vector<Line> lines = SplitLines(content);
    std::string eol = "\n";
    for (const Line &line : lines) {
        if (!line.terminator.empty()) {
            eol = line.terminator;
            break;
        }
    }
    const std::string keyLine = std::string(Trim(key)) + "=" + std::string(value);

    // Find the first section of that name, the key in it, and its last
    // non-blank line (where a new key goes).
    std::optional<std::size_t> header;
    std::optional<std::size_t> found;
    std::size_t lastInSection = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto name = SectionName(lines[i].text);
        if (name) {
            if (header) {
                break;
            }
            if (SameName(*name, Trim(section))) {
                header = i;
                lastInSection = i;
            }
            continue;
        }
        if (!header) {
            continue;
        }
        if (!Trim(lines[i].text).empty()) {
            lastInSection = i;
        }
        if (IsKey(lines[i].text, key)) {
            found = i;
            break;
        }
    }

    if (found) {
        Line &line = lines[*found];
        line.text = line.text.substr(0, line.text.find('=') + 1) + std::string(value);
    } else if (header) {
        if (lines[lastInSection].terminator.empty()) {
            lines[lastInSection].terminator = eol;
        }
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(lastInSection) + 1,
                     Line{keyLine, eol});
    } else {
        if (!lines.empty() && lines.back().terminator.empty()) {
            lines.back().terminator = eol;
        }
        lines.push_back({"[" + std::string(Trim(section)) + "]", eol});
        lines.push_back({keyLine, eol});
    }

    if (!MakeFolders(target)) {
        return Fail(error, std::strerror(errno));
    }
    std::string cause;
    const bool written = WriteFileAtomically(
        target,
        [&lines](std::FILE *file) {
            for (const Line &line : lines) {
                std::fwrite(line.text.data(), 1, line.text.size(), file);
                std::fwrite(line.terminator.data(), 1, line.terminator.size(), file);
            }
            return std::ferror(file) == 0;
        },
        &cause);
    return written || Fail(error, cause);
}

std::string ReadSetting(std::string_view section, std::string_view key,
                        std::string_view defaultValue)
{
    return ReadProfileString(SettingsFilePath(), section, key, defaultValue);
}

bool WriteSetting(std::string_view section, std::string_view key, std::string_view value)
{
    return WriteProfileString(SettingsFilePath(), section, key, value);
}

} // namespace orvane
