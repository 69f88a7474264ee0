-- Vertex shader generator of the bump effects: the input declaration for the
-- mesh's texture-coordinate channels and the vs.1.1 code that hands the pixel
-- shader its coordinates and the light and half vectors in tangent space.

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
}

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

-- Outputs: oT0 diffuse, oT1 bump, oT2 light-map coordinates (the diffuse ones
-- without a light map), oT3 the clip-space position, oT4 the tangent-space
-- direction to the eye, oD0 and oD1 the tangent-space light and half vectors
-- packed as colours (x * 0.5 + 0.5).
function BumpVS(diffuseChannel, bumpChannel, lightChannel)
    os.setlocale("C", "numeric")
    local diffuse = Channel(diffuseChannel)
    local bump = Channel(bumpChannel)
    local light = -1
    if (tonumber(lightChannel) or -1) >= 0 then
        light = Channel(lightChannel)
    end
    local channels = math.max(diffuse, bump, light) + 1
    BumpVSInputs = { diffuse = diffuse, bump = bump, light = light, channels = channels }

    local r = VSRegister
    local code = {
        "vs.1.1",
        BumpVSInputDeclarations(channels),
        string.format("m4x4 r6, v0, c%d", r.WorldViewProjectionMatrix),
        "mov oPos, r6",
        "mov oT3, r6",
        ObjectSpaceVector("r2", r.LightPosition),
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
        string.format("mov oT0, v%d", 2 + diffuse),
        string.format("mov oT1, v%d", 2 + bump),
    }
    if light >= 0 then
        code[#code + 1] = string.format("mov oT2, v%d", 2 + light)
    else
        code[#code + 1] = string.format("mov oT2, v%d", 2 + diffuse)
    end

    return "<VertexShader>\n" .. Declaration(channels) ..
        "\n<Code><![CDATA[\n" .. table.concat(code, "\n") .. "\n]]></Code>\n</VertexShader>\n"
end
