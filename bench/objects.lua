-- 10^6 objects with a string field, created and dropped (the collector
-- releases them).
local Item = {}
Item.__index = Item
function Item.new(name) return setmetatable({name = name}, Item) end
local n = 0
for _ = 1, 1000000 do
  local o = Item.new("item")
  n = n + 1
end
print(n)
