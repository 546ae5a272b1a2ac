# The twin of strings_load.qas: open(...).read().splitlines() of lines.txt
# (UTF-8 with its byte-order mark).
import time

start = time.process_time()
lines = open("lines.txt", encoding="utf-8-sig").read().splitlines()
print("load_us", round((time.process_time() - start) * 1e6))
print("check_count", len(lines))
print("check_first", lines[0])
print("check_last", lines[-1])
