-- Replacing over an 11 MB text (2^18 copies of a 44-character sentence
-- and "end"):
-- five rounds of three replacements; the sum of the lengths.
local s = "the quick brown fox jumps over the lazy dog "
for _ = 1, 18 do s = s .. s end
s = s .. "end"
local n = 0
for _ = 1, 5 do
  n = n + #(s:gsub("fox", "cat")) + #(s:gsub("lazy ", "")) + #(s:gsub("dog", "wolf"))
end
print(n)
