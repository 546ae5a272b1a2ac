# A counting loop: s := s + i for i from 0 below 10^8 (printed modulo 2^32,
# the width of the package's int).
def main():
    s = 0
    for i in range(100000000):
        s += i
    print(s % 4294967296)


main()
