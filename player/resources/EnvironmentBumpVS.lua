-- Vertex shader generator of the environment pass of the bump effects: vs.1.1
-- code that hands the ps.1.0 reflection lookup the bump coordinates, the
-- tangent-to-world rows with the world eye vector in their w components, and
-- the reflection strength, optionally weighted by a Fresnel term. It has no
-- declaration of its own: it follows a BumpVS pass of the same file and reads
-- the inputs that one declared.

function EnvironmentBumpVS(fresnel)
    os.setlocale("C", "numeric")
    if not BumpVSInputDeclarations then
        require("BumpVS")
    end
    local r = VSRegister
    local inputs = BumpVSInputs
    local world = r.WorldMatrix
    local code = {
        "vs.1.1",
        BumpVSInputDeclarations(inputs.channels),
        string.format("m4x4 oPos, v0, c%d", r.WorldViewProjectionMatrix),
        string.format("mov oT0, v%d", 2 + inputs.bump),
        -- unfogged, as the first pass (see BumpVSFog)
        BumpVSFog(),
        -- world tangent frame (r1 tangent, r2 binormal, r3 normal)
        string.format("m3x3 r1.xyz, v10, c%d", world),
        string.format("m3x3 r2.xyz, v11, c%d", world),
        string.format("m3x3 r3.xyz, v1, c%d", world),
        "dp3 r3.w, r3, r3",
        "rsq r3.w, r3.w",
        "mul r3.xyz, r3, r3.w",
        -- world eye vector
        string.format("m4x4 r4, v0, c%d", world),
        string.format("add r4.xyz, c%d, -r4", r.EyePosition),
        "dp3 r4.w, r4, r4",
        "rsq r4.w, r4.w",
        "mul r4.xyz, r4, r4.w",
        "mov oT1.x, r1.x",
        "mov oT1.y, r2.x",
        "mov oT1.z, r3.x",
        "mov oT1.w, r4.x",
        "mov oT2.x, r1.y",
        "mov oT2.y, r2.y",
        "mov oT2.z, r3.y",
        "mov oT2.w, r4.y",
        "mov oT3.x, r1.z",
        "mov oT3.y, r2.z",
        "mov oT3.z, r3.z",
        "mov oT3.w, r4.z",
    }
    local env = r.Environment
    if (tonumber(fresnel) or 0) ~= 0 then
        -- strength * (bias + (1 - bias) * (1 - N.E)^2); the constant holds
        -- (strength, bias, 1 - bias, 0)
        code[#code + 1] = "dp3 r5.x, r3, r4"
        code[#code + 1] = string.format("max r5.x, r5.x, c%d.z", r.Constants)
        code[#code + 1] = string.format("sub r5.x, c%d.y, r5.x", r.Constants)
        code[#code + 1] = "mul r5.x, r5.x, r5.x"
        code[#code + 1] = string.format("mad r5.x, r5.x, c%d.z, c%d.y", env, env)
        code[#code + 1] = string.format("mul oD0, r5.x, c%d.x", env)
    else
        code[#code + 1] = string.format("mov oD0, c%d.x", env)
    end
    return "<VertexShader>\n<Code><![CDATA[\n" .. table.concat(code, "\n") .. "\n]]></Code>\n</VertexShader>\n"
end
