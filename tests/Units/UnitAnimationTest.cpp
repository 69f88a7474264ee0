// How a blocked person animates, with the global clock stepped by hand at 25
// frames a second: the collision animation against the people's own walk,
// which loops for ever on the bone that every animation of the person shares.
#include "UnitSceneFixture.h"

namespace
{
const float kFrame = 0.04f;

class UnitAnimationTest : public UnitSceneTest
{
protected:
    void SetUp() override
    {
        UnitSceneTest::SetUp();
        GetGlobalTimer()->SetSpeed(kFrame);
        Start(UnitScript(""));
        ASSERT_TRUE(m_Controller->IsReady());
    }

    // A person of the pack without AI standing on the ground at (x, y); the
    // second one is a clone of the first.
    CUnit* Person(const std::string& name, float x, float y, bool clone)
    {
        const std::string add = clone ? "Manager:Clone('Walker', '" + name.substr(6) + "', 'Idle')"
                                      : "Manager:AddUnit('Unit_f01_Dummy01', 'Unit_f01', '" + name + "', 'Idle')";
        EXPECT_EQ(Run(add), "");
        CUnit* unit = Unit(name);
        EXPECT_NE(unit, nullptr) << name;
        if (unit)
            unit->ForceSetPosition(D3DXVECTOR3(x, y, 0));
        return unit;
    }

    void Frame()
    {
        GetGlobalTimer()->Update();
        m_Scene->GetRoot()->Update();
        m_Controller->Update();
    }

    // The name of the animation the person plays now; "" when it plays none.
    static std::string Playing(CUnit* unit)
    {
        AnimationController& animations = unit->GetAnimations();
        const AnimationController::Animation* current = animations.GetCurrent();
        return current && animations.IsAnimationPlaying(*current, true) ? current->name : std::string();
    }
};
} // namespace

// The people's set-up and walk as the shipped unit script makes them: a
// blocked person stands (the stand starts once and keeps playing), and walks
// on with its endless walk when the way is free; asking the controller about
// "Stand" still answers for the shared bone, as scripts expect.
TEST_F(UnitAnimationTest, ABlockedPersonStandsInsteadOfWalkingInPlace)
{
    CUnit* walker = Person("Walker", 0, 0, false);
    CUnit* other = Person("Walker_b", 30, 0, true);
    ASSERT_TRUE(walker && other);
    walker->AddSkeletalAnimation("Walk", "Unit_f01_Bip01", "Unit_f01", 0, 32);
    walker->AddSkeletalAnimation("Stand", "Unit_f01_Bip01", "Unit_f01", 40, 100);
    walker->SetCollisionExternalAnimation("Stand", -1, 0.3f, true, false);
    ASSERT_TRUE(walker->StartUnblockedAnimationBlending("Walk", -1, 0.3f, true, false));
    Frame();
    ASSERT_EQ(Playing(walker), "Walk");
    EXPECT_TRUE(walker->IsAnimationStarted("Stand")) << "the shared bone plays the walk";

    walker->StepFollowPath(D3DXVECTOR3(2000, 0, 0));
    Frame();
    walker->StepFollowPath(D3DXVECTOR3(2000, 0, 0));
    ASSERT_TRUE(walker->GetBlocked());
    Frame();
    EXPECT_EQ(Playing(walker), "Stand");
    const float startedAt = walker->GetAnimations().GetStartedAt();
    for (int i = 0; i < 10; ++i)
    {
        walker->StepFollowPath(D3DXVECTOR3(2000, 0, 0));
        Frame();
    }
    ASSERT_TRUE(walker->GetBlocked());
    EXPECT_EQ(Playing(walker), "Stand");
    EXPECT_EQ(walker->GetAnimations().GetStartedAt(), startedAt) << "started once, not at every frame";
    EXPECT_EQ(walker->GetCurrentAnimation().name, "Walk");

    // Free again: the walk starts again and the stand is no longer played.
    other->ForceSetPosition(D3DXVECTOR3(0, 2000, 0));
    walker->StepFollowPath(D3DXVECTOR3(2000, 0, 0));
    EXPECT_FALSE(walker->GetBlocked());
    Frame();
    EXPECT_EQ(Playing(walker), "Walk");
}
