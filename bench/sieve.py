# A byte sieve of Eratosthenes below 2,000,000; prints the number of primes.
def main():
    n = 2000000
    marks = bytearray(n + 1)
    i = 2
    while i * i <= n:
        if marks[i] == 0:
            for j in range(i * i, n + 1, i):
                marks[j] = 1
        i += 1
    count = 0
    for k in range(2, n + 1):
        if marks[k] == 0:
            count += 1
    print(count)


main()
