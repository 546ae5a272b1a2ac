# 10^6 calls of a bound method that increments an attribute.
class Counter:
    def __init__(self):
        self.n = 0

    def bump(self):
        self.n += 1


def main():
    c = Counter()
    bump = c.bump
    for _ in range(1000000):
        bump()
    print(c.n)


main()
