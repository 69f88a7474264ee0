// The playlist dialog: the user's music files, kept in the product key's
// "PlayList" value and written when the dialog's OK is pressed.
#pragma once
#include "DialogImpl.h"

#include "Engine/Sound/ListFile.h"

#include <string>

class CPlaylistDlg : public CDialogImplBase
{
public:
    // The product's long name; the key is "Software\Brindlecor\" followed by it.
    explicit CPlaylistDlg(const std::string& productName);

    BOOL ProcessWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                              DWORD mapId) override;

    LRESULT OnInitDialog();
    void OnAdd();
    // Adds one chosen file: an "m3u" list contributes the files it lists.
    bool AddFile(const std::string& path);
    void OnRemove();
    void OnOK();

    // The filter of the open-file dialog: description and pattern pairs, each
    // ended by a NUL, the whole ended by a second NUL.
    static std::string BuildFilter();

    std::string m_ProductName;
    CListFile m_Playlist;
    HWND m_hList = nullptr;

private:
    void InsertItem(const std::string& path);
};
