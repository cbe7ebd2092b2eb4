#include "engine/link.h"

#include <array>
#include <gtest/gtest.h>
#include <sodium.h>
#include <string>

namespace tolvex::engine {
namespace {

std::string base64(const std::string& bytes, int variant) {
    std::string out(sodium_base64_encoded_len(bytes.size(), variant), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), variant);
    out.resize(out.size() - 1); // the terminating NUL
    return out;
}

TEST(SubscriptionDownloadUrl, ReplacesHostAndSchemeKeepsThePath) {
    struct Case {
        const char* url;
        const char* expected;
    };
    static constexpr std::array cases{
        Case{"https://sub.example.org/sub/abc", "https://api.host:8443/sub/abc"},
        Case{"https://user:pw@sub.example.org:9000/sub/abc?t=1#f", "https://api.host:8443/sub/abc?t=1#f"},
        // The subscription's scheme never decides the transport: the download is always https.
        Case{"http://sub.example.org/sub/abc", "https://api.host:8443/sub/abc"},
        Case{"ftp://sub.example.org/x", "https://api.host:8443/x"},
        // A query that no "/" precedes is part of the dropped host.
        Case{"https://sub.example.org?token=secret", "https://api.host:8443"},
        Case{"https://sub.example.org", "https://api.host:8443"},
        Case{"sub.example.org/sub/abc", "sub.example.org/sub/abc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(subscription_download_url(c.url, "api.host:8443"), c.expected);
    }
}

TEST(RedactedUrl, KeepsOnlySchemeAndHost) {
    struct Case {
        const char* url;
        const char* expected;
    };
    static constexpr std::array cases{
        Case{"https://api.host/sub/6f1c2a?token=x", "https://api.host/…"},
        Case{"https://api.host:8443?token=x", "https://api.host:8443/…"},
        Case{"https://user:secret@api.host/sub", "https://api.host/…"},
        Case{"api.host/sub/abc", "api.host/…"},
        Case{"api.host?token=x", "api.host/…"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(redacted_url(c.url), c.expected);
    }
    EXPECT_EQ(redacted_url("https://" + std::string(10'000, 'h') + "/sub"),
              "https://" + std::string(512, 'h') + "…/…");
    EXPECT_EQ(redacted_url(std::string(10'000, 'h')), std::string(512, 'h') + "…/…");
}

TEST(SubscriptionText, DecodesCanonicalBase64OrKeepsThePlainText) {
    const std::string two_links = "vless://a@h1:443?x=1\nvless://b@h2:443?x=2\n";
    // '~' encodes to '+' and '/' in the standard alphabet, so only the URL-safe decoder reads it.
    const std::string url_safe_links = "vless://a@h:1?p=~~~~\n";
    const std::string url_safe = base64(url_safe_links, sodium_base64_VARIANT_URLSAFE);
    ASSERT_NE(url_safe.find_first_of("-_"), std::string::npos);
    std::string unpadded = base64("vless://a@h:1?x=1", sodium_base64_VARIANT_ORIGINAL);
    ASSERT_EQ(unpadded.back(), '=');
    while (unpadded.back() == '=')
        unpadded.pop_back();
    std::string wrapped = base64(two_links, sodium_base64_VARIANT_ORIGINAL);
    wrapped.insert(20, "\n");

    struct Case {
        const char* name;
        std::string body;
        std::vector<std::string> links;
    };
    const std::vector<Case> cases{
        {"standard base64 of two links",
         base64(two_links, sodium_base64_VARIANT_ORIGINAL),
         {"vless://a@h1:443?x=1", "vless://b@h2:443?x=2"}},
        {"the same as plain text", two_links, {"vless://a@h1:443?x=1", "vless://b@h2:443?x=2"}},
        {"base64 surrounded by blanks",
         "  \r\n" + base64(two_links, sodium_base64_VARIANT_ORIGINAL) + "\n ",
         {"vless://a@h1:443?x=1", "vless://b@h2:443?x=2"}},
        {"URL-safe alphabet", url_safe, {"vless://a@h:1?p=~~~~"}},
        {"missing padding is not decoded", unpadded, {}},
        {"base64 wrapped over lines is not decoded", wrapped, {}},
        {"decoded text needs vless:// at the very start of a line",
         base64("  vless://a@h:1?x=1", sodium_base64_VARIANT_ORIGINAL),
         {}},
        {"decoded bytes must be UTF-8", base64("vless://a@h:1?x=\xff", sodium_base64_VARIANT_ORIGINAL), {}},
        {"leading blanks count in plain text",
         "   vless://a@h:1?x=1\r\nnot a link\n\tvless://b@h:2?y=2",
         {"vless://a@h:1?x=1", "vless://b@h:2?y=2"}},
        {"empty body", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(vless_lines(subscription_text(c.body)), c.links);
    }
}

TEST(SubscriptionText, NonCanonicalTrailingBitsAreNotDecoded) {
    // "dmxlc3M6Ly9h" is "vless://a"; the same with a non-zero unused bit in the last symbol
    // before the padding is refused, and the text stays as it came.
    const std::string canonical = base64("vless://ab", sodium_base64_VARIANT_ORIGINAL);
    ASSERT_EQ(canonical, "dmxlc3M6Ly9hYg==");
    EXPECT_EQ(subscription_text(canonical), "vless://ab");
    EXPECT_EQ(subscription_text("dmxlc3M6Ly9hYh=="), "dmxlc3M6Ly9hYh==");
}

TEST(ChooseLink, PicksThePreferredRelayIgnoringCase) {
    const std::vector<std::string> links{
        "vless://u1@first.example:443?x=1#First", "vless://u2@Relay.Example:443?x=1",
        "vless://u3@RELAY.example:8443?x=1",      "vless://no-at-sign.example:443?x=1",
        "vless://u4@[2001:db8::1]:443?x=1",       "vless://u5@hash.example#frag:1",
    };
    struct Case {
        const char* name;
        std::optional<std::string> preferred;
        std::size_t index;
        bool matched;
    };
    const std::vector<Case> cases{
        {"no preference", std::nullopt, 0, false},
        {"first of two that differ in case", "relay.example", 1, true},
        {"unknown host falls back to the first", "other.example", 0, false},
        {"empty host matches nothing", "", 0, false},
        {"a link without @ never matches", "vless://no-at-sign.example", 0, false},
        {"IPv6 host keeps its brackets", "[2001:db8::1]", 4, true},
        {"host is cut at the fragment", "hash.example", 5, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const LinkChoice choice = choose_link(links, c.preferred);
        EXPECT_EQ(choice.index, c.index);
        EXPECT_EQ(choice.matched, c.matched);
    }
}

TEST(ParseVlessLink, ReportsTheFirstMissingPart) {
    struct Case {
        const char* link;
        const char* error;
    };
    static constexpr std::array cases{
        Case{"vmess://u@h:443?x=1", "not vless://"}, Case{"VLESS://u@h:443?x=1", "not vless://"},
        Case{"vless://u@h:443", "no params"},        Case{"vless://u@h:443#name?x=1", "no params"},
        Case{"vless://h:443?x=a@b", "no @"},         Case{"vless://u@host?x=1", "no port"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        const auto parsed = parse_vless_link(c.link);
        ASSERT_FALSE(parsed.ok());
        EXPECT_EQ(parsed.error(), c.error);
    }
}

TEST(ParseVlessLink, ReadsAddressAndDecodesQueryValues) {
    struct Case {
        const char* name;
        const char* link;
        LinkParams expected;
    };
    const std::vector<Case> cases{
        {"later keys replace earlier ones, values are form-decoded",
         "vless://id-1@relay.example:443?type=ws&path=%2Fws%3Fed%3D2048&type=grpc#Display name",
         {{"_uuid", "id-1"},
          {"_server", "relay.example"},
          {"_port", "443"},
          {"type", "grpc"},
          {"path", "/ws?ed=2048"}}},
        {"escapes, raw letters, plus and a trailing percent",
         "vless://u@h:1?a=%D0%bf&b=\xd0\xbf&c=x+y&d=50%&e=%zz&f=%",
         {{"_uuid", "u"},
          {"_server", "h"},
          {"_port", "1"},
          {"a", "\xd0\xbf"},
          {"b", "\xd0\xbf"},
          {"c", "x y"},
          {"d", "50%"},
          {"e", "%zz"},
          {"f", "%"}}},
        {"an escape that is not UTF-8 becomes U+FFFD",
         "vless://u@h:1?a=%FFok",
         {{"_uuid", "u"}, {"_server", "h"}, {"_port", "1"}, {"a", "\xef\xbf\xbdok"}}},
        {"pieces without = are skipped, empty values kept",
         "vless://u@h:1?flag&sni=&&k=v=w",
         {{"_uuid", "u"}, {"_server", "h"}, {"_port", "1"}, {"sni", ""}, {"k", "v=w"}}},
        {"IPv6 relay keeps its brackets, the port is after the last colon",
         "  vless://u@[2001:db8::1]:8443?x=1  ",
         {{"_uuid", "u"}, {"_server", "[2001:db8::1]"}, {"_port", "8443"}, {"x", "1"}}},
        {"the link's own parts win over query keys of the same name",
         "vless://real@h:2?_uuid=fake&_server=evil&_port=1",
         {{"_uuid", "real"}, {"_server", "h"}, {"_port", "2"}}},
        {"the port is raw text",
         "vless://u@h:44 3?x=1",
         {{"_uuid", "u"}, {"_server", "h"}, {"_port", "44 3"}, {"x", "1"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto parsed = parse_vless_link(c.link);
        ASSERT_TRUE(parsed.ok()) << parsed.error();
        EXPECT_EQ(*parsed, c.expected);
    }
}

} // namespace
} // namespace tolvex::engine
