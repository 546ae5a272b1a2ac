-- A mandelbrot loop over doubles: 250 x 250 points, at most 100 steps each.
local count = 0
for y = 0, 249 do
  local ci = y * 0.008 - 1.0
  for x = 0, 249 do
    local cr = x * 0.012 - 2.0
    local zr, zi = 0.0, 0.0
    local inside = true
    for _ = 1, 100 do
      local t = zr * zr - zi * zi + cr
      zi = 2.0 * zr * zi + ci
      zr = t
      if zr * zr + zi * zi > 4.0 then inside = false break end
    end
    if inside then count = count + 1 end
  end
end
print(count)
