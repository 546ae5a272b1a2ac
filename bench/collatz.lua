-- The start below 10^6 with the longest Collatz chain (837799).
local best, best_start = 0, 0
for start = 1, 999999 do
  local n, len = start, 1
  while n ~= 1 do
    if n % 2 == 0 then n = n // 2 else n = 3 * n + 1 end
    len = len + 1
  end
  if len > best then best, best_start = len, start end
end
print(best_start)
