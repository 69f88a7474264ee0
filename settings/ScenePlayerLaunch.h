// Finding the scene player, starting it as the screensaver and waiting for it.
#pragma once
#include <string>

// The player's file name: the product's long name followed by ".exe".
extern const char* const kScenePlayerFileName;

// The full path of the first place where the file exists (a folder of that
// name counts), or an empty string: beside this program, in "AppPath" of the
// product key, in "InstallLocation" of the installer's two uninstall keys, in
// the product's folder under Program Files, in the current folder.
std::string GetScenePlayerPath(const std::string& fileName);

// The path up to and including its last backslash; empty without one.
std::string GetFolderOfPath(const std::string& path);

// The folder the player starts in: "AppPath" of the product key, else
// "InstallLocation" of the first uninstall key, else the folder of its path.
std::string GetScenePlayerWorkingFolder(const std::string& playerPath);

// Starts the player found by GetScenePlayerPath with its quoted path as the
// whole command line and waits until it has ended. A player that cannot be
// found or started is reported in a message box.
void RunScenePlayer();
