-- 10^6 os.date("!%Y-%m-%d %H:%M:%S") with the milliseconds appended, the
-- time moving by 10.627 s from 2023-03-15 00:00 UTC each time: the sum of
-- the lengths of the texts.
local t = 1678838400.0
local n = 0
for _ = 1, 1000000 do
  local whole = math.floor(t)
  local s = os.date("!%Y-%m-%d %H:%M:%S", whole) .. string.format(".%03d", math.floor((t - whole) * 1000))
  n = n + #s
  t = t + 10.627
end
print(n)
