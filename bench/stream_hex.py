# The twin of stream_hex.qas: bytes.hex() of the same 16 MiB and
# bytes.fromhex() of that text.
import time

import lib_common

block = bytes(lib_common.rand() & 0xFF for _ in range(4096))
data = block * 4096
start = time.process_time()
text = data.hex()
print("to_hex_us", round((time.process_time() - start) * 1e6))
start = time.process_time()
back = bytes.fromhex(text)
print("from_hex_us", round((time.process_time() - start) * 1e6))
print("check_length", len(text))
print("check_size", len(back))
print("check_byte_5", back[5])
print("check_byte_last", back[-1])
