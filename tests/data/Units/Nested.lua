dofileFromStorage("Missing.lua")
AfterMissing = true
dofileFromStorage("Library.lua")
dofileFromStorage("Failing.lua")
AfterFailing = true
