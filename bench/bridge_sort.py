# The twin of bridge_sort.qas: sorted() of 100,000 ints with a comparator
# (functools.cmp_to_key).
import functools
import time

n = 100000
x = 1
t = []
for i in range(n):
    x = (x * 1103515245 + 12345) & 0x7FFFFFFF
    t.append(x)
start = time.process_time()
s = sorted(t, key=functools.cmp_to_key(lambda a, b: a - b))
ms = round((time.process_time() - start) * 1000)
print("sort_ms", ms)
print("first", s[0])
print("middle", s[50000])
print("last", s[n - 1])
