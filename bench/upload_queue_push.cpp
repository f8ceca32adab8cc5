// Pushing distinct jobs: the duplicate check must stay O(1), so a burst of 100,000 changes (a
// checkout, an unpacked archive) is queued in well under 0.2 s.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "platform/settings_store.h"
#include "upload/upload_queue.h"

namespace {

void BM_DistinctPushes(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    std::vector<std::string> locals;
    std::vector<std::string> remotes;
    for (int i = 0; i < count; ++i) {
        locals.push_back("/home/user/site/assets/img/photo_" + std::to_string(i) + ".jpg");
        remotes.push_back("/htdocs/assets/img/photo_" + std::to_string(i) + ".jpg");
    }
    // Never read: no worker runs.
    harrowdale::SettingsStore store("/nonexistent/harrowdale-bench.reg");
    for (auto _ : state) {
        harrowdale::UploadQueue queue(&store);
        for (int i = 0; i < count; ++i) {
            queue.Push("site", locals[i], remotes[i]);
        }
        benchmark::DoNotOptimize(queue.PendingJobs());
        state.PauseTiming();
        queue.StopWorker();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_DistinctPushes)->Arg(100000)->Unit(benchmark::kMillisecond);

// The same burst reported again while still queued: every push is a duplicate.
void BM_DuplicatePushes(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    harrowdale::SettingsStore store("/nonexistent/harrowdale-bench.reg");
    harrowdale::UploadQueue queue(&store);
    std::vector<std::string> locals;
    std::vector<std::string> remotes;
    for (int i = 0; i < count; ++i) {
        locals.push_back("/home/user/site/assets/img/photo_" + std::to_string(i) + ".jpg");
        remotes.push_back("/htdocs/assets/img/photo_" + std::to_string(i) + ".jpg");
        queue.Push("site", locals[i], remotes[i]);
    }
    for (auto _ : state) {
        for (int i = 0; i < count; ++i) {
            queue.Push("site", locals[i], remotes[i]);
        }
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_DuplicatePushes)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
