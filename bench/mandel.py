# A mandelbrot loop over doubles: 250 x 250 points, at most 100 steps each.
def main():
    count = 0
    for y in range(250):
        ci = y * 0.008 - 1.0
        for x in range(250):
            cr = x * 0.012 - 2.0
            zr = zi = 0.0
            for _ in range(100):
                t = zr * zr - zi * zi + cr
                zi = 2.0 * zr * zi + ci
                zr = t
                if zr * zr + zi * zi > 4.0:
                    break
            else:
                count += 1
    print(count)


main()
