#include "Settings.h"

// lib
#include "io/AtomicFile.h"
#include "io/FileDescriptor.h"

// Std
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

// POSIX
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Gives a last line without a line end one. A line that ends in a bare CR
// gets CR LF, so the CR stays part of its text instead of joining the LF.
void EndLine(Line &line, const std::string &eol)
{
    if (line.terminator.empty()) {
        line.terminator = line.text.ends_with('\r') ? "\r\n" : eol;
    }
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

constexpr std::string_view Bom = "\xEF\xBB\xBF";

// What a settings file holds, as far as it is read.
struct Content {
    std::string text; // without the byte order mark
    bool bom = false; // the file starts with a UTF-8 byte order mark
    bool cut = false; // the file is larger than MaxSettingsBytes
};

// Reads at most MaxSettingsBytes of an open regular file. Returns 0 or the
// cause of a failure.
int ReadContent(int fd, Content &content)
{
    content = {};
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        return errno;
    }
    if (!S_ISREG(info.st_mode)) {
        return -1;
    }
    std::string bytes;
    bytes.resize(std::min<std::size_t>(static_cast<std::size_t>(std::max<off_t>(info.st_size, 0)),
                                       MaxSettingsBytes) +
                 1);
    std::size_t got = 0;
    for (;;) {
        if (got == bytes.size()) {
            if (bytes.size() > MaxSettingsBytes) {
                break; // one byte past the limit tells that the file is larger
            }
            bytes.resize(std::min(bytes.size() * 2, MaxSettingsBytes + 1));
        }
        const ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        if (n == 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    if (bytes.size() > MaxSettingsBytes) {
        bytes.resize(MaxSettingsBytes);
        content.cut = true;
    }
    if (std::string_view(bytes).starts_with(Bom)) {
        content.bom = true;
        bytes.erase(0, Bom.size());
    }
    content.text = std::move(bytes);
    return 0;
}

std::string CauseText(int code)
{
    return code < 0 ? std::string("not a regular file") : std::string(std::strerror(code));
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
                              std::string_view key, std::string_view defaultValue,
                              std::string *note)
{
    // Non-blocking, so that a FIFO in the file's place cannot hold start-up.
    const FileDescriptor file(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.Get() < 0) {
        return CapValue(defaultValue);
    }
    Content read;
    const int code = ReadContent(file.Get(), read);
    if (code != 0) {
        if (note != nullptr && code < 0) {
            *note = path + " is not a regular file; it is not read";
        }
        return CapValue(defaultValue);
    }
    if (read.cut && note != nullptr) {
        *note = path + " is larger than 1 MiB; only its start is read, and it is never rewritten";
    }
    const std::string &content = read.text;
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
    if (Trim(key).front() == ';' || Trim(key).front() == '[') {
        // It would read back as a comment or a section header, not a key.
        return Fail(error, "a key cannot start with ';' or '['");
    }
    // A settings file that is a link (kept with other dotfiles, say) stays a
    // link: the file it points to is the one replaced, as long as the link
    // and that file are the user's own.
    const Result<std::string> followed = FollowOwnLinks(path);
    if (!followed) {
        return Fail(error, followed.Error());
    }
    const std::string &target = *followed;
    const bool throughLink = target != path;
    if (!MakeFolders(target)) {
        return Fail(error, std::strerror(errno));
    }
    // Read, change and replace under an advisory lock, so that two windows
    // closing at once cannot each write back what they read before the other
    // wrote. The file is replaced by a rename, so a writer that waited for the
    // lock of a file that has since been replaced starts again on the new one.
    std::optional<FileDescriptor> locked;
    Content read;
    for (int attempt = 0;; ++attempt) {
        // No link is followed here: one put in the target's place since
        // FollowOwnLinks looked went unchecked.
        locked.emplace(open(target.c_str(),
                            O_RDONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW,
                            0666));
        if (locked->Get() < 0) {
            return Fail(error, std::strerror(errno));
        }
        struct stat held {};
        if (fstat(locked->Get(), &held) != 0) {
            return Fail(error, std::strerror(errno));
        }
        if (!S_ISREG(held.st_mode)) {
            return Fail(error, CauseText(-1));
        }
        if (throughLink && held.st_uid != geteuid()) {
            return Fail(error, ForeignLinkTargetText);
        }
        int status = 0;
        do {
            status = flock(locked->Get(), LOCK_EX);
        } while (status != 0 && errno == EINTR);
        if (status != 0) {
            return Fail(error, std::strerror(errno));
        }
        struct stat current {};
        if (stat(target.c_str(), &current) == 0 && held.st_dev == current.st_dev &&
            held.st_ino == current.st_ino) {
            break;
        }
        if (attempt == 1000) {
            return Fail(error, "the file keeps being replaced");
        }
    }
    if (const int code = ReadContent(locked->Get(), read); code != 0) {
        return Fail(error, CauseText(code));
    }
    if (read.cut) {
        return Fail(error, "the file is larger than 1 MiB; it is left as it is");
    }
    const std::string &content = read.text;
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
        EndLine(lines[lastInSection], eol);
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(lastInSection) + 1,
                     Line{keyLine, eol});
    } else {
        if (!lines.empty()) {
            EndLine(lines.back(), eol);
        }
        lines.push_back({"[" + std::string(Trim(section)) + "]", eol});
        lines.push_back({keyLine, eol});
    }

    std::size_t size = read.bom ? Bom.size() : 0;
    for (const Line &line : lines) {
        size += line.text.size() + line.terminator.size();
    }
    if (size > MaxSettingsBytes) {
        // Written, it would be read only in part and never changed again.
        return Fail(error, "the change would make the file larger than 1 MiB; it is left as it is");
    }

    AtomicWriteOptions ownLinks;
    ownLinks.ownLinksOnly = true;
    const Result<void> written = WriteFileAtomically(
        target,
        [&lines, &read](std::FILE *file) {
            if (read.bom) {
                std::fwrite(Bom.data(), 1, Bom.size(), file);
            }
            for (const Line &line : lines) {
                std::fwrite(line.text.data(), 1, line.text.size(), file);
                std::fwrite(line.terminator.data(), 1, line.terminator.size(), file);
            }
            return std::ferror(file) == 0;
        },
        ownLinks);
    return written || Fail(error, written.Error());
}

std::string ReadSetting(std::string_view section, std::string_view key,
                        std::string_view defaultValue)
{
    std::string note;
    std::string value = ReadProfileString(SettingsFilePath(), section, key, defaultValue, &note);
    // Said once per run, not once per key.
    static std::atomic<bool> noted{false};
    if (!note.empty() && !noted.exchange(true)) {
        std::fprintf(stderr, "orvane: %s\n", note.c_str());
    }
    return value;
}

bool WriteSetting(std::string_view section, std::string_view key, std::string_view value)
{
    const std::string path = SettingsFilePath();
    std::string cause;
    if (WriteProfileString(path, section, key, value, &cause)) {
        return true;
    }
    // Once per run: a refused file refuses every key alike.
    static std::atomic<bool> told{false};
    if (!told.exchange(true)) {
        std::fprintf(stderr, "orvane: cannot store the settings in %s: %s\n", path.c_str(),
                     cause.c_str());
    }
    return false;
}

} // namespace orvane
