# str.find in an 11 MB text (2^18 copies of a 44-character sentence, then
# "lazy cat"): 50 searches for the words at its end; the sum of the
# 1-based positions.
def main():
    s = "the quick brown fox jumps over the lazy dog "
    for _ in range(18):
        s = s + s
    s = s + "lazy cat"
    n = 0
    for _ in range(50):
        n += s.find("lazy cat") + 1
    print(n)


main()
