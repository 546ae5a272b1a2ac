# The twin of list_sort.qas: sorted() of the same 200,000 ints with a
# comparator (functools.cmp_to_key).
import functools
import time

import lib_common

t = []
for _ in range(200000):
    lib_common.rand()
    t.append(lib_common.state)
start = time.process_time()
s = sorted(t, key=functools.cmp_to_key(lambda a, b: a - b))
print("sort_us", round((time.process_time() - start) * 1e6))
print("check_first", s[0])
print("check_middle", s[100000])
print("check_last", s[199999])
