# Shared by the Python twins of the library benchmarks: the numbers and
# words of bench/lib_common.qas.
state = 1


def rand():
    global state
    state = (state * 1103515245 + 12345) & 0x7FFFFFFF
    return state >> 16


def word():
    n = rand() % 8 + 3
    out = []
    for _ in range(n):
        c = rand() % 52
        out.append(chr(97 + c) if c < 26 else chr(39 + c))
    return "".join(out)
