-- Test library found only by its full file name or its base name.
print("[Blend]")
