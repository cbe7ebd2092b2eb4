#include "base/io_error.h"
#include "fixtures/temp_dir.h"

#include <cerrno>
#include <filesystem>
#include <future>
#include <gtest/gtest.h>
#include <vector>

namespace tolvex {
namespace {

TEST(IoErrorText, OperatingSystemErrorsCarryTheSystemsMessageAndCode) {
    struct Case {
        std::error_code ec;
        const char* text;
    };
    const std::vector<Case> cases = {
        Case{{EACCES, std::generic_category()}, "Permission denied (os error 13)"},
        Case{{ENOSPC, std::generic_category()}, "No space left on device (os error 28)"},
#ifndef _WIN32
        // On Windows the system category holds Windows' own codes (tests/platform/windows).
        Case{{ENOENT, std::system_category()}, "No such file or directory (os error 2)"},
        Case{{0, std::system_category()}, "Success (os error 0)"},
#endif
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(io_error_text(c.ec), c.text);
    }
}

TEST(IoErrorText, OtherErrorsKeepTheirOwnMessage) {
    const auto ec = std::make_error_code(std::future_errc::broken_promise);
    EXPECT_EQ(io_error_text(ec), ec.message());
}

TEST(IoErrorText, ARealFilesystemFailure) {
    testing::TempDir dir;
    std::error_code ec;
    (void)std::filesystem::file_size(dir / "missing", ec);
    EXPECT_EQ(io_error_text(ec), "No such file or directory (os error 2)");
    testing::write_file(dir / "file", "x");
    std::filesystem::create_directories(dir / "file" / "sub", ec);
    EXPECT_EQ(io_error_text(ec), "Not a directory (os error 20)");
}

} // namespace
} // namespace tolvex
