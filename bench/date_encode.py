# 10^6 date(y, m, d).toordinal() and date.fromordinal of the result, y = 1 +
# i mod 9999, m = 1 + i mod 12, d = 1 + i mod 28: the sum of the days.
from datetime import date


def main():
    n = 0
    for i in range(1000000):
        o = date(1 + i % 9999, 1 + i % 12, 1 + i % 28).toordinal()
        n += date.fromordinal(o).day
    print(n)


main()
