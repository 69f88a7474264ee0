// Redirects this process's HKEY_LOCAL_MACHINE to a fresh scratch key under
// HKEY_CURRENT_USER for the helper's lifetime, so tests can write the maker
// key's values without touching the run's shared registry.
#pragma once
#include <windows.h>

#include <string>

class RegistryRedirect
{
public:
    explicit RegistryRedirect(const std::string& name)
        : m_Path("Software\\ThornwickTests\\" + name + "-" + std::to_string(GetCurrentProcessId()))
    {
        RegDeleteTreeA(HKEY_CURRENT_USER, m_Path.c_str());
        RegCreateKeyExA(HKEY_CURRENT_USER, m_Path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &m_Root, nullptr);
        RegOverridePredefKey(HKEY_LOCAL_MACHINE, m_Root);
    }
    ~RegistryRedirect()
    {
        RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
        RegCloseKey(m_Root);
        RegDeleteTreeA(HKEY_CURRENT_USER, m_Path.c_str());
    }
    RegistryRedirect(const RegistryRedirect&) = delete;
    RegistryRedirect& operator=(const RegistryRedirect&) = delete;

    // Values of a key below the redirected root (type 0: the value is removed).
    void SetString(const char* subKey, const char* name, const std::string& text)
    {
        HKEY key = Open(subKey);
        RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>(text.size() + 1));
        RegCloseKey(key);
    }
    void SetDword(const char* subKey, const char* name, DWORD number)
    {
        HKEY key = Open(subKey);
        RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof(number));
        RegCloseKey(key);
    }
    void SetQword(const char* subKey, const char* name, unsigned long long number)
    {
        HKEY key = Open(subKey);
        RegSetValueExA(key, name, 0, REG_QWORD, reinterpret_cast<const BYTE*>(&number), sizeof(number));
        RegCloseKey(key);
    }
    // The text of a string value; false when it is missing or not a string.
    bool GetString(const char* subKey, const char* name, std::string& text)
    {
        char buffer[512] = {};
        DWORD size = sizeof(buffer) - 1;
        DWORD type = 0;
        if (RegGetValueA(m_Root, subKey, name, RRF_RT_ANY, &type, buffer, &size) != ERROR_SUCCESS ||
            type != REG_SZ)
            return false;
        text = buffer;
        return true;
    }

private:
    HKEY Open(const char* subKey)
    {
        HKEY key = nullptr;
        RegCreateKeyExA(m_Root, subKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
        return key;
    }

    std::string m_Path;
    HKEY m_Root = nullptr;
};
