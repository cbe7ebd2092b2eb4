#include "json/reader.h"

#include "base/text.h"
#include "base/utf8.h"

#include "json/quoted.h"
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace tolvex::json {
namespace {

constexpr int kEnd = -1;

bool is_digit(int c) {
    return c >= '0' && c <= '9';
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Shortest digits that read back as the same double, laid out as plain decimals with at least
// one fractional digit ("2.0", "1000000000.0", "0.001") while they stay short, and as
// "{digits}e{exponent}" ("1e30", "1.5e-7") beyond that.
std::string format_float(double value) {
    if (std::isnan(value)) {
        return "NaN";
    }
    if (std::isinf(value)) {
        return value < 0 ? "-inf" : "inf";
    }
    std::string out = std::signbit(value) ? "-" : "";
    if (value == 0) {
        return out + "0.0";
    }
    char buf[40];
    const auto end =
        std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific).ptr;
    const std::string_view sci(buf, static_cast<std::size_t>(end - buf));
    const std::size_t e = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e)) {
        if (c != '.') {
            digits.push_back(c);
        }
    }
    int exponent = 0;
    const std::string_view exp_text = sci.substr(e + 1);
    std::from_chars(exp_text.data() + (exp_text.front() == '+' ? 1 : 0), exp_text.data() + exp_text.size(),
                    exponent);
    const int length = static_cast<int>(digits.size());
    const int point = exponent + 1; // digits before the decimal point
    const int trailing = point - length;
    if (trailing >= 0 && point <= 16) {
        out += digits;
        out.append(static_cast<std::size_t>(trailing), '0');
        out += ".0";
    } else if (point > 0 && point <= 16) {
        out += digits.substr(0, static_cast<std::size_t>(point));
        out += '.';
        out += digits.substr(static_cast<std::size_t>(point));
    } else if (point > -5 && point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else {
        out += digits.front();
        if (length > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += 'e';
        out += std::to_string(point - 1);
    }
    return out;
}

// Whether the mantissa of a number (its digits up to the exponent) has a digit other than 0.
bool has_nonzero_digit(std::string_view number) {
    const std::string_view mantissa = number.substr(0, number.find_first_of("eE"));
    return mantissa.find_first_of("123456789") != std::string_view::npos;
}

// For a number whose double is out of range: whether its magnitude is at least 1 (an
// overflow) rather than below the smallest double (an underflow, which reads as zero).
bool is_overflow(std::string_view digits) {
    const std::size_t e = digits.find_first_of("eE");
    const std::string_view mantissa = digits.substr(0, e);
    long long exponent = 0;
    if (e != std::string_view::npos) {
        std::string_view exp_text = digits.substr(e + 1);
        const bool negative = !exp_text.empty() && exp_text.front() == '-';
        if (!exp_text.empty() && (exp_text.front() == '-' || exp_text.front() == '+')) {
            exp_text.remove_prefix(1);
        }
        for (char c : exp_text) {
            exponent = std::min(exponent * 10 + (c - '0'), 1'000'000'000LL);
        }
        exponent = negative ? -exponent : exponent;
    }
    const std::size_t dot = mantissa.find('.');
    const std::string_view whole = mantissa.substr(0, dot);
    const std::size_t first_nonzero = whole.find_first_not_of('0');
    if (first_nonzero != std::string_view::npos) {
        return static_cast<long long>(whole.size() - first_nonzero) + exponent > 0;
    }
    const std::string_view fraction =
        dot == std::string_view::npos ? std::string_view{} : mantissa.substr(dot + 1);
    const std::size_t zeros = std::min(fraction.find_first_not_of('0'), fraction.size());
    return exponent - static_cast<long long>(zeros) > 0;
}

} // namespace

// A scanned number in the first kind that holds it: an integer from 0 to 2^64-1, a negative
// integer from -2^63, else a double (fractions, exponents, -0 and integers beyond those).
struct Reader::Number {
    enum class Kind { Unsigned, Negative, Float } kind = Kind::Unsigned;
    std::uint64_t unsigned_value = 0;
    std::int64_t signed_value = 0;
    double float_value = 0;

    std::string found() const {
        switch (kind) {
        case Kind::Unsigned:
            return "integer `" + std::to_string(unsigned_value) + "`";
        case Kind::Negative:
            return "integer `" + std::to_string(signed_value) + "`";
        case Kind::Float:
            break;
        }
        return "floating point `" + format_float(float_value) + "`";
    }
};

int Reader::peek_past_space() {
    while (pos_ < text_.size()) {
        const char c = text_[pos_];
        if (c != ' ' && c != '\n' && c != '\t' && c != '\r') {
            return static_cast<unsigned char>(c);
        }
        ++pos_;
    }
    return kEnd;
}

bool Reader::fail_at(std::size_t index, std::string_view message) {
    const std::string_view before = text_.substr(0, index);
    const std::size_t last_newline = before.rfind('\n');
    const std::size_t line_start = last_newline == std::string_view::npos ? 0 : last_newline + 1;
    const auto line =
        1 + std::count(before.begin(), before.begin() + static_cast<std::ptrdiff_t>(line_start), '\n');
    error_ = std::string(message) + " at line " + std::to_string(line) + " column " +
             std::to_string(index - line_start);
    unplaced_ = false;
    return false;
}

// The position of a byte that was looked at but not taken: the column counts it.
bool Reader::fail_peek(std::string_view message) {
    return fail_at(std::min(text_.size(), pos_ + 1), message);
}

bool Reader::fail_in_record(std::string message) {
    error_ = std::move(message);
    unplaced_ = true;
    return false;
}

// Reads the value that stands where a value of another kind was expected, to name it.
bool Reader::invalid_type(std::string_view expected) {
    std::string found;
    const int c = peek_past_space();
    switch (c) {
    case 'n':
        ++pos_;
        if (!ident("ull")) {
            return false;
        }
        found = "null";
        break;
    case 't':
        ++pos_;
        if (!ident("rue")) {
            return false;
        }
        found = "boolean `true`";
        break;
    case 'f':
        ++pos_;
        if (!ident("alse")) {
            return false;
        }
        found = "boolean `false`";
        break;
    case '"': {
        ++pos_;
        std::string text;
        if (!parse_string(text)) {
            return false;
        }
        found = "string " + json::quoted(text::shortened(text));
        break;
    }
    case '[':
        found = "sequence";
        break;
    case '{':
        found = "map";
        break;
    default: {
        if (c != '-' && !is_digit(c)) {
            return fail_peek("expected value");
        }
        const bool negative = c == '-';
        pos_ += negative ? 1 : 0;
        Number number;
        if (!scan_number(negative, &number)) {
            return false;
        }
        found = number.found();
        break;
    }
    }
    return fail("invalid type: " + found + ", expected " + std::string(expected));
}

bool Reader::ident(std::string_view rest) {
    for (char expected : rest) {
        if (pos_ == text_.size()) {
            return fail("EOF while parsing a value");
        }
        if (text_[pos_++] != expected) {
            return fail("expected ident");
        }
    }
    return true;
}

// Scans a number from its first digit (past the minus sign). Without `value` it only checks
// the syntax, as for a skipped value, whose end of input counts as a malformed number.
bool Reader::scan_number(bool negative, Number* value) {
    const bool skipping = value == nullptr;
    const std::size_t start = pos_;
    const auto peek = [&] { return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_]) : kEnd; };
    if (pos_ == text_.size()) {
        return fail(skipping ? "invalid number" : "EOF while parsing a value");
    }
    const char lead = text_[pos_++];
    if (lead == '0') {
        if (is_digit(peek())) {
            return fail_peek("invalid number");
        }
    } else if (is_digit(lead)) {
        while (is_digit(peek())) {
            ++pos_;
        }
    } else {
        return fail("invalid number");
    }
    bool integral = true;
    if (peek() == '.') {
        integral = false;
        ++pos_;
        const std::size_t fraction = pos_;
        while (is_digit(peek())) {
            ++pos_;
        }
        if (pos_ == fraction) {
            return fail_peek(skipping || pos_ < text_.size() ? "invalid number"
                                                             : "EOF while parsing a value");
        }
    }
    if (peek() == 'e' || peek() == 'E') {
        integral = false;
        ++pos_;
        const bool negative_exponent = peek() == '-';
        if (peek() == '+' || peek() == '-') {
            ++pos_;
        }
        if (pos_ == text_.size()) {
            return fail(skipping ? "invalid number" : "EOF while parsing a value");
        }
        if (!is_digit(text_[pos_])) {
            ++pos_;
            return fail("invalid number");
        }
        // The exponent is counted as a 32-bit signed number; the digit that would overflow the
        // count ends a read of a number that is not zero, where that digit stands.
        std::int64_t exponent = text_[pos_++] - '0';
        bool overflowed = false;
        while (is_digit(peek())) {
            exponent = exponent * 10 + (text_[pos_++] - '0');
            if (!skipping && !overflowed && exponent > std::numeric_limits<std::int32_t>::max()) {
                if (!negative_exponent && has_nonzero_digit(text_.substr(start, pos_ - start))) {
                    return fail("number out of range");
                }
                overflowed = true;
            }
            exponent = std::min<std::int64_t>(exponent, std::numeric_limits<std::int32_t>::max() + 1LL);
        }
    }
    if (skipping) {
        return true;
    }

    const std::string_view digits = text_.substr(start, pos_ - start);
    if (integral) {
        std::uint64_t magnitude = 0;
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
        if (ec == std::errc{} && end == digits.data() + digits.size()) {
            constexpr std::uint64_t kMinMagnitude = std::uint64_t{1} << 63;
            if (!negative) {
                value->kind = Number::Kind::Unsigned;
                value->unsigned_value = magnitude;
                return true;
            }
            if (magnitude != 0 && magnitude <= kMinMagnitude) {
                value->kind = Number::Kind::Negative;
                value->signed_value = magnitude == kMinMagnitude ? std::numeric_limits<std::int64_t>::min()
                                                                 : -static_cast<std::int64_t>(magnitude);
                return true;
            }
        }
    }
    // With its sign, so that -0 stays negative.
    const std::size_t from = negative ? start - 1 : start;
    double d = 0;
    const auto [end, ec] = std::from_chars(text_.data() + from, text_.data() + pos_, d);
    if (ec == std::errc::result_out_of_range) {
        if (is_overflow(digits)) {
            return fail("number out of range");
        }
        d = negative ? -0.0 : 0.0;
    } else if (ec != std::errc{} || end != text_.data() + pos_ || std::isinf(d)) {
        return fail("number out of range");
    }
    value->kind = Number::Kind::Float;
    value->float_value = d;
    return true;
}

bool Reader::read_number(Number& value, std::string_view expected) {
    const int c = peek_past_space();
    if (c == kEnd) {
        return fail_peek("EOF while parsing a value");
    }
    if (c == '-') {
        ++pos_;
        return scan_number(true, &value);
    }
    if (is_digit(c)) {
        return scan_number(false, &value);
    }
    return invalid_type(expected);
}

bool Reader::read_i64(std::int64_t& out) {
    Number n;
    if (!read_number(n, kSignedKindName)) {
        return false;
    }
    const std::string expected(kSignedKindName);
    switch (n.kind) {
    case Number::Kind::Unsigned:
        if (n.unsigned_value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return fail("invalid value: " + n.found() + ", expected " + expected);
        }
        out = static_cast<std::int64_t>(n.unsigned_value);
        return true;
    case Number::Kind::Negative:
        out = n.signed_value;
        return true;
    case Number::Kind::Float:
        break;
    }
    return fail("invalid type: " + n.found() + ", expected " + expected);
}

bool Reader::read_u32(std::uint32_t& out) {
    Number n;
    if (!read_number(n, kUnsignedKindName)) {
        return false;
    }
    const std::string expected(kUnsignedKindName);
    switch (n.kind) {
    case Number::Kind::Unsigned:
        if (n.unsigned_value > std::numeric_limits<std::uint32_t>::max()) {
            return fail("invalid value: " + n.found() + ", expected " + expected);
        }
        out = static_cast<std::uint32_t>(n.unsigned_value);
        return true;
    case Number::Kind::Negative:
        return fail("invalid value: " + n.found() + ", expected " + expected);
    case Number::Kind::Float:
        break;
    }
    return fail("invalid type: " + n.found() + ", expected " + expected);
}

bool Reader::read_bool(bool& out) {
    const int c = peek_past_space();
    if (c == kEnd) {
        return fail_peek("EOF while parsing a value");
    }
    if (c == 't' || c == 'f') {
        ++pos_;
        out = c == 't';
        return ident(out ? "rue" : "alse");
    }
    return invalid_type("a boolean");
}

bool Reader::read_string(std::string& out) {
    const int c = peek_past_space();
    if (c == kEnd) {
        return fail_peek("EOF while parsing a value");
    }
    if (c == '"') {
        ++pos_;
        out.clear();
        return parse_string(out);
    }
    return invalid_type("a string");
}

bool Reader::read_null(bool& is_null) {
    is_null = peek_past_space() == 'n';
    if (!is_null) {
        return true;
    }
    ++pos_;
    return ident("ull");
}

bool Reader::hex_escape(std::uint16_t& out) {
    if (text_.size() - pos_ < 4) {
        pos_ = text_.size();
        return fail("EOF while parsing a string");
    }
    out = 0;
    for (int k = 0; k < 4; ++k) {
        const int v = hex_value(text_[pos_++]);
        if (v < 0) {
            return fail("invalid escape");
        }
        out = static_cast<std::uint16_t>(out << 4 | v);
    }
    return true;
}

// Reads a string from past its opening quotation mark, escapes resolved.
bool Reader::parse_string(std::string& out) {
    std::size_t plain_from = pos_;
    for (;;) {
        while (pos_ < text_.size()) {
            const auto byte = static_cast<unsigned char>(text_[pos_]);
            if (byte == '"' || byte == '\\' || byte < 0x20) {
                break;
            }
            ++pos_;
        }
        if (pos_ == text_.size()) {
            return fail("EOF while parsing a string");
        }
        out.append(text_.substr(plain_from, pos_ - plain_from));
        const char c = text_[pos_++];
        if (c == '"') {
            return text::is_valid_utf8(out) || fail("invalid unicode code point");
        }
        if (c != '\\') {
            return fail("control character (\\u0000-\\u001F) found while parsing a string");
        }
        if (pos_ == text_.size()) {
            return fail("EOF while parsing a string");
        }
        switch (text_[pos_++]) {
        case '"':
            out.push_back('"');
            break;
        case '\\':
            out.push_back('\\');
            break;
        case '/':
            out.push_back('/');
            break;
        case 'b':
            out.push_back('\b');
            break;
        case 'f':
            out.push_back('\f');
            break;
        case 'n':
            out.push_back('\n');
            break;
        case 'r':
            out.push_back('\r');
            break;
        case 't':
            out.push_back('\t');
            break;
        case 'u': {
            std::uint16_t unit = 0;
            if (!hex_escape(unit)) {
                return false;
            }
            char32_t code_point = unit;
            if (unit >= 0xDC00 && unit <= 0xDFFF) {
                return fail("lone leading surrogate in hex escape");
            }
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                // A leading surrogate must be followed at once by an escaped trailing one.
                for (char expected : {'\\', 'u'}) {
                    if (pos_ == text_.size()) {
                        return fail("EOF while parsing a string");
                    }
                    if (text_[pos_++] != expected) {
                        return fail("unexpected end of hex escape");
                    }
                }
                std::uint16_t low = 0;
                if (!hex_escape(low)) {
                    return false;
                }
                if (low < 0xDC00 || low > 0xDFFF) {
                    return fail("lone leading surrogate in hex escape");
                }
                code_point = 0x10000 + ((char32_t{unit} - 0xD800) << 10 | (char32_t{low} - 0xDC00));
            }
            text::append_code_point(out, code_point);
            break;
        }
        default:
            return fail("invalid escape");
        }
        plain_from = pos_;
    }
}

// Passes over a string from past its opening quotation mark; a skipped string is checked for
// its escapes and control characters, not for the characters its escapes stand for.
bool Reader::skip_string() {
    for (;;) {
        while (pos_ < text_.size()) {
            const auto byte = static_cast<unsigned char>(text_[pos_]);
            if (byte == '"' || byte == '\\' || byte < 0x20) {
                break;
            }
            ++pos_;
        }
        if (pos_ == text_.size()) {
            return fail("EOF while parsing a string");
        }
        const char c = text_[pos_];
        if (c == '"') {
            ++pos_;
            return true;
        }
        if (c != '\\') {
            return fail("control character (\\u0000-\\u001F) found while parsing a string");
        }
        ++pos_;
        if (pos_ == text_.size()) {
            return fail("EOF while parsing a string");
        }
        const char escape = text_[pos_++];
        if (escape == 'u') {
            std::uint16_t unit = 0;
            if (!hex_escape(unit)) {
                return false;
            }
        } else if (std::string_view("\"\\/bfnrt").find(escape) == std::string_view::npos) {
            return fail("invalid escape");
        }
    }
}

bool Reader::enter_container() {
    if (depth_ == kMaxDepth) {
        return fail_peek("recursion limit exceeded");
    }
    ++depth_;
    ++pos_;
    return true;
}

bool Reader::skip_value() {
    // The containers opened inside the skipped value, innermost last: kept on the heap and not
    // counted against the depth limit, so any depth is skipped without recursion.
    std::string open;
    for (;;) {
        const int c = peek_past_space();
        bool opened = false;
        switch (c) {
        case kEnd:
            return fail_peek("EOF while parsing a value");
        case 'n':
        case 't':
        case 'f':
            ++pos_;
            if (!ident(c == 'n' ? "ull" : c == 't' ? "rue" : "alse")) {
                return false;
            }
            break;
        case '"':
            ++pos_;
            if (!skip_string()) {
                return false;
            }
            break;
        case '[':
        case '{':
            ++pos_;
            open.push_back(static_cast<char>(c));
            opened = true;
            break;
        default:
            if (c != '-' && !is_digit(c)) {
                return fail_peek("expected value");
            }
            pos_ += c == '-' ? 1 : 0;
            if (!scan_number(c == '-', nullptr)) {
                return false;
            }
            break;
        }
        if (open.empty()) {
            return true;
        }
        // Close what ends here, up to the comma before the next element or member.
        bool after_value = !opened;
        for (;;) {
            const char frame = open.back();
            const int next = peek_past_space();
            if (next == ',' && after_value) {
                ++pos_;
                break;
            }
            if ((next == ']' && frame == '[') || (next == '}' && frame == '{')) {
                ++pos_;
                open.pop_back();
                if (open.empty()) {
                    return true;
                }
                after_value = true;
                continue;
            }
            if (next == kEnd) {
                return fail_peek(frame == '[' ? "EOF while parsing a list" : "EOF while parsing an object");
            }
            if (after_value) {
                return fail_peek(frame == '[' ? "expected `,` or `]`" : "expected `,` or `}`");
            }
            break;
        }
        if (open.back() == '{') {
            const int quote = peek_past_space();
            if (quote == kEnd) {
                return fail_peek("EOF while parsing an object");
            }
            if (quote != '"') {
                return fail_peek("key must be a string");
            }
            ++pos_;
            if (!skip_string() || !colon()) {
                return false;
            }
        }
    }
}

bool Reader::open_record(std::string_view type_name, Form& form) {
    const int c = peek_past_space();
    if (c == kEnd) {
        return fail_peek("EOF while parsing a value");
    }
    if (c == '{' || c == '[') {
        form = c == '{' ? Form::Object : Form::Array;
        return enter_container();
    }
    return invalid_type("struct " + std::string(type_name));
}

bool Reader::close_record(Form form, bool ok) {
    const char closing = form == Form::Object ? '}' : ']';
    if (!ok) {
        if (unplaced_) {
            if (peek_past_space() == closing) {
                ++pos_;
            }
            const std::string message = std::move(error_);
            fail_at(pos_, message);
        }
        return false;
    }
    --depth_;
    const int c = peek_past_space();
    if (c == closing) {
        ++pos_;
        return true;
    }
    // Only an array form can end with values left over: the object form's members were read
    // up to its closing brace.
    if (c == kEnd) {
        return fail_peek("EOF while parsing a list");
    }
    if (c == ',') {
        ++pos_;
        return fail_peek(peek_past_space() == ']' ? "trailing comma" : "trailing characters");
    }
    return fail_peek("trailing characters");
}

bool Reader::open_list() {
    const int c = peek_past_space();
    if (c == kEnd) {
        return fail_peek("EOF while parsing a value");
    }
    if (c == '[') {
        return enter_container();
    }
    return invalid_type("a sequence");
}

bool Reader::close_list() {
    // next_element stopped at the closing bracket.
    --depth_;
    ++pos_;
    return true;
}

bool Reader::next_key(bool& first, bool& done) {
    int c = peek_past_space();
    done = c == '}';
    if (done) {
        return true;
    }
    if (c == ',' && !first) {
        ++pos_;
        c = peek_past_space();
    } else if (c == kEnd) {
        return fail_peek("EOF while parsing an object");
    } else if (first) {
        first = false;
    } else {
        return fail_peek("expected `,` or `}`");
    }
    if (c == '"') {
        ++pos_;
        key_.clear();
        return parse_string(key_);
    }
    if (c == '}') {
        return fail_peek("trailing comma");
    }
    return fail_peek(c == kEnd ? "EOF while parsing a value" : "key must be a string");
}

bool Reader::colon() {
    const int c = peek_past_space();
    if (c == ':') {
        ++pos_;
        return true;
    }
    return fail_peek(c == kEnd ? "EOF while parsing an object" : "expected `:`");
}

bool Reader::next_element(bool& first, bool& done) {
    int c = peek_past_space();
    done = c == ']';
    if (done) {
        return true;
    }
    if (c == ',' && !first) {
        ++pos_;
        c = peek_past_space();
    } else if (c == kEnd) {
        return fail_peek("EOF while parsing a list");
    } else if (first) {
        first = false;
    } else {
        return fail_peek("expected `,` or `]`");
    }
    if (c == ']') {
        return fail_peek("trailing comma");
    }
    if (c == kEnd) {
        return fail_peek("EOF while parsing a value");
    }
    return true;
}

bool Reader::finish() {
    if (peek_past_space() != kEnd) {
        return fail_peek("trailing characters");
    }
    return true;
}

} // namespace tolvex::json
