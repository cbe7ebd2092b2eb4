// One API request end to end against the local fake service: candidate hosts, a fresh TLS
// connection, the answer read and decoded, the host remembered.
#include "api/request.h"
#include "fixtures/fake_api.h"
#include "fixtures/fake_service.h"

#include <benchmark/benchmark.h>
#include <string>

namespace tolvex::api {
namespace {

void BM_GetMeFromTheLocalFakeService(benchmark::State& state) {
    testing::FakeService service;
    service.on(
        "GET", "/api/auth/me",
        {.status = 200,
         .body = R"({"account_id":"acc-1","is_anonymous":false,"is_active":true,"email":"u@example.test"})"});
    testing::RefusingPort fallback;
    AppHandle app = testing::make_api_app(service.host(), fallback.host());
    for (auto _ : state) {
        auto me = get_json<MeResponse>(app, "/auth/me", "token");
        if (!me.ok()) {
            state.SkipWithError(me.error().c_str());
            break;
        }
        benchmark::DoNotOptimize(me);
    }
}
BENCHMARK(BM_GetMeFromTheLocalFakeService)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace tolvex::api
