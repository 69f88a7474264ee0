// The playlist dialog: a list view of the playlist's paths, the open-file
// dialog that adds to it, and the write of the "PlayList" value.
#include "PlaylistDlg.h"

#include "SettingsMessageBox.h"
#include "SettingsPlatform.h"
#include "SettingsResources.h"

#include "Engine/Utils/Registry.h"
#include "Engine/Utils/Translation.h"

#include <commctrl.h>
#include <commdlg.h>

#include <vector>

namespace
{
// With multi-selection the dialog returns the folder and the chosen names in one buffer, so it is
// sized for many files and not for a single path.
const size_t kFileBufferChars = 65535;
const size_t kTitleBufferChars = 261;
} // namespace

CPlaylistDlg::CPlaylistDlg(const std::string& productName) : m_ProductName(productName)
{
}

// TRUE means the message was handled and result holds its answer; FALSE leaves it to the caller.
// Message maps other than 0 are not served here.
BOOL CPlaylistDlg::ProcessWindowMessage(HWND, UINT message, WPARAM wParam, LPARAM, LRESULT& result, DWORD mapId)
{
    if (mapId != 0)
        return FALSE;
    if (message == WM_INITDIALOG)
    {
        result = OnInitDialog();
        return TRUE;
    }
    if (message == WM_CLOSE)
    {
        EndDialog(0);
        result = 0;
        return TRUE;
    }
    // A button click arrives with 0 in the high word. Other control notifications and accelerators
    // carry a different number there and are passed on as not handled.
    if (message != WM_COMMAND || HIWORD(wParam) != 0)
        return FALSE;
    switch (LOWORD(wParam))
    {
    case IDC_PLAYLIST_ADD:
        OnAdd();
        break;
    case IDC_PLAYLIST_REMOVE:
        OnRemove();
        break;
    case IDOK:
        OnOK();
        break;
    // Cancel and WM_CLOSE end the dialog without a write, so additions and removals made in
    // m_Playlist do not reach the registry.
    case IDCANCEL:
        EndDialog(0);
        break;
    default:
        return FALSE;
    }
    result = 0;
    return TRUE;
}

LRESULT CPlaylistDlg::OnInitDialog()
{
    // The handle is kept in the member before the first row goes in, because InsertItem and
    // OnRemove later send their messages through it.
    m_hList = GetDlgItem(m_hWnd, IDC_PLAYLIST);

    // The header is hidden; the padded text only makes the column wide
    // enough for long paths.
    std::string heading = "FileName" + std::string(98, ' ');
    LVCOLUMNA column = {};
    column.mask = LVCF_FMT | LVCF_TEXT | LVCF_WIDTH;
    column.fmt = LVCFMT_LEFT;
    column.pszText = &heading[0];
    // The list view measures the text in its own font. The heading is 8 letters plus 98 spaces, so
    // the column gets the width of these 106 characters plus 15 pixels.
    column.cx = static_cast<int>(SendMessageA(m_hList, LVM_GETSTRINGWIDTHA, 0,
                                              reinterpret_cast<LPARAM>(heading.c_str()))) +
                15;
    SendMessageA(m_hList, LVM_INSERTCOLUMNA, 0, reinterpret_cast<LPARAM>(&column));

    std::string text;
    ReadRegistryString(HKEY_LOCAL_MACHINE, ("Software\\Brindlecor\\" + m_ProductName).c_str(), "PlayList", text,
                       true);
    m_Playlist.Parse(std::string(), text);
    // Row i is made from playlist entry i. OnRemove relies on this match of row and entry, so both
    // sides must change together.
    for (size_t i = 0; i < m_Playlist.GetCount(); ++i)
    {
        // The local copy keeps the text alive while the message is handled. The cast is needed
        // because LVITEMA uses the same pointer for reading and writing text; inserting only reads
        // it.
        const std::string path = m_Playlist.GetItem(i);
        LVITEMA item = {};
        item.mask = LVIF_TEXT;
        item.iItem = static_cast<int>(i);
        item.pszText = const_cast<char*>(path.c_str());
        SendMessageA(m_hList, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item));
    }

    g_Languages.SelectTextBlock("Screensaver Settings Dialog");
    g_Languages.TranslateWindow(m_hWnd);
    return TRUE;
}

std::string CPlaylistDlg::BuildFilter()
{
    // The first pair is the one the dialog opens with, since OnAdd sets nFilterIndex to 1 and the
    // index counts from 1. In the pattern half, semicolons separate the file types.
    const std::pair<std::string, const char*> pairs[] = {
        {TranslateString("All supported files") + " (*.m3u,*.pls;*.mp3;*.wma;*.aac;*.ogg;*.m4a;*.flac;*.wav;*.mid)",
         "*.m3u;*.pls;*.mp3;*.wma;*.aac;*.ogg;*.m4a;*.flac;*.wav;*.mid"},
        {TranslateString("Playlist Files") + " (*.m3u,*.pls)", "*.m3u;*.pls"},
        {"MP3 (*.mp3)", "*.mp3"},
        {"Windows Media Audio (*.wma)", "*.wma"},
        {"Advanced Audio Coding (*.aac)", "*.aac"},
        {"Ogg Vorbis (*.ogg)", "*.ogg"},
        {"Advanced Audio Coding (*.m4a)", "*.m4a"},
        {"FLAC (*.flac)", "*.flac"},
        {"Windows Audio File (*.wav)", "*.wav"},
        {"MIDI File (*.mid)", "*.mid"},
    };
    std::string filter;
    for (const auto& pair : pairs)
    {
        filter += pair.first;
        // The NUL is added as a single char. Appending a string literal would stop at its first
        // NUL and add nothing, and description and pattern would run together.
        filter += '\0';
        filter += pair.second;
        filter += '\0';
    }
    // The last pattern already ended with its own NUL; this second one in a row marks the end of
    // the whole filter.
    filter += '\0';
    return filter;
}

void CPlaylistDlg::OnAdd()
{
    // The structure only stores a pointer, so this string must live until the dialog has returned.
    // Passing a temporary's c_str() would leave it dangling.
    const std::string filter = BuildFilter();
    // The zeroed first character also means that the dialog opens without a preset file name.
    std::vector<char> files(kFileBufferChars, '\0');
    std::vector<char> title(kTitleBufferChars, '\0');
    OPENFILENAMEA dialog = {};
    dialog.lStructSize = sizeof(dialog);
    dialog.hwndOwner = m_hWnd;
    dialog.lpstrFilter = filter.c_str();
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = files.data();
    dialog.nMaxFile = static_cast<DWORD>(files.size());
    dialog.lpstrFileTitle = title.data();
    dialog.nMaxFileTitle = static_cast<DWORD>(title.size());
    dialog.lpstrDefExt = "*.*";
    // OFN_EXPLORER fixes the layout of a multi-selection: folder and names separated by NULs. The
    // old-style dialog would separate them with spaces, and the parsing below would not work.
    dialog.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_ALLOWMULTISELECT;
    // Cancelling and failing both end here, with the playlist and the list view unchanged.
    if (!GetSettingsPlatform().getOpenFileName(&dialog))
    {
        CommDlgExtendedError();
        return;
    }
    // The last character stays a terminator whatever the dialog wrote.
    files.back() = '\0';
    // nFileOffset is where the first file name starts, and the character before it tells the two
    // results apart. For one file, "C:\Music\a.mp3" gives 9 with a backslash at index 8. For
    // several files the buffer holds "C:\Music", a NUL and then "a.mp3": again 9, but with a NUL
    // at index 8.
    const size_t offset = dialog.nFileOffset;
    if (offset == 0 || offset >= files.size() || files[offset - 1] != '\0')
    {
        AddFile(files.data());
        return;
    }
    // A drive root such as "C:\" already ends in a backslash, other folders do not.
    std::string folder = files.data();
    if (folder.empty() || folder.back() != '\\')
        folder += '\\';
    // The first name starts after the folder and its NUL. The length is taken from the buffer
    // again because folder may have gained a backslash. The loop ends at the empty name, which is
    // the second NUL in a row.
    size_t at = std::string(files.data()).size() + 1;
    while (at < files.size() && files[at] != '\0')
    {
        const std::string name = files.data() + at;
        AddFile(folder + name);
        at += name.size() + 1;
    }
}

// The row number is the playlist's current count, so this must run before the matching Add. With
// three entries the new row is 3, and the Add that follows gives the entry index 3 too.
void CPlaylistDlg::InsertItem(const std::string& path)
{
    LVITEMA item = {};
    item.mask = LVIF_TEXT;
    item.iItem = static_cast<int>(m_Playlist.GetCount());
    item.pszText = const_cast<char*>(path.c_str());
    SendMessageA(m_hList, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item));
}

bool CPlaylistDlg::AddFile(const std::string& path)
{
    // The size test comes first because size() - 3 would wrap around for shorter paths. The last
    // three characters must be exactly "m3u"; other paths go in as one entry.
    if (path.size() >= 3 && path.compare(path.size() - 3, 3, "m3u") == 0)
    {
        // The chosen list is loaded into a separate object, and its entries are appended one by
        // one behind those already present. An empty list adds nothing.
        CListFile list;
        list.Load(path.c_str());
        for (size_t i = 0; i < list.GetCount(); ++i)
        {
            InsertItem(list.GetItem(i));
            m_Playlist.Add(list.GetItem(i));
        }
        return true;
    }
    InsertItem(path);
    m_Playlist.Add(path);
    return true;
}

void CPlaylistDlg::OnRemove()
{
    if (SendMessageA(m_hList, LVM_GETSELECTEDCOUNT, 0, 0) == 0)
        return;
    // The index moves on only past a row that stays, because a deletion shifts the next row to the
    // same index. With rows 0 to 3 and 1 and 2 selected, i stays 1 for two deletions and old row 3
    // is then looked at as row 1. The count is read again on each pass for the same reason.
    for (int i = 0; i < static_cast<int>(SendMessageA(m_hList, LVM_GETITEMCOUNT, 0, 0));)
    {
        LVITEMA item = {};
        item.mask = LVIF_STATE;
        item.iItem = i;
        // The list view reports only the state bits named in this mask; left at 0, LVIS_SELECTED
        // would not come back.
        item.stateMask = 0xFFFF;
        SendMessageA(m_hList, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item));
        if (item.state & LVIS_SELECTED)
        {
            SendMessageA(m_hList, LVM_DELETEITEM, static_cast<WPARAM>(i), 0);
            // The same index leaves the playlist right after the row, which keeps rows and entries
            // matched for the next pass.
            m_Playlist.RemoveAt(static_cast<size_t>(i));
        }
        else
            ++i;
    }
}

// A failed write is shown, so the user does not take the list for saved;
// the old value then stays.
void CPlaylistDlg::OnOK()
{
    std::string text;
    m_Playlist.ToText(text);
    const std::string key = "Software\\Brindlecor\\" + m_ProductName;
    if (FAILED(GetSettingsPlatform().writeMachineString(key.c_str(), "PlayList", text)))
    {
        // Both translated texts are held in locals so that their pointers stay valid while the
        // message box is open.
        const std::string message = TranslateString("Error writing to the system registry. Please NOTE: You need to "
                                                    "have sufficient administrative rights to run this program "
                                                    "successfully.");
        const std::string caption = TranslateString("Error!");
        ShowSettingsMessageBox(m_hWnd, message.c_str(), caption.c_str(), MB_ICONERROR | MB_OK);
    }
    // The dialog closes after a failed write as well, once the message has been acknowledged.
    EndDialog(0);
}
