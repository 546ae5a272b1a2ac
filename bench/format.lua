-- 10^6 string.format("%s=%d %.3f", "x", i, i * 0.001): the sum of the lengths.
local n = 0
local fmt = string.format
for i = 0, 999999 do n = n + #fmt("%s=%d %.3f", "x", i, i * 0.001) end
print(n)
