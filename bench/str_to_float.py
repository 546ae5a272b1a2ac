# 10^6 float() of a decimal text with a fraction: the sum, truncated.
def main():
    n = 0.0
    for _ in range(1000000):
        n = float("1234.5678") + n
    print(int(n))


main()
