-- Pixel shader generator of the environment pass of the bump effects: ps.1.0
-- code that reflects the eye vector about the bump normal turned into world
-- space and looks the environment cube up with it (stage 0 the bump map,
-- stages 1 and 2 only carry coordinates, stage 3 the cube), weighted by the
-- strength that EnvironmentBumpVS puts into v0.

function EnvironmentBumpPS()
    os.setlocale("C", "numeric")
    local code = {
        "ps.1.0",
        "tex t0",
        "texm3x3pad t1, t0_bx2",
        "texm3x3pad t2, t0_bx2",
        "texm3x3vspec t3, t0_bx2",
        "mul r0, t3, v0",
    }
    return "<PixelShader>\n<Code><![CDATA[\n" .. table.concat(code, "\n") .. "\n]]></Code>\n</PixelShader>\n"
end
