// The tuning file: its line grammar and parse record, the loaders, and the
// writer that puts the tree back into text with rotating backups.
#include "Engine/Utils/TuningControl.h"

#include "Engine/Utils/TextLines.h"
#include "Engine/Utils/FormatString.h"
#include "Engine/Utils/Log.h"
#include <boost/spirit/include/classic_core.hpp>
#include <boost/spirit/include/classic_functor_parser.hpp>
#include <boost/spirit/include/classic_position_iterator.hpp>
#include <windows.h>
#include <io.h>
#include <cmath>
#include <cstring>
#include <sstream>

namespace sc = boost::spirit::classic;

namespace
{
// The scanner type carries no skip policy, so each rule has to match blanks itself. LineRule is
// tied to this scanner, which means a line can be parsed only through a PosIterator pair and
// without a skip parser.
typedef sc::position_iterator<std::string::const_iterator> PosIterator;
typedef sc::scanner<PosIterator> LineScanner;
typedef sc::rule<LineScanner> LineRule;

const int BuiltInResourceId = 108;
const char* const ResourceType = "CONTROLFILE";
// Backups run from ".bak1", the newest, to ".bak5", the oldest.
const int BackupCount = 5;
// The word "inf" may stand for the first value of a line; it reads as 0.
const float InfValue = 0.0f;

// Comparing characters directly also works for bytes above 127, which isspace may not be given as
// negative char values.
bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The last element of a parameter line: only blanks (the line end among them)
// may follow. Other text is reported with the position where it begins,
// before its blanks, and left unread; the line still counts.
struct EndCheck
{
    // functor_parser requires this typedef; nil_t says that the match carries no value.
    typedef sc::nil_t result_t;

    template <typename ScannerT> std::ptrdiff_t operator()(ScannerT const& scan, result_t&) const
    {
        // The walk uses a copy because scan.first is the parser's real position, and it must move
        // only if nothing but blanks is left.
        PosIterator it = scan.first;
        std::ptrdiff_t length = 0;
        while (it != scan.last && IsBlank(*it))
        {
            ++it;
            ++length;
        }
        if (it == scan.last)
        {
            scan.first = it;
            return length;
        }
        // The position counts within the string given to ParseLine. For "a 1 xyz" the report names
        // column 4, the blank after the 1.
        const sc::file_position& pos = scan.first.get_position();
        LogPrintf(g_Log, "%s : %s [Line: %u; Column: %u]\n", pos.file.c_str(), "Error: Expected command or object tag",
                  static_cast<unsigned>(pos.line), static_cast<unsigned>(pos.column));
        // functor_parser takes a negative result as a failure and zero as an empty match, so the
        // parameter line still succeeds and its final action runs.
        return 0;
    }
};

// The one line a loader writes when a line of its file stops the load.
void LogDamagedLine(const std::string& file, unsigned line)
{
    LogPrintf(g_Log, "Tuning file %s: line %u could not be read, the lines after it are not loaded\n", file.c_str(),
              line);
}

std::string ResourceName(int resourceId)
{
    return FormatString("resource %s %d", ResourceType, resourceId);
}

// {"a", "b"} gives "a.b", and an empty list gives an empty string.
std::string JoinPath(const std::vector<std::string>& parts)
{
    std::string path;
    for (size_t i = 0; i < parts.size(); ++i)
        path += (i ? "." : "") + parts[i];
    return path;
}

// The root has an empty path, so top-level names get no leading dot.
std::string ChildPath(const std::string& path, const std::string& name)
{
    return path.empty() ? name : path + "." + name;
}
} // namespace

// ---- Grammar -----------------------------------------------------------------

// Built once per loader; its actions call the loader. Blanks are skipped
// before every token by hand, so that positions in messages are exact.
struct TuningControl::CStructLoader::CGrammar
{
    // Spirit rules refer to one another by reference, and the actions hold a raw pointer to the
    // loader. The grammar therefore must not be copied or moved, and the loader has to stay at its
    // address while the grammar is in use.
    LineRule blanks, namePart, dottedName, vectorMark, valueList, step, range, modifier, enumItem;
    LineRule parameterLine, expandedLine, cursorLine, commentLine, line;

    explicit CGrammar(CStructLoader* l)
    {
        using namespace sc;
        typedef PosIterator It;

        // Actions: each hands its piece to the parse record as soon as it matched.
        auto addNamePart = [l](It a, It b) { l->AddNamePart(std::string(a, b)); };
        auto setVector = [l](It, It) { l->SetVector(); };
        auto addValue = [l](double v) { l->AddValue(static_cast<float>(v)); };
        auto addInf = [l](It, It) { l->AddValue(InfValue); };
        auto setStep = [l](double v) { l->SetStep(static_cast<float>(v)); };
        auto setMin = [l](double v) { l->SetMin(static_cast<float>(v)); };
        auto setMax = [l](double v) { l->SetMax(static_cast<float>(v)); };
        auto setType = [l](It a, It b) { l->SetType(std::string(a, b)); };
        auto setPrecision = [l](int n) { l->SetPrecision(n); };
        auto setEnumName = [l](It a, It b) { l->SetEnumName(std::string(a, b)); };
        auto addEnumItem = [l](double v) { l->AddEnumItem(static_cast<float>(v)); };
        // The action signature depends on the parser it hangs on: ch_p passes the character,
        // real_p and int_p pass the number, and the others pass the matched range as two
        // iterators.
        auto markRemoved = [l](char) { l->MarkRemoved(); };
        auto addParameter = [l](It, It) { l->AddParameter(); };
        auto clearPath = [l](char) { l->ClearPath(); };
        auto expandNode = [l](It, It) { l->ExpandNode(); };
        auto setCursorPath = [l](It, It) { l->SetCursorPath(); };

        blanks = *space_p;
        // The leading blanks stay outside the action's range, so the stored part has none. A part
        // may begin with a digit.
        namePart = blanks >> (+(alnum_p | '_'))[addNamePart];
        // Blanks are allowed around the dot, so "a . b" equals "a.b". For the same reason "a .5"
        // reads as the path a.5 without a value; a fraction needs its leading zero, as in "a 0.5".
        dottedName = namePart >> *(blanks >> '.' >> namePart);
        vectorMark = blanks >> str_p("[]")[setVector];
        // At least one value is required. Only values after a ';' join the list, so in "1; 2 0.5"
        // the values are 1 and 2, and 0.5 is left for the step.
        valueList =
            blanks >> (real_p[addValue] | str_p("inf")[addInf]) >> *(blanks >> ';' >> blanks >> real_p[addValue]);
        step = blanks >> real_p[setStep];
        // Either limit may be left out but the comma may not: "<, 5>" sets only the upper one.
        range = blanks >> '<' >> !(blanks >> real_p[setMin]) >> blanks >> ',' >> !(blanks >> real_p[setMax]) >>
                blanks >> '>';
        // An identifier is tried first: "(int)" names a type, "(-3)" a precision.
        modifier = blanks >> '(' >> blanks >> (((alpha_p | '_') >> *(alnum_p | '_'))[setType] | int_p[setPrecision]) >>
                   blanks >> ')';
        enumItem = blanks >> '{' >> blanks >> ((alpha_p | '_') >> *(alnum_p | '_'))[setEnumName] >> blanks >> '=' >>
                   blanks >> real_p[addEnumItem] >> blanks >> '}';

        // The optional parts are accepted in this order only, the same order in which
        // CLeaf::WriteValues prints them; change both together. A full line looks like "#a.b[] 1;
        // 2 0.1 <0, 5> (int) {low = 0}".
        parameterLine = (!(blanks >> ch_p('#')[markRemoved]) >> dottedName >> !vectorMark >> valueList >> !step >>
                         !range >> !modifier >> *enumItem >> functor_parser<EndCheck>())[addParameter];
        // "%a.b" marks a branch as expanded, "%a.b[]" a vector leaf.
        expandedLine = (blanks >> ch_p('%')[clearPath] >> dottedName >> !vectorMark)[expandNode];
        cursorLine = (blanks >> '(' >> dottedName >> blanks >> ')')[setCursorPath];
        // '#' is not among the comment signs: it belongs to a parameter line and marks the
        // parameter as removed.
        commentLine = blanks >> (ch_p('\\') | '/' | ';') >> *anychar_p;
        // The first alternative that matches wins. The actions of an alternative that failed
        // midway have already run, which is why the record is cleared before each parse.
        line = parameterLine | expandedLine | cursorLine | commentLine;
    }
};

// ---- Parse record ------------------------------------------------------------

TuningControl::CStructLoader::CStructLoader(CBranch* root) : m_Root(root), m_Grammar(new CGrammar(this)) {}

// Defined after CGrammar, so that its type is complete when the members are destroyed.
TuningControl::CStructLoader::~CStructLoader() = default;

// Feeds one line to the grammar, whose actions change the tree directly; the result tells only
// whether some rule matched. The mode decides what '#' means: 0 drops the parameter, 1 ignores the
// mark and loads it as an ordinary one, and other values, such as the 2 of LoadFromResource,
// create it with m_IsRemoved set.
bool TuningControl::CStructLoader::ParseLine(const std::string& line, int mode)
{
    if (line.empty() || line[0] == '\n' || line[0] == '\r')
        return true;
    // The actions read the mode during the parse, so it has to be set first.
    m_Mode = mode;
    Reset();
    // "Get" takes the place of the file name in the messages of EndCheck.
    PosIterator first(line.begin(), line.end(), "Get");
    first.set_tabchars(4);
    // A default-constructed position iterator serves as the end mark; the first one already knows
    // where its text stops.
    PosIterator last;
    // hit asks for a match at the start of the line, not for the whole line. Text after an
    // expanded or cursor entry, such as the blank and line end that Save writes, is therefore
    // ignored.
    return sc::parse(first, last, m_Grammar->line).hit;
}

// m_CursorPath is left alone on purpose of order: it is needed after the last line, in FinishLoad.
// m_EnumName needs no clearing, since the grammar sets it before each item.
void TuningControl::CStructLoader::Reset()
{
    m_Desc.Reset();
    m_Values.clear();
    m_NameParts.clear();
}

void TuningControl::CStructLoader::AddNamePart(const std::string& part)
{
    m_NameParts.push_back(part);
}

void TuningControl::CStructLoader::SetVector()
{
    m_Desc.m_IsVector = true;
}

// The vector flag is already known here because "[]" stands before the values. Without it the last
// value wins: "a 1; 2; 3" logs twice and keeps 3.
void TuningControl::CStructLoader::AddValue(float v)
{
    if (!m_Values.empty() && !m_Desc.m_IsVector)
    {
        LogPrintf(g_Log, "Ошибка файла настроек: невекторный параметр содержит более одного значения.\n");
        m_Values.clear();
    }
    m_Values.push_back(v);
}

// Only the power of ten is kept, cut toward zero: 0.05 has the logarithm -1.3 and becomes -1, a
// step of 0.1, while 500 becomes 2, a step of 100. Zero and negative steps take the first branch,
// so log10 does not see them.
void TuningControl::CStructLoader::SetStep(float x)
{
    // The exponent is taken in single precision: written steps such as
    // 0.0010000000 only give back -3 this way.
    if (x < 1e-10f)
        m_Desc.m_StepExponent = 0;
    else
        m_Desc.m_StepExponent = static_cast<int>(std::log10(x));
}

// The flag is separate from the bound because 0 is a valid limit.
void TuningControl::CStructLoader::SetMin(float v)
{
    m_Desc.m_LowerBound = v;
    m_Desc.m_HasLower = true;
}

void TuningControl::CStructLoader::SetMax(float v)
{
    m_Desc.m_UpperBound = v;
    m_Desc.m_HasUpper = true;
}

// Names are case-sensitive; an unknown one is logged and treated as float, and the line still
// counts.
void TuningControl::CStructLoader::SetType(const std::string& name)
{
    if (name == "float")
        m_Desc.m_Type = CLeafDesc::TypeFloat;
    else if (name == "int")
        m_Desc.m_Type = CLeafDesc::TypeInt;
    else if (name == "bool")
        m_Desc.m_Type = CLeafDesc::TypeBool;
    else
    {
        LogPrintf(g_Log, "Ошибка файла настроек: неизвестный тип параметра: %s \n", name.c_str());
        m_Desc.m_Type = CLeafDesc::TypeFloat;
    }
}

void TuningControl::CStructLoader::SetPrecision(int n)
{
    m_Desc.m_Precision = n;
}

// The name waits here until the number after '=' arrives and AddEnumItem joins the two.
void TuningControl::CStructLoader::SetEnumName(const std::string& name)
{
    m_EnumName = name;
}

void TuningControl::CStructLoader::AddEnumItem(float v)
{
    m_Desc.m_EnumItems.emplace_back(m_EnumName, v);
}

void TuningControl::CStructLoader::MarkRemoved()
{
    if (m_Mode != 1)
        m_Desc.m_IsRemoved = true;
}

// Runs once the whole parameter line has matched. The lookup has to come before CreateLeaf, or it
// would find the new leaf itself. A duplicate name is logged but still handed to CreateLeaf.
void TuningControl::CStructLoader::AddParameter()
{
    if (!(m_Mode == 0 && m_Desc.m_IsRemoved))
    {
        if (m_Root->FindLeafByPath(m_NameParts))
            LogPrintf(g_Log, "ошибка файла настроек: неуникальное имя параметра ...%s\n",
                      JoinPath(m_NameParts).c_str());
        m_Root->CreateLeaf(m_NameParts, m_Desc, m_Values);
    }
    Reset();
}

// Called at the '%', so that the path and the vector flag come from this line's own text.
void TuningControl::CStructLoader::ClearPath()
{
    m_NameParts.clear();
    m_Desc.m_IsVector = false;
}

// An unknown path is ignored without a message, so an expanded line takes effect only after the
// parameters that create its node. The root is left to FinishLoad.
void TuningControl::CStructLoader::ExpandNode()
{
    CNode* node = nullptr;
    if (m_Desc.m_IsVector)
        node = m_Root->FindLeafByPath(m_NameParts);
    else
        node = m_Root->FindBranchByPath(m_NameParts);
    if (node && node != m_Root)
        node->SetExpanded(true);
}

// With several cursor lines the last one counts.
void TuningControl::CStructLoader::SetCursorPath()
{
    m_CursorPath = m_NameParts;
}

// ---- Loaders -----------------------------------------------------------------

void TuningControl::FinishLoad()
{
    // Each loader ends here, even after a bad line, because the cursor path can be looked up only
    // when the tree is filled.
    m_Root.SetExpanded(true);
    RestoreCursor(m_Loader->GetCursorPath(), -1);
}

// Returns false if the resource is missing or a line cannot be read; the lines before that one
// stay loaded.
bool TuningControl::LoadFromResource()
{
    bool result = false;
    HMODULE module = GetModuleHandleA(nullptr);
    HRSRC resource = FindResourceA(module, MAKEINTRESOURCEA(BuiltInResourceId), ResourceType);
    HGLOBAL data = resource ? LoadResource(module, resource) : nullptr;
    const char* bytes = data ? static_cast<const char*>(LockResource(data)) : nullptr;
    if (bytes)
    {
        // Resource data has no terminating zero, so the length must come from SizeofResource.
        std::string text(bytes, SizeofResource(module, resource));
        result = true;
        size_t start = 0;
        for (unsigned number = 1;; ++number)
        {
            // Text that ends in a line feed yields one last empty piece, which ParseLine accepts.
            // A '\r' before the line feed stays in the piece and counts as a blank.
            size_t end = text.find('\n', start);
            std::string piece = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
            if (!m_Loader->ParseLine(piece, 2))
            {
                LogDamagedLine(ResourceName(BuiltInResourceId), number);
                result = false;
                break;
            }
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
    }
    FinishLoad();
    return result;
}

// An empty list of lines counts as success.
bool TuningControl::LoadFromStorage(const std::string& fileName, int mode)
{
    std::vector<std::string> lines;
    ReadTextLines(fileName.c_str(), lines);
    bool result = true;
    for (size_t i = 0; i < lines.size(); ++i)
    {
        if (!m_Loader->ParseLine(lines[i], mode))
        {
            LogDamagedLine(fileName, static_cast<unsigned>(i + 1));
            result = false;
            break;
        }
    }
    FinishLoad();
    return result;
}

// The resource is used only when the file cannot be opened. The result reports unreadable lines
// alone: if neither source exists, it is still true.
bool TuningControl::Load(const std::string& fileName, int resourceId, int mode)
{
    bool result = true;
    if (FILE* file = fopen(fileName.c_str(), "rb"))
    {
        char piece[1024];
        // fgets hands a long line over in pieces: a line begins after a line end.
        unsigned number = 0;
        // A line of 3000 characters arrives as pieces of 1023, 1023 and 954, and only the first
        // raises the number.
        bool lineStart = true;
        while (fgets(piece, sizeof(piece), file))
        {
            if (lineStart)
                ++number;
            lineStart = std::strchr(piece, '\n') != nullptr;
            // After the first bad line the rest is read but not parsed, so one message is logged
            // at most.
            if (result && !m_Loader->ParseLine(piece, mode))
            {
                LogDamagedLine(fileName, number);
                result = false;
            }
        }
        fclose(file);
    }
    else
    {
        HMODULE module = GetModuleHandleA(nullptr);
        // Integer resource names have 16 bits, hence the mask.
        HRSRC resource = FindResourceA(module, MAKEINTRESOURCEA(resourceId & 0xFFFF), ResourceType);
        HGLOBAL data = resource ? LoadResource(module, resource) : nullptr;
        const char* bytes = data ? static_cast<const char*>(LockResource(data)) : nullptr;
        if (bytes)
        {
            std::istringstream stream(std::string(bytes, SizeofResource(module, resource)));
            char line[1023];
            unsigned number = 0;
            while (stream.getline(line, sizeof(line)))
            {
                ++number;
                if (result && !m_Loader->ParseLine(line, mode))
                {
                    LogDamagedLine(ResourceName(resourceId & 0xFFFF), number);
                    result = false;
                }
            }
        }
    }
    FinishLoad();
    return result;
}

// Unlike the other loaders, this one goes on after a bad line and logs each of them. A missing
// file gives false, with no resource to fall back on.
bool TuningControl::LoadFromFile(const std::string& fileName, int mode)
{
    bool result = true;
    FILE* file = fopen(fileName.c_str(), "rb");
    if (!file)
    {
        LogPrintf(g_Log, "ERROR: File '%s' not found\n", fileName.c_str());
        result = false;
    }
    else
    {
        char piece[1024];
        int number = 0;
        while (fgets(piece, sizeof(piece), file))
        {
            ++number;
            if (!m_Loader->ParseLine(piece, mode))
            {
                LogPrintf(g_Log, "ошибка описания параметра в строке %i '%s'\n", number, piece);
                result = false;
            }
        }
        fclose(file);
    }
    FinishLoad();
    return result;
}

// ---- Writing -----------------------------------------------------------------

void TuningControl::CLeaf::WriteValues(FILE* file, const std::string& path) const
{
    // The empty test must precede the access to the first value. A '#' written here makes a later
    // load in mode 0 drop the parameter.
    bool unused = m_Desc.m_IsRemoved || m_Values.empty() || !m_Values[0]->m_Accessed;
    fprintf(file, "%s%s%s", unused ? "#" : "", path.c_str(), m_Desc.m_IsVector ? "[]" : "");
    for (size_t i = 0; i < m_Values.size(); ++i)
        fprintf(file, i ? "; %.10f" : " %.10f", static_cast<double>(m_Values[i]->m_Current));
    // Exponent -3 is written as 0.0010000000, which SetStep turns back into -3. Exponent 0 writes
    // no step.
    if (m_Desc.m_StepExponent != 0)
        fprintf(file, " %.10f", static_cast<double>(std::pow(10.0f, static_cast<float>(m_Desc.m_StepExponent))));
    if (m_Desc.m_HasLower || m_Desc.m_HasUpper)
    {
        fputs(" <", file);
        if (m_Desc.m_HasLower)
            fprintf(file, "%.10f", static_cast<double>(m_Desc.m_LowerBound));
        fputs(", ", file);
        if (m_Desc.m_HasUpper)
            fprintf(file, "%.10f", static_cast<double>(m_Desc.m_UpperBound));
        fputs(">", file);
    }
    // The grammar takes a single modifier per line, so a precision is written only for floats,
    // whose type name is then left out.
    if (m_Desc.m_Type == CLeafDesc::TypeFloat && m_Desc.m_Precision != CLeafDesc::NoPrecision)
        fprintf(file, " (%i)", m_Desc.m_Precision);
    else if (m_Desc.m_Type == CLeafDesc::TypeInt)
        fputs(" (int)", file);
    else if (m_Desc.m_Type == CLeafDesc::TypeBool)
        fputs(" (bool)", file);
    for (const auto& item : m_Desc.m_EnumItems)
        fprintf(file, " {%s = %f}", item.first.c_str(), static_cast<double>(item.second));
    fputs("\n", file);
}

void TuningControl::CLeaf::WriteExpanded(FILE* file, const std::string& path) const
{
    if (m_Desc.m_IsVector && m_Expanded)
        fprintf(file, "%%%s[] \n", path.c_str());
}

void TuningControl::CBranch::WriteValues(FILE* file, const std::string& path) const
{
    for (const auto& child : m_Branches)
        child.second.WriteValues(file, ChildPath(path, child.first));
    for (const auto& leaf : m_Leaves)
        leaf.second.WriteValues(file, ChildPath(path, leaf.first));
}

void TuningControl::CBranch::WriteExpanded(FILE* file, const std::string& path) const
{
    // The root has no name that a '%' line could carry, so it is skipped; FinishLoad expands it
    // instead.
    if (m_Expanded && !path.empty())
        fprintf(file, "%%%s \n", path.c_str());
    for (const auto& child : m_Branches)
        child.second.WriteExpanded(file, ChildPath(path, child.first));
    for (const auto& leaf : m_Leaves)
        leaf.second.WriteExpanded(file, ChildPath(path, leaf.first));
}

// The good file is never at risk: the new text goes to ".tmp" completely and
// is flushed to disk, the backups move down, the current file is copied to
// ".bak1", and only then does ".tmp" replace it in one step. Any failure
// leaves the previous file where it was and makes Save return false.
bool TuningControl::Save(const std::string& fileName)
{
    // The temporary file lies beside the target, so the final move stays within one directory.
    const std::string temp = fileName + ".tmp";
    FILE* file = fopen(temp.c_str(), "w");
    if (!file)
    {
        LogPrintf(g_Log, "ERROR: Can't create tuning file '%s'\n", temp.c_str());
        return false;
    }
    // Values go first because ExpandNode finds only nodes that the lines above have created.
    m_Root.WriteValues(file, std::string());
    m_Root.WriteExpanded(file, std::string());
    if (!m_CurrentPath.empty())
        fprintf(file, "(%s) \n", m_CurrentPath.c_str());
    // fflush hands the C library's buffer to Windows; only then can FlushFileBuffers force all of
    // it to disk.
    bool written = !ferror(file) && fflush(file) == 0;
    if (written)
        written = FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)))) != FALSE;
    // The file is closed even after a write error, and before DeleteFileA, which could not remove
    // it while it is open.
    if (fclose(file) != 0)
        written = false;
    if (!written)
    {
        LogPrintf(g_Log, "ERROR: Can't write tuning file '%s'\n", temp.c_str());
        DeleteFileA(temp.c_str());
        return false;
    }

    auto exists = [](const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; };
    auto backup = [&fileName](int n) { return FormatString("%s.bak%i", fileName.c_str(), n); };
    // Call it right after the failed function, before another call can change GetLastError. The
    // ".tmp" file stays behind then; the next Save overwrites it.
    auto fail = [](const char* what, const std::string& path)
    {
        LogPrintf(g_Log, "ERROR: Can't save tuning file, %s '%s' failed (error %lu)\n", what, path.c_str(),
                  GetLastError());
        return false;
    };

    const std::string oldest = backup(BackupCount);
    // MoveFileA does not replace an existing file, so the last slot must be empty before the
    // shift.
    if (exists(oldest) && !DeleteFileA(oldest.c_str()))
        return fail("deleting", oldest);
    // Counting down moves .bak4 to .bak5 first and .bak1 to .bak2 last, so each target has just
    // been vacated. Gaps in the series are skipped.
    for (int n = BackupCount; n >= 2; --n)
    {
        const std::string from = backup(n - 1);
        if (exists(from) && !MoveFileA(from.c_str(), backup(n).c_str()))
            return fail("renaming", from);
    }
    // A copy rather than a move keeps the current file under its name until the replacement. On a
    // first save there is nothing to copy.
    if (exists(fileName) && !CopyFileA(fileName.c_str(), backup(1).c_str(), FALSE))
        return fail("copying", fileName);
    if (!MoveFileExA(temp.c_str(), fileName.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return fail("replacing", fileName);
    return true;
}
