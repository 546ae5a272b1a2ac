# 10^6 "%s=%d %.3f" % ("x", i, i * 0.001): the sum of the lengths.
def main():
    n = 0
    for i in range(1000000):
        n += len("%s=%d %.3f" % ("x", i, i * 0.001))
    print(n)


main()
