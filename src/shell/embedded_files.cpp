/*
 * Serves the web files packed into the program. slot_of hashes a path with SipHash-1-3 into a
 * bucket, and that bucket's displacement pair picks exactly one row. get then compares the row's
 * key, because every text lands on some row, and Brotli-decodes the row's stream. resolve_asset
 * turns a web-view request path into a short list of candidate keys and tries them in order. It
 * pairs the first hit with a media type taken from the content's signature or, failing that, its
 * extension.
 */
#include "shell/embedded_files.h"

#include "base/logging.h"
#include "base/text.h"
#include "shell/siphash.h"

#include <algorithm>
#include <array>
#include <brotli/decode.h>
#include <memory>

namespace tolvex::shell {
namespace {

// Log target of the debug lines that resolve_asset writes when it falls back from one candidate to
// the next.
constexpr std::string_view kAssetsTarget = "tolvex_shell::assets";
// Size of both the input and the output chunk in brotli_decode. For example, a 10000-byte stream
// is copied in as 4096, 4096 and 1808 bytes.
constexpr std::size_t kBufferSize = 4096;

// Whether the bytes at `offset` are the signature; false for content too short to hold them.
bool has_bytes_at(std::string_view content, std::size_t offset, std::string_view signature) {
    // The size check must come first, because substr throws std::out_of_range for an offset past
    // the end. An offset equal to the size gives an empty view, which starts only with an empty
    // signature.
    return content.size() >= offset && content.substr(offset).starts_with(signature);
}

bool ends_with(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

} // namespace

// The 128-bit hash yields three 32-bit parts: g, the upper half of h1, picks the bucket, while f1
// and f2 mix with that bucket's pair. Example: with d1 = 3, d2 = 5, f1 = 10 and f2 = 7, mixed = 5
// + 30 + 7 = 42, and with 8 rows the slot is 42 % 8 = 2. This must match the packer's arithmetic
// exactly. The caller must pass non-empty displacements and a non-zero row_count.
std::size_t EmbeddedFiles::slot_of(std::uint64_t seed,
                                   std::span<const std::pair<std::uint32_t, std::uint32_t>> displacements,
                                   std::size_t row_count, std::string_view key) {
    const Hash128 hash = siphash13_128(0, seed, key);
    const auto g = static_cast<std::uint32_t>(hash.h1 >> 32);
    const auto f1 = static_cast<std::uint32_t>(hash.h1);
    const auto f2 = static_cast<std::uint32_t>(hash.h2);
    const auto [d1, d2] = displacements[g % displacements.size()];
    const std::uint32_t mixed = d2 + f1 * d1 + f2; // wraps modulo 2^32 by unsigned arithmetic
    return mixed % row_count;
}

std::optional<std::string> EmbeddedFiles::get(std::string_view key) const {
    // With an empty table, either modulo in slot_of would divide by zero.
    if (rows.empty() || displacements.empty())
        return std::nullopt;
    const EmbeddedRow& row = rows[slot_of(seed, displacements, rows.size(), key)];
    // An unknown key still maps to some slot, so only this comparison with the stored key rejects
    // it.
    if (row.key != key)
        return std::nullopt;
    return brotli_decode(row.stream, row.stream.size());
}

std::vector<std::string_view> EmbeddedFiles::keys() const {
    std::vector<std::string_view> out;
    for (const auto& row : rows)
        out.push_back(row.key);
    return out;
}

// Each pass hands the decoder the unread input and a fresh 4096-byte output buffer, then appends
// whatever it produced. size_hint only reserves capacity. The unique_ptr destroys the decoder
// state on every return.
std::optional<std::string> brotli_decode(std::string_view stream, std::size_t size_hint) {
    std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
    if (!state)
        return std::nullopt;
    std::string out;
    out.reserve(size_hint);
    std::array<std::uint8_t, kBufferSize> input{};
    std::array<std::uint8_t, kBufferSize> output{};
    std::size_t offset = 0;
    std::size_t available_in = 0;
    const std::uint8_t* next_in = input.data();
    while (true) {
        // Input is refilled only once the decoder has consumed the previous chunk. Until then,
        // next_in keeps pointing at the leftover bytes.
        if (available_in == 0 && offset < stream.size()) {
            available_in = std::min(kBufferSize, stream.size() - offset);
            std::copy_n(stream.data() + offset, available_in, reinterpret_cast<char*>(input.data()));
            offset += available_in;
            next_in = input.data();
        }
        std::size_t available_out = output.size();
        std::uint8_t* next_out = output.data();
        const BrotliDecoderResult result = BrotliDecoderDecompressStream(state.get(), &available_in, &next_in,
                                                                         &available_out, &next_out, nullptr);
        // output.size() - available_out is the number of bytes written in this pass.
        out.append(reinterpret_cast<const char*>(output.data()), output.size() - available_out);
        switch (result) {
        case BROTLI_DECODER_RESULT_SUCCESS:
            // Bytes after the end of the stream mean it is not the stream that was packed.
            if (available_in != 0 || offset != stream.size())
                return std::nullopt;
            return out;
        case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
            // The decoder is still holding output, so the loop runs again with an empty output
            // buffer and the same input.
            break;
        case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
            // The decoder wants more input after the whole stream has been supplied.
            if (offset >= stream.size())
                return std::nullopt; // truncated
            break;
        case BROTLI_DECODER_RESULT_ERROR:
        default:
            return std::nullopt;
        }
    }
}

// Signatures win over extensions, so PNG bytes served under a ".txt" path are reported as
// image/png. Extensions are compared as exact, case-sensitive suffixes.
std::string_view media_type(std::string_view path, std::string_view content) {
    struct Signature {
        std::string_view bytes;
        std::string_view mime;
    };
    using namespace std::string_view_literals;
    // The `sv` literals keep the embedded zero bytes, so the icon signature is four bytes long
    // rather than ending at its first NUL.
    static constexpr std::array<Signature, 4> kSignatures{{
        {"\xFF\xD8\xFF"sv, "image/jpeg"},
        {"\x89PNG\r\n\x1A\n"sv, "image/png"},
        {"GIF8"sv, "image/gif"},
        {"\0\0\1\0"sv, "image/x-icon"},
    }};
    for (const auto& sig : kSignatures)
        if (has_bytes_at(content, 0, sig.bytes))
            return sig.mime;
    // Bytes 4 to 7 of a RIFF file hold its size, so only the two tags at offsets 0 and 8 are
    // compared.
    if (has_bytes_at(content, 0, "RIFF") && has_bytes_at(content, 8, "WEBP"))
        return "image/webp";
    struct Extension {
        std::string_view suffix;
        std::string_view mime;
    };
    static constexpr std::array<Extension, 11> kExtensions{{
        {".html", "text/html"},
        {".css", "text/css"},
        {".js", "text/javascript"},
        {".mjs", "text/javascript"},
        {".json", "application/json"},
        {".svg", "image/svg+xml"},
        {".woff2", "font/woff2"},
        {".woff", "font/woff"},
        {".ttf", "font/ttf"},
        {".txt", "text/plain"},
        {".wasm", "application/wasm"},
    }};
    for (const auto& ext : kExtensions)
        if (ends_with(path, ext.suffix))
            return ext.mime;
    return "application/octet-stream";
}

// Drops one trailing slash, percent-decodes the path, then drops one leading slash, and an empty
// result becomes "index.html". Example: "/docs/" becomes "docs", giving the candidates "/docs",
// "/docs.html", "/docs/index.html" and "/index.html". Because the last candidate is the entry
// page, the error below is reached only when "/index.html" itself cannot be read.
Result<Asset> resolve_asset(const EmbeddedFiles& files, std::string_view request_path) {
    std::string_view trimmed = request_path;
    if (!trimmed.empty() && trimmed.back() == '/')
        trimmed.remove_suffix(1);
    std::string path = text::percent_decode(trimmed);
    if (!path.empty() && path.front() == '/')
        path.erase(0, 1);
    if (path.empty())
        path = "index.html";

    const std::array<std::string, 4> candidates{path, path + ".html", path + "/index.html", "index.html"};
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const std::string key = "/" + candidates[i];
        // get also answers nothing for a stream that fails to decode, so such a file falls through
        // to the next candidate exactly like a missing one.
        if (auto bytes = files.get(key)) {
            std::string mime(media_type(key, *bytes));
            return Asset{key, std::move(*bytes), std::move(mime)};
        }
        // The debug line is written between candidates only, not after the last one.
        if (i + 1 < candidates.size())
            logging::log(logging::Level::Debug, kAssetsTarget,
                         "asset `" + candidates[i] + "` not found; fallback to " + candidates[i + 1]);
    }
    return Err("asset not found: " + text::shortened(path));
}

} // namespace tolvex::shell
