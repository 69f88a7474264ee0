// The user data of a scene object, a json value read from the object's pack
// record. Only code that reads or writes the data includes this header, so
// the scene headers stay free of the json library.
#pragma once
#include <nlohmann/json.hpp>

#include <utility>

// The json value itself; a class of its own only so that Object.h can name it
// without the json header.
class ObjectUserData : public nlohmann::json
{
public:
    ObjectUserData() {}
    ObjectUserData& operator=(nlohmann::json value)
    {
        nlohmann::json::operator=(std::move(value));
        return *this;
    }
};
