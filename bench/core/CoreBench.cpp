// lib
#include "HexReader.h"
#include "InstructionSet.h"
#include "Listing.h"
#include "ProgramMemory.h"
#include "Validation.h"
#include "WindowOperations.h"

// Google Benchmark
#include <benchmark/benchmark.h>

// Std
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

// POSIX
#include <unistd.h>

namespace orvane {
namespace {

namespace fs = std::filesystem;

// The worst case the program meets: every one of the 0x80000 words written,
// with random 14-bit values, so every lookup walks a good part of its table.
std::vector<std::uint32_t> RandomWords(std::size_t count, std::uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<std::uint32_t> words(count);
    for (std::uint32_t &word : words) {
        word = random() & 0x3FFF;
    }
    return words;
}

void PutRecord(std::FILE *file, std::uint32_t type, std::uint32_t address,
               const std::uint8_t *bytes, std::size_t count)
{
    std::uint32_t sum =
        static_cast<std::uint32_t>(count) + (address >> 8) + (address & 0xFF) + type;
    std::fprintf(file, ":%02zX%04X%02X", count, address & 0xFFFF, type);
    for (std::size_t i = 0; i < count; ++i) {
        sum += bytes[i];
        std::fprintf(file, "%02X", bytes[i]);
    }
    std::fprintf(file, "%02X\n", (0u - sum) & 0xFFu);
}

// Writes the full random image as Intel HEX (16 bytes a record, a type 04
// record every 64 KiB), once per run, and removes it at exit.
class FullImageFile {
public:
    FullImageFile()
    {
        const char *tmp = std::getenv("TMPDIR");
        path_ = (fs::path(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") /
                 ("orvane-bench-" + std::to_string(getpid()) + ".hex"))
                    .string();
        std::FILE *file = std::fopen(path_.c_str(), "w");
        if (file == nullptr) {
            std::perror(path_.c_str());
            std::exit(1);
        }
        const std::vector<std::uint32_t> words = RandomWords(MemoryWords, 1);
        std::vector<std::uint8_t> bytes;
        for (std::uint32_t word : words) {
            bytes.push_back(static_cast<std::uint8_t>(word & 0xFF));
            bytes.push_back(static_cast<std::uint8_t>(word >> 8));
        }
        for (std::size_t offset = 0; offset < bytes.size(); offset += 16) {
            if (offset % 0x10000 == 0) {
                const std::uint8_t upper[2] = {static_cast<std::uint8_t>(offset >> 24),
                                               static_cast<std::uint8_t>(offset >> 16)};
                PutRecord(file, 4, 0, upper, 2);
            }
            PutRecord(file, 0, static_cast<std::uint32_t>(offset), &bytes[offset], 16);
        }
        std::fputs(":00000001FF\n", file);
        std::fclose(file);
        size_ = fs::file_size(path_);
    }
    ~FullImageFile() { std::remove(path_.c_str()); }
    FullImageFile(const FullImageFile &) = delete;
    FullImageFile &operator=(const FullImageFile &) = delete;

    [[nodiscard]] const std::string &Path() const { return path_; }
    [[nodiscard]] std::uintmax_t Size() const { return size_; }

private:
    std::string path_;
    std::uintmax_t size_ = 0;
};

const FullImageFile &ImageFile()
{
    static const FullImageFile file;
    return file;
}

// The full image loaded once, shared by the benchmarks that only read it.
const ProgramMemory &FullImage()
{
    static const std::unique_ptr<ProgramMemory> memory = [] {
        auto loaded = std::make_unique<ProgramMemory>();
        if (!ReadHexFile(ImageFile().Path(), *loaded, nullptr) ||
            loaded->usedCount != MemoryWords) {
            std::fprintf(stderr, "cannot load the benchmark image\n");
            std::exit(1);
        }
        return loaded;
    }();
    return *memory;
}

// A window that only counts what the listing gives it, so the figures are
// the engine's own and not those of a text widget or a file.
class CountingWindow final : public WindowOperations {
public:
    void MessageBox(const std::string &, const std::string &) override { ++messages; }
    void ProgressSetMin(int) override {}
    void ProgressSetMax(int) override {}
    void ProgressSetStep(int) override {}
    void ProgressSetPosition(int) override {}
    void ProgressStepIt() override {}
    [[nodiscard]] std::string GetText(TextBox box) const override
    {
        return box == TextBox::Processor ? "16F877A" : std::string(family);
    }
    void SetText(TextBox, const std::string &) override {}
    void ClearPane(Pane) override {}
    void AppendLine(Pane, std::string_view line) override
    {
        ++lines;
        bytes += line.size() + 1;
    }
    void ClearFamilyList() override {}
    void AddFamily(const std::string &) override {}
    void ScrollSetMin(int) override {}
    void ScrollSetMax(int) override {}
    void ScrollSetPosition(int) override {}
    void ScrollSetPageSize(int) override {}
    [[nodiscard]] int ScrollPosition() const override { return 0; }
    void SetEnabled(MenuItem, bool) override {}

    std::string_view family;
    std::size_t messages = 0;
    std::size_t lines = 0;
    std::size_t bytes = 0;
};

const InstructionSet &SetOf(const benchmark::State &state)
{
    return InstructionSetOf(static_cast<Family>(state.range(0)));
}

void FamilyLabel(benchmark::State &state)
{
    state.SetLabel(std::string(FamilyNames[static_cast<std::size_t>(state.range(0))]));
}

void BM_ReadHexFile(benchmark::State &state)
{
    const FullImageFile &file = ImageFile();
    const auto memory = std::make_unique<ProgramMemory>();
    for (auto _ : state) {
        memory->Clear();
        const bool read = ReadHexFile(file.Path(), *memory, nullptr);
        benchmark::DoNotOptimize(read);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.Size()));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * MemoryWords));
}
BENCHMARK(BM_ReadHexFile)->Unit(benchmark::kMillisecond);

void BM_Validate(benchmark::State &state)
{
    const ProgramMemory &memory = FullImage();
    CountingWindow window;
    window.family = FamilyNames[static_cast<std::size_t>(state.range(0))];
    for (auto _ : state) {
        const InstructionSet *selected = nullptr;
        Validate(window, memory, selected);
        benchmark::DoNotOptimize(selected);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * MemoryWords));
    FamilyLabel(state);
}
BENCHMARK(BM_Validate)->DenseRange(0, FamilyCount - 1)->Unit(benchmark::kMillisecond);

void BM_Disassemble(benchmark::State &state)
{
    const ProgramMemory &memory = FullImage();
    const InstructionSet &set = SetOf(state);
    CountingWindow window;
    for (auto _ : state) {
        window.lines = 0;
        window.bytes = 0;
        Disassemble(window, memory, &set, "bench");
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * MemoryWords));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * window.bytes));
    state.counters["lines"] = static_cast<double>(window.lines);
    FamilyLabel(state);
}
BENCHMARK(BM_Disassemble)->DenseRange(0, FamilyCount - 1)->Unit(benchmark::kMillisecond);

void BM_LookupInstruction(benchmark::State &state)
{
    const InstructionSet &set = SetOf(state);
    const std::vector<std::uint32_t> words = RandomWords(4096, 2);
    for (auto _ : state) {
        for (std::uint32_t word : words) {
            benchmark::DoNotOptimize(LookupInstruction(&set, word));
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * words.size()));
    FamilyLabel(state);
}
BENCHMARK(BM_LookupInstruction)->DenseRange(0, FamilyCount - 1);

} // namespace
} // namespace orvane
