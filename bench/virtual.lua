-- 10^7 method calls through the metatable of an object.
local Counter = {}
Counter.__index = Counter
function Counter.new() return setmetatable({n = 0}, Counter) end
function Counter:bump() self.n = self.n + 1 end
local c = Counter.new()
for _ = 1, 10000000 do c:bump() end
print(c.n)
