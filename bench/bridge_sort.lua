-- The twin of bridge_sort.qas: table.sort of 100,000 ints with a Lua
-- comparator.
local n = 100000
local t = {}
local x = 1
for i = 1, n do
  x = (x * 1103515245 + 12345) & 0x7FFFFFFF
  t[i] = x
end
local start = os.clock()
table.sort(t, function(a, b) return a < b end)
local ms = math.floor((os.clock() - start) * 1000 + 0.5)
print("sort_ms " .. ms)
print("first " .. t[1])
print("middle " .. t[50001])
print("last " .. t[n])
