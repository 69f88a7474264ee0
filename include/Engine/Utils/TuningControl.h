// The tuning-parameter tree: named float parameters addressed by dotted names
// ("Camera.InterpolationTime"), loaded from and saved to the tuning file and
// shown line by line by the on-screen editor.
#pragma once
#include <cstdio>
#include "Engine/Utils/TuningHandlers.h"

#include <list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// What the tuning file says about a parameter besides its values.
struct CLeafDesc
{
    enum
    {
        TypeFloat = 0,
        TypeInt = 1,
        TypeBool = 2
    };
    static const int NoPrecision = -5;

    int m_StepExponent = 0;        // the editor steps by 10^m_StepExponent
    int m_Precision = NoPrecision; // enumeration items match within 10^m_Precision / 2
    float m_UpperBound = 0.0f;
    bool m_HasUpper = false;
    float m_LowerBound = 0.0f;
    bool m_HasLower = false;
    std::vector<std::pair<std::string, float>> m_EnumItems;
    int m_Type = TypeFloat;
    bool m_IsVector = false;
    bool m_IsRemoved = false;

    void Reset() { *this = CLeafDesc(); }
    // Int keeps step and precision at 0 or above; bool holds both at 0.
    void Normalize();
};

class CNameResolver;

class TuningControl
{
public:
    class CValue;
    class CNode;
    class CBranch;
    class CLeaf;
    class CVisibleFilter;
    class CStructLoader;

    // One editor line: the node shown on it (null past the end), the value
    // index (-1 for a branch line and the header line of a vector leaf) and
    // the dotted path of the node.
    struct CLine
    {
        CNode* m_Node = nullptr;
        int m_ValueIndex = 0;
        std::string m_Path;
    };

    // ---- The on-screen editor's look and drawing --------------------------------
    // Components in 0..1.
    struct EditorColour
    {
        float r = 0.0f, g = 0.0f, b = 0.0f, a = 1.0f;
    };

    // How the editor draws; the application rebuilds it every frame from the
    // "Tuning." parameters. Positions and sizes are back-buffer pixels.
    struct EditorLook
    {
        EditorColour m_Active; // added to the colours of the cursor line
        EditorColour m_Branch;
        EditorColour m_Leaf;
        EditorColour m_Value;
        EditorColour m_Details;
        EditorColour m_Background;
        EditorColour m_Filter;
        EditorColour m_Path;
        bool m_BackgroundEnabled = false;
        float m_MarginX = 0.0f; // boxes reach this far beyond their texts
        float m_MarginY = 0.0f;
        int m_IndentStep = 0; // per depth of the tree
        float m_TextScale = 1.0f;
        float m_PosX = 0.0f; // where the cursor line starts
        float m_PosY = 0.0f;
        int m_VisibleDistance = 0; // lines shown above and below the cursor line
    };
    typedef EditorLook CDrawStyle;

    // What the editor draws with. The text cache and the font belong to the
    // graphics layer, which this one cannot reach, so the application hands
    // in an adapter over them.
    class CEditorCanvas
    {
    public:
        // Queues the text (drawn later, over the boxes) and returns its width
        // in whole pixels at that scale.
        virtual int AddText(const std::string& text, float x, float y, const EditorColour& colour, float scale) = 0;
        // Fills the rectangle at once.
        virtual void DrawRect(int left, int top, int right, int bottom, const EditorColour& colour) = 0;
        // Of the font the texts are drawn with, in pixels at scale 1.
        virtual int GetLineHeight() const = 0;

    protected:
        ~CEditorCanvas() = default;
    };

    // ---- Values --------------------------------------------------------------
    class CValue
    {
    public:
        CValue(const CLeafDesc* desc, float value);
        // Makes the record look freshly loaded with this value; the accessed
        // flag stays, since the program did ask for it.
        void Reload(float value);

        void SetValue(float value);
        void Clamp();
        bool IsModified() const;
        int GetEnumIndex() const;
        bool MatchesItem(float itemValue) const;
        bool AsBool() const;
        int AsInt() const;
        std::string GetText() const;
        bool ApplyEditText();
        bool SetEnumDisplay(bool show);
        void AppendEditChar(char c) { m_EditText += c; }

        float m_Stored;             // as loaded; the modified test compares against it
        float m_Current;            // the live value; its address is handed out
        bool m_Accessed = false;    // the program asked for it during this run
        const CLeafDesc* m_Desc;    // the owning leaf's description
        bool m_EnumDisplay = false; // shown as the name of its enumeration item
        bool m_EnumAllowed = true;
        std::string m_EditText; // typed in the editor, not yet applied
    };

    // ---- Nodes ---------------------------------------------------------------
    // Nodes live by value inside their parent's lists and are never moved or
    // deleted while the tree lives, so pointers to them stay valid.
    class CNode
    {
    public:
        virtual bool IsLeaf() const = 0;
        virtual void SetExpanded(bool expanded) { m_Expanded = expanded; }
        virtual bool IsExpanded() const { return m_Expanded; }
        virtual int GetLineCount() const = 0;
        virtual CLine GetLine(int line, const std::string& path) = 0;
        virtual void WriteValues(FILE* file, const std::string& path) const = 0;
        virtual void WriteExpanded(FILE* file, const std::string& path) const = 0;
        virtual bool IsRemoved() const = 0;
        virtual bool IsVisible() const = 0;
        virtual void Remove() = 0;
        virtual void SetVisible(bool visible) = 0;
        // Draws the node's lines that lie within the look's visible distance of
        // the cursor line; line is the node's own line in the whole list.
        virtual void Draw(CEditorCanvas& canvas, const EditorLook& look, int line, int depth, const std::string& name,
                          int cursorLine, bool showDetails) = 0;
        // Prefix and name at the start of the node's line; returns their width.
        int DrawNodeName(CEditorCanvas& canvas, const EditorLook& look, int line, int depth, const std::string& name,
                         const std::string& prefix, const EditorColour& colour, int cursorLine);

        bool m_Expanded = false;
        bool m_Active = false; // under the editor's cursor

    protected:
        CNode() = default;
        ~CNode() = default;
        CNode(const CNode&) = delete;
        CNode& operator=(const CNode&) = delete;
    };

    class CLeaf : public CNode
    {
    public:
        CLeaf() = default;

        bool IsLeaf() const override { return true; }
        int GetLineCount() const override;
        CLine GetLine(int line, const std::string& path) override;
        void WriteValues(FILE* file, const std::string& path) const override;
        void WriteExpanded(FILE* file, const std::string& path) const override;
        bool IsRemoved() const override { return m_Desc.m_IsRemoved; }
        bool IsVisible() const override { return m_Visible && !m_Desc.m_IsRemoved; }
        void Remove() override { m_Desc.m_IsRemoved = true; }
        void SetVisible(bool visible) override { m_Visible = visible; }
        void Draw(CEditorCanvas& canvas, const EditorLook& look, int line, int depth, const std::string& name,
                  int cursorLine, bool showDetails) override;
        // "(step [lower - upper])" when show is set, else "(..)"; nothing for a
        // bool parameter. Returns the width from x.
        int DrawDetails(CEditorCanvas& canvas, const EditorLook& look, float x, float y, const EditorColour& colour,
                        bool show);
        // Every lookup of a parameter brings it back into use.
        void ClearRemoved() { m_Desc.m_IsRemoved = false; }

        // Takes the description and the values of a file line. Value records
        // that exist already are updated in place (pointers to them stay
        // live); extra ones are appended, surplus ones retired.
        void SetDescAndValues(const CLeafDesc& desc, const std::vector<float>& values);
        void SetDesc(const CLeafDesc& desc);
        void StepValue(int index, int direction);
        void ChangeStep(int delta);
        void InsertValueAfter(int index);
        void EraseValue(int index);
        bool SetEnumDisplay(int index, bool show);
        bool IsEnumDisplay(int index) const;
        bool IsModified() const;

        const CLeafDesc& GetDesc() const { return m_Desc; }
        size_t GetValueCount() const { return m_Values.size(); }
        CValue& GetValue(size_t index) { return *m_Values[index]; }
        const CValue& GetValue(size_t index) const { return *m_Values[index]; }

        bool m_Visible = true; // cleared while the filter hides the leaf
        int m_ActiveValue = 0; // value under the cursor (-1: header line)

    private:
        CValue* MakeValue(float value);

        CLeafDesc m_Desc;
        // Each record is allocated once and never freed while the tree lives:
        // growing or shrinking a vector parameter moves no record, and a
        // dropped record waits in m_Retired so a pointer into it stays valid.
        std::vector<std::unique_ptr<CValue>> m_Values;
        std::vector<std::unique_ptr<CValue>> m_Retired;
    };

    class CBranch : public CNode
    {
    public:
        typedef std::list<std::pair<std::string, CBranch>> BranchList;
        typedef std::list<std::pair<std::string, CLeaf>> LeafList;

        explicit CBranch(bool isRoot = false) : m_IsRoot(isRoot) {}

        bool IsLeaf() const override { return false; }
        void SetExpanded(bool expanded) override;
        bool IsExpanded() const override;
        int GetLineCount() const override;
        CLine GetLine(int line, const std::string& path) override;
        void WriteValues(FILE* file, const std::string& path) const override;
        void WriteExpanded(FILE* file, const std::string& path) const override;
        bool IsRemoved() const override;
        bool IsVisible() const override;
        void Remove() override;
        void SetVisible(bool visible) override;
        void Draw(CEditorCanvas& canvas, const EditorLook& look, int line, int depth, const std::string& name,
                  int cursorLine, bool showDetails) override;

        CBranch* FindBranch(const std::string& name);
        CLeaf* FindLeaf(const std::string& name);
        CLeaf* FindLeafByPath(const std::vector<std::string>& parts);
        CBranch* FindBranchByPath(const std::vector<std::string>& parts);
        void CreateLeaf(const std::vector<std::string>& parts, const CLeafDesc& desc, const std::vector<float>& values);
        bool IsModified() const;

        // Editor lines, expansion and filter.
        int GetLineIndex(const std::vector<std::string>& parts, int valueIndex, size_t first = 0) const;
        void ExpandPath(const std::vector<std::string>& parts, size_t first = 0);
        void ClearActive();
        void SetExpandedAll(bool expanded);
        void ClearFilterOpened();
        void ApplyFilter(const std::vector<std::string>& parts, size_t first = 0);
        bool HasFilterOpenedBelow() const;

        bool IsRoot() const { return m_IsRoot; }
        BranchList& Branches() { return m_Branches; }
        LeafList& Leaves() { return m_Leaves; }
        const BranchList& Branches() const { return m_Branches; }
        const LeafList& Leaves() const { return m_Leaves; }

        bool m_FilterOpened = false; // opened by the filter to show a match

    private:
        BranchList m_Branches; // in order of creation
        LeafList m_Leaves;     // in order of creation
        bool m_IsRoot;
    };

    // ---- The editor's visibility filter ----------------------------------------
    class CVisibleFilter
    {
    public:
        explicit CVisibleFilter(CBranch* root) : m_Root(root) {}
        bool Clear();
        bool AppendChar(char c);
        bool SetText(const std::string& text);
        bool Backspace();
        // Reads the parts from the text, applies them to the tree and tidies
        // the text; true when the whole text was read.
        bool Apply();

        const std::string& GetText() const { return m_Text; }
        const std::vector<std::string>& GetParts() const { return m_Parts; }

    private:
        CBranch* m_Root;
        std::vector<std::string> m_Parts;
        std::string m_Text;
    };

    // ---- The tuning-file line parser -------------------------------------------
    // Parse record of one line; its member functions are the grammar's actions.
    class CStructLoader
    {
    public:
        explicit CStructLoader(CBranch* root);
        ~CStructLoader();
        CStructLoader(const CStructLoader&) = delete;
        CStructLoader& operator=(const CStructLoader&) = delete;

        // Mode 0 drops "#" lines, 1 ignores the mark, 2 (any other) applies
        // them as removed. True when one line kind matched a leading part.
        bool ParseLine(const std::string& line, int mode);
        const std::vector<std::string>& GetCursorPath() const { return m_CursorPath; }

        // Grammar actions.
        void Reset();
        void AddNamePart(const std::string& part);
        void SetVector();
        void AddValue(float v);
        void SetStep(float x);
        void SetMin(float v);
        void SetMax(float v);
        void SetType(const std::string& name);
        void SetPrecision(int n);
        void SetEnumName(const std::string& name);
        void AddEnumItem(float v);
        void MarkRemoved();
        void AddParameter();
        void ClearPath();
        void ExpandNode();
        void SetCursorPath();

    private:
        struct CGrammar;

        CBranch* m_Root;
        int m_Mode = 2;
        CLeafDesc m_Desc;
        std::vector<float> m_Values;
        std::vector<std::string> m_NameParts;
        std::string m_EnumName;
        std::vector<std::string> m_CursorPath;
        std::unique_ptr<CGrammar> m_Grammar;
    };

    // ---- The tree's owner --------------------------------------------------------
    TuningControl();
    virtual ~TuningControl();
    TuningControl(const TuningControl&) = delete;
    TuningControl& operator=(const TuningControl&) = delete;

    // Lookups create a missing parameter (and the branches on its path).
    CLeaf* GetLeaf(const std::string& name, bool isVector = false);
    float* GetValuePtr(const std::string& name);
    float* GetValue(const std::string& name, float defaultValue);
    CValue* GetValueEntry(const std::string& name, float defaultValue);
    std::vector<float> GetValues(const std::string& name);
    bool Exists(const std::string& name);
    bool IsModified() const { return m_Root.IsModified(); }

    // The tuning file. Every loader ends with the root opened and the cursor
    // restored, whatever its result.
    bool LoadFromResource();
    bool Load(const std::string& fileName, int resourceId, int mode);
    bool LoadFromFile(const std::string& fileName, int mode);
    // The lines of a file of the main storage; stops at the first bad line.
    bool LoadFromStorage(const std::string& fileName, int mode);
    bool Save(const std::string& fileName);

    // The editor's cursor.
    void RestoreCursor(const std::vector<std::string>& path, int valueIndex);
    void MoveCursor(int delta);
    // The on-screen editor: one key press as a key-down message carries it
    // (Control and Shift are read from the thread's keyboard state), opening
    // or closing every branch, and the lines around the cursor.
    void OnKeyDown(unsigned int virtualKey);
    void ExpandAll(bool expanded);
    void DrawEditorLines(CEditorCanvas& canvas, const EditorLook& look);
    void DrawHeader(CEditorCanvas& canvas, const EditorLook& look);
    // The colour plus the active colour, each component limited to 1, when
    // flag is set; else the colour unchanged.
    static EditorColour HighlightColour(const EditorColour& colour, const EditorColour& active, bool flag);

    CBranch& GetRoot() { return m_Root; }
    CVisibleFilter& GetFilter() { return *m_Filter; }
    CStructLoader& GetLoader() { return *m_Loader; }
    CNode* GetCurrentNode() const { return m_CurrentNode; }
    int GetCurrentValueIndex() const { return m_CurrentValueIndex; }
    const std::string& GetCurrentPath() const { return m_CurrentPath; }
    int GetCursorLine() const { return m_CursorLine; }
    bool GetShowDetails() const { return m_ShowDetails; }

    // ---- Change handlers ----------------------------------------------------------
    typedef CTuningChangeHandler CChangeHandler;
    // One to five names followed by the handler taking that many values.
    template <typename... Args> void AddChangeHandler(Args&&... args)
    {
        m_Handlers.AddChangeHandler(std::forward<Args>(args)...);
    }
    void FireHandlers(const std::string& name) { m_Handlers.FireHandlers(name); }
    void FireAllHandlers() { m_Handlers.FireAllHandlers(); }
    void OnValueEdited(const std::string& name, float value) { m_Handlers.OnValueEdited(name, value); }
    bool RenameParameters(const std::string& pattern, const std::string& replacement)
    {
        return m_Handlers.RenameParameters(pattern, replacement);
    }
    bool RemoveChangeHandlers(const std::string& pattern) { return m_Handlers.RemoveChangeHandlers(pattern); }
    void SetChangeListener(CChangeHandler* listener) { m_Handlers.SetChangeListener(listener); }
    CChangeHandler* GetChangeListener() const { return m_Handlers.GetChangeListener(); }
    CTuningHandlers& GetHandlers() { return m_Handlers; }

private:
    void FinishLoad();
    void OnFilterKey(unsigned int virtualKey);
    void OnShiftKey(unsigned int virtualKey);
    void OnPlainKey(unsigned int virtualKey);
    void ReportEdit(CLeaf* leaf);
    void RestoreCursorToPath();

    std::unique_ptr<CStructLoader> m_Loader;
    std::unique_ptr<CNameResolver> m_Resolver;
    std::unique_ptr<CVisibleFilter> m_Filter;
    CBranch m_Root;
    // Declared after the tree, so handlers go before the values they read.
    CTuningHandlers m_Handlers{*this};

    // ---- Editor cursor ----
    CNode* m_CurrentNode = nullptr;
    int m_CurrentValueIndex = 0;
    std::string m_CurrentPath;
    int m_CursorLine = 0;
    bool m_ShowDetails = true;
};

// Splits dotted names and finds or creates their leaves.
class CNameResolver
{
public:
    explicit CNameResolver(TuningControl::CBranch* root) : m_Root(root) {}
    // Splits at every "."; empty parts are kept, nothing is trimmed.
    const std::vector<std::string>& Split(const std::string& name);
    TuningControl::CLeaf* Find(const std::string& name);
    TuningControl::CLeaf* GetLeaf(const std::string& name, bool isVector);

private:
    TuningControl::CBranch* m_Root;
    std::vector<std::string> m_Parts;
};
