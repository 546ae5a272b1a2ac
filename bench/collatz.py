# The start below 10^6 with the longest Collatz chain (837799).
def main():
    best, best_start = 0, 0
    for start in range(1, 1000000):
        n, length = start, 1
        while n != 1:
            if n % 2 == 0:
                n = n // 2
            else:
                n = 3 * n + 1
            length += 1
        if length > best:
            best, best_start = length, start
    print(best_start)


main()
