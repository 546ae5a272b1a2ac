-- A string of 10^6 characters from 10^5 pieces of 10 characters.
local parts = {}
for i = 1, 100000 do parts[i] = "0123456789" end
local s = table.concat(parts)
print(#s)
