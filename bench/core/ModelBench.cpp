// The program model: built once per file from one code analysis, then asked
// for references while the user reads. A real 8K-word program from the
// corpus (skipped with a message when the corpus is absent), the full image
// of random words as the bound, and one reference query.

// lib
#include "TestSupport.h"
#include "analysis/ProgramModel.h"
#include "image/HexReader.h"
#include "image/ProgramMemory.h"
#include "isa/InstructionSet.h"
#include "listing/SymbolicListing.h"
#include "processor/ProcessorDatabase.h"
#include "processor/ProcessorFallback.h"

// Google Benchmark
#include <benchmark/benchmark.h>

// Std
#include <algorithm>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace orvane {
namespace {

namespace fs = std::filesystem;

// PIC16F877 firmware of about 7,700 words, the largest real file of the corpus.
constexpr const char *RealFile = "real/a877_ccs_ir_remote.hex";

struct Loaded {
    std::vector<std::uint32_t> words;
    std::shared_ptr<const Processor> processor;
};

const Loaded *RealProgram()
{
    static const std::unique_ptr<Loaded> loaded = []() -> std::unique_ptr<Loaded> {
        const fs::path path = fs::path(ORVANE_CORPUS_DIR) / RealFile;
        auto memory = std::make_unique<ProgramMemory>();
        if (!fs::exists(path) || !ReadHex(path.string(), *memory)) {
            return nullptr;
        }
        auto result = std::make_unique<Loaded>();
        result->words = memory->words.Copy(0, memory->usedCount);
        result->processor =
            ProcessorForListing("16F877", FamilyName(Family::Pic16xx14Bit)).processor;
        return result->processor != nullptr ? std::move(result) : nullptr;
    }();
    return loaded.get();
}

void BM_ModelRealProgram(benchmark::State &state)
{
    const Loaded *program = RealProgram();
    if (program == nullptr) {
        state.SkipWithError("the corpus file or the processor data is missing");
        return;
    }
    const InstructionSet &set = InstructionSetOf(Family::Pic16xx14Bit);
    for (auto _ : state) {
        const ProgramModel model = BuildProgramModel(program->words, set, *program->processor);
        benchmark::DoNotOptimize(model.Functions().size());
    }
    state.SetLabel(RealFile);
}
BENCHMARK(BM_ModelRealProgram)->Unit(benchmark::kMillisecond);

// The code analysis alone on the same file: what the model adds is the
// difference.
void BM_ModelRealProgramAnalysisOnly(benchmark::State &state)
{
    const Loaded *program = RealProgram();
    if (program == nullptr) {
        state.SkipWithError("the corpus file or the processor data is missing");
        return;
    }
    const CoreDescription core = DescribeCore(*program->processor);
    const std::span<const std::uint32_t> words(program->words);
    for (auto _ : state) {
        const CodeAnalysis analysis =
            AnalyzeCode(words.first(std::min<std::size_t>(core.programSize, words.size())), core);
        benchmark::DoNotOptimize(analysis.Labels().size());
    }
}
BENCHMARK(BM_ModelRealProgramAnalysisOnly)->Unit(benchmark::kMillisecond);

// Every word of the image written, as a part with that much program memory.
void BM_ModelFullImage(benchmark::State &state)
{
    const std::vector<std::uint32_t> words = test::RandomWords(MemoryWords, 1, 14);
    Processor processor = FallbackProcessor(CoreKind::MidRange);
    processor.memory.programWords = MemoryWords;
    processor.memory.pages.clear();
    const InstructionSet &set = InstructionSetOf(Family::Pic16xx14Bit);
    for (auto _ : state) {
        const ProgramModel model = BuildProgramModel(words, set, processor);
        benchmark::DoNotOptimize(model.Functions().size());
    }
}
BENCHMARK(BM_ModelFullImage)->Unit(benchmark::kMillisecond);

// One question as xrefs asks it: every reference to the register with the
// most of them, and to the label with the most.
void BM_ModelReferenceQuery(benchmark::State &state)
{
    const Loaded *program = RealProgram();
    if (program == nullptr) {
        state.SkipWithError("the corpus file or the processor data is missing");
        return;
    }
    const ProgramModel model = BuildProgramModel(
        program->words, InstructionSetOf(Family::Pic16xx14Bit), *program->processor);
    std::uint32_t busiest = 0;
    std::size_t most = 0;
    for (const RegisterReference &ref : model.RegisterReferences()) {
        const std::size_t count = model.ReferencesToRegister(ref.address).size();
        if (count > most) {
            most = count;
            busiest = ref.address;
        }
    }
    std::uint32_t label = 0;
    most = 0;
    for (const LabelReference &ref : model.LabelReferences()) {
        if (model.ReferencesTo(ref.target).size() > most) {
            most = model.ReferencesTo(ref.target).size();
            label = ref.target;
        }
    }
    for (auto _ : state) {
        std::size_t sites = 0;
        for (const RegisterReference &ref : model.ReferencesToRegister(busiest)) {
            sites += ref.site;
        }
        for (const LabelReference &ref : model.ReferencesTo(label)) {
            sites += ref.site;
        }
        benchmark::DoNotOptimize(sites);
    }
}
BENCHMARK(BM_ModelReferenceQuery)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace orvane
