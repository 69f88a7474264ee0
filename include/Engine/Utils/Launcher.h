// Opens a page or document, or starts a program, also while the screensaver
// runs on the secure desktop.
#pragma once

// With useShell the file is opened with the shell's default verb; otherwise
// it is started as a program with parameters as its command line. Empty
// strings stand for "none". On the secure desktop the maker's helper library
// in the system folder is asked first. True when the target was started.
bool LaunchUrlOrProgram(const char* file, const char* parameters, bool useShell);
