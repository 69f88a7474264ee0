-- Test library that does not compile.
print("[Broken]"
