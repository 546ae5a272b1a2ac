-- The twin of stream_write.qas: 10^6 pieces of 16 bytes collected in a table
-- and joined (Lua's way of building a byte string).
local piece = ""
for i = 48, 63 do piece = piece .. string.char(i) end
local start = os.clock()
local t = {}
for i = 1, 1000000 do t[i] = piece end
local s = table.concat(t)
print("write_us " .. math.floor((os.clock() - start) * 1e6 + 0.5))
print("check_size " .. #s)
