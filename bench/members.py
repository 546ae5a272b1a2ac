# 10^6 reads and writes of an attribute by name: getattr and setattr.
class Counter:
    def __init__(self):
        self.count = 0


def main():
    c = Counter()
    name = "count"
    for _ in range(1000000):
        setattr(c, name, getattr(c, name) + 1)
    print(c.count)


main()
