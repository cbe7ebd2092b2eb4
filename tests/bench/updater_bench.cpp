// The updater against a hostile download host: how much the process's peak resident memory grows
// while a package without end is downloaded until the updater refuses it at its bound, and while
// the page's checks every 30 minutes meet a feed whose package address is 5 MB long. The package
// goes to its file as it arrives and only the latest check is kept, so neither grows with what the
// host sends. In a sanitizer build freed memory is held back for a while, which the growth would
// count: run it there with ASAN_OPTIONS=quarantine_size_mb=0.
#include "fixtures/base64.h"
#include "fixtures/fake_service.h"
#include "fixtures/temp_dir.h"
#include "shell/update/updater.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <sys/resource.h>

namespace tolvex::shell {
namespace {

long peak_resident_kib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// A key and a signature of minisign's form that match each other and no package: the download
// runs to its end before the check can refuse it.
UpdaterConfig hostile_feed(testing::FakeService& service, const std::string& package_url) {
    const std::string key_id(8, 'k');
    UpdaterConfig config;
    config.endpoints = {service.url("/releases/latest.json")};
    config.pubkey = testing::base64("untrusted comment: bench\n" +
                                    testing::base64("Ed" + key_id + std::string(32, 'p')) + "\n");
    const std::string signature =
        testing::base64("untrusted comment: bench\n" + testing::base64("ED" + key_id + std::string(64, 's')) +
                        "\ntrusted comment: bench\n" + testing::base64(std::string(64, 'g')) + "\n");
    service.on(
        "GET", "/releases/latest.json",
        {.status = 200,
         .body =
             nlohmann::json{{"version", "9.0.0"},
                            {"platforms",
                             {{platform::update_target(), {{"url", package_url}, {"signature", signature}}}}}}
                 .dump()});
    return config;
}

void BM_AnEndlessPackageIsRefusedAtTheBound(benchmark::State& state) {
    testing::TempDir dir;
    testing::FakeService service;
    service.on("GET", "/package", {.status = 200, .body = std::string(1 << 20, 'x'), .endless = true});
    Updater updater(hostile_feed(service, service.url("/package")), *parse_semver("0.1.40"), dir / "tolvex");
    const long before = peak_resident_kib();
    for (auto _ : state) {
        auto found = updater.check();
        if (!found.ok() || !found->is_object())
            return state.SkipWithError("the feed offers nothing");
        auto downloaded = updater.download((*found)["rid"].get<std::uint64_t>(), {});
        if (downloaded.ok())
            return state.SkipWithError("an endless package was taken");
    }
    state.counters["bound_mib"] = static_cast<double>(Updater::kMaxPackageBytes >> 20);
    state.counters["peak_rss_growth_mib"] = static_cast<double>(peak_resident_kib() - before) / 1024.0;
}
BENCHMARK(BM_AnEndlessPackageIsRefusedAtTheBound)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ThirtyChecksOfAFeedWithALongAddress(benchmark::State& state) {
    testing::TempDir dir;
    testing::FakeService service;
    const std::string url = service.url("/package?" + std::string(5'000'000, 'q'));
    for (auto _ : state) {
        state.PauseTiming();
        Updater updater(hostile_feed(service, url), *parse_semver("0.1.40"), dir / "tolvex");
        const long before = peak_resident_kib();
        state.ResumeTiming();
        for (int i = 0; i < 30; ++i)
            if (!updater.check().ok())
                return state.SkipWithError("the feed could not be read");
        state.counters["peak_rss_growth_mib"] = static_cast<double>(peak_resident_kib() - before) / 1024.0;
    }
}
BENCHMARK(BM_ThirtyChecksOfAFeedWithALongAddress)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
} // namespace tolvex::shell
