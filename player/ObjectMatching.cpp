// The list-file selection of scene objects.
#include "ObjectMatching.h"

#include <vector>

#include "Engine/Scene/GeomObject.h"
#include "Engine/Scene/Scene.h"
#include "Engine/Utils/Log.h"
#include "Engine/Utils/NamePattern.h"
#include "Engine/Utils/TextLines.h"

// Turns a text file of name patterns into a list of objects. Each line is read, checked for length
// and run as an expression over the scene's geometry objects, and the hits are appended in turn.
// The result is the caller's own list, so a call can stand directly in a range-based for.
std::list<GeomObject*>& FindObjectsByListFile(std::list<GeomObject*>& objects, const std::string& fileName,
                                              Scene* scene)
{
    static std::vector<std::string> lines;
    // Cleared before the scene is checked, so a null scene gives an empty list, not the caller's
    // old content.
    objects.clear();
    lines.clear();
    ReadTextLines(fileName.c_str(), lines);
    if (!scene)
        return objects;
    for (size_t index = 0; index < lines.size(); ++index)
    {
        const std::string& line = lines[index];
        // A line of exactly MaxLength characters is still used.
        if (line.size() > CNamePattern::MaxLength)
        {
            LogPrintf(g_Log,
                      "Error: line %u of \"%s\" is a pattern of %u characters, longer than the %u allowed; "
                      "skipped\n",
                      static_cast<unsigned>(index + 1), fileName.c_str(), static_cast<unsigned>(line.size()),
                      static_cast<unsigned>(CNamePattern::MaxLength));
            continue;
        }
        // The iterator logs an invalid expression and then matches nothing.
        for (Scene::RegexObjectIterator it(scene->GetObjects(), line, Scene::RegexObjectIterator::GeomObjectsOnly);
             it.IsValid(); ++it)
            objects.push_back(it.GetGeomObject());
    }
    return objects;
}
