-- Vertex shader generator of the bump effects: the input declaration for the
-- mesh's texture-coordinate channels and the vs.1.1 code that hands the pixel
-- shader its coordinates and the light and half vectors in tangent space.
-- Without a light map the surface has no baked light, so the generated code
-- (vs.2.0 then) also lights it per vertex with every light of the frame's
-- light list, as the fixed-function lights would; the first light keeps its
-- per-pixel part through the bump normal.

-- Constant registers the generated code reads; the effect files declare
-- their VertexShaderConstant elements at these registers.
VSRegister = {
    WorldViewProjectionMatrix = 0, -- 4 registers
    InverseWorldMatrix = 4,        -- 4 registers
    LightPosition = 8,
    EyePosition = 9,
    Constants = 10,                -- (0.5, 1, 0, 0)
    WorldMatrix = 11,              -- 4 registers
    Environment = 15,              -- (strength, Fresnel bias, 1 - bias, 0)
    -- The light arrays of the effects without a light map, LightRows rows
    -- each, one row per device light slot; row 0 is the first light.
    LightPositions = 16,           -- "LightPosition": world position
    LightMaterialDiffuses = 24,    -- "LightMaterialDiffuse": material x light diffuse
    LightRangeValues = 32,         -- "LightRangeValues": attenuation 0, 1, 2
    LightDirections = 40,          -- "LightDirection": where a directional light shines
    LightRanges = 48,              -- "LightRange": range in x
}
VSLightRows = 8

-- Input registers: v0 position, v1 normal, v2 + n texture channel n,
-- v10 tangent, v11 binormal.
local kMaxChannel = 7
local kTangentRegister = 10
local kBinormalRegister = 11

-- A channel outside 0..7 (an unset variable reads 0) falls back to channel 0.
local function Channel(value)
    local channel = math.floor(tonumber(value) or 0)
    if channel > kMaxChannel or channel < 0 then
        return 0
    end
    return channel
end

-- The channels of the last BumpVS call: a later pass's shader without a
-- declaration of its own reads the same inputs.
BumpVSInputs = { diffuse = 0, bump = 0, light = -1, channels = 1 }

local function Declaration(channels)
    local lines = {
        "<Declaration>",
        "<Stream>",
        '<Register Type="Float3" Number="0" Semantics="Position"/>',
        '<Register Type="Float3" Number="1" Semantics="Normal"/>',
    }
    for channel = 0, channels - 1 do
        lines[#lines + 1] = string.format('<Register Type="Float2" Number="%d" Semantics="TexCoord"/>', 2 + channel)
    end
    lines[#lines + 1] = "</Stream>"
    lines[#lines + 1] = "<Stream>"
    lines[#lines + 1] = string.format('<Register Type="Float4" Number="%d" Semantics="Tangent"/>', kTangentRegister)
    lines[#lines + 1] = string.format('<Register Type="Float4" Number="%d" Semantics="Binormal"/>', kBinormalRegister)
    lines[#lines + 1] = "</Stream>"
    lines[#lines + 1] = "</Declaration>"
    return table.concat(lines, "\n")
end

-- dcl lines for the inputs every bump vertex shader reads.
function BumpVSInputDeclarations(channels)
    local lines = { "dcl_position v0", "dcl_normal v1" }
    for channel = 0, channels - 1 do
        lines[#lines + 1] = string.format("dcl_texcoord%d v%d", channel, 2 + channel)
    end
    lines[#lines + 1] = string.format("dcl_tangent v%d", kTangentRegister)
    lines[#lines + 1] = string.format("dcl_binormal v%d", kBinormalRegister)
    return table.concat(lines, "\n")
end

-- A point of the world (xyz of a constant whose w is 0) moved into object
-- space and made relative to the vertex: result in register dst.
local function ObjectSpaceVector(dst, source)
    local r = VSRegister
    return table.concat({
        string.format("mov r0, c%d", source),
        string.format("mov r0.w, c%d.y", r.Constants),
        string.format("m4x4 r1, r0, c%d", r.InverseWorldMatrix),
        string.format("add %s, r1, -v0", dst),
    }, "\n")
end

-- Tangent-space form of object-space vector src, normalized, into dst.
local function TangentSpace(dst, src)
    return table.concat({
        string.format("dp3 %s.x, v%d, %s", dst, kTangentRegister, src),
        string.format("dp3 %s.y, v%d, %s", dst, kBinormalRegister, src),
        string.format("dp3 %s.z, v1, %s", dst, src),
        string.format("dp3 %s.w, %s, %s", dst, dst, dst),
        string.format("rsq %s.w, %s.w", dst, dst),
        string.format("mul %s.xyz, %s, %s.w", dst, dst, dst),
    }, "\n")
end

-- Per-vertex lighting by the light arrays, in world space. The light list
-- fills rows of lights that are not there with a far position and a black
-- diffuse; a row the list does not write (attenuation beyond its count) may
-- hold anything finite, so every factor is clamped before it meets the black
-- diffuse. A light without attenuation (all three terms 0) is directional: it
-- shines along its direction at any distance, as a fixed-function one does.
-- Expects r7 the world position and r8 the world normal; leaves in r2.x the
-- light's distance factor (attenuation within range) and in r0 the unit
-- vector towards the light; r0 to r5 are scratch.
local kLimits = 56 -- def: (largest squared distance, largest attenuation, 0, 0)

local function LightFactor(row)
    local r = VSRegister
    return table.concat({
        string.format("add r0.xyz, c%d, -r7", r.LightPositions + row),
        "dp3 r0.w, r0, r0",
        string.format("max r0.w, r0.w, c%d.y", r.Constants),
        string.format("min r0.w, r0.w, c%d.x", kLimits),
        "rsq r1.w, r0.w",
        "mul r0.xyz, r0, r1.w",
        -- (1, d, d^2, 1 / d)
        "dst r2, r0.wwww, r1.wwww",
        string.format("dp3 r2.x, r2, c%d", r.LightRangeValues + row),
        string.format("sge r3.x, c%d.z, r2.x", r.Constants),
        "add r2.x, r2.x, r3.x",
        "rcp r2.x, r2.x",
        string.format("min r2.x, r2.x, c%d.y", kLimits),
        string.format("slt r2.y, r2.y, c%d.x", r.LightRanges + row),
        "max r2.y, r2.y, r3.x",
        "mul r2.x, r2.x, r2.y",
        string.format("add r4.xyz, -c%d, -r0", r.LightDirections + row),
        "mad r0.xyz, r4, r3.x, r0",
    }, "\n")
end

-- The lit outputs: oT5 the first light's colour at the vertex (its diffuse
-- times its distance factor; the pixel shader applies the bump normal's
-- angle), oT6 the diffuse of all the other lights by the vertex normal.
local function AllLights(rows)
    local r = VSRegister
    local code = {
        string.format("m4x4 r7, v0, c%d", r.WorldMatrix),
        string.format("m3x3 r8.xyz, v1, c%d", r.WorldMatrix),
        "dp3 r8.w, r8, r8",
        "rsq r8.w, r8.w",
        "mul r8.xyz, r8, r8.w",
        LightFactor(0),
        string.format("mul oT5.xyz, c%d, r2.x", r.LightMaterialDiffuses),
        string.format("mov r9.xyz, c%d.z", r.Constants),
    }
    for row = 1, rows - 1 do
        code[#code + 1] = LightFactor(row)
        code[#code + 1] = "dp3 r4.x, r8, r0"
        code[#code + 1] = string.format("max r4.x, r4.x, c%d.z", r.Constants)
        code[#code + 1] = string.format("min r4.x, r4.x, c%d.y", r.Constants)
        code[#code + 1] = "mul r4.x, r4.x, r2.x"
        code[#code + 1] = string.format("mad r9.xyz, c%d, r4.x, r9", r.LightMaterialDiffuses + row)
    end
    code[#code + 1] = "mov oT6.xyz, r9"
    return table.concat(code, "\n")
end

-- The fog factor of every generated vertex shader. With a vertex shader
-- bound the device computes no vertex fog of its own: it blends by what the
-- shader writes to oFog, and an unwritten oFog leaves the surface wholly fog
-- coloured on some drivers. The binding does not tell a shader which fog mode
-- the frame uses, so the shaders write 1 (no fog): the room's surfaces stand
-- well inside the fog's reach at the shipped density (exp2 fog at 2e-6 per
-- millimetre keeps a factor above 0.99 within 50 m).
function BumpVSFog()
    return string.format("mov oFog, c%d.y", VSRegister.Constants)
end

-- Outputs: oT0 diffuse, oT1 bump, oT2 light-map coordinates (the diffuse ones
-- without a light map), oT3 the clip-space position, oT4 the tangent-space
-- direction to the eye, oD0 and oD1 the tangent-space light and half vectors
-- packed as colours (x * 0.5 + 0.5). With allLights set (the effects without
-- a light map) the light comes from row 0 of the light arrays, and oT5 and
-- oT6 carry the per-vertex lighting of AllLights. oFog is 1 (BumpVSFog).
function BumpVS(diffuseChannel, bumpChannel, lightChannel, allLights)
    os.setlocale("C", "numeric")
    local diffuse = Channel(diffuseChannel)
    local bump = Channel(bumpChannel)
    local light = -1
    if (tonumber(lightChannel) or -1) >= 0 then
        light = Channel(lightChannel)
    end
    local channels = math.max(diffuse, bump, light) + 1
    BumpVSInputs = { diffuse = diffuse, bump = bump, light = light, channels = channels }

    local lit = (tonumber(allLights) or 0) ~= 0

    local r = VSRegister
    local lightSource = r.LightPosition
    if lit then
        lightSource = r.LightPositions
    end
    local code = {
        lit and "vs.2.0" or "vs.1.1",
    }
    if lit then
        code[#code + 1] = string.format("def c%d, 1000000000000.0, 10000.0, 0.0, 0.0", kLimits)
    end
    local body = {
        BumpVSInputDeclarations(channels),
        string.format("m4x4 r6, v0, c%d", r.WorldViewProjectionMatrix),
        "mov oPos, r6",
        "mov oT3, r6",
        ObjectSpaceVector("r2", lightSource),
        TangentSpace("r3", "r2"),
        ObjectSpaceVector("r2", r.EyePosition),
        TangentSpace("r4", "r2"),
        "add r5.xyz, r3, r4",
        "dp3 r5.w, r5, r5",
        "rsq r5.w, r5.w",
        "mul r5.xyz, r5, r5.w",
        string.format("mad oD0.xyz, r3, c%d.x, c%d.x", r.Constants, r.Constants),
        string.format("mad oD1.xyz, r5, c%d.x, c%d.x", r.Constants, r.Constants),
        string.format("mov oD0.w, c%d.y", r.Constants),
        string.format("mov oD1.w, c%d.y", r.Constants),
        "mov oT4.xyz, r4",
        BumpVSFog(),
        string.format("mov oT0, v%d", 2 + diffuse),
        string.format("mov oT1, v%d", 2 + bump),
    }
    for _, line in ipairs(body) do
        code[#code + 1] = line
    end
    if light >= 0 then
        code[#code + 1] = string.format("mov oT2, v%d", 2 + light)
    else
        code[#code + 1] = string.format("mov oT2, v%d", 2 + diffuse)
    end
    if lit then
        code[#code + 1] = AllLights(VSLightRows)
    end

    return "<VertexShader>\n" .. Declaration(channels) ..
        "\n<Code><![CDATA[\n" .. table.concat(code, "\n") .. "\n]]></Code>\n</VertexShader>\n"
end
