# 10^6 int() of a decimal text: the sum.
def main():
    n = 0
    for _ in range(1000000):
        n += int("123457")
    print(n)


main()
