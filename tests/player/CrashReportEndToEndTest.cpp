// The scene player's crash report end to end: the program as built, started
// with "/SHOWEXCEPTION", opens no log, shows the crash-report dialog centred
// on the screen and, after "Send Error Report", mails the log of the earlier
// run and its dump to the run's local SMTP peer.
#include "Engine/Telemetry/GoogleAnalytics4.h"
#include "Engine/Utils/Registry.h"

#include "support/ChildProcess.h"
#include "support/CrashDialog.h"
#include "support/SmtpPeer.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

namespace
{
// Plants the log and dump of an earlier run in a scratch folder, points the shared registry at
// that folder and at a local SMTP port, then starts the player and answers its dialog. The
// registry is machine-wide, so each value goes through a ScopedValue, which must be alive before
// the player starts and until it ends. A fresh GUID in the sender's name ties the received mail to
// this run.
const char* const kMakerKey = "Software\\Brindlecor";
const char* const kProductKey = "Software\\Brindlecor\\Thornwick 3D Screensaver";

std::string ReadBytes(const std::string& path)
{
    // Binary mode keeps CR LF pairs and zero bytes as they are; a file that can't be opened reads
    // as an empty string.
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string Today()
{
    char text[256] = {};
    // Day, month and year in two digits each: 5 March 2024 gives 050324.
    GetDateFormatA(0, 0, nullptr, "ddMMyy", text, sizeof(text));
    return text;
}

// A value of the shared registry for this test only: set (or removed, for a
// null text) now, and what was there before put back at the end.
class ScopedValue
{
public:
    ScopedValue(const char* key, const char* name, const char* text) : m_Key(key), m_Name(name)
    {
        // Must run before Set, which overwrites the value. m_Had keeps a value that was present
        // but empty apart from one that was absent, so the destructor knows whether to write or
        // delete.
        m_Had = ReadRegistryString(HKEY_LOCAL_MACHINE, key, name, m_Old, true) == 0;
        Set(text);
    }
    ScopedValue(const char* key, const char* name, const std::string& text) : ScopedValue(key, name, text.c_str()) {}
    ~ScopedValue() { Set(m_Had ? m_Old.c_str() : nullptr); }
    ScopedValue(const ScopedValue&) = delete;
    ScopedValue& operator=(const ScopedValue&) = delete;

private:
    void Set(const char* text)
    {
        if (text)
        {
            WriteRegistryString(HKEY_LOCAL_MACHINE, m_Key, m_Name, text, true);
            return;
        }
        // Removal opens the key itself, in the 64-bit registry view; if the key can't be opened,
        // nothing is deleted and no error is reported.
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, m_Key, 0, KEY_SET_VALUE | KEY_WOW64_64KEY, &key) == ERROR_SUCCESS)
        {
            RegDeleteValueA(key, m_Name);
            RegCloseKey(key);
        }
    }
    // Only the pointers are kept and the destructor uses them again, so key and name must outlive
    // the object; string literals do.
    const char* m_Key;
    const char* m_Name;
    std::string m_Old;
    bool m_Had = false;
};
} // namespace

TEST(CrashReportEndToEndTest, ShowExceptionOffersTheReportAndMailsLogAndDump)
{
    const int port = SmtpPeer::Port("starttls");
    ASSERT_NE(port, 0) << "no SMTP peer port in " << SmtpPeer::Folder();
    const std::string folder = TestPaths::Scratch("PlayerCrashReport") + "\\";
    const std::string temp = folder + "temp\\";
    CreateDirectoryA(temp.c_str(), nullptr);

    const std::string sender = "Player Tester " + Telemetry::FormatGuid();
    const std::string log = "the log of the crashed run\r\n" + sender + "\r\n";
    // The explicit length 8 keeps the two zero bytes; without it the string would end after six.
    const std::string dump = std::string("MDMP\x93\xa7\0\0", 8) + "an earlier dump";
    WriteBytes(folder + "Thornwick.log", log);
    WriteBytes(temp + "minidump.dmp", dump);

    ScopedValue server(kMakerKey, "CrashReportServer", "localhost");
    ScopedValue serverPort(kMakerKey, "CrashReportPort", std::to_string(port));
    ScopedValue mailbox(kMakerKey, "CrashReportMailbox", "support@crash.test");
    ScopedValue caFile(kMakerKey, "CrashReportCAFile", nullptr);
    ScopedValue logs(kMakerKey, "LogsRootDir", folder);
    ScopedValue name(kProductKey, "ReportUserName", "3: " + sender);
    // Removed beforehand, so the date read at the end can't be left over from an earlier report.
    ScopedValue reported(kProductKey, "LastErrorReportTime", nullptr);

    // Declared outside the block so that the process object outlives the changed TMP, which is
    // needed only while the player is started.
    std::unique_ptr<ChildProcess> player;
    {
        // The player inherits the folder; this program keeps its own.
        ScopedEnvironmentVariable playerTemp("TMP", temp);
        player = std::make_unique<ChildProcess>(std::string("\"") + PLAYER_EXE + "\" /SHOWEXCEPTION", folder.c_str());
    }
    ASSERT_TRUE(player->Started());

    const HWND dialog = CrashDialog::Find(player->Id(), 60000, player->Handle());
    // Not an ASSERT: without a dialog the test still goes on to wait for the player.
    EXPECT_NE(dialog, nullptr) << "dialog 199 of the player";
    if (dialog)
    {
        RECT rect;
        GetWindowRect(dialog, &rect);
        // The halves are whole numbers and the result is truncated: a 401 wide dialog on a 1024
        // wide screen has its left edge at 512 - 200 = 312.
        const int width = rect.right - rect.left;
        const int height = rect.bottom - rect.top;
        EXPECT_EQ(rect.left, static_cast<int>(0.5f * static_cast<float>(GetSystemMetrics(SM_CXSCREEN)) -
                                              static_cast<float>(width / 2)));
        EXPECT_EQ(rect.top, static_cast<int>(0.5f * static_cast<float>(GetSystemMetrics(SM_CYSCREEN)) -
                                             static_cast<float>(height / 2)));
        char text[256] = {};
        GetDlgItemTextA(dialog, 202, text, sizeof(text));
        EXPECT_STREQ(text, "Send Error Report");
        GetDlgItemTextA(dialog, 200, text, sizeof(text));
        EXPECT_STREQ(text, "Don't send");
        CrashDialog::Give(dialog, CrashDialog::Answer::Send);
    }
    // The wait comes before the checks below, so that they see what the finished process left
    // behind.
    EXPECT_EQ(player->WaitOrEnd(60000), 1u);

    EXPECT_TRUE(ReadBytes(folder + "Thornwick.log") == log) << "the report process opens no log";
    const std::vector<SmtpPeer::Message> mails = SmtpPeer::Messages(sender);
    // Stops the test here, since mails[0] is read next.
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_TRUE(mails[0].tls);
    EXPECT_NE(mails[0].data.find("From: \"" + sender + "\" <"), std::string::npos);
    const std::vector<SmtpPeer::Attachment> attachments = mails[0].Attachments();
    ASSERT_EQ(attachments.size(), 2u);
    EXPECT_EQ(attachments[0].name, "Thornwick.txt");
    EXPECT_TRUE(attachments[0].bytes == log);
    EXPECT_EQ(attachments[1].name, "minidump.dmp");
    EXPECT_TRUE(attachments[1].bytes == dump);
    std::string stored;
    ReadRegistryString(HKEY_LOCAL_MACHINE, kProductKey, "LastErrorReportTime", stored, true);
    EXPECT_EQ(stored, Today());
}
