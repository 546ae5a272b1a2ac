# 10^6 datetime.fromisoformat("2024-03-05T13:05:09.045Z").astimezone(), the
# same instant in local time: the sum of the days of the month.
from datetime import datetime


def main():
    n = 0
    for _ in range(1000000):
        n += datetime.fromisoformat("2024-03-05T13:05:09.045Z").astimezone().day
    print(n)


main()
