#pragma once
// Records every admitted log line under one target while it lives, as "LEVEL message".

#include "lib/logging.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tolvex::testing {

class TargetLogCapture {
public:
    explicit TargetLogCapture(std::string_view target) : sink_(std::make_shared<Sink>(std::string(target))) {
        logging::add_sink(sink_);
    }
    ~TargetLogCapture() { logging::remove_sink(sink_); }
    TargetLogCapture(const TargetLogCapture&) = delete;
    TargetLogCapture& operator=(const TargetLogCapture&) = delete;

    std::vector<std::string> lines() const {
        std::lock_guard lock(sink_->mutex);
        return sink_->lines;
    }
    void clear() {
        std::lock_guard lock(sink_->mutex);
        sink_->lines.clear();
    }

private:
    struct Sink final : logging::Sink {
        explicit Sink(std::string t) : target(std::move(t)) {}
        void write(logging::Level level, std::string_view from, std::string_view message) override {
            if (from != target)
                return;
            std::lock_guard lock(mutex);
            lines.push_back(std::string(logging::level_name(level)) + " " + std::string(message));
        }
        std::string target;
        mutable std::mutex mutex;
        std::vector<std::string> lines;
    };
    std::shared_ptr<Sink> sink_;
};

} // namespace tolvex::testing
