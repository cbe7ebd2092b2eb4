// The engine configuration built from a full link, and one whole connect routine against the
// local fake service and the stand-in engine. The connect's fixed waits (1.5 s after the spawn,
// 3 s before the final check) are not slept here: they are counted and reported as
// "fixed_wait_ms", so the measured time is the program's own work.
#include "api/domain.h"
#include "engine/config.h"
#include "engine/connect.h"
#include "engine/process.h"
#include "engine/waits.h"
#include "fixtures/fake_service.h"
#include "fixtures/temp_dir.h"

#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <thread>

namespace tolvex::engine {
namespace {

void BM_BuildSingboxConfig(benchmark::State& state) {
    auto link =
        parse_vless_link("vless://8d7c6b5a-0000-4000-8000-0123456789ab@203.0.113.7:8443"
                         "?security=reality&sni=cdn.example.org&fp=firefox&pbk=PUBKEY&sid=ab12"
                         "&flow=xtls-rprx-vision&type=ws&host=ws.example.org&path=%2Fws%3Fed%3D2048#A");
    ConfigInputs inputs;
    inputs.link = *link;
    inputs.bypass_ru = true;
    inputs.excluded_apps = {"Telegram.exe", "steam.exe", "game.exe"};
    inputs.excluded_domains = {"bank.example", "mail.example", "maps.example", "tv.example"};
    inputs.api_hosts = {"manual.example", "api.tolvex.test", "api2.tolvex.test"};
    inputs.ruleset_path = "C:\\Users\\u\\AppData\\Roaming\\net.tolvex.vpn\\geoip-ru.srs";
    const ConfigSettings settings{"1.1.1.1", "www.example.com", "C:\\Windows\\Temp\\tolvex-singbox.log"};
    for (auto _ : state) {
        auto text = build_singbox_config(inputs, settings, [](const std::string& host) { return host; });
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_BuildSingboxConfig);

void BM_StartOnce(benchmark::State& state) {
    testing::TempDir dir;
    testing::FakeService api;
    testing::RefusingPort refused;
    api.on("GET", "/sub/bench", {.body = "vless://u@203.0.113.7:443?security=tls&type=tcp#Bench"});
    const Deployment deployment = testing::loopback_deployment(api.host(), refused.host());
    platform::Paths paths;
    paths.app_data = dir / "appdata";
    paths.temp = paths.machine_temp = dir / "temp";
    paths.exe_dir = std::filesystem::path(TOLVEX_STANDIN_ENGINE).parent_path();
    std::filesystem::create_directories(paths.machine_temp);
    AppHandle app(deployment, paths);
    app.manage(api::DomainState{});

    std::atomic<long long> fixed_wait_ms{0};
    StartRequest request;
    request.url = api.url("/sub/bench");
    request.bypass_ru = false;
    for (auto _ : state) {
        set_sleeper([&](std::chrono::milliseconds d) { fixed_wait_ms += d.count(); });
        const auto started = start(app, request);
        state.PauseTiming();
        if (!started.ok()) {
            state.SkipWithError(started.error().c_str());
            break;
        }
        set_sleeper([](std::chrono::milliseconds d) { std::this_thread::sleep_for(d / 10); });
        platform_stop(app);
        state.ResumeTiming();
    }
    set_sleeper(nullptr);
    state.counters["fixed_wait_ms"] =
        benchmark::Counter(static_cast<double>(fixed_wait_ms.load()), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_StartOnce)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace
} // namespace tolvex::engine
