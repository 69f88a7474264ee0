// The navigation surface file the build writes for the village: loaded with
// the village's walk surface it gives the grid that generating it from the
// walk surface gives, slot for slot, with heights within 0.01.
#include "Engine/Scene/GeomObject.h"
#include "Engine/Scene/Scene.h"
#include "Engine/Storage/DiskStorage.h"
#include "Engine/Storage/MainStorage.h"
#include "Engine/Units/UnitSurface.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

TEST(ShippedSurfaceTest, LoadingTheBuiltFileGivesTheGridGenerationGives)
{
    Storage::CDiskStorage content;
    content.SetRoot(THORNWICK_CONTENT_DIR);
    Storage::GetMainStorage()->AddStorage(&content, true);
    {
        Scene village(nullptr);
        village.Load("Outdoor.SSS");
        village.GetRoot()->Update();
        GeomObject* walk = village.GetGeomObject("Unit_walk01");
        ASSERT_NE(walk, nullptr);

        CUnitSurface loaded, generated;
        ASSERT_TRUE(loaded.Load("UnitSurface.bin", walk));
        ASSERT_TRUE(generated.Generate(walk, 200, 200));
        RegularNet& a = loaded.GetNet();
        RegularNet& b = generated.GetNet();
        EXPECT_EQ(a.GetCellSizeX(), b.GetCellSizeX());
        EXPECT_EQ(a.GetCellSizeY(), b.GetCellSizeY());
        EXPECT_EQ(a.GetOriginX(), b.GetOriginX());
        EXPECT_EQ(a.GetOriginY(), b.GetOriginY());
        ASSERT_EQ(a.GetRowCount(), b.GetRowCount());
        ASSERT_EQ(a.GetRowCount(), 201);

        // A slot whose ray grazes a triangle's edge may differ: each one is
        // named rather than hidden.
        std::ostringstream differing;
        size_t nodes = 0;
        for (int row = 0; row < a.GetRowCount(); ++row)
            for (int column = 0; column <= 200; ++column)
            {
                const RegularNet::TNode* x = a.GetNode(row, column);
                const RegularNet::TNode* y = b.GetNode(row, column);
                nodes += x ? 1 : 0;
                if (!x != !y || (x && (x->x != y->x || x->y != y->y || std::fabs(x->z - y->z) > 0.01f)))
                    differing << "(" << row << "," << column << ") ";
            }
        EXPECT_EQ(differing.str(), "") << "slots that differ";
        EXPECT_GT(nodes, 1000u) << "the walk surface covers the street, the square and the paths";
        EXPECT_EQ(nodes, b.GetNodeList().size());
    }
    Storage::GetMainStorage()->RemoveStorage(&content);
}
