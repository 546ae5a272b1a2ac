-- A byte sieve of Eratosthenes below 2,000,000; prints the number of primes.
local n = 2000000
local marks = {}
for i = 0, n do marks[i] = 0 end
local i = 2
while i * i <= n do
  if marks[i] == 0 then
    for j = i * i, n, i do marks[j] = 1 end
  end
  i = i + 1
end
local count = 0
for k = 2, n do
  if marks[k] == 0 then count = count + 1 end
end
print(count)
