# A string of 10^6 characters from 10^5 pieces of 10 characters.
def main():
    parts = []
    for _ in range(100000):
        parts.append("0123456789")
    s = "".join(parts)
    print(len(s))


main()
