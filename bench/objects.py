# 10^6 objects with a string field, created and dropped.
class Item:
    def __init__(self, name):
        self.name = name


def main():
    n = 0
    for _ in range(1000000):
        o = Item("item")
        n += 1
    print(n)


main()
