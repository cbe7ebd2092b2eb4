/*
 * Checks the technical-info report built for support. log_tail_text keeps a log's last 300 lines
 * and folds each run of equal neighbouring lines into one line with a count. cut_technical_info
 * shortens text over 18,000 bytes to a 300-byte head, a 26-byte cut mark and a 17,678-byte tail,
 * moving each cut so that no character is split. get_technical_info joins a version and platform
 * header with one section per present log, reading each log whole in pieces of kLogPieceBytes. The
 * fixture tests write logs under their temporary folder's machine and temp subfolders before each
 * call.
 */
#include "api/domain.h"
#include "app/technical_info.h"
#include "base/utf8.h"
#include "fixtures/support_app.h"
#ifndef _WIN32
#include "fixtures/another_account.h"
#endif
#include "fixtures/temp_dir.h"
#include "platform/fs.h"

#include <array>
#include <gtest/gtest.h>

namespace tolvex {
namespace {

using testing::write_file;

// A run collapses to its line, a space and a multiplication sign with the count: three "a" lines
// become "a (×3)", and two trailing empty lines become " (×2)".
TEST(LogTail, CollapsesRunsOfEqualLinesInTheLastWindow) {
    struct Case {
        const char* name;
        std::string log;
        std::string tail;
    };
    // A final line feed ends the last line rather than opening an empty one, and leading empty
    // lines are dropped. A carriage return belongs to the break only directly before a line feed.
    // Lines are compared exactly, so letter case keeps them apart.
    const std::vector<Case> cases = {
        {"runs and a trailing empty run", "a\na\na\nb\n\n\n", "a (\u00D73)\nb\n (\u00D72)"},
        {"leading empty lines vanish", "\n\nx\n", "x"},
        {"one leading empty line", "\nx", "x"},
        {"carriage returns belong to the break", "one\r\ntwo\r\ntwo\r\n", "one\ntwo (\u00D72)"},
        {"a lone carriage return stays", "a\rb\n", "a\rb"},
        {"last line without a line feed", "a\nb", "a\nb"},
        {"empty log", "", ""},
        {"only empty lines", "\n\n\n", ""},
        {"runs are neighbours only", "a\nb\na\n", "a\nb\na"},
        {"letter case differs", "A\na\n", "A\na"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(log_tail_text(c.log), c.tail);
    }
}

TEST(LogTail, KeepsOnlyTheLastThreeHundredLinesBeforeCollapsing) {
    std::string log;
    for (int i = 0; i < 1000; ++i)
        log += "line " + std::to_string(i) + "\n";
    const std::string tail = log_tail_text(log);
    EXPECT_TRUE(tail.starts_with("line 700\nline 701\n"));
    EXPECT_TRUE(tail.ends_with("\nline 999"));

    // 200 equal lines then 200 distinct: the window starts inside the run.
    std::string runs;
    for (int i = 0; i < 200; ++i)
        runs += "same\n";
    for (int i = 0; i < 200; ++i)
        runs += std::to_string(i) + "\n";
    // The last 300 lines are the final 100 of the run and the 200 numbers, so the run shows as
    // ×100, not ×200.
    EXPECT_TRUE(log_tail_text(runs).starts_with("same (\u00D7100)\n0\n1\n"));
}

// Text at the 18,000-byte limit comes back unchanged. Above it, the result is a head, the mark and
// a tail of at most 300 + 26 + 17,678 = 18,004 bytes.
TEST(TechnicalInfoCut, CutsAtCharacterBoundaries) {
    const std::string mark = "\n...[обрезано]...\n";
    // Every expected size below adds the mark, so its byte length is pinned first.
    ASSERT_EQ(mark.size(), 26u);
    struct Case {
        const char* name;
        std::string text;
        std::size_t head, tail; // expected byte lengths; 0 and 0: unchanged
    };
    const std::string cyr = "\xD0\xB6"; // two-byte letter
    // In the third case the letter sits at bytes 299 and 300, so the head backs off to 299 bytes.
    // In the fourth the text is 18,679 bytes, so a 17,678-byte tail would start at byte 1,001, the
    // letter's second byte; it starts one byte later and keeps 17,677. Text of 10,000 two-byte
    // letters puts both cuts on even offsets, which are already boundaries.
    const std::vector<Case> cases = {
        {"exactly the limit stays whole", std::string(18'000, 'a'), 0, 0},
        {"one byte over is cut", std::string(18'001, 'a'), 300, 17'678},
        {"byte 300 inside a letter", std::string(299, 'a') + cyr + std::string(20'000, 'b'), 299, 17'678},
        {"tail start inside a letter", std::string(1000, 'a') + cyr + std::string(17'677, 'b'), 300, 17'677},
        {"all Cyrillic",
         [&] {
             std::string s;
             for (int i = 0; i < 10'000; ++i)
                 s += cyr;
             return s;
         }(),
         300, 17'678},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string cut = cut_technical_info(c.text);
        // A head of 0 marks a case that must stay whole.
        if (c.head == 0) {
            EXPECT_EQ(cut, c.text);
            continue;
        }
        // The result is checked piece by piece: the total length, the head as the text's prefix,
        // the mark, and the tail as the text's suffix.
        ASSERT_EQ(cut.size(), c.head + mark.size() + c.tail);
        EXPECT_EQ(cut.substr(0, c.head), c.text.substr(0, c.head));
        EXPECT_EQ(cut.substr(c.head, mark.size()), mark);
        EXPECT_EQ(cut.substr(c.head + mark.size()), c.text.substr(c.text.size() - c.tail));
        EXPECT_TRUE(text::is_valid_utf8(cut));
        EXPECT_LE(cut.size(), 18'004u);
    }
}

using TechnicalInfo = testing::SupportAppTest;

// Only a log that exists and is valid UTF-8 gets a section, and sections keep the order engine,
// debug, bootstrap, app whichever are present. An empty engine log still shows its heading with an
// empty body. An app log that is empty, or holds only empty lines, has no section.
TEST_F(TechnicalInfo, SectionsInOrderOnlyForPresentLogs) {
    struct Case {
        const char* name;
        std::optional<std::string> engine, debug, bootstrap, app_log;
        std::string expected_after_header;
        std::uint64_t engine_hole = 0; // zero bytes before the engine log's text
    };
    // engine_lines holds 400 lines, e0 to e399, each after a line feed. engine_tail is the
    // expected body: the last 300 lines, e100 to e399, with no leading break.
    std::string engine_lines, engine_tail;
    for (int i = 0; i < 400; ++i) {
        engine_lines += "\ne" + std::to_string(i);
        if (i >= 100)
            engine_tail += (i > 100 ? "\ne" : "e") + std::to_string(i);
    }
    // In the redacted case, "api.example" in the debug log must appear as the label
    // "[api:primary]".
    const std::vector<Case> cases = {
        {"no logs", {}, {}, {}, {}, ""},
        {"empty engine log keeps its heading, empty app log has none",
         "",
         {},
         {},
         "",
         "\n\n--- tolvex-singbox.log ---\n"},
        {"all four in the order engine, debug, bootstrap, app", "e\n", "d\n", "b\n", "a\n",
         "\n\n--- tolvex-singbox.log ---\ne\n\n--- tolvex-debug.log ---\nd\n\n--- tolvex-bootstrap.log ---\nb"
         "\n\n--- tolvex-app.log ---\na"},
        {"not UTF-8 counts as absent", "\xFF", {}, "\n\nx\n", {}, "\n\n--- tolvex-bootstrap.log ---\nx"},
        {"app log of empty lines only", {}, {}, {}, "\n\n", ""},
        {"redacted", {}, "via api.example\n", {}, {}, "\n\n--- tolvex-debug.log ---\nvia [api:primary]"},
        {"a log of 40 MiB shows its last lines",
         engine_lines,
         {},
         {},
         {},
         "\n\n--- tolvex-singbox.log ---\n" + engine_tail,
         40u << 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::array<std::pair<std::filesystem::path, std::optional<std::string>>, 4> files = {{
            {dir / "machine" / "tolvex-singbox.log", c.engine},
            {dir / "machine" / "tolvex-debug.log", c.debug},
            {dir / "temp" / "tolvex-bootstrap.log", c.bootstrap},
            {dir / "temp" / "tolvex-app.log", c.app_log},
        }};
        // Each file is removed first so that a log from an earlier case cannot leak into this one;
        // absent content leaves the file absent.
        for (const auto& [file, content] : files) {
            std::filesystem::remove(file);
            if (content)
                write_file(file, *content);
        }
        // The engine log is rebuilt as 40 MiB (40 × 1,048,576 bytes) of zero bytes followed by its
        // lines. The reader must go through the whole large file yet report only the last 300
        // lines. The zero bytes form one line, which falls outside the window.
        if (c.engine_hole > 0) {
            // Written in no time: the zero bytes need not even be stored.
            write_file(files[0].first, "");
            std::filesystem::resize_file(files[0].first, c.engine_hole);
            ASSERT_TRUE(platform::append_to_file(files[0].first, *c.engine));
        }
        // The header is the product name and version, a line feed, a fixed label given here as
        // bytes, a colon and the platform's system name; the sections follow it.
        EXPECT_EQ(get_technical_info(app),
                  "Tolvex Desktop "
                  "0.1.40\n\xD0\x9F\xD0\xBB\xD0\xB0\xD1\x82\xD1\x84\xD0\xBE\xD1\x80\xD0\xBC\xD0\xB0: " +
                      std::string(platform::system_name()) + c.expected_after_header);
    }
}

// The whole log is read, a piece at a time: a bad byte anywhere makes it absent, and a last line
// of any length shows its end.
TEST_F(TechnicalInfo, TheWholeLogIsCheckedAndItsLastLinesKept) {
    const std::string header = "Tolvex Desktop 0.1.40\nПлатформа: " + std::string(platform::system_name());
    const std::string heading = "\n\n--- tolvex-singbox.log ---\n";
    const std::string mark = "\n...[обрезано]...\n";
    // Lines of 16 bytes: a whole number of them fills a piece.
    const std::string filler = "0123456789abcde\n";
    const auto fillers = [&](std::size_t count) {
        std::string text;
        for (std::size_t i = 0; i < count; ++i)
            text += filler;
        return text;
    };
    // per_piece is how many 16-byte filler lines fill one piece exactly, so fillers(per_piece - 1)
    // plus one more 16-byte line ends on the first piece's last byte.
    const std::size_t per_piece = kLogPieceBytes / filler.size();
    std::string many_lines;
    // About 3 MiB of distinct lines make the log span many pieces, so a bad byte at the very start
    // or the very end shows that every piece is checked.
    for (int i = 0; many_lines.size() < 3 * 1024 * 1024; ++i)
        many_lines += "line " + std::to_string(i) + "\n";
    const std::string long_line(3 * 1024 * 1024, 'z');
    struct Case {
        const char* name;
        std::string log;
        std::optional<std::string> section; // nothing: no section at all
    };
    // In the seam cases the first piece ends with a carriage return, the first byte of a two-byte
    // letter, or the letter "f". The second piece begins with the line feed, the letter's second
    // byte, or a lone line feed. Each must join into one line, just as if the log were read whole.
    const std::vector<Case> cases = {
        {"a bad byte early", "\xFF\n" + many_lines, std::nullopt},
        {"a bad byte in the tail", many_lines + "bad \xC3\n", std::nullopt},
        {"a character cut at the end", many_lines + "\xD0", std::nullopt},
        {"empty", "", ""},
        {"exactly one piece", fillers(per_piece), "0123456789abcde (\u00D7300)"},
        {"a carriage return ends the first piece and its line feed begins the second",
         fillers(per_piece - 1) + "0123456789abcde\r\nlast\n", "0123456789abcde (\u00D7299)\nlast"},
        {"a letter across the pieces' seam", fillers(per_piece - 1) + "0123456789abcde\xD0\xB6\n",
         "0123456789abcde (\u00D7299)\n0123456789abcde\xD0\xB6"},
        {"a line feed alone in the second piece", fillers(per_piece - 1) + "0123456789abcdef\n",
         "0123456789abcde (\u00D7299)\n0123456789abcdef"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(dir / "machine" / "tolvex-singbox.log", c.log);
        // Without a section the report is the header alone.
        EXPECT_EQ(get_technical_info(app), header + (c.section ? heading + *c.section : ""));
    }

    // A last line longer than the answer: the answer ends with the line's end.
    write_file(dir / "machine" / "tolvex-singbox.log", many_lines + "first\n" + long_line);
    // The 3 MiB last line pushes the section far past 18,000 bytes. The cut keeps a head that
    // begins with a numbered line and a tail made of the long line's final 17,678 bytes.
    const std::string info = get_technical_info(app);
    EXPECT_TRUE(info.starts_with(header + heading + "line ")) << info.substr(0, 200);
    EXPECT_TRUE(info.ends_with(mark + std::string(17'678, 'z')));
}

#ifndef _WIN32
// Another account's file at a log's name is no log of the user's: it has no section.
TEST_F(TechnicalInfo, ShowsNoLogOfAnotherAccount) {
    // Both log folders are made shared so that another account's files can be placed in them. When
    // planting fails the test is skipped, not failed.
    for (const auto& folder : {dir / "temp", dir / "machine"})
        testing::make_shared_folder(folder);
    for (const auto& [folder, name] :
         {std::pair{dir / "machine", "tolvex-singbox.log"}, std::pair{dir / "machine", "tolvex-debug.log"},
          std::pair{dir / "temp", "tolvex-app.log"}})
        if (!testing::plant_as_another_account(testing::Planted::File, folder, name, "their log\n"))
            GTEST_SKIP() << "another account's files need root";
    // Only the bootstrap log belongs to the user, so its section alone appears.
    write_file(dir / "temp" / "tolvex-bootstrap.log", "b\n");
    EXPECT_EQ(get_technical_info(app),
              "Tolvex Desktop 0.1.40\nПлатформа: " + std::string(platform::system_name()) +
                  "\n\n--- tolvex-bootstrap.log ---\nb");
}
#endif

TEST_F(TechnicalInfo, RedactionComesBeforeTheCut) {
    // Cut after redaction, the tail begins inside the label; cut first, it would have begun inside
    // the host name, and a part of the name would have escaped the redaction.
    write_file(dir / "machine" / "tolvex-debug.log",
               std::string(30'000, 'x') + "api.example" + std::string(17'670, 'y'));
    const std::string info = get_technical_info(app);
    // Redaction turns the 11-byte host name into the 13-byte label, making the log 43,683 bytes.
    // It is then cut to 300 + 26 + 17,678 bytes, and the tail is the label's last 8 bytes followed
    // by the 17,670 "y" bytes.
    EXPECT_EQ(info.size(), 300u + 26u + 17'678u);
    EXPECT_TRUE(info.ends_with("primary]" + std::string(17'670, 'y')));
    // The text "example" must appear in neither the head nor the tail.
    EXPECT_EQ(info.find("example"), std::string::npos);
}

} // namespace
} // namespace tolvex
