# 10^6 str(i) of ints: the sum of the lengths.
def main():
    n = 0
    for i in range(1000000):
        n += len(str(i))
    print(n)


main()
