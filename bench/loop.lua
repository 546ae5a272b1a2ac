-- A counting loop: s := s + i for i from 0 below 10^8 (printed modulo 2^32,
-- the width of the package's int).
local s = 0
for i = 0, 100000000 - 1 do s = s + i end
print(s % 4294967296)
