// The upload thread reads all accounts before every job. This measures that read against a
// store of 50 accounts: unchanged (the common case) and after every read a change by another
// writer (the worst case, a full parse each time).

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "servers/account_store.h"

namespace {

using namespace harrowdale;

struct Store {
    std::string folder;
    std::unique_ptr<SettingsStore> store;

    Store() {
        char templ[] = "/tmp/hrd-bench-XXXXXX";
        folder = ::mkdtemp(templ);
        store = std::make_unique<SettingsStore>(folder + "/harrowdale.reg");
        for (int i = 0; i < 50; ++i) {
            Account account;
            account.server = "ftp" + std::to_string(i) + ".example.org";
            account.description = "account number " + std::to_string(i);
            account.username = "user" + std::to_string(i);
            account.password = "a password of some length " + std::to_string(i);
            account.port = 21;
            account.passive = true;
            StoreAccount(*store, "Account " + std::to_string(i), account);
        }
    }
    ~Store() { std::filesystem::remove_all(folder); }
};

void BM_ReadAccountsUnchanged(benchmark::State& state) {
    Store s;
    for (auto _ : state) {
        for (int i = 0; i < 10000; ++i) {
            AccountMap accounts = ReadAccounts(*s.store);
            benchmark::DoNotOptimize(accounts);
        }
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_ReadAccountsUnchanged)->Unit(benchmark::kMillisecond);

void BM_ReadAccountsAfterEachChange(benchmark::State& state) {
    Store s;
    SettingsStore other(s.store->path());
    uint32_t port = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Account account;
        account.port = ++port;
        StoreAccount(other, "Account 7", account);
        state.ResumeTiming();
        AccountMap accounts = ReadAccounts(*s.store);
        benchmark::DoNotOptimize(accounts);
    }
}
BENCHMARK(BM_ReadAccountsAfterEachChange)->Unit(benchmark::kMicrosecond);

}  // namespace
