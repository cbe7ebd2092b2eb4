#pragma once
// The strict, one-pass JSON reader under the typed records (json/record.h): a cursor over the
// whole body text that reads one value of an expected kind at a time, straight into the
// caller's variable, and stops at the first problem with one description of it:
// "{message} at line {line} column {column}", the line counted from 1 and the column in bytes
// from the start of that line.
//
// Every read_/open_/next_/close_ call returns false once a problem is found; the reader is
// then spent and error() holds the description. A Reader lives on one thread, for one body;
// it refers to the text, which must outlive it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tolvex::json {

// Names of the two integer kinds, as they appear in "expected ..." texts.
inline constexpr std::string_view kSignedKindName = "i64";
inline constexpr std::string_view kUnsignedKindName = "u32";

// Records and lists may nest this deep; one more level is an error. A skipped value may nest
// to any depth.
inline constexpr int kMaxDepth = 128;

class Reader {
public:
    // Whether a record was given as an object (keys) or as an array (values in field order).
    enum class Form { Object, Array };

    explicit Reader(std::string_view text) : text_(text) {}

    // The description of the first problem; empty while there is none.
    const std::string& error() const { return error_; }

    bool read_bool(bool& out);
    bool read_i64(std::int64_t& out);
    bool read_u32(std::uint32_t& out);
    bool read_string(std::string& out);
    // Consumes a null when one comes next and says so; anything else is left for the caller.
    bool read_null(bool& is_null);
    // Skips one value of any kind and depth, checking its syntax; its nesting is tracked on the
    // heap, never by recursion.
    bool skip_value();

    // A record opens with a brace or a bracket; any other value is a wrong type, reported with
    // "struct {type_name}" as the expectation.
    bool open_record(std::string_view type_name, Form& form);
    // Ends a record opened by open_record. `ok` is whether its content was read; a problem
    // raised by fail_in_record is given its position here, where the record's end was reached.
    bool close_record(Form form, bool ok);

    bool open_list();
    bool close_list();

    // Steps to the next key of an object (`done` once the object ends); the key, escapes
    // resolved, is then in key(). `first` starts true and is kept by the reader.
    bool next_key(bool& first, bool& done);
    const std::string& key() const { return key_; }
    // The colon between a key and its value.
    bool colon();
    // Steps to the next element of an array (`done` once the array ends).
    bool next_element(bool& first, bool& done);

    // A problem with a record's content (a repeated or missing field, a short array) whose
    // position is fixed when the record is closed. Always returns false.
    bool fail_in_record(std::string message);

    // Only white space may follow the value just read.
    bool finish();

private:
    struct Number;

    int peek_past_space();
    bool fail_at(std::size_t index, std::string_view message);
    bool fail(std::string_view message) { return fail_at(pos_, message); }
    bool fail_peek(std::string_view message);
    bool invalid_type(std::string_view expected);
    bool enter_container();
    bool ident(std::string_view rest);
    bool scan_number(bool negative, Number* value);
    bool read_number(Number& value, std::string_view expected);
    bool parse_string(std::string& out);
    bool skip_string();
    bool hex_escape(std::uint16_t& out);

    std::string_view text_;
    std::size_t pos_ = 0;
    int depth_ = 0;
    bool unplaced_ = false;
    std::string error_;
    std::string key_;
};

} // namespace tolvex::json
