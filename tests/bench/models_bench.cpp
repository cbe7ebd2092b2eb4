// Decoding the largest answer the client reads: a subscription with 1,000 relay servers.
#include "api/models.h"

#include <benchmark/benchmark.h>
#include <string>

namespace tolvex::api {
namespace {

std::string subscription_body(int servers) {
    std::string body =
        R"({"is_active":true,"subscription_url":"https://sub.example.net/s/0123456789abcdef",)"
        R"("subscription":{"id":42,"plan":"premium","status":"active",)"
        R"("expires_at":"2026-12-31T23:59:59Z","created_at":"2025-01-01T00:00:00Z"},"servers":[)";
    for (int i = 0; i < servers; ++i) {
        const std::string n = std::to_string(i);
        if (i != 0) {
            body += ',';
        }
        body += R"({"id":"srv-)" + n +
                R"(","flag":"\ud83c\udde9\ud83c\uddea","country":"Германия",)"
                R"("city":"Франкфурт-на-Майне","input_host":"de)" +
                n +
                R"(.relay.example.net",)"
                R"("backup_host":)" +
                (i % 2 == 0 ? "null" : "\"de" + n + "b.relay.example.net\"") + R"(,"enabled":)" +
                (i % 7 == 0 ? "false" : "true") + R"(,"load":0.42,"tags":["a","b"]})";
    }
    body += R"(],"data_limit":107374182400,"data_used":5368709120})";
    return body;
}

void BM_DecodeSubscriptionWith1000Servers(benchmark::State& state) {
    const std::string body = subscription_body(1000);
    for (auto _ : state) {
        Result<SubscriptionInfo> info = decode<SubscriptionInfo>(body);
        if (!info.ok() || info->servers.size() != 1000) {
            state.SkipWithError("the body did not decode");
            break;
        }
        benchmark::DoNotOptimize(info);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(body.size()));
}
BENCHMARK(BM_DecodeSubscriptionWith1000Servers);

} // namespace
} // namespace tolvex::api
