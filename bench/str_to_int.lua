-- 10^6 tonumber of a decimal text: the sum.
local n = 0
local tonumber = tonumber
for _ = 1, 1000000 do n = n + tonumber("123457") end
print(n)
