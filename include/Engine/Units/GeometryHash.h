// The three-word hash of a ground object's geometry that the navigation
// surface file carries, so that a file made for other ground is rejected.
#pragma once
#include <cstdint>

struct GeometryHash
{
    uint32_t words[3];

    static GeometryHash Start() { return GeometryHash{{0xAAAAAAAAu, 0xBBBBBBBBu, 0xCCCCCCCCu}}; }
    static GeometryHash Zero() { return GeometryHash{{0, 0, 0}}; }

    bool operator==(const GeometryHash& other) const
    {
        return words[0] == other.words[0] && words[1] == other.words[1] && words[2] == other.words[2];
    }
    bool operator!=(const GeometryHash& other) const { return !(*this == other); }
};
