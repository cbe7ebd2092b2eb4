// From a subscription body to the engine's configuration: the decoder, the link parser, the
// choice by relay host and the configuration builder. Every configuration built is JSON.
#include "engine/config.h"
#include "engine/link.h"
#include "fuzz.h"

#include <nlohmann/json.hpp>

using namespace tolvex;
using namespace tolvex::engine;

// NOLINTNEXTLINE(readability-identifier-naming): the entry libFuzzer calls.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto body = fuzz::text_of(data, size);
    (void)subscription_download_url(body, "api.example.test");
    (void)redacted_url(body);

    const auto links = vless_lines(subscription_text(body));
    if (links.empty())
        return 0;
    const auto preferred = link_host(links.back());
    const auto choice = choose_link(links, preferred ? std::optional<std::string>(*preferred) : std::nullopt);
    fuzz::require(choice.index < links.size(), "the chosen link is one of the links");

    for (const auto& link : links) {
        auto params = parse_vless_link(link);
        if (!params.ok())
            continue;
        (void)protocol_label(*params);
        ConfigInputs inputs{.link = std::move(*params),
                            .bypass_ru = size % 2 == 0,
                            .excluded_apps = {"app.exe", ""},
                            .excluded_domains = {"example.org", ""},
                            .api_hosts = {"api.example.test", "127.0.0.1:47301"},
                            .ruleset_path = "/data/geoip-ru.srs"};
        const ConfigSettings settings{"1.1.1.1", "www.example.com", "/tmp/engine.log"};
        const auto config =
            build_singbox_config(inputs, settings, [](const std::string& host) { return host; });
        if (config.ok())
            fuzz::require(nlohmann::json::accept(*config), "the configuration is JSON");
    }
    return 0;
}
