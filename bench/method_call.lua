-- 10^6 calls of a closure that increments its upvalue.
local n = 0
local function bump() n = n + 1 end
for _ = 1, 1000000 do bump() end
print(n)
