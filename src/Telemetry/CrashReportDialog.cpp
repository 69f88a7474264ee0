// The crash-report dialog (resource 199 of the program) and the two ways a
// report leaves: the SMTP mail and the user's mail program.
#include "Engine/Telemetry/CrashReport.h"

#include <mapi.h>

#include "Engine/Telemetry/CrashReportMail.h"

namespace
{
const int kDialogId = 199;
const int kDontSend = 200;
// The button ids double as the dialog's results, which AskToSend compares.
const int kSend = 202;

INT_PTR CALLBACK CrashReportDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    (void)lParam;
    switch (message)
    {
    case WM_INITDIALOG:
    {
        // Centred on the primary screen, whatever the dialog's own centring did.
        RECT rect;
        GetWindowRect(dialog, &rect);
        const int width = rect.right - rect.left;
        const int height = rect.bottom - rect.top;
        // The dialog's half width is an integer division: 401 pixels on a 1920 screen give 960 -
        // 200 = 760.
        const int x =
            static_cast<int>(0.5f * static_cast<float>(GetSystemMetrics(SM_CXSCREEN)) - static_cast<float>(width / 2));
        const int y =
            static_cast<int>(0.5f * static_cast<float>(GetSystemMetrics(SM_CYSCREEN)) - static_cast<float>(height / 2));
        SetWindowPos(dialog, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        // TRUE lets the system give the first control the keyboard focus.
        return TRUE;
    }
    case WM_COMMAND:
        switch (LOWORD(wParam))
        {
        case kSend:
            EndDialog(dialog, kSend);
            return TRUE;
        case kDontSend:
        // Escape arrives as IDCANCEL, so it counts as a refusal, as closing the window does.
        case IDCANCEL:
            EndDialog(dialog, kDontSend);
            return TRUE;
        default:
            return FALSE;
        }
    case WM_CLOSE:
        EndDialog(dialog, kDontSend);
        return TRUE;
    default:
        return FALSE;
    }
}

// True when the user chose to send.
bool AskToSend()
{
    // A dialog that cannot be created returns 0 or -1, neither of which is kSend, so nothing is
    // sent without consent.
    return DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(kDialogId), nullptr, CrashReportDialogProc, 0) ==
           kSend;
}
} // namespace

// Does not return: the process ends with code 1 whether the user agrees, refuses or the transfer
// fails.
void SendCrashReportMail(const std::vector<std::string>& files, const std::string& senderName)
{
    if (AskToSend())
    {
        // Runs after consent but before ComposeCrashReportMail reads the files, so what the hook
        // writes to them is still included.
        if (g_pfnBeforeReportSend)
            g_pfnBeforeReportSend();
        CrashReportMail mail;
        ComposeCrashReportMail(mail, files, senderName, GetCrashReportSettings());
        mail.Send();
    }
    ExitProcess(1);
}

// Carries only the note text, with no attachments, and also ends the process. A missing MAPI
// library or entry point skips the sending silently.
void SendCrashReportMapi(const std::string& noteText)
{
    if (AskToSend())
    {
        if (g_pfnBeforeReportSend)
            g_pfnBeforeReportSend();
        if (HMODULE mapi = LoadLibraryA("MAPI32.DLL"))
        {
            const auto sendMail =
                reinterpret_cast<LPMAPISENDMAIL>(reinterpret_cast<void*>(GetProcAddress(mapi, "MAPISendMail")));
            if (sendMail)
            {
                // MAPI's structures take non-const char pointers, hence these writable copies;
                // they must stay alive and unchanged until sendMail returns.
                std::string mailbox = GetCrashReportSettings().mailbox;
                std::string address = "SMTP:" + mailbox;
                std::string subject = "Error report";
                std::string note = noteText;
                MapiRecipDesc recipient;
                ZeroMemory(&recipient, sizeof(recipient));
                recipient.ulRecipClass = MAPI_TO;
                recipient.lpszName = &mailbox[0];
                recipient.lpszAddress = &address[0];
                MapiMessage message;
                ZeroMemory(&message, sizeof(message));
                message.lpszSubject = &subject[0];
                message.lpszNoteText = &note[0];
                message.nRecipCount = 1;
                message.lpRecips = &recipient;
                // MAPI_LOGON_UI permits a logon prompt. Without MAPI_DIALOG no compose window is
                // requested, as the user has already agreed.
                sendMail(0, 0, &message, MAPI_LOGON_UI, 0);
            }
        }
    }
    ExitProcess(1);
}
