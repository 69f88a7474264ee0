// The typed settings tree and its registry and text forms.
#include "Engine/Utils/SettingsTree.h"

#include "Engine/Utils/Registry.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <ostream>
#include <vector>

// --- Values ------------------------------------------------------------------

CSettingsValue::CSettingsValue(int value) : m_Int(value), m_Type(Int) {}

CSettingsValue::CSettingsValue(float value) : m_Float(value), m_Type(Float) {}

CSettingsValue::CSettingsValue(const std::string& value) : m_String(value), m_Type(String) {}

// Null becomes the empty string, because building a std::string from null is undefined.
CSettingsValue::CSettingsValue(const char* value) : m_String(value ? value : ""), m_Type(String) {}

// Takes ownership: the node must come from new, and the destructor deletes it.
CSettingsValue::CSettingsValue(Node* folder) : m_Folder(folder), m_Type(Folder) {}

// Clones the child tree, so two values never own the same node.
CSettingsValue::CSettingsValue(const CSettingsValue& other)
    : m_Folder(other.m_Folder ? new Node(*other.m_Folder) : nullptr),
      m_Float(other.m_Float),
      m_Int(other.m_Int),
      m_String(other.m_String),
      m_Type(other.m_Type)
{
}

CSettingsValue::CSettingsValue(CSettingsValue&& other) noexcept
    : m_Folder(other.m_Folder),
      m_Float(other.m_Float),
      m_Int(other.m_Int),
      m_String(std::move(other.m_String)),
      m_Type(other.m_Type)
{
    // Otherwise both values would delete the node. The source keeps its type tag, so a moved-from
    // folder still says Folder while GetFolder gives null.
    other.m_Folder = nullptr;
}

CSettingsValue& CSettingsValue::operator=(const CSettingsValue& other)
{
    if (this != &other)
    {
        // The copy is complete before this value changes, so an exception while cloning leaves the
        // old contents intact.
        CSettingsValue copy(other);
        *this = std::move(copy);
    }
    return *this;
}

// A folder replaced by another value takes its child tree with it.
CSettingsValue& CSettingsValue::operator=(CSettingsValue&& other) noexcept
{
    if (this != &other)
    {
        // The old tree is deleted last because other may live inside it, as when a folder is
        // replaced by one of its own children.
        Node* old = m_Folder;
        m_Folder = other.m_Folder;
        other.m_Folder = nullptr;
        m_Float = other.m_Float;
        m_Int = other.m_Int;
        m_String = std::move(other.m_String);
        m_Type = other.m_Type;
        delete old;
    }
    return *this;
}

CSettingsValue::~CSettingsValue()
{
    delete m_Folder;
}

// The getters check the type tag and do not convert: a Float of 2.5 reads as 0 here, not 2.
int CSettingsValue::GetInt() const
{
    return m_Type == Int ? m_Int : 0;
}

// A negative integer wraps: -1 reads as 4294967295.
unsigned CSettingsValue::GetUInt() const
{
    return m_Type == Int ? static_cast<unsigned>(m_Int) : 0u;
}

bool CSettingsValue::GetBool() const
{
    return m_Type == Int && m_Int != 0;
}

float CSettingsValue::GetFloat() const
{
    return m_Type == Float ? m_Float : 0.0f;
}

std::string CSettingsValue::GetString() const
{
    return m_Type == String ? m_String : std::string();
}

// The value keeps ownership; the pointer is good only until the value is reassigned or destroyed.
Node* CSettingsValue::GetFolder() const
{
    return m_Type == Folder ? m_Folder : nullptr;
}

// --- Paths -------------------------------------------------------------------

namespace
{
// Splits at the first slash only: "a/b/c" gives "a" and "b/c". A trailing slash leaves rest empty,
// so "a/" addresses the same entry as "a".
void SplitPath(const std::string& path, std::string& head, std::string& rest)
{
    size_t slash = path.find('/');
    if (slash == std::string::npos)
    {
        head = path;
        rest.clear();
    }
    else
    {
        head = path.substr(0, slash);
        rest = path.substr(slash + 1);
    }
}

// printf into a string of whatever length the result needs.
std::string FormatValue(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list again;
    // The measuring pass uses up args, so the writing pass needs its own copy.
    va_copy(again, args);
    int length = vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text;
    if (length > 0)
    {
        // One byte more than the text for the terminator vsnprintf writes, trimmed off afterwards:
        // "2: 5" needs a buffer of 5 and ends with length 4.
        text.resize(static_cast<size_t>(length) + 1);
        vsnprintf(&text[0], text.size(), format, again);
        text.resize(static_cast<size_t>(length));
    }
    va_end(again);
    return text;
}

// A stored value is "<type>: <text>"; the text starts after the white space
// that follows the colon and runs to the next tab or the end of the data.
bool ParseStoredValue(const std::string& data, CSettingsValue& value)
{
    // Anything without a type digit from 1 to 3, a colon and a space is refused, and value is left
    // untouched.
    if (data.size() < 3 || data[1] != ':' || data[2] != ' ' || data[0] < '1' || data[0] > '3')
        return false;
    size_t begin = 2;
    while (begin < data.size() && std::strchr(" \t\n\r\v\f", data[begin]) != nullptr)
        ++begin;
    // Searched from begin, so tabs before the text do not end it: "2: 7\tnote" gives "7".
    size_t end = data.find('\t', begin);
    std::string text = data.substr(begin, end == std::string::npos ? std::string::npos : end - begin);

    switch (data[0])
    {
    case '1':
    {
        // Text holding no number still gives a Float, of value 0, and is not refused.
        char* stop = nullptr;
        float number = std::strtof(text.c_str(), &stop);
        value = CSettingsValue(stop == text.c_str() ? 0.0f : number);
        break;
    }
    case '2':
    {
        // Base 0 reads decimal, "0x" hexadecimal and leading-zero octal.
        char* stop = nullptr;
        // So "10" gives 10, "0x10" gives 16 and "010" gives 8.
        long number = std::strtol(text.c_str(), &stop, 0);
        value = CSettingsValue(stop == text.c_str() ? 0 : static_cast<int>(number));
        break;
    }
    default:
        value = CSettingsValue(text);
        break;
    }
    return true;
}

// Closes the key on every way out of the scope, early returns and exceptions included. Copying is
// barred because two copies would close one handle twice.
class CKeyCloser
{
public:
    explicit CKeyCloser(HKEY key) : m_Key(key) {}
    ~CKeyCloser() { RegCloseKey(m_Key); }
    CKeyCloser(const CKeyCloser&) = delete;
    CKeyCloser& operator=(const CKeyCloser&) = delete;

private:
    HKEY m_Key;
};
} // namespace

// --- Tree ----------------------------------------------------------------------

Node::Node() : m_Use64BitView(IsWow64()) {}

// Finds the entry for a slash-separated path and creates what is missing on the way. On an empty
// tree, "Video/Width" makes a folder "Video" and a default-constructed entry "Width" inside it.
// Use HasValue to look without adding anything.
CSettingsValue& Node::Get(const std::string& path)
{
    std::string head, rest;
    SplitPath(path, head, rest);
    auto found = m_Entries.find(head);
    if (found == m_Entries.end())
    {
        if (rest.empty())
            return m_Entries[head];
        Node* child = new Node;
        // Attached before descending, so the tree already owns the child if the deeper call
        // throws.
        m_Entries[head] = CSettingsValue(child);
        return child->Get(rest);
    }
    if (rest.empty())
        return found->second;
    if (Node* child = found->second.GetFolder())
        return child->Get(rest);
    // An entry that exists but is no folder is not turned into one, since that would discard its
    // value.
    throw KeyNotFound();
}

// Because it goes through Get, a missing path is left behind as an Undefined entry, and a missing
// fallback is created too. Either lookup can throw KeyNotFound.
CSettingsValue& Node::GetOr(const std::string& path, const std::string& fallback)
{
    CSettingsValue& value = Get(path);
    if (value.GetType() != CSettingsValue::Undefined)
        return value;
    return Get(fallback);
}

// The type must be exactly the stored one. A path that runs below a plain value gives false here,
// where Get would throw.
bool Node::HasValue(const std::string& path, unsigned type) const
{
    std::string head, rest;
    SplitPath(path, head, rest);
    auto found = m_Entries.find(head);
    if (found == m_Entries.end())
        return false;
    if (rest.empty())
        return found->second.GetType() == type;
    const Node* child = found->second.GetFolder();
    return child != nullptr && child->HasValue(rest, type);
}

// --- Registry ----------------------------------------------------------------

bool Node::SaveToRegistry(HKEY root, const std::string& subkey) const
{
    // Folders are subkeys, so the key must allow creating them as well.
    REGSAM access = KEY_SET_VALUE | KEY_CREATE_SUB_KEY | (m_Use64BitView ? KEY_WOW64_64KEY : 0);
    HKEY key = nullptr;
    char keyClass[] = "";
    if (RegCreateKeyExA(root, subkey.c_str(), 0, keyClass, REG_OPTION_NON_VOLATILE, access, nullptr,
                        &key, nullptr) != ERROR_SUCCESS)
        return false;
    CKeyCloser closer(key);

    for (const auto& entry : m_Entries)
    {
        const CSettingsValue& value = entry.second;
        std::string text;
        switch (value.GetType())
        {
        case CSettingsValue::Folder:
            // The open key serves as the child's root, so nested folders become nested subkeys.
            if (value.GetFolder() && !value.GetFolder()->SaveToRegistry(key, entry.first))
                return false;
            // Goes on with the next entry of the loop, past the value write below.
            continue;
        case CSettingsValue::Float:
            // The leading number is the type digit ParseStoredValue expects: 1 for float, 2 for
            // integer, 3 for string. A float of 0.5 is stored as "1: 0.500000".
            text = FormatValue("%u: %f", 1u, static_cast<double>(value.GetFloat()));
            break;
        case CSettingsValue::Int:
            text = FormatValue("%u: %i", 2u, value.GetInt());
            break;
        case CSettingsValue::String:
            // Nothing is written for an empty string, so a value already stored under that name
            // stays there.
            if (value.GetString().empty())
                continue;
            text = "3: " + value.GetString();
            break;
        default:
            continue;
        }
        if (SetRegistryStringValue(key, entry.first.c_str(), text) != ERROR_SUCCESS)
            return false;
    }
    RegFlushKey(key);
    return true;
}

// Merges into the tree: entries the registry does not mention keep their values. On false,
// whatever was loaded before the failure remains.
bool Node::LoadFromRegistry(HKEY root, const std::string& subkey)
{
    REGSAM access = KEY_READ | (m_Use64BitView ? KEY_WOW64_64KEY : 0);
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, subkey.c_str(), 0, access, &key) != ERROR_SUCCESS)
        return false;
    CKeyCloser closer(key);

    DWORD valueCount = 0, maxNameLength = 0, maxDataLength = 0;
    if (RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &valueCount,
                         &maxNameLength, &maxDataLength, nullptr, nullptr) != ERROR_SUCCESS)
        return false;

    // Subkeys come first and are loaded recursively; the loop ends when the enumeration call
    // fails, as it does past the last index.
    for (DWORD index = 0;; ++index)
    {
        char name[2048];
        DWORD nameLength = sizeof(name);
        if (RegEnumKeyExA(key, index, name, &nameLength, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        std::string folderName(name, nameLength);
        CSettingsValue& entry = m_Entries[folderName];
        // An existing folder is kept, so its entries merge with the stored ones; a plain value of
        // the same name gives way to a new folder.
        if (entry.GetFolder() == nullptr)
            entry = CSettingsValue(new Node);
        if (!entry.GetFolder()->LoadFromRegistry(key, folderName))
            return false;
    }

    // Buffers sized from the key itself, so long values load whole; a name may
    // take two bytes per character in a multi-byte code page.
    std::vector<char> name(std::max<size_t>(2048, (maxNameLength + 1) * 2));
    std::vector<BYTE> data(std::max<size_t>(2048, maxDataLength + 1));
    for (DWORD index = 0; index < valueCount; ++index)
    {
        DWORD nameLength = static_cast<DWORD>(name.size());
        DWORD dataLength = static_cast<DWORD>(data.size() - 1);
        // RegEnumValueA overwrites both lengths with the actual ones, so they are set again for
        // each value.
        if (RegEnumValueA(key, index, name.data(), &nameLength, nullptr, nullptr, data.data(),
                          &dataLength) != ERROR_SUCCESS)
            continue;
        const char* bytes = reinterpret_cast<const char*>(data.data());
        // Ends at the first zero byte or at the data length, because SetRegistryStringValue stores
        // no terminator.
        std::string text(bytes, strnlen(bytes, dataLength));
        CSettingsValue value;
        // Parsed before Get is called, so data in a foreign format adds no entry to the tree.
        if (!ParseStoredValue(text, value))
            continue;
        try
        {
            // The value name is read as a path: one called "A/B" lands as "B" in folder "A".
            Get(std::string(name.data(), nameLength)) = std::move(value);
        }
        catch (const KeyNotFound&)
        {
            // A stored name that runs below one of our plain values: not ours.
        }
    }
    return true;
}

// --- Text form -----------------------------------------------------------------

void Node::SaveToFile(const std::string& path) const
{
    std::ofstream out(path.c_str());
    WriteText(out, std::string());
}

// Writes each plain value as a line with its full path, a line with its type number and a line
// with its text, the order LoadFromFile reads them in.
void Node::WriteText(std::ostream& out, std::string prefix) const
{
    // The root's empty prefix gets no slash; below it "Video" becomes "Video/", giving paths such
    // as "Video/Width".
    if (!prefix.empty())
        prefix += "/";
    for (const auto& entry : m_Entries)
    {
        const CSettingsValue& value = entry.second;
        if (value.GetType() == CSettingsValue::Folder)
        {
            // A folder has no lines of its own, so an empty one leaves no trace in the file.
            if (value.GetFolder())
                value.GetFolder()->WriteText(out, prefix + entry.first);
            continue;
        }
        out << prefix << entry.first << "\n" << value.GetType() << "\n";
        switch (value.GetType())
        {
        case CSettingsValue::Float:
            out << value.GetFloat() << "\n";
            break;
        case CSettingsValue::Int:
            out << value.GetInt() << "\n";
            break;
        case CSettingsValue::String:
            out << value.GetString() << "\n";
            break;
        // An Undefined entry ends after its type line, and LoadFromFile expects no third line for
        // it.
        default:
            break;
        }
    }
}

bool Node::LoadFromFile(const std::string& path)
{
    std::ifstream in(path.c_str());
    if (!in)
        return false;
    // A line of 200 characters or more ends the load like the end of the file does; the entries
    // read so far stay and the result is still true.
    const size_t maxLine = 199;
    auto readLine = [&](std::string& line) {
        return static_cast<bool>(std::getline(in, line)) && line.size() <= maxLine;
    };
    std::string pathLine, typeLine, valueLine;
    while (readLine(pathLine) && readLine(typeLine))
    {
        // A type line without digits gives 0.
        unsigned type = static_cast<unsigned>(std::strtoul(typeLine.c_str(), nullptr, 10));
        CSettingsValue value;
        // Relies on Int lying between Float and String in the enumeration. Other type numbers
        // leave value Undefined and consume no value line.
        if (type >= CSettingsValue::Float && type <= CSettingsValue::String)
        {
            // Leaves before Get, so an entry cut off after its type line is not created.
            if (!readLine(valueLine))
                break;
            // Integers are read in base 10 here, unlike the registry form: "010" gives 10, not 8.
            if (type == CSettingsValue::Float)
                value = CSettingsValue(std::strtof(valueLine.c_str(), nullptr));
            else if (type == CSettingsValue::Int)
                value = CSettingsValue(static_cast<int>(std::strtol(valueLine.c_str(), nullptr, 10)));
            else
                value = CSettingsValue(valueLine);
        }
        try
        {
            // Called even when value is Undefined, which creates a missing entry but leaves an
            // existing one as it is.
            CSettingsValue& entry = Get(pathLine);
            if (value.GetType() != CSettingsValue::Undefined)
                entry = std::move(value);
        }
        catch (const KeyNotFound&)
        {
            // A path below one of our plain values: skipped.
        }
    }
    return true;
}
