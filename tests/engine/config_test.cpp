/*
 * Checks build_singbox_config, which turns a link's parameters, the user's routing choices and
 * fixed settings into the engine's JSON text, or into an error string. Two golden tests pin the
 * whole text, with sorted keys and two-space indents: one for a bare link and one for a link with
 * every option. The table tests start from minimal_link, change one input at a time and read the
 * result back through built. The address resolver is passed in, so the tests can count or fix its
 * lookups, and LogCapture catches the warnings for entries that are left out. protocol_label and
 * the IP literal checks are tested on their own at the end.
 */
#include "base/utf8.h"
#include "engine/config.h"
#include "fixtures/log_capture.h"

#include <array>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <string>

namespace tolvex::engine {
namespace {

using nlohmann::json;
using namespace std::string_literals;

// From the golden text, the three settings are the remote DNS server, the TLS server name used
// when the link has no sni, and the log file path.
const ConfigSettings kSettings{"1.1.1.1", "www.example.com", "C:\\Windows\\Temp\\tolvex-singbox.log"};

std::string resolve_as_is(const std::string& host) {
    return host;
}

// Holds only the three underscore keys. With no security or type key, the relay gets TLS with uTLS
// and the chrome fingerprint and no transport, as the first golden text shows.
LinkParams minimal_link() {
    return {{"_server", "203.0.113.7"}, {"_port", "443"}, {"_uuid", "11111111-2222-3333-4444-555555555555"}};
}

// On failure the error is reported through a failed expectation and a null JSON is returned, so a
// table loop goes on to its next case.
json built(const ConfigInputs& inputs, const AddressResolver& resolve = resolve_as_is) {
    const auto text = build_singbox_config(inputs, kSettings, resolve);
    EXPECT_TRUE(text.ok()) << text.error();
    return text.ok() ? json::parse(*text) : json();
}

TEST(BuildSingboxConfig, PlainLinkGivesTheGoldenText) {
    ConfigInputs inputs;
    inputs.link = minimal_link();
    // With no bypass, rule-set or exclusions, the only rule after the three fixed ones sends the
    // API hosts direct, and find_process stays false.
    inputs.api_hosts = {"api.tolvex.test", "api2.tolvex.test"};
    const auto text = build_singbox_config(inputs, kSettings, resolve_as_is);
    ASSERT_TRUE(text.ok()) << text.error();
    // The text is compared whole, so key order, two-space indenting and the escaped backslashes of
    // the log path are all part of what is tested.
    EXPECT_EQ(*text, R"json({
  "dns": {
    "final": "remote",
    "rules": [],
    "servers": [
      {
        "detour": "proxy",
        "server": "1.1.1.1",
        "tag": "remote",
        "type": "udp"
      },
      {
        "tag": "local",
        "type": "local"
      }
    ],
    "strategy": "ipv4_only"
  },
  "inbounds": [
    {
      "address": [
        "172.19.0.1/30"
      ],
      "auto_route": true,
      "interface_name": "Tolvex",
      "route_exclude_address": [
        "203.0.113.7/32"
      ],
      "stack": "mixed",
      "tag": "tun-in",
      "type": "tun"
    }
  ],
  "log": {
    "level": "info",
    "output": "C:\\Windows\\Temp\\tolvex-singbox.log"
  },
  "outbounds": [
    {
      "server": "203.0.113.7",
      "server_port": 443,
      "tag": "proxy",
      "tls": {
        "enabled": true,
        "server_name": "www.example.com",
        "utls": {
          "enabled": true,
          "fingerprint": "chrome"
        }
      },
      "type": "vless",
      "uuid": "11111111-2222-3333-4444-555555555555"
    },
    {
      "tag": "direct",
      "type": "direct"
    }
  ],
  "route": {
    "auto_detect_interface": true,
    "default_domain_resolver": "local",
    "final": "proxy",
    "find_process": false,
    "rule_set": [],
    "rules": [
      {
        "action": "sniff"
      },
      {
        "action": "hijack-dns",
        "protocol": "dns"
      },
      {
        "ip_is_private": true,
        "outbound": "direct"
      },
      {
        "domain_suffix": [
          "api.tolvex.test",
          "api2.tolvex.test"
        ],
        "outbound": "direct"
      }
    ]
  }
})json");
}

TEST(BuildSingboxConfig, FullLinkWithEveryRuleGivesTheGoldenText) {
    // The query is percent-decoded, so the path becomes /ws?ed=2048. The name after # appears
    // nowhere in the output.
    auto link = parse_vless_link("vless://8d7c6b5a-0000-4000-8000-0123456789ab@relay.example.net:8443"
                                 "?security=reality&sni=cdn.example.org&fp=firefox&pbk=PUBKEY&sid=ab12"
                                 "&flow=xtls-rprx-vision&type=ws&host=ws.example.org&path=%2Fws%3Fed%3D2048"
                                 "#Amsterdam");
    ASSERT_TRUE(link.ok());
    ConfigInputs inputs;
    inputs.link = *link;
    inputs.bypass_ru = true;
    inputs.excluded_apps = {"Telegram.exe", "steam.exe"};
    inputs.excluded_domains = {"example.ru.com", "bank.example"};
    inputs.api_hosts = {"manual.example", "api.tolvex.test", "api2.tolvex.test"};
    inputs.ruleset_path = "C:\\Users\\u\\AppData\\Roaming\\net.tolvex.vpn\\geoip-ru.srs";
    std::vector<std::string> looked_up;
    // The resolver's IPv4 answer replaces the relay host as the outbound server and becomes its
    // /32 route exclusion.
    const auto text = build_singbox_config(inputs, kSettings, [&](const std::string& host) {
        looked_up.push_back(host);
        return std::string("198.51.100.9");
    });
    ASSERT_TRUE(text.ok()) << text.error();
    // Only the relay host is looked up; the API hosts and excluded sites go into the text as
    // names.
    EXPECT_EQ(looked_up, std::vector<std::string>{"relay.example.net"});
    // After the fixed rules come the API hosts, the excluded sites, the .ru suffixes, the geoip-ru
    // rule-set and, last, the excluded apps. bypass_ru also adds a DNS rule that sends those
    // suffixes to the local server.
    EXPECT_EQ(*text, R"json({
  "dns": {
    "final": "remote",
    "rules": [
      {
        "domain_suffix": [
          ".ru",
          ".xn--p1ai"
        ],
        "server": "local"
      }
    ],
    "servers": [
      {
        "detour": "proxy",
        "server": "1.1.1.1",
        "tag": "remote",
        "type": "udp"
      },
      {
        "tag": "local",
        "type": "local"
      }
    ],
    "strategy": "ipv4_only"
  },
  "inbounds": [
    {
      "address": [
        "172.19.0.1/30"
      ],
      "auto_route": true,
      "interface_name": "Tolvex",
      "route_exclude_address": [
        "198.51.100.9/32"
      ],
      "stack": "mixed",
      "tag": "tun-in",
      "type": "tun"
    }
  ],
  "log": {
    "level": "info",
    "output": "C:\\Windows\\Temp\\tolvex-singbox.log"
  },
  "outbounds": [
    {
      "flow": "xtls-rprx-vision",
      "server": "198.51.100.9",
      "server_port": 8443,
      "tag": "proxy",
      "tls": {
        "enabled": true,
        "reality": {
          "enabled": true,
          "public_key": "PUBKEY",
          "short_id": "ab12"
        },
        "server_name": "cdn.example.org",
        "utls": {
          "enabled": true,
          "fingerprint": "firefox"
        }
      },
      "transport": {
        "headers": {
          "Host": "ws.example.org"
        },
        "path": "/ws?ed=2048",
        "type": "ws"
      },
      "type": "vless",
      "uuid": "8d7c6b5a-0000-4000-8000-0123456789ab"
    },
    {
      "tag": "direct",
      "type": "direct"
    }
  ],
  "route": {
    "auto_detect_interface": true,
    "default_domain_resolver": "local",
    "final": "proxy",
    "find_process": true,
    "rule_set": [
      {
        "format": "binary",
        "path": "C:\\Users\\u\\AppData\\Roaming\\net.tolvex.vpn\\geoip-ru.srs",
        "tag": "geoip-ru",
        "type": "local"
      }
    ],
    "rules": [
      {
        "action": "sniff"
      },
      {
        "action": "hijack-dns",
        "protocol": "dns"
      },
      {
        "ip_is_private": true,
        "outbound": "direct"
      },
      {
        "domain_suffix": [
          "manual.example",
          "api.tolvex.test",
          "api2.tolvex.test"
        ],
        "outbound": "direct"
      },
      {
        "domain_suffix": [
          "example.ru.com",
          "bank.example"
        ],
        "outbound": "direct"
      },
      {
        "domain_suffix": [
          ".ru",
          ".xn--p1ai"
        ],
        "outbound": "direct"
      },
      {
        "outbound": "direct",
        "rule_set": [
          "geoip-ru"
        ]
      },
      {
        "outbound": "direct",
        "process_name": [
          "Telegram.exe",
          "steam.exe"
        ]
      }
    ]
  }
})json");
}

TEST(BuildSingboxConfig, SecurityAndTransportFollowTheLink) {
    // Each case adds keys to minimal_link and gives the whole expected tls and transport objects.
    struct Case {
        const char* name;
        LinkParams extra;
        json tls;       // null: no "tls" key
        json transport; // null: no "transport" key
    };
    const json plain_tls = {{"enabled", true},
                            {"server_name", "www.example.com"},
                            {"utls", {{"enabled", true}, {"fingerprint", "chrome"}}}};
    // base is taken by value, so each case gets its own changed copy and plain_tls stays as it is.
    auto with = [](json base, const char* key, json value) {
        base[key] = std::move(value);
        return base;
    };
    // Security "none" drops TLS whatever the key, and any other value, even an unknown one, keeps
    // TLS. A reality block appears for a non-empty pbk or for security reality. Only ws,
    // httpupgrade and grpc get a transport, matched case-sensitively; the path defaults to "/" and
    // an empty host adds nothing.
    const std::vector<Case> cases{
        {"none turns TLS off even with a key", {{"security", "none"}, {"pbk", "K"}}, nullptr, nullptr},
        {"tls with a key is Reality",
         {{"security", "tls"}, {"pbk", "K"}},
         with(plain_tls, "reality", {{"enabled", true}, {"public_key", "K"}, {"short_id", ""}}),
         nullptr},
        {"reality without a key has an empty key",
         {{"security", "reality"}},
         with(plain_tls, "reality", {{"enabled", true}, {"public_key", ""}, {"short_id", ""}}),
         nullptr},
        {"unknown security still means TLS", {{"security", "xtls"}, {"pbk", ""}}, plain_tls, nullptr},
        {"empty sni is written empty, never the relay host",
         {{"sni", ""}},
         with(plain_tls, "server_name", ""),
         nullptr},
        {"ws without path or host", {{"type", "ws"}}, plain_tls, {{"path", "/"}, {"type", "ws"}}},
        {"ws with an empty host has no headers",
         {{"type", "ws"}, {"host", ""}, {"path", "/a"}},
         plain_tls,
         {{"path", "/a"}, {"type", "ws"}}},
        {"httpupgrade with an empty host has no host",
         {{"type", "httpupgrade"}, {"host", ""}},
         plain_tls,
         {{"path", "/"}, {"type", "httpupgrade"}}},
        {"httpupgrade with a host",
         {{"type", "httpupgrade"}, {"host", "h.example"}},
         plain_tls,
         {{"host", "h.example"}, {"path", "/"}, {"type", "httpupgrade"}}},
        {"grpc without a service name",
         {{"type", "grpc"}},
         plain_tls,
         {{"service_name", ""}, {"type", "grpc"}}},
        {"grpc with a service name",
         {{"type", "grpc"}, {"serviceName", "tun"}},
         plain_tls,
         {{"service_name", "tun"}, {"type", "grpc"}}},
        {"h2 runs over plain TCP", {{"type", "h2"}}, plain_tls, nullptr},
        {"misspelt ws runs over plain TCP", {{"type", "WS"}}, plain_tls, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConfigInputs inputs;
        inputs.link = minimal_link();
        // insert leaves keys that are already present alone. No case repeats one of minimal_link's
        // three keys, so every extra key is added.
        inputs.link.insert(c.extra.begin(), c.extra.end());
        // Only the first outbound, the relay, is checked; the direct outbound follows it.
        const json relay = built(inputs)["outbounds"][0];
        EXPECT_EQ(relay.contains("tls") ? relay["tls"] : json(nullptr), c.tls);
        EXPECT_EQ(relay.contains("transport") ? relay["transport"] : json(nullptr), c.transport);
        // No case sets flow, so the relay must not carry one.
        EXPECT_FALSE(relay.contains("flow"));
    }
}

TEST(BuildSingboxConfig, PortIsAnUnsigned16BitDecimal) {
    struct Case {
        const char* port;
        int expected; // -1: "bad port"
    };
    // Accepted are decimal digits with at most one leading plus and any leading zeros, from 0 to
    // 65535. A blank, a minus, a trailing letter or a value past 65535, however long, gives "bad
    // port".
    static constexpr std::array cases{
        Case{"443", 443},     Case{"+443", 443},
        Case{"0443", 443},    Case{"0", 0},
        Case{"65535", 65535}, Case{"", -1},
        Case{"65536", -1},    Case{"-1", -1},
        Case{"44 3", -1},     Case{"443a", -1},
        Case{"+", -1},        Case{"++443", -1},
        Case{" 443", -1},     Case{"99999999999999999999", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.port);
        ConfigInputs inputs;
        inputs.link = minimal_link();
        // The port is replaced as a raw string, so what is tested is the builder's own parsing of
        // it.
        inputs.link["_port"] = c.port;
        const auto text = build_singbox_config(inputs, kSettings, resolve_as_is);
        if (c.expected < 0) {
            ASSERT_FALSE(text.ok());
            EXPECT_EQ(text.error(), "bad port");
        } else {
            ASSERT_TRUE(text.ok()) << text.error();
            EXPECT_EQ(json::parse(*text)["outbounds"][0]["server_port"], c.expected);
        }
    }
}

TEST(BuildSingboxConfig, MissingLinkPartsFailInOrderWithoutALookup) {
    struct Case {
        const char* name;
        LinkParams link;
        const char* error;
    };
    // The checks run server, then port, then uuid, so the first missing part decides the error. A
    // missing port reads as "bad port", the same as an unparseable one.
    const std::vector<Case> cases{
        {"empty map", {}, "missing server host"},
        {"only a port and a uuid", {{"_port", "1"}, {"_uuid", "u"}}, "missing server host"},
        {"no port and no uuid", {{"_server", "h"}}, "bad port"},
        {"no uuid", {{"_server", "h"}, {"_port", "1"}}, "missing uuid"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int lookups = 0;
        ConfigInputs inputs;
        inputs.link = c.link;
        const auto text = build_singbox_config(inputs, kSettings, [&](const std::string& host) {
            ++lookups;
            return host;
        });
        ASSERT_FALSE(text.ok());
        EXPECT_EQ(text.error(), c.error);
        // The resolver is called only once the link is complete, so no case here reaches it.
        EXPECT_EQ(lookups, 0);
    }
}

TEST(BuildSingboxConfig, RoutingFollowsTheChoices) {
    struct Case {
        // rule_set is the whole expected route.rule_set array, and dns_rules is the expected
        // number of DNS rules.
        const char* name;
        bool bypass_ru;
        std::string ruleset;
        std::vector<std::string> apps;
        std::vector<std::string> domains;
        std::vector<std::string> api_hosts;
        std::vector<json> extra_rules; // after the three fixed ones
        json rule_set;
        bool find_process;
        std::size_t dns_rules;
    };
    const json ru = json::array({".ru", ".xn--p1ai"});
    const json ruleset_rule = {{"outbound", "direct"}, {"rule_set", {"geoip-ru"}}};
    const json ruleset_entry = {
        {"format", "binary"}, {"path", "/data/geoip-ru.srs"}, {"tag", "geoip-ru"}, {"type", "local"}};
    // The rule-set path counts only with bypass on, and bypass adds one DNS rule either way. API
    // hosts, sites and apps are copied with their duplicates and case as given, and only empty
    // strings are removed. find_process turns true only when an app name is left.
    const std::vector<Case> cases{
        {"bypass off", false, "/data/geoip-ru.srs", {}, {}, {}, {}, json::array(), false, 0},
        {"bypass on without rule-set",
         true,
         "",
         {},
         {},
         {},
         {{{"domain_suffix", ru}, {"outbound", "direct"}}},
         json::array(),
         false,
         1},
        {"bypass on with rule-set",
         true,
         "/data/geoip-ru.srs",
         {},
         {},
         {},
         {{{"domain_suffix", ru}, {"outbound", "direct"}}, ruleset_rule},
         json::array({ruleset_entry}),
         false,
         1},
        {"repeated API hosts are written twice",
         false,
         "",
         {},
         {},
         {"a.example", "a.example"},
         {{{"domain_suffix", {"a.example", "a.example"}}, {"outbound", "direct"}}},
         json::array(),
         false,
         0},
        {"lists are copied unchanged",
         false,
         "",
         {"App.EXE", "app.exe"},
         {"site.example", "site.example"},
         {},
         {{{"domain_suffix", {"site.example", "site.example"}}, {"outbound", "direct"}},
          {{"outbound", "direct"}, {"process_name", {"App.EXE", "app.exe"}}}},
         json::array(),
         true,
         0},
        // An empty suffix would send every site around the tunnel, an empty name means no app.
        {"empty entries are dropped",
         false,
         "",
         {"", "a.exe", ""},
         {"", "x.example"},
         {},
         {{{"domain_suffix", {"x.example"}}, {"outbound", "direct"}},
          {{"outbound", "direct"}, {"process_name", {"a.exe"}}}},
         json::array(),
         true,
         0},
        {"only empty entries leave no rules", false, "", {""}, {""}, {}, {}, json::array(), false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConfigInputs inputs;
        inputs.link = minimal_link();
        inputs.bypass_ru = c.bypass_ru;
        inputs.ruleset_path = c.ruleset;
        inputs.excluded_apps = c.apps;
        inputs.excluded_domains = c.domains;
        inputs.api_hosts = c.api_hosts;
        const json config = built(inputs);
        // Every config starts with these three rules: sniff, hijack DNS, and send private
        // addresses direct.
        json expected_rules = json::array({{{"action", "sniff"}},
                                           {{"action", "hijack-dns"}, {"protocol", "dns"}},
                                           {{"ip_is_private", true}, {"outbound", "direct"}}});
        for (const auto& rule : c.extra_rules)
            expected_rules.push_back(rule);
        EXPECT_EQ(config["route"]["rules"], expected_rules);
        EXPECT_EQ(config["route"]["rule_set"], c.rule_set);
        EXPECT_EQ(config["route"]["find_process"], c.find_process);
        EXPECT_EQ(config["dns"]["rules"].size(), c.dns_rules);
    }
}

// Joins times copies of piece; used here to build a Cyrillic label of 10,000 letters.
std::string repeated(std::string_view piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i)
        out += piece;
    return out;
}

// A host name of exactly `bytes` bytes: labels of 63 bytes and a shorter last one.
std::string name_of(std::size_t bytes) {
    // For 253 bytes, the loop adds 64-byte pieces (63 'a' and a dot) while more than 64 bytes
    // remain: 0, 64, 128, 192. The 61 bytes left become the last label, so the labels are 63, 63,
    // 63, 61. 254 ends in a 62-byte label, and 299 ends in a 43-byte label after four pieces, so
    // only the total length is over the limit.
    std::string name;
    while (bytes - name.size() > 64)
        name += std::string(63, 'a') + ".";
    return name + std::string(bytes - name.size(), 'b');
}

// The engine compares names in their ASCII form, so a site goes in as one: what the user typed in
// Cyrillic or in capitals would never match. A site that is no host name in that form (no DNS
// name could match it) is left out whole.
TEST(BuildSingboxConfig, ExcludedSitesGoInTheirAsciiForm) {
    // written is the single suffix expected in the rule; nothing means the site is dropped with a
    // warning.
    struct Case {
        const char* name;
        std::string site;
        std::optional<std::string> written; // nothing: left out
    };
    // Names are lowercased and converted to A-labels, an ideographic full stop counts as a dot,
    // and ß is kept. A name is dropped for an empty label, a hyphen at a label's edge, a label
    // over 63 bytes, a name over 253, a blank, a control byte, a NUL, bytes that are not UTF-8, a
    // malformed A-label or a trailing dot.
    const std::vector<Case> cases{
        {"Cyrillic", "пример.рф", "xn--e1afmkfd.xn--p1ai"},
        {"Cyrillic in mixed case", "WWW.Пример.РФ", "www.xn--e1afmkfd.xn--p1ai"},
        {"ASCII in mixed case", "Bank.Example", "bank.example"},
        {"already ASCII", "bank.example", "bank.example"},
        {"already an A-label", "xn--e1afmkfd.xn--p1ai", "xn--e1afmkfd.xn--p1ai"},
        {"ASCII hyphens and underscores as real hosts have them", "r3---sn-a_b.example",
         "r3---sn-a_b.example"},
        {"Latin letters with marks", "münchen.de", "xn--mnchen-3ya.de"},
        {"sharp s kept, not folded to ss", "faß.de", "xn--fa-hia.de"},
        {"ideographic full stop between labels", "пример\u3002рф", "xn--e1afmkfd.xn--p1ai"},
        {"hyphen at a label's start", "-пример.рф", std::nullopt},
        {"a symbol no name may hold", "\u2603.example", std::nullopt},
        {"empty label", "пример..рф", std::nullopt},
        {"blank before the name", " bank.example", std::nullopt},
        {"blank inside a Cyrillic name, which the mapping would keep", "при мер.рф", std::nullopt},
        {"control character, which the conversion alone would cut away with what follows", "a\x01b.рф",
         std::nullopt},
        {"label too long for a name", std::string(30, 'a') + "пример" + std::string(30, 'b') + ".рф",
         std::nullopt},
        {"not UTF-8", "\xff.рф", std::nullopt},
        {"A-label in capitals", "XN--E1AFMKFD.XN--P1AI", "xn--e1afmkfd.xn--p1ai"},
        {"label of 63 bytes", std::string(63, 'a') + ".com", std::string(63, 'a') + ".com"},
        {"label of 64 bytes", std::string(64, 'a') + ".com", std::nullopt},
        {"label of 10,000 characters", std::string(10'000, 'a') + ".com", std::nullopt},
        {"Cyrillic label of 10,000 characters", repeated("я", 10'000) + ".рф", std::nullopt},
        {"name of 253 bytes", name_of(253), name_of(253)},
        {"name of 254 bytes", name_of(254), std::nullopt},
        {"name of 299 bytes", name_of(299), std::nullopt},
        {"hyphen at an ASCII label's start", "-lead.com", std::nullopt},
        {"hyphen at an ASCII label's end", "trail-.com", std::nullopt},
        {"A-label with nothing encoded", "xn--.com", std::nullopt},
        {"A-label that is no Punycode", "xn--zz-.com", std::nullopt},
        {"NUL, before which the conversion would stop", "пример\0evil.рф"s, std::nullopt},
        {"NUL in an ASCII name", "bank\0.example"s, std::nullopt},
        {"full stop at the end, as before", "bank.example.", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConfigInputs inputs;
        inputs.link = minimal_link();
        inputs.excluded_domains = {c.site};
        // LogCapture collects log lines while it lives; leveled gives those for kSingboxTarget as
        // the level followed by the message.
        const testing::LogCapture log;
        const json rules = built(inputs)["route"]["rules"];
        const auto dropped = log.leveled(logging::kSingboxTarget);
        if (c.written) {
            // Three fixed rules and one for the site.
            ASSERT_EQ(rules.size(), 4u);
            EXPECT_EQ(rules[3], json({{"domain_suffix", {*c.written}}, {"outbound", "direct"}}));
            EXPECT_TRUE(dropped.empty());
        } else {
            EXPECT_EQ(rules.size(), 3u) << rules.dump();
            // The warning quotes the site through to_utf8_lossy, so bytes that are not UTF-8 can
            // still be shown.
            EXPECT_EQ(dropped,
                      std::vector<std::string>{"WARN Domain exclusion dropped, not a domain name: \"" +
                                               text::to_utf8_lossy(c.site) + "\""});
        }
    }

    // Among others, in their order.
    ConfigInputs inputs;
    inputs.link = minimal_link();
    // The malformed middle entry is dropped alone, and the other two keep their order.
    inputs.excluded_domains = {"Пример.РФ", "пример..рф", "bank.example"};
    EXPECT_EQ(built(inputs)["route"]["rules"][3]["domain_suffix"],
              json({"xn--e1afmkfd.xn--p1ai", "bank.example"}));
}

// The API rule names the hosts as the engine compares them, as the sites are; a port stays.
TEST(BuildSingboxConfig, ApiHostsGoInTheirAsciiForm) {
    ConfigInputs inputs;
    inputs.link = minimal_link();
    // The host part is converted as a site would be, while a port after it and a bracketed IPv6
    // address are kept. Duplicates stay, and a name with a blank is dropped with its own warning.
    inputs.api_hosts = {"Пример.РФ",       "Mirror.Example:8443", "127.0.0.1:47301", "[::1]:8443",
                        "api.tolvex.test", "api.tolvex.test",     "no host"};
    const testing::LogCapture log;
    EXPECT_EQ(built(inputs)["route"]["rules"][3],
              json({{"domain_suffix",
                     {"xn--e1afmkfd.xn--p1ai", "mirror.example:8443", "127.0.0.1:47301", "[::1]:8443",
                      "api.tolvex.test", "api.tolvex.test"}},
                    {"outbound", "direct"}}));
    EXPECT_EQ(log.leveled(logging::kSingboxTarget),
              std::vector<std::string>{"WARN API host dropped, not a host name: \"no host\""});
}

TEST(BuildSingboxConfig, RelayAddressDecidesTheExcludedRoute) {
    struct Case {
        const char* server;
        const char* resolved;
        json excluded;
    };
    // The resolver's answer becomes the outbound server. An IPv4 answer is excluded as /32 and an
    // IPv6 one as /128. A name that the lookup gave back unchanged leaves the exclusion list
    // empty.
    const std::vector<Case> cases{
        {"relay.example", "192.0.2.10", json::array({"192.0.2.10/32"})},
        // Every lookup failed: the engine resolves the name itself.
        {"relay.example", "relay.example", json::array()},
        {"2001:db8::7", "2001:db8::7", json::array({"2001:db8::7/128"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.server);
        ConfigInputs inputs;
        inputs.link = minimal_link();
        inputs.link["_server"] = c.server;
        const json config = built(inputs, [&](const std::string&) { return std::string(c.resolved); });
        EXPECT_EQ(config["outbounds"][0]["server"], c.resolved);
        EXPECT_EQ(config["inbounds"][0]["route_exclude_address"], c.excluded);
    }
}

TEST(BuildSingboxConfig, DnsServerWithAPortNamesItSeparately) {
    ConfigInputs inputs;
    inputs.link = minimal_link();
    // These settings put a port on the DNS server and change the TLS name and the log path.
    const ConfigSettings settings{"127.0.0.1:5353", "localhost", "/tmp/tolvex-singbox.log"};
    const auto text = build_singbox_config(inputs, settings, resolve_as_is);
    ASSERT_TRUE(text.ok()) << text.error();
    // The port is split off the address into its own numeric server_port.
    EXPECT_EQ(json::parse(*text)["dns"]["servers"][0], json({{"detour", "proxy"},
                                                             {"server", "127.0.0.1"},
                                                             {"server_port", 5353},
                                                             {"tag", "remote"},
                                                             {"type", "udp"}}));
}

TEST(BuildSingboxConfig, TextThatIsNotUtf8IsTheWritersError) {
    ConfigInputs inputs;
    inputs.link = minimal_link();
    // A byte that is not UTF-8 passes the link checks and fails only when the JSON text is
    // written; the error names UTF-8.
    inputs.link["_uuid"] = "\xff";
    const auto text = build_singbox_config(inputs, kSettings, resolve_as_is);
    ASSERT_FALSE(text.ok());
    EXPECT_NE(text.error().find("UTF-8"), std::string::npos) << text.error();
}

TEST(ProtocolLabel, NamesSecurityAndTransport) {
    struct Case {
        LinkParams link;
        const char* label;
    };
    // A non-empty pbk, or security reality, gives "reality" whatever the other keys say. Otherwise
    // the label is the transport (tcp by default), a plus and the security (none by default), with
    // " (CDN)" added for ws over tls.
    const std::vector<Case> cases{
        {{}, "tcp+none"},
        {{{"security", "reality"}}, "reality"},
        {{{"security", "none"}, {"pbk", "K"}}, "reality"},
        {{{"security", "tls"}, {"pbk", ""}}, "tcp+tls"},
        {{{"security", "tls"}, {"type", "ws"}}, "ws+tls (CDN)"},
        {{{"type", "ws"}}, "ws+none"},
        {{{"security", "tls"}, {"type", "grpc"}}, "grpc+tls"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(protocol_label(c.link), c.label);
    }
}

TEST(IpLiterals, AcceptOnlyPlainAddresses) {
    struct Case {
        const char* text;
        bool v4;
        bool v6;
    };
    // IPv4 needs exactly four dot-separated decimals from 0 to 255, with no leading zeros or
    // blanks. IPv6 takes compressed forms and a trailing IPv4 part, but not brackets, a second
    // "::", a group over four hex digits or a ninth group. The empty string is neither.
    static constexpr std::array cases{
        Case{"203.0.113.7", true, false},
        Case{"0.0.0.0", true, false},
        Case{"255.255.255.255", true, false},
        Case{"010.1.2.3", false, false},
        Case{"256.1.1.1", false, false},
        Case{"1.2.3", false, false},
        Case{"1.2.3.4.5", false, false},
        Case{"1.2.3.", false, false},
        Case{" 1.2.3.4", false, false},
        Case{"::", false, true},
        Case{"::1", false, true},
        Case{"2001:db8::7", false, true},
        Case{"1:2:3:4:5:6:7:8", false, true},
        Case{"::ffff:192.0.2.1", false, true},
        Case{"1:2:3:4:5:6:7:8:9", false, false},
        Case{"1::2::3", false, false},
        Case{"[::1]", false, false},
        Case{"12345::", false, false},
        Case{"relay.example", false, false},
        Case{"", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(is_ipv4_literal(c.text), c.v4);
        EXPECT_EQ(is_ipv6_literal(c.text), c.v6);
    }
}

} // namespace
} // namespace tolvex::engine
