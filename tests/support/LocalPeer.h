// What the run's local peers (the SMTP peer, the usage-hit collector; started
// by ctest fixtures through tests/Telemetry/local-peer.sh) share: a folder
// under THORNWICK_TEST_ROOT and the "ports" file they write there.
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>

namespace LocalPeer
{
// The peer's folder (its name under the run's root) as a Windows path with a
// trailing backslash, "" when the run sets no root.
inline std::string Folder(const char* name)
{
    const char* root = std::getenv("THORNWICK_TEST_ROOT");
    if (!root || !*root)
        return std::string();
    std::string path = std::string("Z:") + root + "/" + name + "/";
    for (char& c : path)
        if (c == '/')
            c = '\\';
    return path;
}

// A port the peer wrote into its folder's "ports" file as name=port, 0 when
// unknown.
inline int Port(const std::string& folder, const std::string& name)
{
    std::ifstream in(folder + "ports");
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, name.size() + 1, name + "=") == 0)
            return std::atoi(line.c_str() + name.size() + 1);
    return 0;
}
} // namespace LocalPeer
