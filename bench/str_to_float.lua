-- 10^6 tonumber of a decimal text with a fraction: the sum, truncated.
local n = 0.0
local tonumber = tonumber
for _ = 1, 1000000 do n = tonumber("1234.5678") + n end
print(math.floor(n))
