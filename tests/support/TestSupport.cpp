/*
 * Support code for the tests. It runs a body in a forked child that has dropped to the Nobody and
 * NoGroup ids, and builds Intel HEX text from maps of word addresses to words. It also makes
 * random word lists and program memory images, and gives temporary folders that delete themselves.
 * The rest reads and writes files, compares output with golden files, and parses hexadecimal word
 * lists and tab-separated manifests.
 */
#include "TestSupport.h"

// GoogleTest
#include <gtest/gtest.h>

// Std
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

// POSIX
#include <grp.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orvane::test {

int AsNobody(const std::function<int()> &body)
{
    // The ids are dropped in a child so the test process keeps its own rights. Groups go before
    // the uid, since once the uid is Nobody the process can no longer change its groups.
    const pid_t child = fork();
    if (child == 0) {
        if (setgroups(0, nullptr) != 0 || setresgid(NoGroup, NoGroup, NoGroup) != 0 ||
            setresuid(Nobody, Nobody, Nobody) != 0) {
            // 99 marks a failure to drop rights, so the caller can tell it apart from what the
            // body returns.
            _exit(99);
        }
        _exit(body());
    }
    int status = 0;
    waitpid(child, &status, 0);
    // 98 stands for a child that did not exit normally, such as one killed by a signal. An exit
    // status holds only 8 bits, so the body's result is cut to 0 to 255.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 98;
}

std::string HexRecord(std::uint32_t type, std::uint32_t address,
                      const std::vector<std::uint8_t> &data)
{
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::string line = ":";
    const auto put = [&line](std::uint32_t byte) {
        line += Hex[(byte >> 4) & 0xF];
        line += Hex[byte & 0xF];
    };
    // The sum covers the length, both address bytes, the type and every data byte. Only its low
    // byte counts.
    std::uint32_t sum =
        static_cast<std::uint32_t>(data.size()) + ((address >> 8) & 0xFF) + (address & 0xFF) + type;
    put(static_cast<std::uint32_t>(data.size()));
    put((address >> 8) & 0xFF);
    put(address & 0xFF);
    put(type);
    for (std::uint8_t byte : data) {
        sum += byte;
        put(byte);
    }
    // This is the two's complement of the low byte of the sum. For two data bytes 05 0C at address
    // 0, the sum is 2+5+12 = 0x13, the checksum is 0xED, and the line is :02000000050CED.
    put((0x100 - (sum & 0xFF)) & 0xFF);
    return line;
}

std::string HexRecords(const std::map<std::uint32_t, std::uint32_t> &words,
                       std::uint32_t wordsPerRecord, bool extendedFromStart)
{
    std::string text;
    // The sentinel matches no page, so the first word always emits a type 4 record, even on page
    // 0. Starting at 0 emits one only when the addresses reach byte 0x10000.
    std::uint32_t page = extendedFromStart ? 0xFFFFFFFF : 0;
    auto it = words.begin();
    while (it != words.end()) {
        const std::uint32_t first = it->first;
        // Each word takes two bytes, low byte first. Word 0x8000 becomes byte 0x10000, which is
        // page 1.
        const std::uint32_t byteAddress = first * 2;
        if ((byteAddress >> 16) != page) {
            page = byteAddress >> 16;
            text += HexRecord(4, 0,
                              {static_cast<std::uint8_t>(page >> 8),
                               static_cast<std::uint8_t>(page & 0xFF)}) +
                    "\n";
        }
        std::vector<std::uint8_t> bytes;
        std::uint32_t count = 0;
        // A data record ends at a gap in the addresses, after wordsPerRecord words, or at a page
        // change. The next pass of the outer loop then starts a new record.
        while (it != words.end() && it->first == first + count && count < wordsPerRecord &&
               ((it->first * 2) >> 16) == page) {
            bytes.push_back(static_cast<std::uint8_t>(it->second & 0xFF));
            bytes.push_back(static_cast<std::uint8_t>((it->second >> 8) & 0xFF));
            ++count;
            ++it;
        }
        text += HexRecord(0, byteAddress & 0xFFFF, bytes) + "\n";
    }
    return text;
}

std::string HexText(const std::map<std::uint32_t, std::uint32_t> &words,
                    std::uint32_t wordsPerRecord, bool extendedFromStart)
{
    // Appends the end-of-file record.
    return HexRecords(words, wordsPerRecord, extendedFromStart) + ":00000001FF\n";
}

std::string HexText(const std::vector<std::uint32_t> &words)
{
    std::map<std::uint32_t, std::uint32_t> map;
    for (std::size_t i = 0; i < words.size(); ++i) {
        // The position of a word in the vector becomes its word address.
        map[static_cast<std::uint32_t>(i)] = words[i];
    }
    return HexText(map);
}

bool WriteHexFile(const std::string &path, const std::map<std::uint32_t, std::uint32_t> &words)
{
    return WriteAll(path, HexText(words));
}

std::vector<std::uint32_t> RandomWords(std::size_t count, std::uint32_t seed, unsigned bits)
{
    // mt19937 is specified bit for bit, unlike the distributions.
    std::mt19937 random(seed);
    std::vector<std::uint32_t> words(count);
    // Keeps the low bits of each word. With bits 12, the mask is 0xFFF.
    const std::uint32_t mask = (std::uint32_t{1} << bits) - 1;
    for (std::uint32_t &word : words) {
        word = static_cast<std::uint32_t>(random()) & mask;
    }
    return words;
}

std::unique_ptr<ProgramMemory> ImageOf(const std::vector<std::uint32_t> &words)
{
    auto memory = std::make_unique<ProgramMemory>();
    // Words past MemoryWords are dropped, and usedCount equals the number copied.
    std::copy(words.begin(),
              words.begin() +
                  static_cast<std::ptrdiff_t>(std::min<std::size_t>(words.size(), MemoryWords)),
              memory->words.begin());
    memory->usedCount =
        static_cast<std::uint32_t>(std::min<std::size_t>(words.size(), MemoryWords));
    return memory;
}

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "orvane-test-XXXXXX").string();
    // mkdtemp fills in the Xs in place, so on success the pattern holds the real path. On failure
    // the test is only marked failed, and construction still goes on.
    if (mkdtemp(pattern.data()) == nullptr) {
        ADD_FAILURE() << "cannot make a temporary folder from " << pattern;
    }
    path_ = pattern;
}

TempDir::~TempDir()
{
    // Tests take rights away to make writes fail; give them back first.
    std::error_code ec;
    // The error_code overloads keep the destructor from throwing. Directories need their rights
    // back before remove_all can delete what they hold.
    for (const auto &entry : std::filesystem::recursive_directory_iterator(path_, ec)) {
        if (entry.is_directory(ec)) {
            std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ec);
        }
    }
    std::filesystem::remove_all(path_, ec);
}

std::string TempDir::File(std::string_view name) const
{
    return (path_ / name).string();
}

std::string TempDir::Write(std::string_view name, std::string_view content) const
{
    const std::string path = File(name);
    // A failed write marks the test failed, but the path is still returned.
    EXPECT_TRUE(WriteAll(path, content)) << path;
    return path;
}

std::string ReadAll(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool WriteAll(const std::filesystem::path &path, std::string_view content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    out.close();
    // After close, good() reports a failed open, write or flush.
    return out.good();
}

std::filesystem::path GoldenDir()
{
    return std::filesystem::path(ORVANE_TEST_DATA_DIR) / "golden";
}

void ExpectGolden(const std::filesystem::path &golden, const std::string &actual)
{
    // When the variable is set, the golden file is rewritten before the compare. The compare then
    // fails only if that write failed.
    if (std::getenv("ORVANE_UPDATE_GOLDEN") != nullptr) {
        EXPECT_TRUE(WriteAll(golden, actual)) << golden;
    }
    EXPECT_EQ(actual, ReadAll(golden))
        << "differs from " << golden << " (see tests/data/golden/README.md)";
}

std::map<std::uint32_t, std::uint32_t> ReadWordList(const std::filesystem::path &path)
{
    std::map<std::uint32_t, std::uint32_t> words;
    std::ifstream in(path);
    EXPECT_TRUE(in.good()) << "cannot read " << path;
    for (std::string line; std::getline(in, line);) {
        // Text after # is dropped. Both fields are read as hexadecimal, lines without two numbers
        // are skipped, and a repeated address keeps the last word.
        line = line.substr(0, line.find('#'));
        std::istringstream fields(line);
        std::uint32_t address = 0;
        std::uint32_t word = 0;
        if (fields >> std::hex >> address >> word) {
            words[address] = word;
        }
    }
    return words;
}

std::vector<std::vector<std::string>> ManifestRows(const std::filesystem::path &path)
{
    std::vector<std::vector<std::string>> rows;
    std::ifstream in(path);
    std::string line;
    bool header = true;
    // The first line is treated as a header, and empty lines are skipped. A trailing carriage
    // return is cut off, so CRLF files split the same way.
    while (in && std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (header || line.empty()) {
            header = false;
            continue;
        }
        std::vector<std::string> fields;
        std::istringstream split(line);
        std::string field;
        while (std::getline(split, field, '\t')) {
            fields.push_back(field);
        }
        rows.push_back(std::move(fields));
    }
    return rows;
}

} // namespace orvane::test
