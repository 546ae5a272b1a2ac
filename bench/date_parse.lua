-- 10^6 parses of "2024-03-05T13:05:09.045" into a day count and a time of
-- day (Lua has no ISO 8601 reader: a pattern and the calendar arithmetic):
-- the sum of the days of the month.
local function days_from_civil(y, m, d)
  if m <= 2 then y = y - 1 end
  local era = y // 400
  local yoe = y - era * 400
  local doy = (153 * (m + (m > 2 and -3 or 9)) + 2) // 5 + d - 1
  local doe = yoe * 365 + yoe // 4 - yoe // 100 + doy
  return era * 146097 + doe - 693899   -- day 0 = 1899-12-30
end
local n = 0
for _ = 1, 1000000 do
  local y, mo, d, h, mi, s, f = string.match("2024-03-05T13:05:09.045", "^(%d+)-(%d+)-(%d+)T(%d+):(%d+):(%d+)%.(%d+)$")
  d = tonumber(d)
  local x = days_from_civil(tonumber(y), tonumber(mo), d)
    + (((tonumber(h) * 60 + tonumber(mi)) * 60 + tonumber(s)) * 1000 + tonumber(f)) / 86400000
  if x > 0 then n = n + d end
end
print(n)
