-- The twin of list_sort.qas: table.sort of the same 200,000 ints with a Lua
-- comparator.
package.path = (arg[0]:match("(.*/)") or "./") .. "?.lua;" .. package.path
local common = require("lib_common")
local t = {}
local x = 1
for i = 1, 200000 do
  x = (x * 1103515245 + 12345) & 0x7FFFFFFF
  t[i] = x
end
local start = os.clock()
table.sort(t, function(a, b) return a < b end)
print("sort_us " .. math.floor((os.clock() - start) * 1e6 + 0.5))
print("check_first " .. t[1])
print("check_middle " .. t[100001])
print("check_last " .. t[200000])
