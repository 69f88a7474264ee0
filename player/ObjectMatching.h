// Scene objects selected by the object-name list files: one regular
// expression a line, matched against whole names.
#pragma once
#include <list>
#include <string>

class GeomObject;
class Scene;

// Fills the list with the scene's GeomObjects that each line of the list file
// names, line by line, in name order within a line; an object named by
// several lines is listed once for each. A missing file gives an empty list;
// a line that is no valid expression is logged and selects nothing. Not
// re-entrant: the lines are read into one buffer shared by every call.
std::list<GeomObject*>& FindObjectsByListFile(std::list<GeomObject*>& objects, const std::string& fileName,
                                              Scene* scene);
