// lib
#include "TestSupport.h"
#include "analysis/Validation.h"
#include "image/HexReader.h"
#include "image/ProgramMemory.h"
#include "isa/InstructionSet.h"
#include "listing/Listing.h"

// Google Benchmark
#include <benchmark/benchmark.h>

// Std
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

// POSIX
#include <unistd.h>

namespace orvane {
namespace {

namespace fs = std::filesystem;

// The worst case the program meets: every one of the 0x80000 words written,
// with random 14-bit values, so every kind of line turns up.
std::vector<std::uint32_t> RandomWords(std::size_t count, std::uint32_t seed)
{
    return test::RandomWords(count, seed, 14);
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
        std::map<std::uint32_t, std::uint32_t> words;
        const std::vector<std::uint32_t> random = RandomWords(MemoryWords, 1);
        for (std::uint32_t a = 0; a < MemoryWords; ++a) {
            words[a] = random[a];
        }
        if (!test::WriteAll(path_, test::HexText(words, 8, true))) {
            std::perror(path_.c_str());
            std::exit(1);
        }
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
        if (!ReadHex(ImageFile().Path(), *loaded) || loaded->usedCount != MemoryWords) {
            std::fprintf(stderr, "cannot load the benchmark image\n");
            std::exit(1);
        }
        return loaded;
    }();
    return *memory;
}

// A sink that only counts what the listing gives it, so the figures are the
// engine's own and not those of a pane or a file.
class CountingSink final : public ListingSink {
public:
    void Line(LineKind /*kind*/, std::uint32_t /*address*/, std::string_view text) override
    {
        ++lines;
        bytes += text.size() + 1;
    }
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
        const bool read = ReadHex(file.Path(), *memory).HasValue();
        benchmark::DoNotOptimize(read);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.Size()));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * MemoryWords));
}
BENCHMARK(BM_ReadHexFile)->Unit(benchmark::kMillisecond);

void BM_Validate(benchmark::State &state)
{
    const ProgramMemory &memory = FullImage();
    const InstructionSet &set = SetOf(state);
    for (auto _ : state) {
        benchmark::DoNotOptimize(CountUnmatchedWords(set, memory));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * MemoryWords));
    FamilyLabel(state);
}
BENCHMARK(BM_Validate)->DenseRange(0, FamilyCount - 1)->Unit(benchmark::kMillisecond);

// The listing into a sink that only counts, and into the listing model the
// window shows.
void BM_Disassemble(benchmark::State &state)
{
    const ProgramMemory &memory = FullImage();
    const InstructionSet &set = SetOf(state);
    CountingSink sink;
    for (auto _ : state) {
        sink.lines = 0;
        sink.bytes = 0;
        WriteListing(memory, set, {"16F877A", "bench"}, sink);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * MemoryWords));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sink.bytes));
    state.counters["lines"] = static_cast<double>(sink.lines);
    FamilyLabel(state);
}
BENCHMARK(BM_Disassemble)->DenseRange(0, FamilyCount - 1)->Unit(benchmark::kMillisecond);

void BM_DisassembleToModel(benchmark::State &state)
{
    const ProgramMemory &memory = FullImage();
    const InstructionSet &set = SetOf(state);
    for (auto _ : state) {
        Listing listing;
        listing.Reserve(MemoryWords + 64, std::size_t{MemoryWords} * 18);
        WriteListing(memory, set, {"16F877A", "bench"}, listing);
        benchmark::DoNotOptimize(listing.LineCount());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * MemoryWords));
    FamilyLabel(state);
}
BENCHMARK(BM_DisassembleToModel)->Arg(0)->Unit(benchmark::kMillisecond);

// The listing written out as the command line writes it, to /dev/null so
// that the figures leave out the disk: the 12- and 14-bit cores' whole image
// goes through the slot copy and, on two cores, two threads.
void BM_DisassembleToFile(benchmark::State &state)
{
    const ProgramMemory &memory = FullImage();
    const InstructionSet &set = SetOf(state);
    std::FILE *null = std::fopen("/dev/null", "wb");
    if (null == nullptr) {
        state.SkipWithError("cannot open /dev/null");
        return;
    }
    for (auto _ : state) {
        FileSink sink(null);
        WriteListing(memory, set, {"16F877A", "bench"}, sink);
        benchmark::DoNotOptimize(sink.Finish());
    }
    std::fclose(null);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * MemoryWords));
    FamilyLabel(state);
}
BENCHMARK(BM_DisassembleToFile)->DenseRange(0, FamilyCount - 1)->Unit(benchmark::kMillisecond);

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
