-- Test library: announces every load in the output of the block that requires it.
print("[BumpVS]")
function BumpVS(diffuse, bump, light)
  return string.format("<VS %d %d %d/>", diffuse, bump, math.max(light, -1))
end
