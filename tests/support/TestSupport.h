#pragma once

// What the tests and benchmarks share: Intel HEX writing, a scratch folder,
// whole-file reading and writing, and golden files.

// lib
#include "image/ProgramMemory.h"
#include "listing/Listing.h"
#include "processor/ProcessorDatabase.h"

// Std
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::test {

// ---- Intel HEX ----

// One record line, without line end, with its checksum.
[[nodiscard]] std::string HexRecord(std::uint32_t type, std::uint32_t address,
                                    const std::vector<std::uint8_t> &data);

// The data records of words (word address -> value, low byte first), up to
// wordsPerRecord consecutive words a record, each inside one 64 KiB page of
// bytes; an extended linear address record (type 04) before the first
// record of every page used from the second page on, or of every page at all
// when extendedFromStart. Each record ends with "\n".
[[nodiscard]] std::string HexRecords(const std::map<std::uint32_t, std::uint32_t> &words,
                                     std::uint32_t wordsPerRecord = 8,
                                     bool extendedFromStart = false);

// A whole file: the records and the end-of-file record.
[[nodiscard]] std::string HexText(const std::map<std::uint32_t, std::uint32_t> &words,
                                  std::uint32_t wordsPerRecord = 8, bool extendedFromStart = false);
// The words from word address 0 on.
[[nodiscard]] std::string HexText(const std::vector<std::uint32_t> &words);

bool WriteHexFile(const std::string &path, const std::map<std::uint32_t, std::uint32_t> &words);

// count random words of the given width (12 or 14 bits), the same for the
// same seed on every machine.
[[nodiscard]] std::vector<std::uint32_t> RandomWords(std::size_t count, std::uint32_t seed,
                                                     unsigned bits = 14);

// An image holding the words from address 0 on, usedCount their number.
[[nodiscard]] std::unique_ptr<ProgramMemory> ImageOf(const std::vector<std::uint32_t> &words);

// ---- progress ----

// A Progress that keeps what it is told: the steps announced at the last
// Start and the steps taken since.
class CountedProgress final : public Progress {
public:
    void Start(int steps) override
    {
        ++starts;
        announced = steps;
        taken = 0;
    }
    void Step() override { ++taken; }

    int starts = 0;
    int announced = 0;
    int taken = 0;
};

// ---- files ----

// A private folder under the system's temporary directory, removed with
// everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    [[nodiscard]] const std::filesystem::path &Path() const { return path_; }
    [[nodiscard]] std::string File(std::string_view name) const;
    // Writes the content to the named file in the folder; returns its path.
    std::string Write(std::string_view name, std::string_view content) const;

private:
    std::filesystem::path path_;
};

// The whole file; empty when it cannot be read.
[[nodiscard]] std::string ReadAll(const std::filesystem::path &path);
bool WriteAll(const std::filesystem::path &path, std::string_view content);

// ---- users ----

inline constexpr unsigned Nobody = 65534;
inline constexpr unsigned NoGroup = 65534;

// Runs the body in a child process as the user nobody; its exit status is
// what the body returned (98 when the child died, 99 when it could not switch
// users). Only root can switch users.
int AsNobody(const std::function<int()> &body);

// ---- golden files ----

// Where the reviewed expected files live (tests/data/golden).
[[nodiscard]] std::filesystem::path GoldenDir();

// Compares the text with the golden file; with ORVANE_UPDATE_GOLDEN set in
// the environment the file is rewritten first, so the comparison passes and
// the change shows in the version history for review.
void ExpectGolden(const std::filesystem::path &golden, const std::string &actual);

// A word list: one "address word" pair of hex numbers a line; "#" starts a
// comment. The source of a golden HEX file.
[[nodiscard]] std::map<std::uint32_t, std::uint32_t>
ReadWordList(const std::filesystem::path &path);

// The rows of a tab-separated manifest (the corpus's MANIFEST.tsv), its
// header line left out, each split into its fields; none when it is missing.
[[nodiscard]] std::vector<std::vector<std::string>> ManifestRows(const std::filesystem::path &path);

// Why a name resolved to no part; empty where it did.
inline std::string WhyNot(const ResolveResult &resolved)
{
    return resolved ? std::string() : resolved.Error().message;
}

} // namespace orvane::test
