// The program log: line stamps, open lines, the line budget, the file, the
// bounded in-memory copy, reading what came after a mark and logging from
// several threads.
#include "Engine/Utils/Log.h"
#include "support/LogCapture.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

namespace
{
const std::regex kStamp("[0-9]{2}:[0-9]{2}:[0-9]{2}:[0-9]{4} - ");

// Logs from a static initialiser of this file, as program-wide objects of
// other files do before the entry point runs.
struct SLogsAtStartUp
{
    SLogsAtStartUp() { LogPrintf(g_Log, "logged by a static initialiser\n"); }
} g_LogsAtStartUp;

// The text with every stamp replaced by "<T>".
std::string Unstamped(const std::string& text) { return std::regex_replace(text, kStamp, "<T>"); }

std::vector<std::string> Stamps(const std::string& text)
{
    std::vector<std::string> out;
    for (std::sregex_iterator it(text.begin(), text.end(), kStamp), end; it != end; ++it)
        out.push_back(it->str());
    return out;
}

// The log file as the program would read it back: written in text mode, so
// every line ends in "\r\n" on disk.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string text;
    for (size_t i = 0; i < raw.size(); ++i)
    {
        if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n')
            continue;
        text += raw[i];
    }
    return text;
}
} // namespace

TEST(Log, StampsEveryLineAndContinuesOpenLines)
{
    struct Case
    {
        std::vector<const char*> messages;
        const char* expected;
    } cases[] = {
        {{"a\nb\n", "c\n"}, "<T>a\n<T>b\n<T>c\n"},
        {{"word ", "end\n"}, "<T>word end\n"},
        {{"", "x\n"}, "<T>x\n"},
        {{"\n", "y\n"}, "<T>\n<T>y\n"},
        {{"\n\n"}, "<T>\n<T>\n"},
        {{"a\r\nb\n"}, "<T>a\r\n<T>b\n"},
        {{"one\ntwo", " more\n"}, "<T>one\n<T>two more\n"},
    };
    for (const Case& c : cases)
    {
        CLogFile log;
        for (const char* m : c.messages)
            EXPECT_TRUE(LogPrintf(log, "%s", m));
        EXPECT_EQ(Unstamped(log.GetText()), c.expected) << "first message: " << c.messages[0];
    }

    // All stamps of one message carry the same time; milliseconds have four digits.
    CLogFile log;
    LogPrintf(log, "%s", "first\nsecond\nthird\n");
    std::vector<std::string> stamps = Stamps(log.GetText());
    ASSERT_EQ(stamps.size(), 3u);
    EXPECT_EQ(stamps[0], stamps[1]);
    EXPECT_EQ(stamps[1], stamps[2]);
    EXPECT_EQ(stamps[0][9], '0') << stamps[0];
    EXPECT_EQ(stamps[0].size(), 16u);
}

TEST(Log, DirectWriteNeitherStampsNorClosesTheLine)
{
    CLogFile log;
    LogPrintf(log, "open ");
    EXPECT_TRUE(log.Write("Error: InitDeviceObjects FAILED!\n"));
    LogPrintf(log, "more\n");
    EXPECT_EQ(Unstamped(log.GetText()), "<T>open Error: InitDeviceObjects FAILED!\nmore\n");
}

TEST(Log, StampedTextLongerThanTheMessageBufferIsWrittenWhole)
{
    // 1000 lines of 13 characters: 14000 characters before stamping, 30000 after.
    std::string message;
    for (int i = 0; i < 1000; ++i)
    {
        char line[16];
        std::snprintf(line, sizeof line, "line %07d\n", i);
        message += line;
    }
    ASSERT_EQ(message.size(), 13000u);
    CLogFile log;
    LogPrintf(log, "%s", message.c_str());
    std::string text = log.GetText();
    EXPECT_EQ(text.size(), message.size() + 1000 * 16);
    EXPECT_EQ(Stamps(text).size(), 1000u);
    EXPECT_EQ(Unstamped(text).substr(Unstamped(text).size() - 16), "<T>line 0000999\n");
}

TEST(Log, MessageLongerThanTheLimitIsCutAndLeavesTheLineOpen)
{
    CLogFile log;
    std::string big(20000, 'x');
    LogPrintf(log, "%s\n", big.c_str());
    LogPrintf(log, "next\n");
    std::string text = Unstamped(log.GetText());
    EXPECT_EQ(text, "<T>" + std::string(14997, 'x') + "next\n");
}

TEST(Log, LineBudgetSuspendsAndHoldsTheNewestPieces)
{
    const char* warning = "WARNING! Maximum lines count was reached. Logging was suspended.\n";
    {
        CLogFile log;
        log.SetMaxLines(3);
        for (int i = 1; i <= 5; ++i)
            EXPECT_TRUE(LogPrintf(log, "m%d\n", i));
        EXPECT_EQ(Unstamped(log.GetText()), std::string("<T>m1\n<T>m2\n<T>m3\n") + warning);
        log.SetMaxLines(-1);
        EXPECT_EQ(Unstamped(log.GetText()),
                  std::string("<T>m1\n<T>m2\n<T>m3\n") + warning + "<T>m4\n<T>m5\n");
        LogPrintf(log, "m6\n");
        EXPECT_EQ(Stamps(log.GetText()).size(), 6u);
    }
    {
        // Suspended at once by 0 (no warning); only the last ten of twelve survive.
        CLogFile log;
        log.SetMaxLines(0);
        for (int i = 1; i <= 12; ++i)
            LogPrintf(log, "h%d\n", i);
        EXPECT_EQ(log.GetText(), "");
        log.SetMaxLines(5);  // held pieces stay held
        EXPECT_EQ(log.GetText(), "");
        log.SetMaxLines(-1);
        std::string expected;
        for (int i = 3; i <= 12; ++i)
            expected += "<T>h" + std::to_string(i) + "\n";
        EXPECT_EQ(Unstamped(log.GetText()), expected);
    }
}

TEST(Log, FileReceivesEveryPieceAfterOpen)
{
    std::string dir = TestPaths::Scratch("LogFile");
    std::string path = dir + "\\sub\\..\\program.log";
    CLogFile log;
    LogPrintf(log, "before open\n");
    EXPECT_EQ(log.GetFileName(), "");
    ASSERT_TRUE(log.Open(path.c_str()));
    EXPECT_EQ(log.GetFileName(), dir + "\\program.log");
    LogPrintf(log, "after open\n");
    log.Write("direct\n");

    std::string file = ReadFile(dir + "\\program.log");  // flushed at once
    EXPECT_EQ(Unstamped(file), "<T>after open\ndirect\n");
    EXPECT_EQ(Unstamped(log.GetText()), "<T>before open\n<T>after open\ndirect\n");
    EXPECT_TRUE(log.Close());
    LogPrintf(log, "after close\n");
    EXPECT_EQ(ReadFile(dir + "\\program.log"), file);
}

TEST(Log, FailedOpenKeepsLoggingInMemory)
{
    std::string path = TestPaths::Scratch("LogNoFolder") + "\\missing\\program.log";
    CLogFile log;
    EXPECT_FALSE(log.Open(path.c_str()));
    LogPrintf(log, "kept %d\n", 1);
    EXPECT_EQ(Unstamped(log.GetText()), "<T>kept 1\n");
    EXPECT_EQ(log.GetFileName(), "");
}

TEST(Log, InMemoryCopyKeepsHeaderAndNewestText)
{
    std::string dir = TestPaths::Scratch("LogBounded");
    CLogFile log;
    ASSERT_TRUE(log.Open((dir + "\\big.log").c_str()));
    LogPrintf(log, "header line\n");
    std::string chunk(9000, 'c');
    const int count = 600;  // about 5.4 MB in all
    for (int i = 0; i < count; ++i)
        LogPrintf(log, "%05d %s\n", i, chunk.c_str());

    std::string text = log.GetText();
    EXPECT_LE(text.size(), CLogFile::kHeadKeep + 2 * CLogFile::kTailKeep + 200);
    EXPECT_EQ(Unstamped(text.substr(0, 28)), "<T>header line\n");

    // One marker line, right after the kept head, counting what was dropped.
    std::smatch m;
    ASSERT_TRUE(std::regex_search(text, m, std::regex("\\[\\.\\.\\. ([0-9]+) characters of the log dropped here \\.\\.\\.\\]\n")));
    EXPECT_EQ(text.find("characters of the log dropped"), text.rfind("characters of the log dropped"));
    size_t tailStart = static_cast<size_t>(m.position(0) + m.length(0));
    EXPECT_GE(text.size() - tailStart, CLogFile::kTailKeep);
    EXPECT_EQ(Unstamped(text.substr(tailStart, 16)), "<T>");  // the tail starts at a line start

    // Nothing is lost between the kept pieces: head + dropped + tail = all written.
    std::string file = ReadFile(dir + "\\big.log");
    EXPECT_EQ(file.size(), text.size() - m.length(0) + std::stoull(m[1].str()));
    EXPECT_TRUE(text.substr(tailStart) == file.substr(file.size() - (text.size() - tailStart)));
    char last[8];
    std::snprintf(last, sizeof last, "%05d ", count - 1);
    EXPECT_NE(text.find(last, text.size() - chunk.size() - 40), std::string::npos);
}

TEST(Log, TextSinceAMarkIsTheNewestTextAfterTheCopyTrimsItself)
{
    CLogFile log;
    log.Write("header line\n");
    const unsigned long long start = log.GetWrittenSize();
    // Whole lines up to just below the size at which the copy trims itself.
    const std::string line = std::string(999, 'f') + "\n";
    while (log.GetWrittenSize() + line.size() <= CLogFile::kHeadKeep + 2 * CLogFile::kTailKeep)
        log.Write(line);
    ASSERT_EQ(log.GetText().find("characters of the log dropped"), std::string::npos);

    // The text after the mark pushes the copy over the limit.
    const unsigned long long mark = log.GetWrittenSize();
    std::string after;
    for (int i = 0; i < 100; ++i)
        after += "after the mark " + std::to_string(i) + " " + std::string(980, 'a') + "\n";
    for (size_t at = 0; at < after.size(); at += 1000)
        log.Write(after.substr(at, 1000));

    const std::string text = log.GetText();
    ASSERT_NE(text.find("characters of the log dropped"), std::string::npos) << "the copy did not trim itself";
    EXPECT_LT(text.size(), mark) << "a byte offset into the copy would point past its end";
    EXPECT_TRUE(log.GetTextSince(mark) == after) << log.GetTextSince(mark).size() << " bytes, " << after.size()
                                                 << " expected";
    EXPECT_EQ(log.GetTextSince(log.GetWrittenSize()), "");

    // A mark from before the trim still gives the newest bytes, as the end of the kept copy.
    const std::string sinceStart = log.GetTextSince(start);
    ASSERT_GE(sinceStart.size(), after.size());
    EXPECT_TRUE(sinceStart.compare(sinceStart.size() - after.size(), after.size(), after) == 0);
    EXPECT_TRUE(sinceStart == text.substr(text.size() - sinceStart.size()));
    EXPECT_EQ(sinceStart.find("characters of the log dropped"), std::string::npos)
        << "the kept head and its marker were written before the mark";
    EXPECT_EQ(sinceStart.find("header line"), std::string::npos);
}

TEST(Log, MessagesFromSeveralThreadsNeverInterleave)
{
    CLogFile log;
    const int threads = 8, perThread = 300;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&log, t] {
            for (int i = 0; i < perThread; ++i)
                LogPrintf(log, "thread %d message %d\nsecond line %d.%d\n", t, i, t, i);
        });
    for (std::thread& w : workers)
        w.join();

    std::istringstream lines(log.GetText());
    std::string line;
    std::set<std::string> seen;
    int n = 0;
    const std::regex first("[0-9:]{8}:[0-9]{4} - thread ([0-9]+) message ([0-9]+)");
    while (std::getline(lines, line))
    {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, first)) << line;
        std::string id = m[1].str() + "." + m[2].str();
        ASSERT_TRUE(std::getline(lines, line));
        ASSERT_TRUE(std::regex_match(line, std::regex("[0-9:]{8}:[0-9]{4} - second line " +
                                                      std::regex_replace(id, std::regex("\\."), "\\.")))) << line;
        seen.insert(id);
        ++n;
    }
    EXPECT_EQ(n, threads * perThread);
    EXPECT_EQ(seen.size(), static_cast<size_t>(threads * perThread));
}

TEST(Log, GlobalLogIsReadyForStaticInitialisers)
{
    EXPECT_EQ(Unstamped(g_Log.GetText()).find("<T>logged by a static initialiser\n"), 0u);
}

TEST(Log, TempFormatAndExternLogPassTextThrough)
{
    const char* results[10];
    for (int i = 0; i < 10; ++i)
        results[i] = TempFormat("value %d", i);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(std::string(results[i]), "value " + std::to_string(i));

    // The text is logged as it stands, even with conversion characters in it.
    g_ExternLog.Print(1, 2, 3, "100% %s %n done\n");
    std::string text = g_Log.GetText();
    EXPECT_NE(text.find("- 100% %s %n done\n"), std::string::npos);
}

TEST(Log, ErrorLinesNameTheFileFromTheRootOfTheTree)
{
    struct Case
    {
        const char* path;
        const char* name;
    } cases[] = {
        // As the build passes them: the path from the root of the tree.
        {"src/Graphics/MapKinds.cpp", "src/Graphics/MapKinds.cpp"},
        {"include\\Engine\\Utils\\Log.h", "include\\Engine\\Utils\\Log.h"},
        {"tests/Graphics/CheckedCallTest.cpp", "CheckedCallTest.cpp"},
        {"player/SceneScript.cpp", "SceneScript.cpp"},
        {"srcs/Utils/Log.cpp", "Log.cpp"},
        {"src", "src"},
        {"Log.cpp", "Log.cpp"},
        {"", ""},
        // Whole paths: the base name, whatever folders lie above the tree.
        {"/home/builder/src/include/thornwick/src/Graphics/MapKinds.cpp", "MapKinds.cpp"},
        {"/srv/src/checkout/tests/Graphics/CheckedCallTest.cpp", "CheckedCallTest.cpp"},
        {"C:\\src\\thornwick\\include\\Engine\\Utils\\Log.h", "Log.h"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(ProjectFileName(c.path), c.name) << c.path;

    LogCapture capture;
    LogErrorAt("src/Graphics/RenderToTexture.cpp", 7);
    EXPECT_TRUE(capture.Contains(" - Error in src/Graphics/RenderToTexture.cpp, line 7\n")) << capture.Text();
}

unsigned LogErrorFromClonePath(const char** file);

TEST(Log, ErrorLinesDoNotDependOnTheFoldersAboveTheClone)
{
    // This file as the build compiles it, and a copy built as if the clone lay
    // below folders named "src" and "include".
    EXPECT_STREQ(__FILE__, "tests/Utils/LogTest.cpp");
    LogCapture capture;
    const unsigned line = __LINE__ + 1;
    LOG_ERROR_HERE();
    EXPECT_TRUE(capture.Contains(" - Error in LogTest.cpp, line " + std::to_string(line) + "\n")) << capture.Text();

    capture.Reset();
    const char* file = nullptr;
    const unsigned cloneLine = LogErrorFromClonePath(&file);
    EXPECT_STREQ(file, "tests/Utils/LogClonePath.cpp");
    EXPECT_TRUE(capture.Contains(" - Error in LogClonePath.cpp, line " + std::to_string(cloneLine) + "\n"))
        << capture.Text();
}
