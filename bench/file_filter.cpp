#include <benchmark/benchmark.h>

#include <string>

#include "project/task.h"
#include "watch/file_filter.h"

namespace {

// The pattern that makes a plain backtracking matcher exponential: it must stay far below 1 ms.
void BM_StarsAgainstRunOfA(benchmark::State& state) {
    const std::string name(static_cast<std::size_t>(state.range(0)), 'a');
    for (auto _ : state) {
        benchmark::DoNotOptimize(harrowdale::MatchPattern(name, "*a*a*a*a*a*a*a*b"));
    }
}
BENCHMARK(BM_StarsAgainstRunOfA)->Arg(60)->Arg(600)->Unit(benchmark::kMicrosecond);

// What every reported change costs: a default task tests all five groups, usually without a hit.
void BM_DefaultTaskAccepts(benchmark::State& state) {
    const harrowdale::Task task;
    const std::string names[] = {"index.html", "assets/img/photo-2024-06-01.jpeg", "build/output.o",
                                 "deep/nested/folder/structure/readme.txt"};
    for (auto _ : state) {
        for (const auto& name : names) {
            benchmark::DoNotOptimize(harrowdale::AcceptsFile(task, name));
        }
    }
    state.SetItemsProcessed(state.iterations() * 4);
}
BENCHMARK(BM_DefaultTaskAccepts);

void BM_SingleStarLongName(benchmark::State& state) {
    const std::string name = std::string(static_cast<std::size_t>(state.range(0)), 'x') + ".html";
    for (auto _ : state) {
        benchmark::DoNotOptimize(harrowdale::MatchPattern(name, "*.html"));
    }
}
BENCHMARK(BM_SingleStarLongName)->Arg(32)->Arg(4096);

}  // namespace
