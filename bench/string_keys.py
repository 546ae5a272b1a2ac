# Short string keys: 1,000 keys in a list, 10^6 times one read back, a
# longer key built from it and compared with a probe for equality and order.
def main():
    keys = ["k" + str(i) for i in range(1000)]
    probe = "k500x"
    hits = less = 0
    for i in range(1000000):
        s = keys[i % 1000] + "x"
        if s == probe:
            hits += 1
        if s < probe:
            less += 1
    print(hits * 1000 + less)


main()
