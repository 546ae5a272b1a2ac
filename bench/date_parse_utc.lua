-- 10^6 parses of "2024-03-05T13:05:09.045Z" into local time: a pattern, the
-- seconds of the instant, and os.date("*t") for the local calendar day (Lua
-- has no ISO 8601 reader): the sum of the days of the month.
local function days_from_civil(y, m, d)
  if m <= 2 then y = y - 1 end
  local era = y // 400
  local yoe = y - era * 400
  local doy = (153 * (m + (m > 2 and -3 or 9)) + 2) // 5 + d - 1
  return era * 146097 + yoe * 365 + yoe // 4 - yoe // 100 + doy - 719468   -- day 0 = 1970-01-01
end
local n = 0
for _ = 1, 1000000 do
  local y, mo, d, h, mi, s = string.match("2024-03-05T13:05:09.045Z", "^(%d+)-(%d+)-(%d+)T(%d+):(%d+):(%d+)%.(%d+)Z$")
  local t = days_from_civil(tonumber(y), tonumber(mo), tonumber(d)) * 86400
    + (tonumber(h) * 60 + tonumber(mi)) * 60 + tonumber(s)
  n = n + os.date("*t", t).day
end
print(n)
