-- The twin of stream_hex.qas: the same 16 MiB as hex text and back, by
-- gsub with tables of the 256 two-digit texts.
package.path = (arg[0]:match("(.*/)") or "./") .. "?.lua;" .. package.path
local common = require("lib_common")
local b = {}
for i = 1, 4096 do b[i] = string.char(common.rand() & 0xFF) end
local data = table.concat(b):rep(4096)
local to, from = {}, {}
for i = 0, 255 do
  local h = string.format("%02X", i)
  to[string.char(i)] = h
  from[h] = string.char(i)
end
local start = os.clock()
local text = data:gsub(".", to)
print("to_hex_us " .. math.floor((os.clock() - start) * 1e6 + 0.5))
start = os.clock()
local back = text:gsub("..", from)
print("from_hex_us " .. math.floor((os.clock() - start) * 1e6 + 0.5))
print("check_length " .. #text)
print("check_size " .. #back)
print("check_byte_5 " .. back:byte(6))
print("check_byte_last " .. back:byte(#back))
