// The list-file selection of scene objects.
#include "ObjectMatching.h"

#include <vector>

#include "Engine/Scene/GeomObject.h"
#include "Engine/Scene/Scene.h"
#include "Engine/Utils/TextLines.h"

std::list<GeomObject*>& FindObjectsByListFile(std::list<GeomObject*>& objects, const std::string& fileName,
                                              Scene* scene)
{
    static std::vector<std::string> lines;
    objects.clear();
    lines.clear();
    ReadTextLines(fileName.c_str(), lines);
    if (!scene)
        return objects;
    for (const std::string& line : lines)
    {
        // The iterator logs an invalid expression and then matches nothing.
        for (Scene::RegexObjectIterator it(scene->GetObjects(), line, Scene::RegexObjectIterator::GeomObjectsOnly);
             it.IsValid(); ++it)
            objects.push_back(it.GetGeomObject());
    }
    return objects;
}
