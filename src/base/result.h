#pragma once
// Result<T>: a value or the error text the user will see, shaped like std::expected.

#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace tolvex {

// The failure side of a Result: the display text, causes already joined in.
struct Err {
    std::string text;
    explicit Err(std::string t) : text(std::move(t)) {}
};

template <class T> class [[nodiscard]] Result {
public:
    Result(T value) : data_(std::in_place_index<0>, std::move(value)) {}
    Result(Err error) : data_(std::in_place_index<1>, std::move(error.text)) {}

    bool ok() const { return data_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & {
        assert(ok());
        return std::get<0>(data_);
    }
    const T& value() const& {
        assert(ok());
        return std::get<0>(data_);
    }
    T&& value() && {
        assert(ok());
        return std::get<0>(std::move(data_));
    }
    const std::string& error() const {
        assert(!ok());
        return std::get<1>(data_);
    }

    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

private:
    std::variant<T, std::string> data_;
};

template <> class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Err error) : error_(std::move(error.text)), failed_(true) {}

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const std::string& error() const {
        assert(failed_);
        return error_;
    }

private:
    std::string error_;
    bool failed_ = false;
};

} // namespace tolvex
