// The start of an update's installer, with a folder and an msiexec of the test's choosing: a start
// that fails is a failed installation with the system's reason, which leaves no file behind and
// ends nothing (the updater answers the page with the text, and only a started installer ends the
// program); a start that works hands msiexec the package's own file in the passive mode, with no
// restart and the installed program started at the end.
#include "access_list.h"
#include "base/path_text.h"
#include "fixtures/eventually.h"
#include "fixtures/scoped_env.h"
#include "fixtures/temp_dir.h"
#include "platform/fs.h"
#include "platform/windows/folders.h"
#include "platform/windows/installer.h"
#include "platform/windows/os_error.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tolvex::platform {
namespace {

const std::string kPackage = "the next version's installer package";

// The package written to a new installer file in the folder and handed to msiexec.
Result<UpdateStep> start_in(const std::filesystem::path& folder, const std::filesystem::path& msiexec) {
    auto installer = create_installer_file(folder);
    if (!installer.ok())
        return Err(installer.error());
    // In two pieces, as a download writes it.
    for (const std::string_view piece :
         {std::string_view(kPackage).substr(0, 10), std::string_view(kPackage).substr(10)})
        if (auto written = installer->write(piece); !written.ok())
            return Err(written.error());
    return start_installer(msiexec, std::move(installer).value());
}

std::vector<std::string> names_in(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(path_text(entry.path().filename()));
    return names;
}

TEST(WindowsInstallerStart, AStartThatFailsIsReportedWithTheSystemsReasonAndLeavesNoFile) {
    testing::TempDir dir;
    const auto packages = dir / "packages";
    std::filesystem::create_directory(packages);
    const auto not_a_program = dir / "msiexec.txt";
    testing::write_file(not_a_program, "no program");
    const auto standin = current_exe()->parent_path() / L"tolvex-standin-tool.exe";
    struct Case {
        const char* name;
        std::filesystem::path folder;
        std::filesystem::path msiexec;
        std::string error;
    };
    const std::vector<Case> cases{
        {"the folder is missing", dir / "missing", standin,
         "the update could not be written to " + path_text(dir / "missing") + ": " +
             win32_error_text(ERROR_PATH_NOT_FOUND)},
        {"msiexec is missing", packages, dir / "msiexec.exe",
         "the installer could not be started: " + win32_error_text(ERROR_FILE_NOT_FOUND)},
        {"msiexec is no program", packages, not_a_program,
         "the installer could not be started: " + win32_error_text(ERROR_BAD_EXE_FORMAT)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto started = start_in(c.folder, c.msiexec);
        ASSERT_FALSE(started.ok());
        EXPECT_EQ(started.error(), c.error);
        EXPECT_EQ(names_in(packages), std::vector<std::string>{}) << "the installer's file is removed";
    }
}

// In the machine's temporary folder, which every user may write to, the file is the user's and
// the administrators' alone, so that no other user may change it before msiexec reads it.
TEST(WindowsInstallerStart, MsiexecGetsThePackagesOwnFileInThePassiveMode) {
    testing::TempDir dir;
    std::filesystem::create_directory(dir / "packages");
    struct Case {
        const char* name;
        std::filesystem::path folder;
        bool shared; // by every user of the machine
    };
    const std::vector<Case> cases{
        {"a folder of the test's", dir / "packages", false},
        {"the machine's temporary folder", windows_temp_folder(), true},
    };
    testing::ScopedEnv env;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto record = dir / (std::string(c.shared ? "shared" : "own") + "-arguments.json");
        env.set("TOLVEX_STANDIN_TOOL_ARGS", path_text(record));
        const auto started = start_in(c.folder, current_exe()->parent_path() / L"tolvex-standin-tool.exe");
        ASSERT_TRUE(started.ok()) << started.error();
        EXPECT_EQ(*started, UpdateStep::InstallerStarted);
        nlohmann::json arguments;
        ASSERT_TRUE(testing::eventually([&] {
            arguments = nlohmann::json::parse(testing::read_file(record), nullptr, false);
            return arguments.is_array();
        }));
        ASSERT_EQ(arguments.size(), 5u) << arguments.dump();
        EXPECT_EQ(arguments[0], "/i");
        EXPECT_EQ(arguments[2], "/passive");
        EXPECT_EQ(arguments[3], "/norestart") << "the machine restarts only when its user says so";
        EXPECT_EQ(arguments[4], "TOLVEX_RELAUNCH=1") << "the installer starts the new version";
        const auto installer = utf8_path(arguments[1].get<std::string>());
        EXPECT_EQ(installer.parent_path(), c.folder);
        EXPECT_EQ(installer.extension(), ".msi") << "msiexec's package goes by its ending";
        EXPECT_EQ(testing::read_file(installer), kPackage);
        if (c.shared)
            EXPECT_EQ(testing::others_let_in(installer), std::vector<std::string>{});
        else
            EXPECT_EQ(names_in(c.folder), std::vector<std::string>{path_text(installer.filename())});
        std::filesystem::remove(installer);
    }
}

} // namespace
} // namespace tolvex::platform
