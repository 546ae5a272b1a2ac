# 200,000 exceptions raised one call deep and caught; prints the number
# handled plus the length of the last message.
class BadValue(Exception):
    def __init__(self, message):
        super().__init__(message)
        self.message = message


def fail(v):
    raise BadValue("bad value")


def main():
    handled = length = 0
    for i in range(200000):
        try:
            fail(i)
        except BadValue as e:
            handled += 1
            length = len(e.message)
    print(handled + length)


main()
