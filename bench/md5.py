# hashlib.md5 of 64 MiB of zero bytes: the digest's first six hexadecimal
# digits as a number. (No Lua twin: Lua 5.4 has no digest library.)
import hashlib


def main():
    data = bytes(64 << 20)
    print(int(hashlib.md5(data).hexdigest()[:6], 16))


main()
