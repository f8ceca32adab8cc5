// What a catch-up costs when a project opens and nothing changed: one task over 10,000 folders
// holding 100,000 files (the default file groups, as a user's task has them), its record read,
// the folder walked and every accepted file looked at once. The goal is under a second.
//
// The tree is made once, below $TMPDIR (or /tmp), and removed at the end. The first run after
// making it has a warm cache, as an open right after a restart of the program usually has.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "catchup/catchup_ledger.h"
#include "catchup/catchup_scan.h"

namespace {

namespace fs = std::filesystem;
using namespace harrowdale;

constexpr int kFolders = 10'000;
constexpr int kFilesPerFolder = 10;

struct Tree {
    Tree() {
        const char* tmp = std::getenv("TMPDIR");
        root = fs::path(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") /
               ("harrowdale-catchup-bench-" + std::to_string(::getpid()));
        const char* kinds[] = {".html", ".css", ".js", ".png", ".txt"};
        // 100 folders of 100 folders, each with ten files.
        for (int folder = 0; folder < kFolders; ++folder) {
            const fs::path dir =
                root / "site" / ("d" + std::to_string(folder / 100)) / ("e" + std::to_string(folder));
            fs::create_directories(dir);
            for (int file = 0; file < kFilesPerFolder; ++file) {
                std::ofstream(dir / ("file" + std::to_string(file) + kinds[file % 5]))
                    << folder << ' ' << file;
            }
        }
        task.source = {(root / "site").string(), true};
        task.account = "Site";
        task.remoteFolder = "/www";
        project = (root / "p.hwdprj").string();
        std::ofstream(project) << "project";
        ledger = std::make_unique<CatchUpLedger>((root / "state").string());
        ledger->Reset(project, {task});
        std::vector<ScannedFile> files;
        ScanTaskFolder(task, files);
        ledger->Plan(task, std::move(files), CatchUpMode::kChanged, true);
    }
    ~Tree() {
        ledger.reset();
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    fs::path root;
    Task task;
    std::string project;
    std::unique_ptr<CatchUpLedger> ledger;
};

Tree& TheTree() {
    static Tree tree;
    return tree;
}

// The whole catch-up of an open: walk, look at each accepted file, read the record, compare.
void BM_CatchUpNothingToSend(benchmark::State& state) {
    Tree& tree = TheTree();
    std::size_t files = 0;
    std::size_t toSend = 0;
    for (auto _ : state) {
        std::vector<ScannedFile> scanned;
        ScanTaskFolder(tree.task, scanned);
        files = scanned.size();
        TaskPlan plan = tree.ledger->Plan(tree.task, std::move(scanned), CatchUpMode::kChanged, true);
        toSend = plan.toSend.size();
    }
    state.counters["files"] = static_cast<double>(files);
    state.counters["to_send"] = static_cast<double>(toSend);
}
BENCHMARK(BM_CatchUpNothingToSend)->Unit(benchmark::kMillisecond)->Iterations(5);

// The walk alone, for telling the file system's share from the record's.
void BM_ScanOnly(benchmark::State& state) {
    Tree& tree = TheTree();
    for (auto _ : state) {
        std::vector<ScannedFile> scanned;
        ScanTaskFolder(tree.task, scanned);
        benchmark::DoNotOptimize(scanned.data());
    }
}
BENCHMARK(BM_ScanOnly)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
