// Change handlers of the tuning parameters: code that depends on parameters
// registers a handler under their names and is called with their values at
// once and again whenever one of them changes; renames move one-name
// handlers to other parameters by regular expression.
#pragma once
#include "Engine/Utils/NamePattern.h"

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

class TuningControl;

// The application-wide listener told of every value edited on screen
// (TuningControl::CChangeHandler).
class CTuningChangeHandler
{
public:
    virtual void OnChange(const std::string& name, const float& value) = 0;

protected:
    ~CTuningChangeHandler() = default;
};

class CTuningHandlers
{
public:
    typedef std::function<void(float)> Handler1;
    typedef std::function<void(float, float)> Handler2;
    typedef std::function<void(float, float, float)> Handler3;
    typedef std::function<void(float, float, float, float)> Handler4;
    typedef std::function<void(float, float, float, float, float)> Handler5;

    // The parameters are read from (and created in) this tree.
    explicit CTuningHandlers(TuningControl& tuning) : m_Tuning(tuning) {}
    CTuningHandlers(const CTuningHandlers&) = delete;
    CTuningHandlers& operator=(const CTuningHandlers&) = delete;

    // Each stores the handler under every one of its names and calls it at
    // once with the current values. An empty handler is logged and not stored.
    void AddChangeHandler(const std::string& name, Handler1 handler);
    void AddChangeHandler(const std::string& name1, const std::string& name2, Handler2 handler);
    void AddChangeHandler(const std::string& name1, const std::string& name2, const std::string& name3,
                          Handler3 handler);
    void AddChangeHandler(const std::string& name1, const std::string& name2, const std::string& name3,
                          const std::string& name4, Handler4 handler);
    void AddChangeHandler(const std::string& name1, const std::string& name2, const std::string& name3,
                          const std::string& name4, const std::string& name5, Handler5 handler);

    // Calls every handler stored under the name, with the current values.
    void FireHandlers(const std::string& name);
    // Calls every stored copy: a handler of n names runs n times.
    void FireAllHandlers();
    // An edit in the on-screen editor: the listener, then the handlers of
    // the name (one-name handlers get the edited value as given).
    void OnValueEdited(const std::string& name, float value);

    // Adds a rule and moves one-name handlers whose whole name matches a
    // rule to the name the replacement gives ("&" the match, "\n" capture n).
    // False, logged and nothing changed when the pattern is invalid.
    bool RenameParameters(const std::string& pattern, const std::string& replacement);
    // Erases the handlers of one to four names whose name contains a match.
    bool RemoveChangeHandlers(const std::string& pattern);

    void SetChangeListener(CTuningChangeHandler* listener) { m_Listener = listener; }
    CTuningChangeHandler* GetChangeListener() const { return m_Listener; }

private:
    // One stored copy of a handler: all its names and the call that unpacks
    // their values.
    struct CEntry
    {
        std::vector<std::string> m_Names;
        std::function<void(const float*)> m_Call;
    };
    typedef std::multimap<std::string, CEntry> Table;

    void Add(CEntry entry);
    void Call(const CEntry& entry);
    float ReadValue(const std::string& name);
    std::string Translate(const std::string& name) const;

    TuningControl& m_Tuning;
    CTuningChangeHandler* m_Listener = nullptr;
    Table m_Tables[5]; // by the number of names, one to five
    std::vector<std::pair<CNamePattern, std::string>> m_Rules;
};
