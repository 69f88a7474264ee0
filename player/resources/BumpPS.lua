-- Pixel shader generator of the bump effects for ps.1.1: diffuse lighting by
-- the bump normal with a specular highlight of a fixed power, optionally
-- under a light map. Reads what BumpVS writes (t0 diffuse, t1 bump, t2 light
-- map, v0 light and v1 half vector packed as colours) and c0, the specular
-- level.

-- Products that raise the N.H value in r1 to a power and leave the result in
-- r0, with r1 free afterwards: the shortest chains for 4 to 8.
local kPowerChains = {
    [4] = { "mul r0, r1, r1", "mul r0, r0, r0" },
    [5] = { "mul r0, r1, r1", "mul r0, r0, r0", "mul r0, r0, r1" },
    [6] = { "mul r0, r1, r1", "mul r1, r0, r1", "mul r0, r1, r1" },
    [7] = { "mul r0, r1, r1", "mul r1, r0, r1", "mul r0, r0, r0", "mul r0, r0, r1" },
    [8] = { "mul r0, r1, r1", "mul r0, r0, r0", "mul r0, r0, r0" },
}

-- ps.1.1 allows eight arithmetic instructions: the light-map product costs
-- one, so under a light map the power 7 (four products) is drawn as 6.
local kMaxArithmetic = 8

function BumpPS(specularPower, lightMap)
    os.setlocale("C", "numeric")
    local power = math.floor((tonumber(specularPower) or 0) + 0.5)
    power = math.max(4, math.min(8, power))
    local withLight = (tonumber(lightMap) or 0) ~= 0

    local tail = { "dp3_sat r1, t1_bx2, v0_bx2", "mul r1, r1, t0" }
    if withLight then
        tail[#tail + 1] = "mul_x2 r1, r1, t2"
    end
    tail[#tail + 1] = "mad r0, r0, c0, r1"
    while 1 + #kPowerChains[power] + #tail > kMaxArithmetic do
        power = power - 1
    end

    local code = { "ps.1.1", "tex t0", "tex t1" }
    if withLight then
        code[#code + 1] = "tex t2"
    end
    code[#code + 1] = "dp3_sat r1, t1_bx2, v1_bx2"
    for _, line in ipairs(kPowerChains[power]) do
        code[#code + 1] = line
    end
    for _, line in ipairs(tail) do
        code[#code + 1] = line
    end
    return "<PixelShader>\n<Code><![CDATA[\n" .. table.concat(code, "\n") .. "\n]]></Code>\n</PixelShader>\n"
end
