# The twin of stream_write.qas: 10^6 writes of 16 bytes to an io.BytesIO.
import io
import time

piece = bytes(range(48, 64))
s = io.BytesIO()
write = s.write
start = time.process_time()
for _ in range(1000000):
    write(piece)
print("write_us", round((time.process_time() - start) * 1e6))
print("check_size", s.tell())
