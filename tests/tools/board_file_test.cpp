// The board file reader: line ends of every kind, a byte-order mark, NUL
// bytes, a key given twice among many, and what it refuses to open.
#include "tools/board_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "tests/tools/tool_run.h"

namespace lp3::tool {
namespace {

using testing::TempPath;
using testing::WriteTemp;

std::string Lines(std::initializer_list<const char*> lines, const std::string& end) {
    std::string text;
    for (const char* line : lines) {
        text += std::string(line) + end;
    }
    return text;
}

struct LineEnd {
    const char* name;
    const char* end;
};

constexpr LineEnd kLineEnds[] = {{"LF", "\n"}, {"CRLF", "\r\n"}, {"CR", "\r"}};

TEST(BoardFileText, CountsLinesAndHandsOnTheSameLinesForEveryLineEnd) {
    for (const LineEnd& e : kLineEnds) {
        const std::string text =
            Lines({"# a probe", "A = 1", "", "  B = two words  # why", "C ="}, e.end);
        Board board;
        std::string error;
        ASSERT_TRUE(ParseBoardText(text, &board, &error)) << e.name << ": " << error;
        ASSERT_EQ(board.entries.size(), 3u) << e.name;
        EXPECT_EQ(board.entries[0].key, "A") << e.name;
        EXPECT_EQ(board.entries[0].line, 2) << e.name;
        EXPECT_EQ(board.entries[1].value, "two words") << e.name;
        EXPECT_EQ(board.entries[1].line, 4) << e.name;
        EXPECT_EQ(board.entries[2].line, 5) << e.name;
        // The virtual probe splits lines at LF only: it gets the same lines.
        EXPECT_EQ(board.text,
                  Lines({"# a probe", "A = 1", "", "  B = two words  # why", "C ="}, "\n"))
            << e.name;

        // The last line may go without its end.
        ASSERT_TRUE(ParseBoardText("A = 1" + std::string(e.end) + "B = 2", &board, &error))
            << e.name;
        ASSERT_EQ(board.entries.size(), 2u) << e.name;
        EXPECT_EQ(board.entries[1].line, 2) << e.name;

        EXPECT_FALSE(ParseBoardText(Lines({"A = 1", "", "", "a = 2"}, e.end), &board, &error))
            << e.name;
        EXPECT_EQ(error, "line 4: a was already given on line 1") << e.name;
    }
}

TEST(BoardFileText, MixedLineEndsEachEndOneLine) {
    Board board;
    std::string error;
    ASSERT_TRUE(ParseBoardText("A = 1\r\n\rB = 2\n\r\nC = 3\r", &board, &error)) << error;
    ASSERT_EQ(board.entries.size(), 3u);
    EXPECT_EQ(board.entries[1].line, 3);
    EXPECT_EQ(board.entries[2].line, 5);
    EXPECT_EQ(board.text, "A = 1\n\nB = 2\n\nC = 3\n");
}

TEST(BoardFileText, SkipsAByteOrderMarkAtTheStart) {
    struct Case {
        const char* text;
        const char* firstKey;
        int firstLine;
        const char* handedOn;
    };
    const Case cases[] = {
        {"\xEF\xBB\xBF"
         "A = 1\n",
         "A", 1, "A = 1\n"},
        {"\xEF\xBB\xBF# comment\r\nB = 2\r\n", "B", 2, "# comment\nB = 2\n"},
        {"\xEF\xBB\xBF\rC = 3", "C", 2, "\nC = 3\n"},
    };
    for (const Case& c : cases) {
        Board board;
        std::string error;
        ASSERT_TRUE(ParseBoardText(c.text, &board, &error)) << c.text << ": " << error;
        ASSERT_EQ(board.entries.size(), 1u) << c.text;
        EXPECT_EQ(board.entries[0].key, c.firstKey);
        EXPECT_EQ(board.entries[0].line, c.firstLine);
        EXPECT_EQ(board.text, c.handedOn);
    }
}

TEST(BoardFileText, RefusesANulByteNamingItsLine) {
    using namespace std::string_literals;
    struct Case {
        std::string text;
        int line;
    };
    const Case cases[] = {
        {"\0A = 1\n"s, 1},
        {"A = 1\nB = 2\0C = 3\n"s, 2},
        {"A = 1\r\r# a comment \0 too\r"s, 3},
        {"A = 1\r\nB = 2\r\n\r\n\0"s, 4},
    };
    for (const Case& c : cases) {
        Board board;
        std::string error;
        EXPECT_FALSE(ParseBoardText(c.text, &board, &error)) << c.line;
        EXPECT_EQ(error, "line " + std::to_string(c.line) + ": a NUL byte") << c.line;
    }
}

// Every key is checked against all before it: done pairwise, a board of
// this size takes many seconds.
TEST(BoardFileText, FindsAKeyGivenTwiceAmongManyKeys) {
    constexpr int kKeys = 100000;
    std::string text;
    for (int i = 0; i < kKeys; ++i) {
        text += "KEY" + std::to_string(i) + " = " + std::to_string(i) + "\n";
    }
    Board board;
    std::string error;
    ASSERT_TRUE(ParseBoardText(text, &board, &error)) << error;
    ASSERT_EQ(board.entries.size(), static_cast<size_t>(kKeys));
    EXPECT_EQ(board.entries.back().line, kKeys);

    text += "key" + std::to_string(kKeys / 2) + " = again\n";
    EXPECT_FALSE(ParseBoardText(text, &board, &error));
    EXPECT_EQ(error, "line " + std::to_string(kKeys + 1) + ": key" + std::to_string(kKeys / 2) +
                         " was already given on line " + std::to_string(kKeys / 2 + 1));
}

TEST(BoardFileRead, ReadsUpToTheLimitAndRefusesMore) {
    const std::string comment = "# " + std::string(kMaxBoardFileBytes - 8, 'x') + "\n";
    const std::string atLimit = WriteTemp("limit.board", comment + "A = 1\n");
    ASSERT_EQ(comment.size() + 6, kMaxBoardFileBytes + 1);
    Board board;
    std::string error;
    // One byte over.
    EXPECT_FALSE(ReadBoardFile(atLimit, &board, &error));
    EXPECT_EQ(error, "board file " + atLimit + " is larger than " +
                         std::to_string(kMaxBoardFileBytes) + " bytes");
    // At the limit.
    { std::ofstream(atLimit, std::ios::binary) << comment << "A = 1"; }
    EXPECT_TRUE(ReadBoardFile(atLimit, &board, &error)) << error;
    ASSERT_EQ(board.entries.size(), 1u);
    EXPECT_EQ(board.entries[0].line, 2);
    std::remove(atLimit.c_str());

    // A sparse file: refused by its size, before anything is read.
    const std::string sparse = TempPath("sparse.board");
    const int fd = open(sparse.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(2 * kMaxBoardFileBytes)), 0);
    close(fd);
    EXPECT_FALSE(ReadBoardFile(sparse, &board, &error));
    EXPECT_NE(error.find("is larger than"), std::string::npos) << error;
    std::remove(sparse.c_str());
}

TEST(BoardFileRead, RefusesWhatIsNotARegularFile) {
    const std::string folder = TempPath("folder.board");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    struct Case {
        std::string path;
        const char* kind;
    };
    const Case cases[] = {{folder, "a folder"}, {"/dev/null", "a device"}};
    for (const Case& c : cases) {
        Board board;
        std::string error;
        EXPECT_FALSE(ReadBoardFile(c.path, &board, &error)) << c.path;
        EXPECT_EQ(error, "board file " + c.path + " is not a regular file but " + c.kind);
    }
    rmdir(folder.c_str());
}

// A FIFO with a writer on the other end. Opening it would wait for the
// writer; reading it would take whatever the writer sends.
TEST(BoardFileRead, RefusesAFifoWithoutOpeningIt) {
    const std::string fifo = TempPath("fifo.board");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::thread writer([&] {
        const int fd = open(fifo.c_str(), O_WRONLY);  // waits for a reader
        if (fd >= 0) {
            const char text[] = "A = 1\n";
            (void)!write(fd, text, sizeof text - 1);
            close(fd);
        }
    });
    Board board;
    std::string error;
    EXPECT_FALSE(ReadBoardFile(fifo, &board, &error));
    EXPECT_EQ(error, "board file " + fifo + " is not a regular file but a FIFO");
    // Lets the writer's open return, whether or not the reader took its text.
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    writer.join();
    if (reader >= 0) {
        close(reader);
    }
    std::remove(fifo.c_str());
}

TEST(BoardFileRead, SaysWhenTheFileCannotBeRead) {
    const std::string missing = TempPath("missing.board");
    Board board;
    std::string error;
    EXPECT_FALSE(ReadBoardFile(missing, &board, &error));
    EXPECT_EQ(error.rfind("cannot read board file " + missing, 0), 0u) << error;
}

}  // namespace
}  // namespace lp3::tool
