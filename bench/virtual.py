# 10^7 method calls on an object.
class Counter:
    def __init__(self):
        self.n = 0

    def bump(self):
        self.n += 1


def main():
    c = Counter()
    for _ in range(10000000):
        c.bump()
    print(c.n)


main()
