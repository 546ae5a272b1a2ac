-- The twin of strings_load.qas: lines.txt read whole and cut into a table of
-- lines (Lua strings are bytes: there is no decoding to do).
local start = os.clock()
local f = assert(io.open("lines.txt", "rb"))
local text = f:read("a")
f:close()
local lines = {}
local n = 0
for line in text:gsub("^\239\187\191", ""):gmatch("([^\r\n]*)\r?\n") do
  n = n + 1
  lines[n] = line
end
print("load_us " .. math.floor((os.clock() - start) * 1e6 + 0.5))
print("check_count " .. n)
print("check_first " .. lines[1])
print("check_last " .. lines[n])
