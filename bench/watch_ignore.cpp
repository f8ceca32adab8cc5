// What ignore files cost the watcher's setup: one task with subfolders over a tree of 10,000 folders
// holding 100,000 files, watched from nothing until every watch is set. Four trees:
//   plain         no ignore file (the setup as it is without them)
//   50 files      the same tree with 50 .harrowdaleignore files of a few lines each that leave out
//                 nothing the tree holds: the goal is at most 1.1 times plain
//   node_modules  plain plus a node_modules/ of 5,000 folders, watched like the rest
//   ignored       the same with "node_modules/" in the top .harrowdaleignore: the goal is below
//                 node_modules, and near plain
// The trees are made once below $TMPDIR (or /tmp) and removed at the end.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "project/watch_list.h"
#include "watch/folder_watcher.h"
#include "watch/task_ignores.h"

namespace {

namespace fs = std::filesystem;
using namespace harrowdale;

void MakeTree(const fs::path& root, int folders, int filesPerFolder) {
    for (int folder = 0; folder < folders; ++folder) {
        const fs::path dir = root / ("d" + std::to_string(folder / 100)) / ("e" + std::to_string(folder));
        fs::create_directories(dir);
        for (int file = 0; file < filesPerFolder; ++file) {
            std::ofstream(dir / ("f" + std::to_string(file) + ".html")) << "x";
        }
    }
}

struct Trees {
    Trees() {
        const char* tmp = std::getenv("TMPDIR");
        base = fs::path(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") /
               ("harrowdale-ignore-bench-" + std::to_string(::getpid()));
        MakeTree(base / "plain", 10'000, 10);
        MakeTree(base / "fifty", 10'000, 10);
        for (int i = 0; i < 50; ++i) {
            const fs::path dir =
                base / "fifty" / ("d" + std::to_string(i * 2)) / ("e" + std::to_string(i * 200));
            std::ofstream(dir.parent_path() / ".harrowdaleignore")
                << "# build leftovers\n*.tmp\n*.swp\n!keep.tmp\ncache/\n";
        }
        for (const char* name : {"modules", "ignored"}) {
            MakeTree(base / name, 10'000, 10);
            MakeTree(base / name / "node_modules", 5'000, 2);
        }
        std::ofstream(base / "ignored" / ".harrowdaleignore") << "node_modules/\n";
    }
    ~Trees() {
        std::error_code ignored;
        fs::remove_all(base, ignored);
    }
    fs::path base;
};

Trees& TheTrees() {
    static Trees trees;
    return trees;
}

void NoChange(void*, const WatchTarget*, const std::string*, const std::string*, ChangeAction) {}

void WatchSetup(benchmark::State& state, const char* tree) {
    const std::string path = (TheTrees().base / tree).string();
    WatchList tasks;
    Task task;
    task.source = {path, true};
    task.includePatterns = "*";
    tasks.Append(task);
    std::size_t watches = 0;
    for (auto _ : state) {
        TaskIgnores ignores(&tasks);
        FolderWatcher watcher;
        watcher.SetIgnore(&ignores);
        if (!watcher.StartWatching(&NoChange, nullptr)) {
            state.SkipWithError("the watcher did not start");
            return;
        }
        watcher.AddFolder(task.source);
        // The request is handled (every watch set) when the thread says so.
        while (watcher.Status().requestsHandled < 1) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        watches = watcher.Status().directoryWatches;
        state.PauseTiming();
        (void)watcher.StopWatching();
        state.ResumeTiming();
    }
    state.counters["watches"] = static_cast<double>(watches);
}

BENCHMARK_CAPTURE(WatchSetup, plain, "plain")->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(WatchSetup, 50_files, "fifty")->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(WatchSetup, node_modules, "modules")->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(WatchSetup, ignored, "ignored")->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
