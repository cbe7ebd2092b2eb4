#include "base/atomic_file.h"
#include "fixtures/temp_dir.h"

#include <gtest/gtest.h>

namespace tolvex {
namespace {

TEST(AtomicFile, ReplacesTheWholeFile) {
    testing::TempDir dir;
    testing::write_file(dir / "f", "a much longer old content");
    ASSERT_TRUE(write_file_atomically(dir / "f", "new").ok());
    EXPECT_EQ(testing::read_file(dir / "f"), "new");
    EXPECT_FALSE(std::filesystem::exists(dir / "f.tmp"));
}

TEST(AtomicFile, FailureLeavesTheOldFileAndNoTemporary) {
    testing::TempDir dir;
    // A folder in the target's place: the rename cannot replace it.
    std::filesystem::create_directories(dir / "f" / "inner");
    const auto result = write_file_atomically(dir / "f", "new");
    ASSERT_FALSE(result.ok());
    EXPECT_NE(result.error().find("(os error "), std::string::npos) << result.error();
    EXPECT_TRUE(std::filesystem::is_directory(dir / "f" / "inner"));
    EXPECT_FALSE(std::filesystem::exists(dir / "f.tmp"));

    const auto missing = write_file_atomically(dir / "no" / "f", "x");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

} // namespace
} // namespace tolvex
