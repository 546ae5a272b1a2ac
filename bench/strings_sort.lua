-- The twin of strings_sort.qas: table.sort of the same 200,000 words, as
-- they are and by their lower-case forms.
package.path = (arg[0]:match("(.*/)") or "./") .. "?.lua;" .. package.path
local common = require("lib_common")
local a, b = {}, {}
for i = 1, 200000 do
  local w = common.word()
  a[i] = w
  b[i] = w
end
local t = os.clock()
table.sort(a)
print("sort_us " .. math.floor((os.clock() - t) * 1e6 + 0.5))
t = os.clock()
table.sort(b, function(x, y) return x:lower() < y:lower() end)
print("isort_us " .. math.floor((os.clock() - t) * 1e6 + 0.5))
for _, p in ipairs({{"check", a}, {"icheck", b}}) do
  print(p[1] .. "_first " .. p[2][1])
  print(p[1] .. "_middle " .. p[2][100001])
  print(p[1] .. "_last " .. p[2][200000])
end
