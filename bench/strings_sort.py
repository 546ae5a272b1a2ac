# The twin of strings_sort.qas: sorted() of the same 200,000 words, as they
# are and with key=str.lower.
import time

from lib_common import word

words = [word() for _ in range(200000)]
t = time.process_time()
s = sorted(words)
print("sort_us", round((time.process_time() - t) * 1e6))
t = time.process_time()
i = sorted(words, key=str.lower)
print("isort_us", round((time.process_time() - t) * 1e6))
for name, v in (("check", s), ("icheck", i)):
    print(name + "_first", v[0])
    print(name + "_middle", v[100000])
    print(name + "_last", v[199999])
