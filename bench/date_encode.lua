-- 10^6 day numbers of (y, m, d) and the dates of those numbers again, y = 1 +
-- i mod 9999, m = 1 + i mod 12, d = 1 + i mod 28 (the calendar arithmetic in
-- Lua, which has no date type): the sum of the days.
local function days_from_civil(y, m, d)
  if m <= 2 then y = y - 1 end
  local era = y // 400
  local yoe = y - era * 400
  local doy = (153 * (m + (m > 2 and -3 or 9)) + 2) // 5 + d - 1
  return era * 146097 + yoe * 365 + yoe // 4 - yoe // 100 + doy
end
local function civil_from_days(z)
  local era = z // 146097
  local doe = z - era * 146097
  local yoe = (doe - doe // 1460 + doe // 36524 - doe // 146096) // 365
  local doy = doe - (365 * yoe + yoe // 4 - yoe // 100)
  local mp = (5 * doy + 2) // 153
  local d = doy - (153 * mp + 2) // 5 + 1
  local m = mp < 10 and mp + 3 or mp - 9
  return yoe + era * 400 + (m <= 2 and 1 or 0), m, d
end
local n = 0
for i = 0, 1000000 - 1 do
  local _, _, d = civil_from_days(days_from_civil(1 + i % 9999, 1 + i % 12, 1 + i % 28))
  n = n + d
end
print(n)
