-- Test library that fails while it runs, after printing.
print("[Failing]")
error("failing library")
