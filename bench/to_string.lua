-- 10^6 tostring(i) of integers: the sum of the lengths.
local n = 0
local tostring = tostring
for i = 0, 999999 do n = n + #tostring(i) end
print(n)
