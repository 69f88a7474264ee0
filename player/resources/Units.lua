-- The walking people of the village: the surface they walk on, the people
-- made from the four models of the people pack, and what each of them does.

UnitSurface = "Unit_walk01"
LoadSurface = true
SaveSurface = false
WidthCells = 200
HeightCells = 200

function lua_Proxy:Init()
    MainScene = self:GetScene()
end

function lua_Proxy:Render()
end

local Models = {"Unit_f01", "Unit_f02", "Unit_m01", "Unit_m02"}
local Looks = {"a", "b", "c"}

-- The speed (scene units a second) at which the pack's walk covers the ground.
local WalkReference = 1310

local function SetUpPerson(unit, model, postfix)
    local mesh = unit:GetGeomObjectName()
    local root = "Bip_" .. model .. "_Pelvis" .. postfix
    unit:AddSkeletalAnimation("Walk", root, mesh, 0, 32)
    unit:AddSkeletalAnimation("Stand", root, mesh, 40, 100)
    unit:AddSkeletalAnimation("Talk1", root, mesh, 110, 230)
    unit:AddSpeedDependentAnimation("Walk", WalkReference)
    unit:SetCollisionExternalAnimation("Stand", -1, 0.3, true, false)
    unit:SetSpeed(WalkReference * (0.85 + math.random() * 0.3))
    local start = unit:GetRandomSurfacePosition()
    if start then
        unit:ForceSetPosition(start[1], start[2], start[3])
    end
end

function UnitManager:Init()
    local count = math.floor(Proxy:GetCtrlValue("Units.People.NumPeople") or 0)
    for i, model in ipairs(Models) do
        if i <= count then
            local unit = self:AddUnit(model .. "_Dummy01", model, "_" .. model, "TestAI")
            if unit then
                SetUpPerson(unit, model, "")
            end
        else
            local template = MainScene:GetGeomObject(model)
            if template then
                template:SetVisible(false)
            end
        end
    end
    for number = #Models + 1, count do
        local model = Models[(number - 1) % #Models + 1]
        if self:Clone("_" .. model, number, "TestAI") then
            local unit = self:GetUnit("_" .. model .. number)
            SetUpPerson(unit, model, tostring(number))
            local clothes = MainScene:GetGeomObject(unit:GetGeomObjectName())
            if clothes then
                clothes:SetMaterial(model .. "_mat_" .. Looks[number % #Looks + 1], 0)
            end
        end
    end
    self:SetUsageFrustumCulling(true)
    self:SetBoundingBoxScale(1.2)
end

-- Walks to a random place, then stands for a few seconds, or talks while
-- someone else is near.
function Unit:TestAI()
    while true do
        local goal = self:GetRandomSurfacePosition()
        if goal then
            self:StartUnblockedAnimationBlending("Walk", -1, 0.3, true, false)
            self:GoTo(goal[1], goal[2], goal[3])
        end
        local other = self:GetNearestUnit()
        if other and self:GetDistanceToUnit(other) < 1500 then
            self:StartUnblockedAnimationBlending("Talk1", -1, 0.3, true, false)
        else
            self:StartUnblockedAnimationBlending("Stand", -1, 0.3, true, false)
        end
        self:Wait(2 + math.random() * 4)
    end
end
