-- A plain search in an 11 MB text (2^18 copies of a 44-character sentence,
-- then "lazy cat"): 50 searches for the words at its end; the sum of the
-- positions.
local s = "the quick brown fox jumps over the lazy dog "
for _ = 1, 18 do s = s .. s end
s = s .. "lazy cat"
local n = 0
for _ = 1, 50 do n = n + s:find("lazy cat", 1, true) end
print(n)
