-- Shared by the unit scripts: the position vector that the native methods
-- give their position tables, and the stepping loops a person's AI runs,
-- each doing one frame's work per resume.

Vector = {}
Vector.__index = Vector

function Vector.New(x, y, z)
    return setmetatable({x, y, z}, Vector)
end

Vector.__add = function(a, b)
    return Vector.New(a[1] + b[1], a[2] + b[2], a[3] + b[3])
end

Vector.__sub = function(a, b)
    return Vector.New(a[1] - b[1], a[2] - b[2], a[3] - b[3])
end

-- A vector times a number, either way round.
Vector.__mul = function(a, b)
    if type(a) == "number" then
        return Vector.New(a * b[1], a * b[2], a * b[3])
    end
    return Vector.New(a[1] * b, a[2] * b, a[3] * b)
end

function Vector.Length(v)
    return math.sqrt(v[1] * v[1] + v[2] * v[2] + v[3] * v[3])
end

function Vector.Normalize(v)
    local length = Vector.Length(v)
    if length > 0 then
        return Vector.New(v[1] / length, v[2] / length, v[3] / length)
    end
    return Vector.New(0, 0, 0)
end

-- Walks to the point along a path on the surface.
function Unit:GoTo(x, y, z)
    repeat
        self:FollowPath(x, y, z)
        coroutine.yield()
    until self:OnPosition()
end

-- Stands for the given number of seconds.
function Unit:Wait(seconds)
    local start = Proxy:GetTime()
    while Proxy:GetTime() - start < seconds do
        coroutine.yield()
    end
end

-- Turns until the person faces the point.
function Unit:TurnTo(x, y, z)
    while not self:TurnToPosition(x, y, z) do
        coroutine.yield()
    end
end

-- Plays an animation once, to its end.
function Unit:PlayOnce(name)
    self:StartUnblockedAnimationBlending(name, 1, 0.3, true, false)
    self:Wait(self:GetAnimationLength(name))
end
