-- Short string keys: 1,000 keys in a table, 10^6 times one read back, a
-- longer key built from it and compared with a probe for equality and order.
local keys = {}
for i = 0, 999 do keys[i] = "k" .. i end
local probe = "k500x"
local hits, less = 0, 0
for i = 0, 999999 do
  local s = keys[i % 1000] .. "x"
  if s == probe then hits = hits + 1 end
  if s < probe then less = less + 1 end
end
print(hits * 1000 + less)
