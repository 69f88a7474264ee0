-- Test library that requires another one while it loads.
require("BumpVS")
print("[Nested]")
