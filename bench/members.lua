-- 10^6 reads and writes of a table field by a name held in a variable.
local t = {count = 0}
local name = "count"
for _ = 1, 1000000 do t[name] = t[name] + 1 end
print(t.count)
