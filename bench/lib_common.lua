-- Shared by the Lua twins of the library benchmarks: the numbers and words
-- of bench/lib_common.qas.
local M = {}
local state = 1

function M.rand()
  state = (state * 1103515245 + 12345) & 0x7FFFFFFF
  return state >> 16
end

function M.word()
  local n = M.rand() % 8 + 3
  local out = {}
  for i = 1, n do
    local c = M.rand() % 52
    out[i] = string.char(c < 26 and 97 + c or 39 + c)
  end
  return table.concat(out)
end

return M
