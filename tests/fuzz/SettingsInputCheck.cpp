/*
 * Fuzzes the settings writer: each input is split into a section, key, value and file content. The
 * content is written to a private folder, the value is written through WriteProfileString, and the
 * file is read back. A refused write must leave the file unchanged unless the request broke a rule
 * the check lists. An accepted one must read back, leave no temporary file, change at most the
 * key's lines and keep line ends and the byte order mark. A repeat write must then change nothing.
 * WorkFolder, WriteBytes and ReadBytes carry the file; Lines and CheckOtherLines compare it.
 */
#include "SettingsInputCheck.h"

// lib
#include "Settings.h"

// Std
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <vector>

// POSIX
#include <unistd.h>

namespace orvane::fuzz {
namespace {

namespace fs = std::filesystem;

// The UTF-8 byte order mark.
constexpr std::string_view Bom = "\xEF\xBB\xBF";

// One private folder for the whole run, in memory where the system has it:
// every input writes and renames a file.
const fs::path &WorkFolder()
{
    // The lambda runs once, on first use; an empty path means mkdtemp failed, and every later call
    // sees that.
    static const fs::path folder = [] {
        const fs::path base =
            fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        std::string pattern = (base / "orvane-settings-fuzz-XXXXXX").string();
        // mkdtemp fills in the XXXXXX in place, so pattern then holds the real folder name.
        if (mkdtemp(pattern.data()) == nullptr) {
            return fs::path();
        }
        const fs::path made = pattern;
        // Removal is registered only when the folder was made, and it runs once at process exit.
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(WorkFolder(), ignored);
        });
        return made;
    }();
    return folder;
}

bool WriteBytes(const std::string &path, std::string_view bytes)
{
    std::FILE *file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    // fclose runs even after a short write, and either failure gives false.
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && ok;
}

std::string ReadBytes(const std::string &path)
{
    std::string bytes;
    std::FILE *file = std::fopen(path.c_str(), "rb");
    // An unopenable file reads as empty, the same as an empty file.
    if (file == nullptr) {
        return bytes;
    }
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        bytes.append(buffer, n);
    }
    std::fclose(file);
    return bytes;
}

// Both views point into the caller's string and are valid only while it lives.
struct Line {
    std::string_view text;       // without its line end
    std::string_view terminator; // "\n", "\r\n" or empty
};

// Splits on '\n' and moves a '\r' just before it into the terminator: "a\r\nb" gives {"a","\r\n"}
// and {"b",""}. Empty input gives no lines.
std::vector<Line> Lines(std::string_view content)
{
    std::vector<Line> lines;
    while (!content.empty()) {
        const std::size_t nl = content.find('\n');
        if (nl == std::string_view::npos) {
            lines.push_back({content, {}});
            break;
        }
        const std::size_t end = nl > 0 && content[nl - 1] == '\r' ? nl - 1 : nl;
        lines.push_back({content.substr(0, end), content.substr(end, nl + 1 - end)});
        content.remove_prefix(nl + 1);
    }
    return lines;
}

// The new file is the old one with one line changed, one line inserted, or a
// section header and a line added; a last line may have gained a line end.
std::string CheckOtherLines(std::string_view before, std::string_view after)
{
    // The mark is compared and then removed, so it never counts as part of the first line.
    const bool bom = before.starts_with(Bom);
    if (bom != after.starts_with(Bom)) {
        return "the byte order mark was not kept";
    }
    if (bom) {
        before.remove_prefix(Bom.size());
        after.remove_prefix(Bom.size());
    }
    const std::vector<Line> old = Lines(before);
    const std::vector<Line> now = Lines(after);
    // head counts matching leading lines and tail matching trailing lines, and tail stops before
    // it overlaps head.
    std::size_t head = 0;
    while (head < old.size() && head < now.size() && old[head].text == now[head].text) {
        ++head;
    }
    std::size_t tail = 0;
    while (tail < old.size() - head && tail < now.size() - head &&
           old[old.size() - 1 - tail].text == now[now.size() - 1 - tail].text) {
        ++tail;
    }
    // Example: five old lines, six new, one inserted at index 2. Then head is 2, tail is 3,
    // removed 0 and added 1.
    const std::size_t removed = old.size() - head - tail;
    const std::size_t added = now.size() - head - tail;
    // A replaced line is 1 out and 1 in; a new key is 0 out and 1 in; a new section with its key
    // is 0 out and 2 in.
    if (removed > 1 || added > 2 || added < removed) {
        return "more than the key's line changed: " + std::to_string(removed) + " lines out, " +
               std::to_string(added) + " in";
    }
    for (std::size_t i = 0; i < head; ++i) {
        // An unchanged leading line may gain a line end only if it had none, as the last line
        // does.
        if (old[i].terminator != now[i].terminator && !old[i].terminator.empty()) {
            return "a line end changed on line " + std::to_string(i + 1);
        }
    }
    for (std::size_t i = 0; i < tail; ++i) {
        if (old[old.size() - 1 - i].terminator != now[now.size() - 1 - i].terminator) {
            return "a line end changed near the end";
        }
    }
    return {};
}

} // namespace

// Returns the first broken rule as text, or an empty string when all held.
std::string CheckSettingsInput(const std::uint8_t *data, std::size_t size)
{
    const fs::path &folder = WorkFolder();
    if (folder.empty()) {
        return "cannot make a folder to work in";
    }
    std::string_view input(reinterpret_cast<const char *>(data), size);
    // Defaults used when the input has fewer \x01 separators. With "S\x01rest", the section is
    // "S", key and value keep their defaults, and "rest" is the content.
    std::string_view parts[3] = {"Option", "Family", "PIC14xx"};
    for (std::string_view &part : parts) {
        const std::size_t end = input.find('\x01');
        if (end == std::string_view::npos) {
            break;
        }
        part = input.substr(0, end);
        input.remove_prefix(end + 1);
    }
    const auto [section, key, value] = parts;
    const std::string_view content = input;

    // The same path is used each run, so each input replaces the last one's file.
    const std::string path = (folder / "ORVANE.INI").string();
    if (!WriteBytes(path, content)) {
        return "cannot write the input file";
    }
    std::string error;
    const bool written = WriteProfileString(path, section, key, value, &error);
    const std::string after = ReadBytes(path);

    // Only the settings file itself may be left in the folder.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto &entry : fs::directory_iterator(folder)) {
        ++entries;
    }
    if (entries != 1) {
        return "a temporary file was left behind";
    }
    if (!written) {
        if (after != content) {
            return "a refused write (" + error + ") changed the file";
        }
        // Each condition is a rule the writer may refuse on. When none is broken, the refusal
        // itself fails the check.
        if (value.find_first_of("\r\n") == std::string_view::npos &&
            key.find_first_of("\r\n=") == std::string_view::npos &&
            section.find_first_of("\r\n]") == std::string_view::npos &&
            key.find_first_not_of(" \t") != std::string_view::npos &&
            key.find_first_not_of(" \t;[") == key.find_first_not_of(" \t") &&
            // The most the file can grow by: a new section and key, line ends.
            content.size() + section.size() + key.size() + value.size() + 8 <= MaxSettingsBytes) {
            return "a sound write was refused: " + error;
        }
        return {};
    }
    // Two different defaults: a key that reads as both is not there.
    const std::string readBack = ReadProfileString(path, section, key, "a");
    // Two different defaults: a key that reads as both is not there.
    const bool absent = readBack == "a" && ReadProfileString(path, section, key, "b") == "b";
    // A UTF-8 sequence is at most four bytes, so a cut that steps back loses at most three, which
    // is why readBack may be up to 3 bytes shorter.
    const std::string_view expected = value.substr(0, std::min(value.size(), ReadSettingLimit));
    // The cut may step back over a UTF-8 sequence that would be split.
    if (absent || !expected.starts_with(readBack) || readBack.size() + 3 < expected.size()) {
        return "the value did not come back: \"" + readBack + "\"";
    }
    // Compares the original content with the file after the first write.
    if (std::string fault = CheckOtherLines(content, after); !fault.empty()) {
        return fault;
    }
    // Writing the same value again changes nothing more.
    if (!WriteProfileString(path, section, key, value, &error)) {
        return "the second write was refused: " + error;
    }
    if (ReadBytes(path) != after) {
        return "writing the same value twice changed the file";
    }
    return {};
}

} // namespace orvane::fuzz
