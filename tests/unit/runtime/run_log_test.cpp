// The log of an unattended run: its lines, and a log appended to by two runs.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "runtime/run_log.h"

namespace {

// One formatting case: the word and the text passed in, and the whole line, line end included,
// that FormatLine must produce.
struct LineCase {
  const char* name;
  const char* word;
  const char* text;
  const char* line;
};

// Words are padded with blanks to nine columns, so "kept" gets five blanks and "unzipped" one.
// Empty text leaves the word unpadded. Each CR or LF inside the text becomes a blank, and breaks
// at its end are dropped before the CRLF is added.
const LineCase kLineCases[] = {
    {"WordPaddedToItsColumn", RunLog::Kept, "C:\\out\\a.txt", "kept     C:\\out\\a.txt\r\n"},
    {"LongestWord", RunLog::Unzipped, "a", "unzipped a\r\n"},
    {"LineBreaksBecomeBlanks", RunLog::Failed, "one\ntwo\r\nthree", "failed   one two  three\r\n"},
    {"TrailingBreaksDropped", "exit 13:", "The data is invalid.\r\n", "exit 13: The data is invalid.\r\n"},
    {"EmptyText", RunLog::Folder, "", "folder\r\n"},
};

class LogLine : public testing::TestWithParam<LineCase> {};

TEST_P(LogLine, Format) {
  char out[RunLog::LineSize];
  uint32_t length = RunLog::FormatLine(out, sizeof out, GetParam().word, GetParam().text);
  EXPECT_STREQ(out, GetParam().line);
  // The returned length counts the characters written, without the closing NUL.
  EXPECT_EQ(length, std::string(GetParam().line).size());
}

INSTANTIATE_TEST_SUITE_P(Lines, LogLine, testing::ValuesIn(kLineCases),
                         [](const testing::TestParamInfo<LineCase>& i) { return std::string(i.param.name); });

TEST(LogLineBounds, LongTextIsCutWithItsLineEnd) {
  char out[32];
  std::string text(100, 't');
  uint32_t length = RunLog::FormatLine(out, sizeof out, RunLog::Failed, text.c_str());
  // A 32-byte buffer holds 31 characters and the NUL; the 100-character text is cut so that the
  // line still ends in CRLF.
  EXPECT_EQ(length, sizeof out - 1);
  EXPECT_EQ(std::string(out).substr(length - 2), "\r\n");
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

TEST(LogFile, RunsAppendAndEndWithTheExitCode) {
  // mkdtemp replaces the six X's in place and creates the folder, so each run of the test gets a
  // log of its own.
  char folder[] = "/tmp/run_log_test_XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  std::string path = std::string(folder) + "/run.log";
  for (int run = 0; run < 2; ++run) {
    ASSERT_EQ(RunLog::Open(path.c_str()), 0u);
    RunLog::Line(RunLog::Unzipped, "C:\\out\\a.txt");
    // The first run finishes with code 0, the second with 7 and true. "exit 0:" is padded to nine
    // columns, hence the two blanks before its message.
    RunLog::Finish(run == 0 ? 0 : 7, run == 1);
    // Finish leaves File at 0, so the next Open starts afresh.
    EXPECT_EQ(RunLog::File, 0);
  }
  EXPECT_EQ(ReadAll(path),
            "unzipped C:\\out\\a.txt\r\nexit 0:  error 0\r\n"
            "unzipped C:\\out\\a.txt\r\nexit 7:  the exit code of the command\r\n");
  // Line is called with the log closed; the file has already been read and is removed next.
  RunLog::Line(RunLog::Kept, "after the end: nowhere");
  std::remove(path.c_str());
  // Open reports a nonzero code when the log's folder does not exist.
  EXPECT_NE(RunLog::Open((std::string(folder) + "/missing/run.log").c_str()), 0u);
  std::remove(folder);
}

}  // namespace
