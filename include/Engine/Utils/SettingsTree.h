// The typed settings tree: user settings of both programs, kept in the
// registry as one REG_SZ value per entry and one subkey per folder.
#pragma once
#include <windows.h>

#include <iosfwd>
#include <map>
#include <string>

class Node;

// One entry: a folder (type 0), float (1), integer (2), string (3) or
// undefined (4). A folder entry owns its child tree.
class CSettingsValue
{
public:
    enum Type : unsigned { Folder = 0, Float = 1, Int = 2, String = 3, Undefined = 4 };

    CSettingsValue() = default;
    CSettingsValue(int value);
    CSettingsValue(float value);
    CSettingsValue(const std::string& value);
    CSettingsValue(const char* value);
    // Takes ownership of the child tree.
    explicit CSettingsValue(Node* folder);

    // Copies duplicate a folder's child tree; moves hand it over.
    CSettingsValue(const CSettingsValue& other);
    CSettingsValue(CSettingsValue&& other) noexcept;
    CSettingsValue& operator=(const CSettingsValue& other);
    CSettingsValue& operator=(CSettingsValue&& other) noexcept;
    ~CSettingsValue();

    // Typed reads never fail: another type reads as 0, false, "" or null.
    int GetInt() const;
    unsigned GetUInt() const;
    bool GetBool() const;
    float GetFloat() const;
    std::string GetString() const;
    Node* GetFolder() const;
    unsigned GetType() const { return m_Type; }

private:
    Node* m_Folder = nullptr;
    float m_Float = 0.0f;
    int m_Int = 0;
    std::string m_String;
    unsigned m_Type = Undefined;
};

// One level of the tree. Paths separate names with "/".
class Node
{
public:
    // Thrown by Get for a path that continues below an entry that is no folder.
    class KeyNotFound
    {
    };

    Node();

    // The entry at the path, created (undefined, with folders on the way)
    // when missing. Throws KeyNotFound, see above.
    CSettingsValue& Get(const std::string& path);
    // The entry at the path unless it is undefined, else the one at fallback.
    CSettingsValue& GetOr(const std::string& path, const std::string& fallback);
    // Whether an entry of exactly that type exists at the path; creates nothing.
    bool HasValue(const std::string& path, unsigned type) const;

    // Writes the whole tree under root\subkey; false at the first failure.
    bool SaveToRegistry(HKEY root, const std::string& subkey) const;
    // Merges the values stored under root\subkey into the tree.
    bool LoadFromRegistry(HKEY root, const std::string& subkey);

    void SaveToFile(const std::string& path) const;
    void WriteText(std::ostream& out, std::string prefix) const;
    bool LoadFromFile(const std::string& path);

private:
    std::map<std::string, CSettingsValue> m_Entries;
    bool m_Use64BitView;
};
