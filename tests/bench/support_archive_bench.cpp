// The support archive of one long engine log: its time, and how much the process's peak resident
// memory grew while it was packed. The log is read in pieces and only its deflated text is held,
// so the growth stays near the size of that, not of the log. In a sanitizer build freed memory is held back
// for a while, which the growth would count: run it there with ASAN_OPTIONS=quarantine_size_mb=0.
#include "api/domain.h"
#include "app/support_archive.h"
#include "fixtures/temp_dir.h"

#include <benchmark/benchmark.h>
#include <fstream>
#include <sys/resource.h>

namespace tolvex {
namespace {

long peak_resident_kib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void BM_CollectLogsOfALongLog(benchmark::State& state) {
    testing::TempDir dir;
    platform::Paths paths;
    paths.temp = dir / "temp";
    paths.logs = dir / "temp";
    paths.machine_temp = dir / "machine";
    paths.desktop = dir / "Desktop";
    std::filesystem::create_directories(paths.temp);
    std::filesystem::create_directories(paths.machine_temp);
    Deployment deployment;
    deployment.primary_api_domain = "api.example";
    AppHandle app(deployment, paths);
    app.manage(api::DomainState{});
    {
        // Written a line at a time, so that the log is never in memory whole before the packing.
        std::ofstream log(paths.machine_temp / "tolvex-singbox.log", std::ios::binary);
        const auto bytes = static_cast<std::uint64_t>(state.range(0)) << 20;
        for (std::uint64_t i = 0, written = 0; written < bytes; ++i) {
            const std::string line = "[" + std::to_string(i) + "] dial api.example:443 ok\n";
            log << line;
            written += line.size();
        }
    }
    const long before = peak_resident_kib();
    for (auto _ : state) {
        auto archive = collect_logs(app);
        if (!archive.ok())
            state.SkipWithError(archive.error().c_str());
        benchmark::DoNotOptimize(archive);
    }
    state.counters["log_mib"] = static_cast<double>(state.range(0));
    state.counters["peak_rss_growth_mib"] = static_cast<double>(peak_resident_kib() - before) / 1024.0;
}
BENCHMARK(BM_CollectLogsOfALongLog)->Arg(256)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
} // namespace tolvex
