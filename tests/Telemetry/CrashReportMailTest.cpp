// The crash-report mail: Base64, the message as libcurl pulls it, the
// settings, and the dialog's answers in child processes of this program
// against the run's local SMTP peer.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "CrashChildren.h"
#include "TestRootStore.h"
#include "Engine/Telemetry/CrashReport.h"
#include "Engine/Telemetry/CrashReportMail.h"
#include "Engine/Telemetry/GoogleAnalytics4.h"
#include "support/CrashDialog.h"
#include "support/RegistryRedirect.h"
#include "support/SmtpPeer.h"
#include "support/TestPaths.h"

namespace
{
const char* const kMakerKey = "Software\\Brindlecor";
const char* const kAppName = "CrashMailTest 3D Screensaver";
// This path is the maker key with kAppName as its last part. The report child runs under kAppName
// and the parent looks for the stored date below this path, so the three constants have to change
// together.
const char* const kProductKey = "Software\\Brindlecor\\CrashMailTest 3D Screensaver";
// The boundary the expected streams are built with. It holds equals signs, which MIME allows in a
// parameter only inside quotes, so the expected Content-Type line quotes it. Delimiter lines put
// two hyphens in front, and the closing one adds two more behind.
const std::string B = "==be20110cad23cbe8553ee2e7134c9237==";

// Binary mode keeps each "\r\n" and zero byte as given; text mode would turn "\n" into "\r\n" and
// change the expected Base64. An existing file is cut to nothing first, so a rerun in the same
// folder leaves no old tail.
void WriteBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Everything ReadLine delivers through a buffer of the given size, each call
// checked against guard bytes on both sides of the buffer.
std::string Pull(CrashReportMail& mail, size_t bufferSize, std::vector<std::string>* pieces = nullptr)
{
    // The block is laid out as 16 guard bytes, the buffer, then 16 more guard bytes. ReadLine is
    // told of the middle part alone, so a write that runs over at either end lands in memory the
    // test owns and can inspect.
    const size_t guard = 16;
    std::vector<char> block(bufferSize + 2 * guard);
    std::string stream;
    // The cap turns a ReadLine that keeps returning data into a test failure instead of a hang.
    // Even the one-byte buffer needs far fewer calls than this for the messages built here.
    for (int calls = 0; calls < 100000; ++calls)
    {
        // Refilled before each call so that a damaged guard is reported for the call that damaged
        // it and not again for those that follow.
        std::memset(block.data(), 0x5A, block.size());
        const size_t count = CrashReportMail::ReadLine(block.data() + guard, 1, bufferSize, &mail);
        for (size_t i = 0; i < guard; ++i)
        {
            EXPECT_EQ(block[i], 0x5A) << "written before the buffer";
            EXPECT_EQ(block[guard + bufferSize + i], 0x5A) << "written past the buffer";
        }
        EXPECT_LE(count, bufferSize);
        // A count of zero is the end of the message, as it is for a libcurl read callback. The
        // checks above have already run on this last call, so a stray write at the end is caught
        // too.
        if (count == 0)
            return stream;
        stream.append(block.data() + guard, count);
        if (pieces)
            pieces->push_back(std::string(block.data() + guard, count));
    }
    ADD_FAILURE() << "ReadLine never ended";
    return stream;
}

// Fixed settings for the tests that compose in this process, so their expected headers do not
// depend on the registry or the build. The CA file and the port keep their defaults, as composing
// a message is all these tests do with them.
CrashReportSettings TestSettings()
{
    CrashReportSettings settings;
    settings.server = "localhost";
    settings.mailbox = "support@crash.test";
    settings.senderDomain = "users.crash.test";
    settings.senderPrefix = "Someone";
    return settings;
}

// The header block of one attachment, ending in the blank line that separates headers from data.
// With a single file it follows the mail's own headers directly; with several it follows each
// boundary line.
std::string PartHeaders(const std::string& name)
{
    return "Content-Type: application/x-msdownload; name=\"" + name + "\"\r\n" +
           "Content-Transfer-Encoding: base64\r\n" + "Content-Disposition: attachment; filename=\"" + name +
           "\"\r\n\r\n";
}

const std::string kLogBytes = "log line 1\r\nlog line 2\r\n";
// Two lines of 12 bytes make 24 bytes, a multiple of three, so the 32 characters end without
// padding.
const std::string kLogBase64 = "bG9nIGxpbmUgMQ0KbG9nIGxpbmUgMg0K";
// The explicit length of 8 keeps the zero byte, at which a plain C string would stop. "dump" is a
// literal of its own because its d is a hex digit and would otherwise be read as part of the \x01
// escape.
const std::string kDumpBytes = std::string("MDMP\x93\xa7\x00\x01", 8) + "dump";
const std::string kDumpBase64 = "TURNUJOnAAFkdW1w";
const std::string kReportBase64 = "cmVwb3J0DQo=";
// Bytes 0..99: 136 characters, cut after 72.
const std::string kHundredBase64First = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEyMzQ1";
// The first line's 72 characters carry bytes 0 to 53. The other 46 bytes are 15 groups of three
// and one single byte, which gives 16 groups of four characters, 64 in all, with two padding
// signs.
const std::string kHundredBase64Rest = "Njc4OTo7PD0+P0BBQkNERUZHSElKS0xNTk9QUVJTVFVWV1hZWltcXV5fYGFiYw==";
} // namespace

// --- Base64 ---------------------------------------------------------------------------------

TEST(Base64EncodeTest, Rfc4648VectorsAndAllByteValues)
{
    // The words from "f" to "foobar" cover each remainder of a division by three, hence two, one
    // or no padding signs. FB FF BF splits into the six-bit values 62, 63, 62, 63, the two
    // characters outside letters and digits. The two zero bytes show that the length counts and
    // not a terminator.
    const struct
    {
        std::string bytes;
        std::string text;
    } cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string("\xFB\xFF\xBF", 3), "+/+/"},
        {std::string("\x00\x00", 2), "AAA="},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Base64Encode(reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size()), c.text)
            << c.text;
}

// --- The message ------------------------------------------------------------------------------

TEST(CrashReportMailTest, AttachmentNamesTurnAFinalDotLogIntoDotTxt)
{
    // The rule looks at the end of the last path part and minds the case: ".log" becomes ".txt",
    // while ".LOG" and a ".log" in the middle of a name stay. The folder "logs.d" shows that a dot
    // before the last backslash is no extension.
    const struct
    {
        const char* path;
        const char* name;
    } cases[] = {
        {"C:\\windows\\system32\\player.log", "player.txt"},
        {"C:\\Temp\\minidump.dmp", "minidump.dmp"},
        {"C:\\logs\\report.LOG", "report.LOG"},
        {"C:\\logs\\noextension", "noextension"},
        {"C:\\logs.d\\noextension", "noextension"},
        {"relative.log", "relative.txt"},
        {"C:\\logs\\old.log.bak", "old.log.bak"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CrashReportAttachmentName(c.path), c.name) << c.path;
}

TEST(CrashReportMailTest, MessageAsDeliveredLineByLine)
{
    const std::string folder = TestPaths::Scratch("CrashMail");
    WriteBytes(folder + "\\player.log", kLogBytes);
    WriteBytes(folder + "\\minidump.dmp", kDumpBytes);
    WriteBytes(folder + "\\report.LOG", "report\r\n");
    WriteBytes(folder + "\\noextension", "report\r\n");
    std::string hundred;
    for (int i = 0; i < 100; ++i)
        hundred += static_cast<char>(i);
    WriteBytes(folder + "\\hundred.bin", hundred);
    // A path without a backslash names a file of the current folder.
    char previous[MAX_PATH] = {};
    // The current folder belongs to the whole process, so it is saved here and put back at the end
    // of the test. The checks in between are non-fatal, so a failed one does not return before
    // that.
    GetCurrentDirectoryA(MAX_PATH, previous);
    SetCurrentDirectoryA(folder.c_str());
    WriteBytes("relative.log", "report\r\n");

    const std::string headers = "To: <support@crash.test>\r\n"
                                "From: \"Jane Doe\" <Jane_Doe@users.crash.test>\r\n"
                                "Subject: Crash report data\r\n";
    // Each stream is compared byte for byte. After the last Base64 line's own break come two more,
    // so a part ends in three. The multipart form depends on how many files could be opened, not
    // on how many were asked for: one missing and one present file give the single-file form
    // without a boundary.
    const struct
    {
        const char* name;
        std::vector<std::string> files;
        std::string stream;
    } cases[] = {
        {"log and dump",
         {folder + "\\player.log", folder + "\\minidump.dmp"},
         headers + "Content-Type: multipart/mixed; boundary=\"" + B + "\"\r\n\r\n" + "--" + B + "\r\n" +
             PartHeaders("player.txt") + kLogBase64 + "\r\n\r\n\r\n" + "--" + B + "\r\n" + PartHeaders("minidump.dmp") +
             kDumpBase64 + "\r\n\r\n\r\n" + "--" + B + "--\r\n"},
        {"one file: no boundary",
         {folder + "\\report.LOG"},
         headers + PartHeaders("report.LOG") + kReportBase64 + "\r\n\r\n\r\n"},
        {"name without a dot",
         {folder + "\\noextension"},
         headers + PartHeaders("noextension") + kReportBase64 + "\r\n\r\n\r\n"},
        {"path without a backslash",
         {"relative.log"},
         headers + PartHeaders("relative.txt") + kReportBase64 + "\r\n\r\n\r\n"},
        {"100 bytes: 72 and 64 characters",
         {folder + "\\hundred.bin"},
         headers + PartHeaders("hundred.bin") + kHundredBase64First + "\r\n" + kHundredBase64Rest + "\r\n" +
             "\r\n\r\n"},
        {"unopenable file skipped",
         {folder + "\\missing.log", folder + "\\player.log"},
         headers + PartHeaders("player.txt") + kLogBase64 + "\r\n\r\n\r\n"},
        {"no files: headers only", {folder + "\\missing.log"}, headers},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        CrashReportMail mail;
        ComposeCrashReportMail(mail, c.files, "Jane Doe", TestSettings());
        EXPECT_EQ(mail.GetRecipient(), "support@crash.test");
        std::vector<std::string> pieces;
        EXPECT_EQ(Pull(mail, 4096, &pieces), c.stream);
        // A buffer that holds any line gets exactly one line per call.
        for (const std::string& piece : pieces)
        {
            EXPECT_GE(piece.size(), 2u);
            EXPECT_EQ(piece.compare(piece.size() - 2, 2, "\r\n"), 0) << piece;
            // One call may deliver a text line together with the blank line after it, as the last
            // header of a part does, or a pair of bare breaks. So the first break has to be either
            // the piece's last two bytes or the start of a closing "\r\n\r\n".
            const size_t firstBreak = piece.find("\r\n");
            EXPECT_TRUE(firstBreak == piece.size() - 2 || piece.substr(firstBreak) == "\r\n\r\n") << piece;
        }
        EXPECT_EQ(c.stream.find("MIME-Version"), std::string::npos);
        EXPECT_EQ(c.stream.find("Date:"), std::string::npos);
        EXPECT_EQ(c.stream.find("Message-ID"), std::string::npos);
        // The null buffer is deliberate: once the message has ended, a further call has to return
        // zero again and has nothing to write.
        EXPECT_EQ(CrashReportMail::ReadLine(nullptr, 1, 4096, &mail), 0u) << "the end stays the end";
    }
    SetCurrentDirectoryA(previous);
}

TEST(CrashReportMailTest, BuffersSmallerThanALineGiveTheSameStreamInPieces)
{
    const std::string folder = TestPaths::Scratch("CrashMailPieces");
    // 500 bytes become 668 Base64 characters: nine full lines of 72 and a last one of 20. That
    // puts many line ends in the stream, at which a position kept between calls could go astray.
    WriteBytes(folder + "\\player.log", std::string(500, 'L'));
    WriteBytes(folder + "\\minidump.dmp", kDumpBytes);
    const std::vector<std::string> files = {folder + "\\player.log", folder + "\\minidump.dmp"};

    CrashReportMail whole;
    ComposeCrashReportMail(whole, files, "Jane Doe", TestSettings());
    const std::string expected = Pull(whole, 4096);
    // Guards the comparisons below against passing on a nearly empty message, since the expected
    // text comes from ReadLine itself and not from a literal.
    ASSERT_GT(expected.size(), 700u);
    // A full Base64 line is 72 characters and its break, 74 bytes. 74 is the exact fit, 73 leaves
    // one byte for the next call and so splits a "\r\n", and the small sizes cut every line many
    // times.
    for (size_t size : {1u, 2u, 7u, 73u, 74u})
    {
        SCOPED_TRACE(size);
        CrashReportMail mail;
        ComposeCrashReportMail(mail, files, "Jane Doe", TestSettings());
        std::vector<std::string> pieces;
        EXPECT_EQ(Pull(mail, size, &pieces), expected);
        // No piece is longer than the buffer, so at least this many calls are needed. The division
        // rounds down, which keeps the bound valid when the last piece is short.
        EXPECT_GE(pieces.size(), expected.size() / size);
    }
    // Item size times item count is the buffer's size.
    CrashReportMail mail;
    ComposeCrashReportMail(mail, files, "Jane Doe", TestSettings());
    char buffer[12];
    EXPECT_EQ(CrashReportMail::ReadLine(buffer, 4, 3, &mail), 12u);
    EXPECT_EQ(std::string(buffer, 12), expected.substr(0, 12));
    // A zero item size or count makes a buffer of no bytes, so the result is zero although most of
    // this message is still unread.
    EXPECT_EQ(CrashReportMail::ReadLine(buffer, 0, 3, &mail), 0u);
    EXPECT_EQ(CrashReportMail::ReadLine(buffer, 4, 0, &mail), 0u);
}

TEST(CrashReportMailTest, SenderWithoutANameIsThePrefixAndTheTime)
{
    // The time is taken on both sides of the call because the clock may pass to the next second in
    // between; the generated number has to lie within the two, ends included.
    const unsigned before = static_cast<unsigned>(std::time(nullptr));
    CrashReportMail mail;
    ComposeCrashReportMail(mail, {}, "", TestSettings());
    const unsigned after = static_cast<unsigned>(std::time(nullptr));
    // With no files the message is its three headers, To, From and Subject, so index 1 is the From
    // line. The fatal check protects the indexing.
    ASSERT_EQ(mail.GetLines().size(), 3u);
    const std::string& from = mail.GetLines()[1];
    unsigned seconds = 0;
    unsigned again = 0;
    char domain[64] = {};
    // The width of 63 leaves room for the terminator in the 64-byte array. The scan reports just
    // the number of values converted, so it would accept a wrong ending; the full comparison below
    // settles the rest of the line.
    ASSERT_EQ(std::sscanf(from.c_str(), "From: \"Someone%u\" <Someone%u@%63[^>]>\r\n", &seconds, &again, domain), 3)
        << from;
    EXPECT_EQ(seconds, again);
    EXPECT_GE(seconds, before);
    EXPECT_LE(seconds, after);
    EXPECT_STREQ(domain, "users.crash.test");
    EXPECT_EQ(from, "From: \"Someone" + std::to_string(seconds) + "\" <Someone" + std::to_string(seconds) +
                        "@users.crash.test>\r\n");
}

// A name from the registry is one display name: line breaks in it add no
// header lines, and quotes or backslashes in it cannot end it early.
TEST(CrashReportMailTest, SenderNamesCannotAddHeaderLines)
{
    // Carriage returns and line feeds are dropped from both forms of the name, which joins "Jo"
    // and "Bcc" into one word. In the display name a quote or backslash gets a backslash in front.
    // In the address each such character, like each blank, becomes one underscore: the blank,
    // backslash and blank after Q's closing quote give four with it.
    const struct
    {
        const char* name;
        const char* from;
    } cases[] = {
        {"Jo\r\nBcc: all@crash.test", "From: \"JoBcc: all@crash.test\" <JoBcc__all_crash.test@users.crash.test>\r\n"},
        {"\nJo\rDoe\n", "From: \"JoDoe\" <JoDoe@users.crash.test>\r\n"},
        {"Jo \"Q\" \\ Doe", "From: \"Jo \\\"Q\\\" \\\\ Doe\" <Jo__Q____Doe@users.crash.test>\r\n"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        CrashReportMail mail;
        ComposeCrashReportMail(mail, {}, c.name, TestSettings());
        const std::string stream = Pull(mail, 4096);
        EXPECT_EQ(stream, "To: <support@crash.test>\r\n" + std::string(c.from) + "Subject: Crash report data\r\n");
    }
}

// The sender's address takes the name with every character an unquoted
// local part cannot hold replaced as a blank is, so that no name can add an
// address of its own; a name that already is such a local part stays whole.
TEST(CrashReportMailTest, SenderAddressesHoldOnlyWhatAnAddressMay)
{
    // The display name keeps the characters the address has to give up. Dots depend on their
    // place: ".Jo..Doe." becomes "_Jo._Doe_", since a dot may not come first, last or straight
    // after another dot, while the first of the pair may stay. The long punctuation name holds
    // what an unquoted local part allows and passes unchanged.
    const struct
    {
        const char* name;
        const char* from;
    } cases[] = {
        {"Jane Doe", "From: \"Jane Doe\" <Jane_Doe@users.crash.test>\r\n"},
        {" Jo  Doe ", "From: \" Jo  Doe \" <_Jo__Doe_@users.crash.test>\r\n"},
        {"x>_,_<victim@example.com",
         "From: \"x>_,_<victim@example.com\" <x_____victim_example.com@users.crash.test>\r\n"},
        {"o'Brien.Jr+crash{1}~!#$%&*/=?^_`|-",
         "From: \"o'Brien.Jr+crash{1}~!#$%&*/=?^_`|-\" <o'Brien.Jr+crash{1}~!#$%&*/=?^_`|-@users.crash.test>\r\n"},
        {".Jo..Doe.", "From: \".Jo..Doe.\" <_Jo._Doe_@users.crash.test>\r\n"},
        {"(Jo) [Doe]; a:b", "From: \"(Jo) [Doe]; a:b\" <_Jo___Doe___a_b@users.crash.test>\r\n"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        CrashReportMail mail;
        ComposeCrashReportMail(mail, {}, c.name, TestSettings());
        ASSERT_EQ(mail.GetLines().size(), 3u);
        EXPECT_EQ(mail.GetLines()[1], c.from);
    }
}

namespace
{
// Whether the bytes are whole UTF-8 characters (no check of overlong forms).
bool IsWholeUtf8(const std::string& text)
{
    for (size_t i = 0; i < text.size();)
    {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        // The lead byte's high bits give the length: 0xC3 masked with 0xE0 is 0xC0, so two bytes.
        // A continuation byte in lead position matches no pattern and yields zero, which the next
        // check rejects along with a character cut off by the end of the text.
        const size_t length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3
                              : (lead & 0xF8) == 0xF0                 ? 4
                                                                      : 0;
        if (length == 0 || i + length > text.size())
            return false;
        for (size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                return false;
        i += length;
    }
    return true;
}

// A dot-atom local part of RFC 5322 within RFC 5321's 64 characters.
bool IsDotAtomLocalPart(const std::string& local)
{
    if (local.empty() || local.size() > 64 || local.front() == '.' || local.back() == '.' ||
        local.find("..") != std::string::npos)
        return false;
    for (char c : local)
    {
        const unsigned char u = static_cast<unsigned char>(c);
        // The cast comes first because isalnum is undefined for negative char values, and the
        // limit of 0x80 keeps the locale from letting accented letters through. Zero is excluded
        // by hand since strchr finds the string's own terminator.
        const bool atext = (u < 0x80 && std::isalnum(u)) || (c != 0 && std::strchr("!#$%&'*+-/=?^_`{|}~", c));
        if (!atext && c != '.')
            return false;
    }
    return true;
}
} // namespace

// Long names and names with 8-bit bytes: every header line keeps within
// 998 characters (76 where it holds an encoded word), nothing but 7-bit
// bytes goes out, the display name is the start of the name as UTF-8 (the
// name's bytes are read in the ANSI code page) and the address is valid.
TEST(CrashReportMailTest, LongAndEightBitNamesKeepEveryHeaderLineShort)
{
    std::string acpName; // "Jürgen Müller" in the ANSI code page, if it has the letters
    {
        const wchar_t* wide = L"J\u00FCrgen M\u00FCller";
        char bytes[64] = {};
        BOOL usedDefault = FALSE;
        // The -1 has the terminator converted as well, so the array is a finished string. If the
        // code page lacks the letters, the system puts in its default character and sets the flag;
        // the name then stays empty and its case is skipped.
        if (WideCharToMultiByte(CP_ACP, 0, wide, -1, bytes, sizeof bytes, nullptr, &usedDefault) > 0 && !usedDefault)
            acpName = bytes;
    }
    std::string mixed;
    // Each round adds six bytes, one two-byte character among them. Cutting the result at 2000
    // bytes leaves 333 rounds and the two letters "Ab", so the input itself does not end inside a
    // character.
    for (int i = 0; i < 400; ++i)
        mixed += "Ab \xC3\xA9.";
    const struct
    {
        const char* what;
        std::string name;
        // In the UTF-8 case each of the two bytes of an accented letter is replaced on its own,
        // hence the double underscores in "J__rgen_M__ller".
        const char* local;   // the address's local part; null: only checked to be valid
        const char* display; // the display name as UTF-8; null: only checked to start the name
    } cases[] = {
        {"2,000 bytes of ASCII", std::string(2000, 'x'), nullptr, nullptr},
        {"2,000 bytes of ASCII to be quoted", std::string(2000, '"'), nullptr, nullptr},
        {"8-bit UTF-8", "J\xC3\xBCrgen M\xC3\xBCller", "J__rgen_M__ller", nullptr},
        {"2,000 bytes of 8-bit UTF-8", mixed.substr(0, 2000), nullptr, nullptr},
        {"the ANSI code page", acpName, nullptr, "J\xC3\xBCrgen M\xC3\xBCller"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        if (c.name.empty())
            continue; // the code page has no such letters
        CrashReportMail mail;
        ComposeCrashReportMail(mail, {}, c.name, TestSettings());
        const std::string stream = Pull(mail, 4096);
        for (const std::string& line : SmtpPeer::SplitLines(stream))
        {
            // The limits are those of the mail standards, without the line break. A line counts as
            // holding an encoded word when "=?" occurs in it.
            EXPECT_LE(line.size(), line.find("=?") == std::string::npos ? 998u : 76u) << line;
            for (char byte : line)
                ASSERT_LT(static_cast<unsigned char>(byte), 0x80u) << line;
        }

        // The From line unfolded: the display name, then the address.
        ASSERT_EQ(mail.GetLines().size(), 3u);
        std::string from = mail.GetLines()[1];
        ASSERT_EQ(from.compare(0, 6, "From: "), 0) << from;
        ASSERT_EQ(from.compare(from.size() - 2, 2, "\r\n"), 0) << from;
        // Takes off the 6 characters of "From: " and the 2 of the line break, hence the length of
        // size minus 8.
        from = from.substr(6, from.size() - 8);
        for (size_t fold; (fold = from.find("\r\n ")) != std::string::npos;)
            from.erase(fold, 2);
        // Searched from the end, as a quoted display name may hold " <" itself. The address then
        // starts two characters further on and stops before the closing bracket, which makes three
        // characters to subtract.
        const size_t open = from.rfind(" <");
        ASSERT_NE(open, std::string::npos) << from;
        ASSERT_EQ(from.back(), '>') << from;
        const std::string address = from.substr(open + 2, from.size() - open - 3);
        const size_t at = address.rfind('@');
        ASSERT_NE(at, std::string::npos) << address;
        EXPECT_EQ(address.substr(at + 1), "users.crash.test");
        EXPECT_TRUE(IsDotAtomLocalPart(address.substr(0, at))) << address;
        if (c.local)
        {
            EXPECT_EQ(address.substr(0, at), c.local);
        }

        std::string display;
        const std::string phrase = from.substr(0, open);
        if (phrase.front() == '"')
        {
            ASSERT_EQ(phrase.back(), '"') << phrase;
            // Walks between the outer quotes. At a backslash the index moves on and the character
            // behind it is taken as it is, so \" yields a quote and the text can be compared with
            // the original name.
            for (size_t i = 1; i + 1 < phrase.size(); ++i)
                display += phrase[i] == '\\' ? phrase[++i] : phrase[i];
            EXPECT_EQ(c.name.compare(0, display.size(), display), 0) << "not the start of the name";
        }
        else
        {
            size_t wordAt = 0;
            while (wordAt < phrase.size())
            {
                size_t wordEnd = phrase.find(' ', wordAt);
                if (wordEnd == std::string::npos)
                    wordEnd = phrase.size();
                const std::string word = phrase.substr(wordAt, wordEnd - wordAt);
                // The opening "=?UTF-8?B?" has 10 characters and the closing "?=" has 2, so a word
                // longer than 12 has some Base64 in it. The same numbers cut out the payload
                // below.
                ASSERT_GT(word.size(), 12u) << word;
                ASSERT_EQ(word.compare(0, 10, "=?UTF-8?B?"), 0) << word;
                ASSERT_EQ(word.compare(word.size() - 2, 2, "?="), 0) << word;
                const std::string bytes = SmtpPeer::DecodeBase64(word.substr(10, word.size() - 12));
                EXPECT_TRUE(IsWholeUtf8(bytes)) << "a character split between words: " << word;
                // The words are joined without the blank between them, because a mail reader
                // ignores white space that separates two encoded words. Each word has to hold
                // whole characters on its own, as readers decode them one at a time.
                display += bytes;
                wordAt = wordEnd + 1;
            }
        }
        // A long name may be shortened to meet the line limits, but at least 200 bytes of it have
        // to remain. A name below that length may not lose any of its bytes.
        EXPECT_GE(display.size(), std::min<size_t>(c.name.size(), 200)) << "cut too short";
        if (c.display)
        {
            EXPECT_EQ(display, c.display);
        }
        // The name's 7-bit characters survive any reading of its code page.
        ASSERT_FALSE(display.empty());
        // The display name is UTF-8 while the input may be in another code page, so the two cannot
        // be compared in full here. Each name in the table begins with a 7-bit character, which
        // reads the same in both.
        EXPECT_EQ(display[0], c.name[0]);
    }
}

// --- Settings ---------------------------------------------------------------------------------

TEST(CrashReportSettingsTest, BuildValuesUnlessTheMakerKeyReplacesThem)
{
    {
        // The block ends this redirect's lifetime before the port cases below create their own.
        // The first reading is made before a value is set, so it shows the build's defaults.
        RegistryRedirect registry("CrashSettings");
        const CrashReportSettings built = GetCrashReportSettings();
        EXPECT_EQ(built.server, THORNWICK_CRASH_REPORT_SERVER);
        EXPECT_EQ(built.mailbox, THORNWICK_CRASH_REPORT_MAILBOX);
        EXPECT_EQ(built.senderDomain, THORNWICK_CRASH_REPORT_SENDER_DOMAIN);
        EXPECT_EQ(built.senderPrefix, THORNWICK_CRASH_REPORT_SENDER_PREFIX);
        EXPECT_EQ(built.caFile, "");
        EXPECT_EQ(built.port, 25u);

        registry.SetString(kMakerKey, "CrashReportServer", "mx.crash.test");
        registry.SetString(kMakerKey, "CrashReportMailbox", "help@crash.test");
        registry.SetString(kMakerKey, "CrashReportSenderDomain", "people.crash.test");
        registry.SetString(kMakerKey, "CrashReportSenderPrefix", "Nobody");
        registry.SetString(kMakerKey, "CrashReportCAFile", "C:\\ca.pem");
        registry.SetString(kMakerKey, "CrashReportPort", "2525");
        const CrashReportSettings set = GetCrashReportSettings();
        EXPECT_EQ(set.server, "mx.crash.test");
        EXPECT_EQ(set.mailbox, "help@crash.test");
        EXPECT_EQ(set.senderDomain, "people.crash.test");
        EXPECT_EQ(set.senderPrefix, "Nobody");
        EXPECT_EQ(set.caFile, "C:\\ca.pem");
        EXPECT_EQ(set.port, 2525u);

        // An empty value is no setting.
        registry.SetString(kMakerKey, "CrashReportServer", "");
        EXPECT_EQ(GetCrashReportSettings().server, THORNWICK_CRASH_REPORT_SERVER);
    }
    // A port counts when it is written in digits alone and lies between 1 and 65535; both ends are
    // in the table. Anything else falls back to 25 and is not clamped: "65536" gives 25, not
    // 65535. A sign, a leading blank, a trailing letter and the six digits of "000587" are refused
    // as well.
    const struct
    {
        const char* text;
        unsigned port;
    } ports[] = {{"1", 1},   {"65535", 65535}, {"0", 25},      {"65536", 25}, {"12a", 25},
                 {"-1", 25}, {" 26", 25},      {"000587", 25}, {"587", 587}};
    for (const auto& c : ports)
    {
        RegistryRedirect registry("CrashPort");
        registry.SetString(kMakerKey, "CrashReportPort", c.text);
        EXPECT_EQ(GetCrashReportSettings().port, c.port) << c.text;
    }
}

// --- The dialog and the transfer, in child processes ------------------------------------------

namespace
{
using CrashChildren::Today;

// A registry of its own for one child: HKLM of the child is redirected to
// a scratch key under HKCU, which also carries the child's file list and
// sender name. The key is read back after the child ended.
using ChildRegistry = CrashChildren::ScratchRegistry;

// Runs this program as a report child with that registry, answers its
// dialog and waits for its end.
CrashChildren::AnsweredRun RunReportChild(const ChildRegistry& registry, CrashDialog::Answer answer)
{
    char program[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, program, MAX_PATH);
    return CrashChildren::RunAndAnswer(
        std::string("\"") + program + "\" --gtest_filter=CrashReportChild.Run --report-key=" + registry.Path(), answer);
}

// Returns the key path from the command line, or an empty string when the argument is absent,
// which is how the child's test recognises the ordinary run.
std::string ReportKey()
{
    const std::string commandLine = GetCommandLineA();
    const std::string marker = "--report-key=";
    const size_t at = commandLine.find(marker);
    if (at == std::string::npos)
        return std::string();
    const size_t start = at + marker.size();
    // When the key is the last argument, the search for a blank returns npos. Less the start that
    // is still a huge count, and substr cuts it to the rest of the string.
    return commandLine.substr(start, commandLine.find(' ', start) - start);
}

// A listening socket on the loopback that no one else knows: whether
// anything connected to it shows without accepting.
class SilentListener
{
public:
    SilentListener()
    {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
        m_Socket = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The address carries port zero from its initialisation, which lets the system pick a free
        // port; getsockname then reads back which one it was. Binding to the loopback keeps other
        // machines out.
        bind(m_Socket, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        listen(m_Socket, 4);
        int length = sizeof(address);
        getsockname(m_Socket, reinterpret_cast<sockaddr*>(&address), &length);
        m_Port = ntohs(address.sin_port);
    }
    ~SilentListener()
    {
        closesocket(m_Socket);
        WSACleanup();
    }
    int Port() const { return m_Port; }
    bool WasConnected() const
    {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(m_Socket, &readable);
        timeval none = {0, 0};
        // A listening socket is readable when a connection waits to be accepted. The zero timeout
        // makes this a look at the present state without waiting, so ask after the child has
        // ended. Winsock ignores the first argument.
        return select(0, &readable, nullptr, nullptr, &none) > 0;
    }

private:
    SOCKET m_Socket = INVALID_SOCKET;
    int m_Port = 0;
};
} // namespace

// The body the children run; skipped in the test program's own run.
TEST(CrashReportChild, Run)
{
    const std::string path = ReportKey();
    if (path.empty())
        GTEST_SKIP() << "runs only as a child of the tests below";
    HKEY root = nullptr;
    // The path is relative to HKCU, where the parent placed the key. Exit codes 70 and 71 mark a
    // failed preparation, so the parent can tell it from the 1 it expects.
    if (RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_ALL_ACCESS, &root) != ERROR_SUCCESS)
        ExitProcess(70);
    std::vector<std::string> files;
    char text[1024] = {};
    for (const char* name : {"File1", "File2"})
    {
        // RegGetValueA overwrites the size with the length it read, so it has to be set afresh for
        // each value; otherwise a short first path would leave too little room for a longer second
        // one. A value that is not there is left out of the list.
        DWORD size = sizeof(text) - 1;
        if (RegGetValueA(root, "Test", name, RRF_RT_REG_SZ, nullptr, text, &size) == ERROR_SUCCESS)
            files.push_back(text);
    }
    DWORD size = sizeof(text) - 1;
    std::string sender;
    if (RegGetValueA(root, "Test", "Sender", RRF_RT_REG_SZ, nullptr, text, &size) == ERROR_SUCCESS)
        sender = text;
    if (!TestRootStore::TrustTestCa(TEST_CA_DER))
        ExitProcess(71);
    // From this call on, HKLM in this process means the scratch key, so the maker key's settings
    // are read from it and the date is written to it. It affects this process alone, which is one
    // reason the dialog tests use children.
    RegOverridePredefKey(HKEY_LOCAL_MACHINE, root);

    g_strCrashReportAppName = kAppName;
    // The hook through which the day of the report gets stored. The parent tests pin down when it
    // runs: after the user agrees, even if the transfer then fails, and not when the user
    // declines.
    g_pfnBeforeReportSend = StoreLastErrorReportTime;
    SendCrashReportMail(files, sender);
}

// Shared ground of the tests that start a child: the peer's STARTTLS port and two files on disk. A
// test fills a scratch registry with Prepare, runs the child on it, then looks at the peer and at
// the registry for what happened.
class CrashReportSendTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_StartTls = SmtpPeer::Port("starttls");
        // A fatal failure in SetUp keeps the test body from running, so no child is started
        // without a server to send to. The blank in the log's file name below carries through to
        // the attachment name the delivery test expects.
        ASSERT_NE(m_StartTls, 0) << "no SMTP peer port in " << SmtpPeer::Folder();
        m_Folder = TestPaths::Scratch("CrashSend");
        WriteBytes(m_Folder + "\\crash player.log", kLogBytes);
        WriteBytes(m_Folder + "\\minidump.dmp", kDumpBytes);
    }

    // A child's registry with the mail settings of the run's peer on that
    // port, the files and a sender name of its own. No CA file is set: the
    // server's certificate is checked against the Root store, which holds
    // the test CA (the child adds it).
    void Prepare(ChildRegistry& registry, int port, const std::string& sender)
    {
        registry.UsePeer(port);
        registry.Set(kMakerKey, "CrashReportSenderDomain", "users.crash.test");
        registry.Set("Test", "File1", m_Folder + "\\crash player.log");
        registry.Set("Test", "File2", m_Folder + "\\minidump.dmp");
        registry.Set("Test", "Sender", sender);
    }

    int m_StartTls = 0;
    std::string m_Folder;
};

TEST_F(CrashReportSendTest, SendDeliversOneMailOverTlsAndStoresToday)
{
    ChildRegistry registry("CrashSend");
    // The fresh GUID makes the sender differ from run to run. The peer's mails are looked up by
    // it, so messages from other tests do not disturb the count of one.
    const std::string sender = "Mail Tester " + Telemetry::FormatGuid();
    Prepare(registry, m_StartTls, sender);

    const CrashChildren::AnsweredRun run = RunReportChild(registry, CrashDialog::Answer::Send);
    EXPECT_TRUE(run.dialogShown);
    EXPECT_EQ(run.exitCode, 1u);

    // Centred on the primary screen by the dialog's own formula.
    const int width = run.dialogRect.right - run.dialogRect.left;
    const int height = run.dialogRect.bottom - run.dialogRect.top;
    // The half width is an integer division and the difference is cut to whole pixels. On a screen
    // 1367 wide a dialog of 401 gives 683.5 - 200 = 483.5, so its left edge is at 483. Rounding
    // would give 484 and fail.
    EXPECT_EQ(run.dialogRect.left, static_cast<int>(0.5f * static_cast<float>(GetSystemMetrics(SM_CXSCREEN)) -
                                                    static_cast<float>(width / 2)));
    EXPECT_EQ(run.dialogRect.top, static_cast<int>(0.5f * static_cast<float>(GetSystemMetrics(SM_CYSCREEN)) -
                                                   static_cast<float>(height / 2)));

    // The lookup takes the sender as it appears in the address, where blanks have become
    // underscores.
    std::string localPart = sender;
    for (char& c : localPart)
        if (c == ' ')
            c = '_';
    const std::vector<SmtpPeer::Message> mails = SmtpPeer::Messages(localPart);
    ASSERT_EQ(mails.size(), 1u);
    const SmtpPeer::Message& mail = mails[0];
    EXPECT_EQ(mail.port, m_StartTls);
    EXPECT_TRUE(mail.tls);
    // The envelope sender is the support mailbox itself, not the user's made-up address, which
    // appears in the From header alone.
    EXPECT_EQ(mail.from, "support@crash.test");
    EXPECT_EQ(mail.recipients, std::vector<std::string>{"support@crash.test"});
    EXPECT_TRUE(mail.HasHeader("To: <support@crash.test>"));
    EXPECT_TRUE(mail.HasHeader("From: \"" + sender + "\" <" + localPart + "@users.crash.test>"));
    EXPECT_TRUE(mail.HasHeader("Subject: Crash report data"));
    for (const char* absent : {"MIME-Version", "Date", "Message-ID"})
        EXPECT_FALSE(mail.HasHeaderNamed(absent)) << absent;
    const std::vector<SmtpPeer::Attachment> attachments = mail.Attachments();
    ASSERT_EQ(attachments.size(), 2u);
    EXPECT_EQ(attachments[0].name, "crash player.txt");
    EXPECT_EQ(attachments[0].bytes, kLogBytes);
    EXPECT_EQ(attachments[1].name, "minidump.dmp");
    EXPECT_EQ(attachments[1].bytes, kDumpBytes);

    EXPECT_EQ(registry.Get(kProductKey, "LastErrorReportTime"), Today());
}

TEST_F(CrashReportSendTest, DeclineEscapeAndCloseSendNothingAndStoreNoDate)
{
    const struct
    {
        const char* name;
        CrashDialog::Answer answer;
    } cases[] = {
        {"Don't send", CrashDialog::Answer::DontSend},
        {"Esc", CrashDialog::Answer::Escape},
        {"close box", CrashDialog::Answer::Close},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The child is pointed at this listener instead of the mail peer, so even a bare
        // connection that sends no mail would show. Listener and registry are built anew for each
        // case, so one answer cannot colour the next.
        SilentListener listener;
        ChildRegistry registry("CrashDecline");
        Prepare(registry, listener.Port(), "Decliner");
        const CrashChildren::AnsweredRun run = RunReportChild(registry, c.answer);
        EXPECT_TRUE(run.dialogShown);
        EXPECT_EQ(run.exitCode, 1u);
        // Looked at after RunReportChild has waited for the child's end, so a late connection
        // cannot be missed.
        EXPECT_FALSE(listener.WasConnected());
        EXPECT_FALSE(registry.Has(kProductKey, "LastErrorReportTime"));
    }
}

// The same settings as the delivery above: only the server's certificate
// differs, and one of another CA gets nothing.
TEST_F(CrashReportSendTest, ServersWithoutTlsOrWithAnUnknownCertificateGetNoMessage)
{
    const struct
    {
        const char* name;
        const char* port;
    } cases[] = {
        {"no STARTTLS offered", "plain"},
        {"certificate of another CA", "untrusted"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The peer offers each kind of server on a port of its own, found by name. Zero means the
        // peer did not provide it, and running the child then would prove nothing.
        const int port = SmtpPeer::Port(c.port);
        ASSERT_NE(port, 0);
        ChildRegistry registry("CrashRefused");
        const std::string sender = "Refused " + Telemetry::FormatGuid();
        Prepare(registry, port, sender);
        const CrashChildren::AnsweredRun run = RunReportChild(registry, CrashDialog::Answer::Send);
        EXPECT_TRUE(run.dialogShown);
        // The exit code is the same as after a delivery and after a refusal by the user, so it
        // tells nothing about whether the mail went out.
        EXPECT_EQ(run.exitCode, 1u);
        EXPECT_TRUE(SmtpPeer::Messages(sender).empty());
        // The user agreed: the day is stored even though nothing went out.
        EXPECT_EQ(registry.Get(kProductKey, "LastErrorReportTime"), Today());
    }
}
