// lib
#include "TestSupport.h"
#include "processor/ProcessorDatabase.h"

// Google Benchmark
#include <benchmark/benchmark.h>

// Std
#include <cstdint>
#include <memory>
#include <vector>

namespace orvane {
namespace {

// Opening the database and reading every part's map from the linker
// scripts: what identification pays once before ranking when there is no
// cache of the maps yet.
void BM_ProcessorDatabaseOpen(benchmark::State &state)
{
    const GputilsDataPaths paths = LocateGputilsData();
    if (paths.lkrDir.empty()) {
        state.SkipWithError("gputils processor data not installed");
        return;
    }
    for (auto _ : state) {
        const auto db = ProcessorDatabase::Open(paths);
        benchmark::DoNotOptimize(db->Processors().size());
    }
}
BENCHMARK(BM_ProcessorDatabaseOpen)->Unit(benchmark::kMillisecond);

// The same maps from a cache made before: a fingerprint of the data files
// and one small read.
void BM_ProcessorMapsFromCache(benchmark::State &state)
{
    const GputilsDataPaths paths = LocateGputilsData();
    if (paths.lkrDir.empty()) {
        state.SkipWithError("gputils processor data not installed");
        return;
    }
    const test::TempDir cache;
    (void)ProcessorDatabase::Open(paths, cache.Path().string())->Processors();
    for (auto _ : state) {
        const auto db = ProcessorDatabase::Open(paths, cache.Path().string());
        benchmark::DoNotOptimize(db->Processors().size());
        if (db->MapsReadFrom() != MapSource::Cache) {
            state.SkipWithError("the cache was not used");
            return;
        }
    }
}
BENCHMARK(BM_ProcessorMapsFromCache)->Unit(benchmark::kMillisecond);

// What --processor costs: the folder listing, one part's script and its
// header.
void BM_ProcessorOpenOnePart(benchmark::State &state)
{
    const GputilsDataPaths paths = LocateGputilsData();
    if (paths.lkrDir.empty() || paths.headerDir.empty()) {
        state.SkipWithError("gputils processor data not installed");
        return;
    }
    for (auto _ : state) {
        const auto db = ProcessorDatabase::Open(paths);
        const Result<LoadResult> loaded = db->Load("16F877A");
        benchmark::DoNotOptimize(loaded ? loaded->processor.get() : nullptr);
    }
}
BENCHMARK(BM_ProcessorOpenOnePart)->Unit(benchmark::kMillisecond);

// Loading one processor's header (the largest kind, an enhanced part), from a
// fresh database each time so the cache never answers.
void BM_ProcessorLoadOne(benchmark::State &state)
{
    const GputilsDataPaths paths = LocateGputilsData();
    if (paths.lkrDir.empty() || paths.headerDir.empty()) {
        state.SkipWithError("gputils processor data not installed");
        return;
    }
    const auto db = ProcessorDatabase::Open(paths);
    const ResolveResult resolved = db->Resolve(state.range(0) == 0 ? "16F877A" : "16F1619");
    if (!resolved) {
        state.SkipWithError("processor missing from the data");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        const auto fresh = ProcessorDatabase::Open(paths);
        const ProcessorSummary *summary = fresh->Resolve((*resolved)->key).ValueOr(nullptr);
        state.ResumeTiming();
        const LoadResult loaded = fresh->Load(*summary);
        benchmark::DoNotOptimize(loaded.processor.get());
    }
}
BENCHMARK(BM_ProcessorLoadOne)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// What identification does: open the database, then resolve every processor
// by name and place a firmware's worth of words (program, ID, config,
// EEPROM, and a few stray ones) in each memory map.
void BM_ProcessorIdentifyAll(benchmark::State &state)
{
    const GputilsDataPaths paths = LocateGputilsData();
    if (paths.lkrDir.empty()) {
        state.SkipWithError("gputils processor data not installed");
        return;
    }
    std::vector<std::uint32_t> addresses;
    for (std::uint32_t a = 0; a < 0x1000; ++a) {
        addresses.push_back(a);
    }
    for (std::uint32_t a :
         {0x2000u, 0x2007u, 0x2100u, 0x8000u, 0x8007u, 0xF000u, 0xFFFu, 0x3000u}) {
        addresses.push_back(a);
    }
    for (auto _ : state) {
        const auto db = ProcessorDatabase::Open(paths);
        std::size_t fits = 0;
        for (const ProcessorSummary &summary : db->Processors()) {
            const ProcessorSummary *again = db->Resolve(summary.name).ValueOr(nullptr);
            if (again == nullptr) {
                continue;
            }
            std::size_t outside = 0;
            for (const std::uint32_t address : addresses) {
                outside += again->memory.RegionOf(address) == MemoryRegion::Outside ? 1 : 0;
            }
            fits += outside == 0 ? 1 : 0;
        }
        benchmark::DoNotOptimize(fits);
    }
    state.counters["processors"] =
        static_cast<double>(ProcessorDatabase::Open(paths)->Processors().size());
}
BENCHMARK(BM_ProcessorIdentifyAll)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace orvane
