# str.replace over an 11 MB text (2^18 copies of a 44-character sentence
# and "end"):
# five rounds of three replacements; the sum of the lengths.
def main():
    s = "the quick brown fox jumps over the lazy dog "
    for _ in range(18):
        s = s + s
    s = s + "end"
    n = 0
    for _ in range(5):
        n += len(s.replace("fox", "cat")) + len(s.replace("lazy ", "")) + len(s.replace("dog", "wolf"))
    print(n)


main()
