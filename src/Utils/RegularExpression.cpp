// ECMAScript-grammar expressions over PCRE2, compiled once and matched within
// fixed bounds of work and heap.
#include "Engine/Utils/RegularExpression.h"

#include <pcre2.h>

namespace
{
// The bounds of one match. A name, a line or an effect file needs a few steps
// per character; an expression that backtracks without end ("(.*)*Z" over a
// long text) stops here within a fraction of a second and counts as no match.
const uint32_t kMatchLimit = 2000000;
// Nested backtracking points, each a frame of the matcher's heap vector.
const uint32_t kDepthLimit = 1000000;
// That vector's ceiling, in KiB.
const uint32_t kHeapLimitKiB = 64 * 1024;

pcre2_match_context* MakeLimits()
{
    pcre2_match_context* context = pcre2_match_context_create(nullptr);
    if (context)
    {
        pcre2_set_match_limit(context, kMatchLimit);
        pcre2_set_depth_limit(context, kDepthLimit);
        pcre2_set_heap_limit(context, kHeapLimitKiB);
    }
    return context;
}

// Read-only once made, so every expression and thread shares it.
pcre2_match_context* Limits()
{
    static pcre2_match_context* const context = MakeLimits();
    return context;
}

// The one place the two grammars differ for the engine's patterns: an
// ECMAScript dot matches neither line break, where PCRE2's excludes only its
// newline character. Taking carriage returns as newlines instead would make an
// unanchored search step over every CR LF pair whole. Escapes, and dots
// inside a class, stay as written.
std::string TranslateDots(const std::string& pattern)
{
    std::string out;
    out.reserve(pattern.size());
    bool inClass = false;
    for (size_t i = 0; i < pattern.size(); ++i)
    {
        const char c = pattern[i];
        if (c == '\\')
        {
            out += c;
            if (i + 1 < pattern.size())
                out += pattern[++i];
        }
        else if (inClass)
        {
            // A named class such as "[:alpha:]" holds a "]" that does not end
            // the class around it.
            const size_t named = c == '[' && i + 1 < pattern.size() && pattern[i + 1] == ':' ? pattern.find(":]", i + 2)
                                                                                             : std::string::npos;
            if (named != std::string::npos)
            {
                out.append(pattern, i, named + 2 - i);
                i = named + 1;
                continue;
            }
            // With empty classes allowed, as in ECMAScript, every "]" ends one.
            inClass = c != ']';
            out += c;
        }
        else if (c == '.')
            out += "[^\\n\\r]";
        else
        {
            inClass = c == '[';
            out += c;
        }
    }
    return out;
}

std::string ErrorText(int code)
{
    PCRE2_UCHAR text[256];
    if (pcre2_get_error_message(code, text, sizeof text) < 0)
        return "error " + std::to_string(code);
    return reinterpret_cast<const char*>(text);
}
} // namespace

struct CRegularExpression::SCompiled
{
    explicit SCompiled(pcre2_code* compiled) : code(compiled) {}
    ~SCompiled() { pcre2_code_free(code); }
    SCompiled(const SCompiled&) = delete;
    SCompiled& operator=(const SCompiled&) = delete;

    pcre2_code* code;
};

CRegularExpression::CRegularExpression(const std::string& pattern, ELetterCase letterCase)
{
    // ECMAScript's "\u" escapes and two-digit "\x", "[]" matching nothing and
    // "[^]" anything, a back reference to a group that took no part matching
    // the empty text, and "$" only at the very end.
    uint32_t options = PCRE2_ALT_BSUX | PCRE2_ALLOW_EMPTY_CLASS | PCRE2_MATCH_UNSET_BACKREF | PCRE2_DOLLAR_ENDONLY |
                       PCRE2_NEVER_UTF | PCRE2_NEVER_UCP;
    if (letterCase == AnyCase)
        options |= PCRE2_CASELESS;
    const std::string translated = TranslateDots(pattern);
    int error = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(translated.data()), translated.size(), options,
                                     &error, &offset, nullptr);
    if (!code)
    {
        m_Error = ErrorText(error);
        return;
    }
    m_Compiled = std::make_shared<const SCompiled>(code);
}

bool CRegularExpression::Run(const std::string& text, size_t from, EAnchor anchor, std::vector<TSpan>* spans) const
{
    if (!m_Compiled || from > text.size())
        return false;
    pcre2_match_data* data = pcre2_match_data_create_from_pattern(m_Compiled->code, nullptr);
    if (!data)
        return false;
    const uint32_t options = anchor == WholeText ? PCRE2_ANCHORED | PCRE2_ENDANCHORED : 0;
    // Below zero is no match, or a bound reached, which counts as none.
    const int result = pcre2_match(m_Compiled->code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), from,
                                   options, data, Limits());
    if (result > 0 && spans)
    {
        const PCRE2_SIZE* vector = pcre2_get_ovector_pointer(data);
        const uint32_t pairs = pcre2_get_ovector_count(data);
        spans->assign(pairs, TSpan());
        for (uint32_t i = 0; i < pairs; ++i)
        {
            if (vector[2 * i] == PCRE2_UNSET)
                continue;
            (*spans)[i].begin = vector[2 * i];
            (*spans)[i].end = vector[2 * i + 1];
        }
    }
    pcre2_match_data_free(data);
    return result > 0;
}

bool CRegularExpression::RunForGroups(const std::string& text, EAnchor anchor, std::vector<std::string>& groups) const
{
    groups.clear();
    std::vector<TSpan> spans;
    if (!Run(text, 0, anchor, &spans))
        return false;
    groups.reserve(spans.size());
    for (const TSpan& span : spans)
        groups.push_back(span.begin == std::string::npos ? std::string()
                                                         : text.substr(span.begin, span.end - span.begin));
    return true;
}

bool CRegularExpression::Matches(const std::string& text) const
{
    return Run(text, 0, WholeText, nullptr);
}

bool CRegularExpression::Matches(const std::string& text, std::vector<std::string>& groups) const
{
    return RunForGroups(text, WholeText, groups);
}

bool CRegularExpression::Finds(const std::string& text) const
{
    return Run(text, 0, Anywhere, nullptr);
}

bool CRegularExpression::Finds(const std::string& text, std::vector<std::string>& groups) const
{
    return RunForGroups(text, Anywhere, groups);
}

bool CRegularExpression::Find(const std::string& text, size_t from, std::vector<TSpan>& spans) const
{
    spans.clear();
    return Run(text, from, Anywhere, &spans);
}
