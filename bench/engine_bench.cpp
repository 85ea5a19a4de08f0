// Micro-benchmarks of the engine's two linear stages over growing inputs:
// building the reference's suffix tree, and streaming a further sequence
// through it. Inputs are made here from fixed seeds, so every run measures the
// same texts:
//   - the reference: n symbols drawn uniformly from A, C, G, T;
//   - the query: a copy of the reference with one substitution per 100
//     symbols on average (BM_ScanQuery), the way two strains of one species
//     differ, so the scan walks long matches as it does on real genomes; and
//     one per 1000 (BM_ScanQueryClose), the way two isolates of one virus
//     differ, whose matches are ten times longer.
// Each benchmark reports bytes (symbols) per second and fits O(n).
#include "query_scan.h"
#include "suffix_tree.h"
#include "unique_ends.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

using namespace kavo::detail;

namespace {

constexpr uint32_t reference_seed = 20240521;
constexpr uint32_t query_seed = 7;
constexpr int strain_substitutions = 100;  // per 10,000 symbols
constexpr int isolate_substitutions = 10;

// Codes 1 to 4, then the terminator 0 and one further 0: the layout the reader hands out.
std::vector<unsigned char> random_text(int32_t n, uint32_t seed)
{
    std::mt19937 generator(seed);
    std::vector<unsigned char> text(size_t(n) + 2, 0);
    for (int32_t i = 0; i < n; ++i)
        text[i] = static_cast<unsigned char>(1 + (generator() & 3));
    return text;
}

// A copy of text whose symbols are each replaced, with a chance of
// per_10000 in 10,000, by one of the three other codes.
std::vector<unsigned char> mutated_copy(const std::vector<unsigned char>& text, int32_t n, int per_10000,
                                        uint32_t seed)
{
    std::mt19937 generator(seed);
    std::vector<unsigned char> copy = text;
    for (int32_t i = 0; i < n; ++i)
        if (int(generator() % 10000) < per_10000)
            copy[i] = static_cast<unsigned char>(1 + (copy[i] - 1 + 1 + generator() % 3) % 4);
    return copy;
}

void BM_BuildSuffixTree(benchmark::State& state)
{
    const auto n = static_cast<int32_t>(state.range(0));
    const auto text = random_text(n, reference_seed);
    for (auto _ : state) {
        suffix_tree_owner tree(build_suffix_tree(text.data(), n));
        benchmark::DoNotOptimize(tree.get());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * n);
    state.SetComplexityN(n);
}

// The same build reporting its progress to a callback, as kavo-cli and the
// window do: the cost of the looks at the clock and of the reports.
void BM_BuildSuffixTreeReporting(benchmark::State& state)
{
    const auto n = static_cast<int32_t>(state.range(0));
    const auto text = random_text(n, reference_seed);
    run_reporter reporter;
    int64_t reports = 0;
    reporter.progress = [](const mum_progress_report&, void* context) { ++*static_cast<int64_t*>(context); };
    reporter.context = &reports;
    for (auto _ : state) {
        stage_control control{nullptr, &reporter};
        begin_stage(&control, mum_stage::building, 0, int64_t(n) + 1, 1.0);
        suffix_tree_owner tree(build_suffix_tree(text.data(), n, &control));
        end_stage(&control);
        benchmark::DoNotOptimize(tree.get());
    }
    state.counters["reports"] = benchmark::Counter(double(reports), benchmark::Counter::kAvgIterations);
    state.SetBytesProcessed(int64_t(state.iterations()) * n);
    state.SetComplexityN(n);
}

void BM_MarkUniqueEnds(benchmark::State& state)
{
    const auto n = static_cast<int32_t>(state.range(0));
    const auto text = random_text(n, reference_seed);
    std::vector<uint8_t> offsets(size_t(n) + 1);
    std::vector<threshold_escape> escapes;
    std::vector<uint64_t> chain_starts(size_t(chain_start_words(n)));
    suffix_tree_owner tree(build_suffix_tree(text.data(), n));
    for (auto _ : state) {
        mark_unique_ends(*tree, n, offsets.data(), escapes, chain_starts.data());
        benchmark::DoNotOptimize(offsets.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * n);
    state.SetComplexityN(n);
}

// Times the scan alone (collect_hits, minimum length 20): the tree, its
// thresholds and the query are made once.
void scan_benchmark(benchmark::State& state, int per_10000)
{
    const auto n = static_cast<int32_t>(state.range(0));
    const auto text = random_text(n, reference_seed);
    const auto query = mutated_copy(text, n, per_10000, query_seed);
    std::vector<uint8_t> offsets(size_t(n) + 1);
    std::vector<threshold_escape> escapes;
    suffix_tree_owner tree(build_suffix_tree(text.data(), n));
    std::vector<uint64_t> chain_starts(size_t(chain_start_words(n)));
    mark_unique_ends(*tree, n, offsets.data(), escapes, chain_starts.data());
    const scan_reference reference{tree.get(), n, text.data(), chain_starts.data()};
    for (auto _ : state) {
        std::vector<hit_run> hits =
            collect_hits(reference, query.data(), n, table_of(offsets.data(), escapes), 20);
        benchmark::DoNotOptimize(hits.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * n);
    state.SetComplexityN(n);
}

void BM_ScanQuery(benchmark::State& state) { scan_benchmark(state, strain_substitutions); }
void BM_ScanQueryClose(benchmark::State& state) { scan_benchmark(state, isolate_substitutions); }

constexpr int64_t smallest = int64_t{1} << 16;
constexpr int64_t largest = int64_t{1} << 22;

}  // namespace

BENCHMARK(BM_BuildSuffixTree)
    ->RangeMultiplier(4)
    ->Range(smallest, largest)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK(BM_BuildSuffixTreeReporting)
    ->RangeMultiplier(4)
    ->Range(smallest, largest)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK(BM_MarkUniqueEnds)
    ->RangeMultiplier(4)
    ->Range(smallest, largest)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK(BM_ScanQuery)
    ->RangeMultiplier(4)
    ->Range(smallest, largest)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK(BM_ScanQueryClose)
    ->RangeMultiplier(4)
    ->Range(smallest, largest)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

BENCHMARK_MAIN();
