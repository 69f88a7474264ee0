// The settings program's one way to show a message box.
#include "SettingsMessageBox.h"

namespace
{
// Routes message boxes through one replaceable pointer, where null stands for MessageBoxA.
SettingsMessageBoxFunction s_MessageBox = nullptr;
}

int ShowSettingsMessageBox(HWND owner, const char* text, const char* caption, UINT type)
{
    return s_MessageBox ? s_MessageBox(owner, text, caption, type) : MessageBoxA(owner, text, caption, type);
}

SettingsMessageBoxFunction SetSettingsMessageBoxFunction(SettingsMessageBoxFunction function)
{
    // Null is reported as MessageBoxA, so the result can be passed back later to restore it.
    SettingsMessageBoxFunction previous = s_MessageBox ? s_MessageBox : &MessageBoxA;
    s_MessageBox = function == &MessageBoxA ? nullptr : function;
    return previous;
}
