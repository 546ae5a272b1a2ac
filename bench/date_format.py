# 10^6 datetime.strftime("%Y-%m-%d %H:%M:%S.%f") (the milliseconds of the
# text are its first three digits of %f), the time moving by 10.627 s from
# 2023-03-15 00:00 each time: the sum of the lengths of the texts.
from datetime import datetime, timedelta


def main():
    d = datetime(2023, 3, 15)
    step = timedelta(milliseconds=10627)
    n = 0
    for _ in range(1000000):
        n += len(d.strftime("%Y-%m-%d %H:%M:%S.%f")) - 3
        d += step
    print(n)


main()
