#pragma once
// Typed records over the strict reader: a record type declares its fields once, in a table,
// and gets a reader for its object and array forms and a writer of its compact JSON object.
//
//   template <> struct json::Record<Point> {
//       static constexpr std::string_view name = "Point";   // "struct Point" in messages
//       static constexpr std::array fields{json::field<&Point::x>("x"),
//                                          json::defaulted<&Point::label>("label")};
//   };
//
// Member kinds: std::string, bool, std::int64_t, std::uint32_t, another record, std::vector of
// any of these, std::optional of any of these. The table order is the order of the array form
// and of the written keys. Presence follows from the member's type and the maker used:
//   field<&T::m>      a plain member is required; an optional member may be missing from the
//                     object (absent) but must still stand at its place in the array form;
//   defaulted<&T::m>  a missing key, or a value the array form leaves out, keeps the member's
//                     value-initialised default (empty text or list, absent optional);
//                     a present key must still hold a value of the member's kind.
// Only optional members accept null. Keys a record does not define are skipped with their
// values; a defined key given twice fails. A read gives the whole record or one description.

#include "base/result.h"

#include "json/reader.h"
#include "json/writer.h"
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvex::json {

template <class T> struct Record;

template <class T>
concept IsRecord = requires {
    Record<T>::name;
    Record<T>::fields;
};

// One row of a record's field table; made by field<> or defaulted<>.
template <class T> struct Field {
    std::string_view key;
    bool required; // a missing key fails the read
    bool may_omit; // the array form may end before this value
    bool (*read)(Reader&, T&);
    void (*write)(std::string&, const T&);
};

inline bool read_value(Reader& r, std::string& v) {
    return r.read_string(v);
}
inline bool read_value(Reader& r, bool& v) {
    return r.read_bool(v);
}
inline bool read_value(Reader& r, std::int64_t& v) {
    return r.read_i64(v);
}
inline bool read_value(Reader& r, std::uint32_t& v) {
    return r.read_u32(v);
}
template <class V> bool read_value(Reader& r, std::optional<V>& v);
template <class V> bool read_value(Reader& r, std::vector<V>& v);
template <IsRecord T> bool read_value(Reader& r, T& v);

inline void write_value(std::string& out, const std::string& v) {
    write_string(out, v);
}
inline void write_value(std::string& out, bool v) {
    write_bool(out, v);
}
inline void write_value(std::string& out, std::int64_t v) {
    write_integer(out, v);
}
inline void write_value(std::string& out, std::uint32_t v) {
    write_integer(out, std::uint64_t{v});
}
template <class V> void write_value(std::string& out, const std::optional<V>& v);
template <class V> void write_value(std::string& out, const std::vector<V>& v);
template <IsRecord T> void write_value(std::string& out, const T& v);

namespace detail {

template <class M> struct MemberOf;
template <class C, class V> struct MemberOf<V C::*> {
    using Owner = C;
    using Value = V;
};

template <class V> inline constexpr bool kIsOptional = false;
template <class V> inline constexpr bool kIsOptional<std::optional<V>> = true;

template <auto Member> constexpr auto make_field(std::string_view key, bool defaulted) {
    using Owner = typename MemberOf<decltype(Member)>::Owner;
    using Value = typename MemberOf<decltype(Member)>::Value;
    return Field<Owner>{key, !defaulted && !kIsOptional<Value>, defaulted,
                        [](Reader& r, Owner& o) { return read_value(r, o.*Member); },
                        [](std::string& out, const Owner& o) { write_value(out, o.*Member); }};
}

template <class T> std::string array_text() {
    const std::size_t n = Record<T>::fields.size();
    return "struct " + std::string(Record<T>::name) + " with " + std::to_string(n) +
           (n == 1 ? " element" : " elements");
}

template <class T> bool read_members(Reader& r, T& out) {
    const auto& fields = Record<T>::fields;
    static_assert(Record<T>::fields.size() <= 64, "the seen-set is one 64-bit word");
    std::uint64_t seen = 0;
    bool first = true;
    for (;;) {
        bool done = false;
        if (!r.next_key(first, done)) {
            return false;
        }
        if (done) {
            break;
        }
        std::size_t i = 0;
        while (i < fields.size() && fields[i].key != r.key()) {
            ++i;
        }
        if (i == fields.size()) {
            if (!r.colon() || !r.skip_value()) {
                return false;
            }
            continue;
        }
        const std::uint64_t bit = std::uint64_t{1} << i;
        if ((seen & bit) != 0) {
            return r.fail_in_record("duplicate field `" + std::string(fields[i].key) + "`");
        }
        seen |= bit;
        if (!r.colon() || !fields[i].read(r, out)) {
            return false;
        }
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if ((seen >> i & 1) == 0 && fields[i].required) {
            return r.fail_in_record("missing field `" + std::string(fields[i].key) + "`");
        }
    }
    return true;
}

template <class T> bool read_positional(Reader& r, T& out) {
    const auto& fields = Record<T>::fields;
    bool first = true;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        bool done = false;
        if (!r.next_element(first, done)) {
            return false;
        }
        if (!done) {
            if (!fields[i].read(r, out)) {
                return false;
            }
        } else if (!fields[i].may_omit) {
            return r.fail_in_record("invalid length " + std::to_string(i) + ", expected " + array_text<T>());
        }
    }
    return true;
}

} // namespace detail

template <auto Member> constexpr auto field(std::string_view key) {
    return detail::make_field<Member>(key, false);
}

template <auto Member> constexpr auto defaulted(std::string_view key) {
    return detail::make_field<Member>(key, true);
}

template <class V> bool read_value(Reader& r, std::optional<V>& v) {
    bool is_null = false;
    if (!r.read_null(is_null)) {
        return false;
    }
    if (is_null) {
        v.reset();
        return true;
    }
    return read_value(r, v.emplace());
}

template <class V> bool read_value(Reader& r, std::vector<V>& v) {
    if (!r.open_list()) {
        return false;
    }
    bool first = true;
    for (;;) {
        bool done = false;
        if (!r.next_element(first, done)) {
            return false;
        }
        if (done) {
            return r.close_list();
        }
        if (!read_value(r, v.emplace_back())) {
            return false;
        }
    }
}

template <IsRecord T> bool read_value(Reader& r, T& v) {
    Reader::Form form{};
    if (!r.open_record(Record<T>::name, form)) {
        return false;
    }
    const bool ok = form == Reader::Form::Object ? detail::read_members(r, v) : detail::read_positional(r, v);
    return r.close_record(form, ok);
}

template <class V> void write_value(std::string& out, const std::optional<V>& v) {
    if (v) {
        write_value(out, *v);
    } else {
        write_null(out);
    }
}

template <class V> void write_value(std::string& out, const std::vector<V>& v) {
    out.push_back('[');
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (i != 0) {
            out.push_back(',');
        }
        write_value(out, v[i]);
    }
    out.push_back(']');
}

template <IsRecord T> void write_value(std::string& out, const T& v) {
    out.push_back('{');
    bool first = true;
    for (const auto& f : Record<T>::fields) {
        if (!first) {
            out.push_back(',');
        }
        first = false;
        write_string(out, f.key);
        out.push_back(':');
        f.write(out, v);
    }
    out.push_back('}');
}

// Reads a whole body text as record T: one value, white space around it allowed.
template <IsRecord T> Result<T> read(std::string_view text) {
    Reader r(text);
    T value{};
    if (read_value(r, value) && r.finish()) {
        return value;
    }
    return Err(r.error());
}

// The compact JSON object of `value`, keys in field-table order.
template <IsRecord T> std::string write(const T& value) {
    std::string out;
    write_value(out, value);
    return out;
}

} // namespace tolvex::json
