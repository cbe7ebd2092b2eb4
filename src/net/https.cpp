#include "net/https.h"

#include "base/text.h"
#include "deployment_defaults.h"
#include "platform/certificates.h"

#include <algorithm>
#include <cstdint>
#include <curl/curl.h>
#include <idn2.h>
#include <memory>
#include <mutex>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <system_error>

namespace tolvex::net {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kMaxRedirects = 5;
constexpr std::string_view kInsecure = "Insecure request attempted with https_only set";
constexpr std::string_view kUserAgent = "Tolvex/";

struct Failure {
    std::string_view kind;
    std::string_view detail;
};
constexpr Failure kNotBare{"Bad URL", "not a bare host name or IP address"};

bool is_control(unsigned char c) {
    return c < 0x20 || c == 0x7f;
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
bool is_hex(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool is_ldh(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// ---- hosts

bool is_ipv4(std::string_view text) {
    int parts = 0;
    std::size_t i = 0;
    for (;;) {
        const std::size_t start = i;
        while (i < text.size() && is_digit(text[i]) && i - start < 3)
            ++i;
        if (i == start || std::stoi(std::string(text.substr(start, i - start))) > 255)
            return false;
        ++parts;
        if (i == text.size())
            return parts == 4;
        if (text[i] != '.' || parts == 4)
            return false;
        ++i;
    }
}

// Groups of one to four hex digits joined by ":", one "::" standing for a run of zero groups, and
// optionally the last 32 bits in dotted IPv4 form.
bool is_ipv6(std::string_view text) {
    int groups = 0;
    bool gap = false;
    std::size_t i = 0;
    if (text.starts_with("::")) {
        gap = true;
        i = 2;
    } else if (text.starts_with(":")) {
        return false;
    }
    while (i < text.size()) {
        std::size_t j = i;
        while (j < text.size() && is_hex(text[j]))
            ++j;
        if (j < text.size() && text[j] == '.') {
            if (!is_ipv4(text.substr(i)))
                return false;
            groups += 2;
            break;
        }
        if (j == i || j - i > 4)
            return false;
        ++groups;
        i = j;
        if (i == text.size())
            break;
        if (text[i] != ':')
            return false;
        ++i;
        if (i < text.size() && text[i] == ':') {
            if (gap)
                return false;
            gap = true;
            ++i;
        } else if (i == text.size()) {
            return false;
        }
    }
    return gap ? groups < 8 : groups == 8;
}

// Dot-joined, non-empty labels of letters, digits and hyphens (ASCII only when `ascii_only`).
bool has_plain_labels(std::string_view host, bool ascii_only) {
    std::size_t label = 0;
    for (std::size_t i = 0; i <= host.size(); ++i) {
        if (i == host.size() || host[i] == '.') {
            if (label == 0)
                return false;
            label = 0;
            continue;
        }
        const auto c = static_cast<unsigned char>(host[i]);
        if (!(is_ldh(host[i]) || (!ascii_only && c >= 0x80)))
            return false;
        ++label;
    }
    return true;
}

std::size_t code_points(std::string_view utf8) {
    return static_cast<std::size_t>(std::count_if(
        utf8.begin(), utf8.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// The host name as it goes out: ASCII labels unchanged, an internationalised name in its ASCII
// (punycode) form; nullopt when it is no bare host name.
std::optional<std::string> ascii_host(std::string_view host) {
    if (!has_plain_labels(host, false))
        return std::nullopt;
    if (has_plain_labels(host, true))
        return std::string(host);
    // STD3 rules keep the mapping from folding a look-alike character into "/", "?" or "@".
    const std::string input(host);
    char* output = nullptr;
    const int rc = idn2_lookup_u8(reinterpret_cast<const std::uint8_t*>(input.c_str()),
                                  reinterpret_cast<std::uint8_t**>(&output),
                                  IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL | IDN2_USE_STD3_ASCII_RULES);
    if (rc != IDN2_OK)
        return std::nullopt;
    std::string ascii(output);
    idn2_free(output);
    if (!has_plain_labels(ascii, true))
        return std::nullopt;
    // The mapping silently drops characters it does not allow (blanks, look-alikes of "/" or "@",
    // invisible ones) and expands others; a name that lost or gained characters is not the name
    // that was given.
    char* unicode = nullptr;
    if (idn2_to_unicode_8z8z(ascii.c_str(), &unicode, 0) != IDN2_OK)
        return std::nullopt;
    const bool same_length = code_points(unicode) == code_points(host);
    idn2_free(unicode);
    if (!same_length)
        return std::nullopt;
    return ascii;
}

// "host[:port]" in its wire form, or nullopt when the text is not a bare host.
std::optional<std::string> wire_authority(std::string_view text) {
    if (text.starts_with('[')) {
        const auto close = text.find(']');
        if (close == std::string_view::npos || !is_ipv6(text.substr(1, close - 1)))
            return std::nullopt;
        const auto rest = text.substr(close + 1);
        if (!rest.empty() && (rest.front() != ':' || !is_port(rest.substr(1))))
            return std::nullopt;
        return std::string(text);
    }
    const auto colon = text.find(':');
    if (colon != std::string_view::npos && !is_port(text.substr(colon + 1)))
        return std::nullopt;
    auto host = ascii_host(text.substr(0, colon));
    if (!host)
        return std::nullopt;
    return colon == std::string_view::npos ? *host : *host + std::string(text.substr(colon));
}

// ---- failure texts

// A URL as it appears in a failure text: its head only when it is long, control bytes
// percent-escaped, so a hostile address can neither swell the text nor break the line it is shown
// or logged in.
std::string shown(std::string_view url) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char ch : text::shortened(url)) {
        const auto c = static_cast<unsigned char>(ch);
        if (is_control(c)) {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xf];
        } else {
            out += ch;
        }
    }
    return out;
}

std::string describe(std::string_view url, std::string_view kind, std::string_view detail = {},
                     std::string_view cause = {}) {
    std::string text = shown(url);
    text.append(": ").append(kind);
    if (!detail.empty())
        text.append(": ").append(detail);
    if (!cause.empty())
        text.append(": ").append(cause);
    return text;
}

std::string oversize_text(std::size_t max_body) {
    return "response body larger than " + std::to_string(max_body) + " bytes";
}

// ---- URLs and headers

struct Target {
    std::string wire_url;  // what libcurl is given
    std::string authority; // lower-cased "host[:port]", to tell a change of host
};

// The authority runs up to the first "/": a "?" or "#" before it is part of the host text and
// makes it invalid, so a host text can never move the request elsewhere. `named` is the URL as
// failure texts name it.
Result<Target> prepare(std::string_view url, std::string_view named) {
    if (std::any_of(url.begin(), url.end(),
                    [](char c) { return c == ' ' || is_control(static_cast<unsigned char>(c)); }))
        return Err(describe(named, "Bad URL", "blank or control character in the address"));
    const auto separator = url.find("://");
    if (separator == std::string_view::npos)
        return Err(describe(named, "Bad URL", "no scheme"));
    const auto scheme = url.substr(0, separator);
    if (text::equals_ignore_ascii_case(scheme, "http"))
        return Err(describe(named, kInsecure));
    if (!text::equals_ignore_ascii_case(scheme, "https"))
        return Err(describe(named, "Unknown Scheme"));
    const auto rest = url.substr(separator + 3);
    const auto slash = rest.find('/');
    const auto authority = wire_authority(rest.substr(0, slash));
    if (!authority)
        return Err(describe(named, kNotBare.kind, kNotBare.detail));
    std::string wire = "https://" + *authority;
    if (slash != std::string_view::npos)
        wire += rest.substr(slash);
    return Target{std::move(wire), text::ascii_lowercase(*authority)};
}

// The absolute address a Location value names, relative to the address that sent it.
std::optional<std::string> resolve(const std::string& base, const std::string& location) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
    if (!url || curl_url_set(url.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK ||
        curl_url_set(url.get(), CURLUPART_URL, location.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return std::nullopt;
    char* text = nullptr;
    if (curl_url_get(url.get(), CURLUPART_URL, &text, 0) != CURLUE_OK)
        return std::nullopt;
    std::string resolved(text);
    curl_free(text);
    return resolved;
}

bool is_token(std::string_view name) {
    static constexpr std::string_view kMarks = "!#$%&'*+-.^_`|~";
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
               kMarks.find(c) != std::string_view::npos;
    });
}

std::optional<std::string> header_problem(const Header& header) {
    if (!is_token(header.name))
        return "invalid header name";
    if (header.value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
        return "CR, LF or NUL in the value of " + header.name;
    return std::nullopt;
}

bool has_header(const std::vector<Header>& headers, std::string_view name) {
    return std::any_of(headers.begin(), headers.end(),
                       [&](const Header& h) { return text::equals_ignore_ascii_case(h.name, name); });
}

using HeaderList = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

HeaderList header_list(const std::vector<Header>& headers) {
    HeaderList list(nullptr, curl_slist_free_all);
    const auto append = [&](const std::string& line) {
        if (curl_slist* grown = curl_slist_append(list.get(), line.c_str())) {
            list.release();
            list.reset(grown);
        }
    };
    for (const auto& header : headers)
        // "Name;" is libcurl's form for a header with an empty value ("Name:" would remove it).
        append(header.value.empty() ? header.name + ";" : header.name + ": " + header.value);
    // Without these libcurl would add a form content type to a POST and an "Expect: 100-continue"
    // to a large body.
    if (!has_header(headers, "Content-Type"))
        append("Content-Type:");
    if (!has_header(headers, "Expect"))
        append("Expect:");
    return list;
}

// ---- trust

// The roots every exchange verifies against, read once: the system's roots (libcurl's default
// bundle, or on Windows the system's store) and, in a build that names one, the extra CA. Reading the bundle
// costs more than a whole loopback exchange, so every connection shares this one store instead.
struct Trust {
    X509_STORE* store = nullptr; // kept for the life of the process
    std::string problem;         // why there is no store
};

const Trust& trust() {
    static const Trust value = [] {
        Trust t;
        X509_STORE* store = X509_STORE_new();
        if (!store) {
            t.problem = "cannot create a certificate store";
            return t;
        }
        if (const auto roots = platform::system_root_certificates()) {
            // Windows: OpenSSL has no default store there, the system keeps its own.
            for (const std::string& der : *roots) {
                const auto* bytes = reinterpret_cast<const unsigned char*>(der.data());
                if (X509* certificate = d2i_X509(nullptr, &bytes, static_cast<long>(der.size()))) {
                    X509_STORE_add_cert(store, certificate);
                    X509_free(certificate);
                }
            }
        } else {
            std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> probe(curl_easy_init(), curl_easy_cleanup);
            char* bundle = nullptr;
            if (!probe || curl_easy_getinfo(probe.get(), CURLINFO_CAINFO, &bundle) != CURLE_OK || !bundle ||
                X509_STORE_load_file(store, bundle) != 1)
                X509_STORE_set_default_paths(store);
        }
        // A build-time setting, never a run-time one: release builds trust the system roots only.
        const std::string extra = deployment_defaults::kExtraCaFile;
        if (!extra.empty() && X509_STORE_load_file(store, extra.c_str()) != 1) {
            X509_STORE_free(store);
            t.problem = "cannot read the extra CA file " + extra;
        } else {
            t.store = store;
        }
        ERR_clear_error();
        return t;
    }();
    return value;
}

CURLcode use_trust(CURL*, void* ssl_ctx, void* store) {
    SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(ssl_ctx), static_cast<X509_STORE*>(store));
    return CURLE_OK;
}

// ---- one exchange

bool is_redirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// A Content-Length value: decimal digits only, nothing when it is anything else.
std::optional<std::uint64_t> parse_length(std::string_view value) {
    if (value.empty() || value.size() > 19 || !std::all_of(value.begin(), value.end(), is_digit))
        return std::nullopt;
    return std::stoull(std::string(value));
}

// What the callbacks learn while libcurl runs one exchange.
struct Exchange {
    const Request* request = nullptr;
    long status = 0;
    std::string location;
    std::optional<std::uint64_t> content_length;
    bool progress = false;  // the caller is told of this answer's body
    bool head_done = false; // the final answer's head has arrived
    enum class Stop { None, Redirect, HeadOnly, Oversize, NotTaken } stop = Stop::None;
    std::uint64_t body_bytes = 0;
    std::string body;
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& x = *static_cast<Exchange*>(user);
    const std::size_t all = size * count;
    if (x.head_done) // trailers
        return all;
    std::string_view line(data, all);
    if (line.starts_with("HTTP/")) {
        x.status = 0;
        x.location.clear();
        x.content_length.reset();
        const auto blank = line.find(' ');
        if (blank != std::string_view::npos && line.size() >= blank + 4 &&
            std::all_of(line.begin() + blank + 1, line.begin() + blank + 4, is_digit))
            x.status = std::stol(std::string(line.substr(blank + 1, 3)));
        return all;
    }
    const std::string field = text::trim_white_space(line);
    if (!field.empty()) {
        const auto colon = field.find(':');
        if (colon != std::string::npos) {
            const std::string_view name = std::string_view(field).substr(0, colon);
            const std::string value = text::trim_white_space(std::string_view(field).substr(colon + 1));
            if (text::equals_ignore_ascii_case(name, "Location"))
                x.location = value;
            else if (text::equals_ignore_ascii_case(name, "Content-Length"))
                x.content_length = parse_length(value);
        }
        return all;
    }
    if (x.status < 200) // an interim answer; the real one follows
        return all;
    x.head_done = true;
    // Returning less than `all` ends the exchange; the stop reason tells it from a failure.
    if (is_redirect(x.status) && !x.location.empty()) {
        x.stop = Exchange::Stop::Redirect;
        return 0;
    }
    const bool success = x.status >= 200 && x.status < 300;
    if (!x.request->read_body || (x.request->body_sink && !success)) {
        x.stop = Exchange::Stop::HeadOnly;
        return 0;
    }
    x.progress = success && x.request->on_body_piece;
    if (success && x.request->on_body_start)
        x.request->on_body_start(x.content_length);
    return all;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& x = *static_cast<Exchange*>(user);
    const std::size_t n = size * count;
    if (x.body_bytes + n > x.request->max_body) {
        x.stop = Exchange::Stop::Oversize;
        return 0;
    }
    x.body_bytes += n;
    if (!x.request->body_sink) {
        x.body.append(data, n);
    } else if (!x.request->body_sink({data, n})) {
        x.stop = Exchange::Stop::NotTaken;
        return 0;
    }
    if (x.progress)
        x.request->on_body_piece(n);
    return n;
}

std::string transport_text(CURL* easy, CURLcode code, std::string_view url, const std::string& detail) {
    long os_errno = 0;
    curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &os_errno);
    std::string cause = os_errno != 0 ? std::system_category().message(static_cast<int>(os_errno)) : "";
    if (!cause.empty() && detail.find(cause) != std::string::npos)
        cause.clear();
    switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
        return describe(url, "Unknown Scheme", detail);
    case CURLE_URL_MALFORMAT:
        return describe(url, "Bad URL", detail);
    case CURLE_COULDNT_RESOLVE_HOST:
        return describe(url, "Dns Failed", detail);
    case CURLE_COULDNT_CONNECT:
        return describe(url, "Connection Failed", detail, cause);
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
        return describe(url, "Connection Failed", "TLS handshake failed", detail);
    case CURLE_OPERATION_TIMEDOUT: {
        // Before the TLS handshake is done there is no connection to speak of yet.
        curl_off_t secured = 0;
        curl_easy_getinfo(easy, CURLINFO_APPCONNECT_TIME_T, &secured);
        return describe(url, secured > 0 ? "Network Error" : "Connection Failed", "timeout", detail);
    }
    case CURLE_WEIRD_SERVER_REPLY:
        return describe(url, "Bad Status", detail);
    default:
        return describe(url, "Network Error", detail, cause);
    }
}

struct Outcome {
    std::optional<std::string> failure;  // a transport failure's description
    std::optional<std::string> redirect; // the Location of a redirect to follow
    Response response;
};

Outcome failed(std::string description) {
    Outcome outcome;
    outcome.failure = std::move(description);
    return outcome;
}

Outcome exchange(const Request& request, const std::vector<Header>& headers, const Target& target,
                 std::string_view named, std::chrono::milliseconds budget) {
    const Trust& roots = trust();
    if (!roots.problem.empty())
        return failed(describe(named, "Connection Failed", "TLS setup failed", roots.problem));
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl_easy_init(), curl_easy_cleanup);
    if (!handle)
        return failed(describe(named, "Network Error", "cannot create a request"));
    CURL* easy = handle.get();
    const HeaderList list = header_list(headers);
    Exchange x;
    x.request = &request;
    char error[CURL_ERROR_SIZE] = {};
    const long budget_ms = std::max<long>(1, static_cast<long>(budget.count()));

    static const std::string user_agent = std::string(kUserAgent) + deployment_defaults::kVersion;
    curl_easy_setopt(easy, CURLOPT_URL, target.wire_url.c_str());
    curl_easy_setopt(easy, CURLOPT_USERAGENT, user_agent.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L); // redirects are checked and followed here
    curl_easy_setopt(easy, CURLOPT_PROXY, "");          // no proxy from the environment
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_VERBOSE, 0L);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, budget_ms);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, budget_ms);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    // Nothing is read from disk per connection; the shared store replaces the empty default one.
    curl_easy_setopt(easy, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
    if (curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, use_trust) != CURLE_OK ||
        curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, roots.store) != CURLE_OK)
        return failed(
            describe(named, "Connection Failed", "TLS setup failed", "no way to install the roots"));
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, list.get());
    if (request.method == "POST") {
        const std::size_t size = request.body ? request.body->size() : 0;
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(size));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body ? request.body->data() : "");
    } else {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    }
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &x);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &x);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error);

    const CURLcode code = curl_easy_perform(easy);

    Outcome outcome;
    outcome.response.status = x.status;
    switch (x.stop) {
    case Exchange::Stop::Redirect:
        outcome.redirect = x.location;
        return outcome;
    case Exchange::Stop::HeadOnly:
        return outcome;
    case Exchange::Stop::Oversize:
        outcome.response.body = Err(oversize_text(request.max_body));
        return outcome;
    case Exchange::Stop::NotTaken:
        outcome.response.body = Err("response body not taken");
        return outcome;
    case Exchange::Stop::None:
        break;
    }
    if (code == CURLE_OK) {
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &outcome.response.status);
        outcome.response.body = std::move(x.body);
        return outcome;
    }
    const std::string detail = error[0] != '\0' ? std::string(error) : curl_easy_strerror(code);
    if (x.head_done) {
        outcome.response.body = Err("response body read failed: " + detail);
        return outcome;
    }
    return failed(transport_text(easy, code, named, detail));
}

} // namespace

Result<Response> send(const Request& request) {
    static std::once_flag curl_ready;
    std::call_once(curl_ready, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    const auto name = [&request](std::string_view url) {
        return request.shown_url ? request.shown_url(url) : std::string(url);
    };

    if (request.method != "GET" && request.method != "POST")
        return Err(describe(name(request.url), "Network Error", "unsupported method"));
    for (const auto& header : request.headers)
        if (auto problem = header_problem(header))
            return Err(describe(name(request.url), "Bad Header", *problem));

    const auto deadline = Clock::now() + request.timeout;
    std::vector<Header> headers = request.headers;
    std::string url = request.url;
    std::string first_authority;
    for (int redirects = 0;; ++redirects) {
        const std::string named = name(url);
        auto target = prepare(url, named);
        if (!target)
            return Err(target.error());
        if (redirects == 0)
            first_authority = target->authority;
        else if (target->authority != first_authority)
            // The token belongs to the host it was given for; once dropped it stays dropped.
            std::erase_if(headers, [](const Header& h) {
                return text::equals_ignore_ascii_case(h.name, "Authorization");
            });
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return Err(describe(named, "Network Error", "timeout"));
        Outcome outcome = exchange(request, headers, *target, named, left);
        if (outcome.failure)
            return Err(std::move(*outcome.failure));
        if (!outcome.redirect) {
            outcome.response.url = url;
            return std::move(outcome.response);
        }
        if (redirects == kMaxRedirects)
            return Err(describe(named, "Too Many Redirects"));
        auto next = resolve(target->wire_url, *outcome.redirect);
        if (!next)
            return Err(describe(name(*outcome.redirect), "Bad URL", "redirect location does not parse"));
        if (request.body) {
            const auto onward = prepare(*next, name(*next));
            if (onward && onward->authority != first_authority) {
                outcome.response.url = url;
                outcome.response.redirect_not_followed = true;
                return std::move(outcome.response);
            }
        }
        url = std::move(*next);
    }
}

bool is_port(std::string_view text) {
    if (text.empty() || text.size() > 5 || !std::all_of(text.begin(), text.end(), is_digit))
        return false;
    const int value = std::stoi(std::string(text));
    return value >= 1 && value <= 65535;
}

bool is_bare_host(std::string_view host) {
    return wire_authority(host).has_value();
}

Result<std::string> https_url(std::string_view host, std::string_view path) {
    const std::string origin = "https://" + std::string(host);
    if (!is_bare_host(host))
        return Err(describe(origin, kNotBare.kind, kNotBare.detail));
    return origin + std::string(path);
}

} // namespace tolvex::net
