-- 200,000 errors raised one call deep and caught with pcall; prints the
-- number handled plus the length of the last message.
local function fail(v)
  error({message = "bad value"})
end
local handled, len = 0, 0
for i = 0, 199999 do
  local ok, e = pcall(fail, i)
  if not ok then
    handled = handled + 1
    len = #e.message
  end
end
print(handled + len)
