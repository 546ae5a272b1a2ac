# The twin of markup_objects.qas: ElementTree parses objects.xml, then one
# Rec per element gets its five attributes converted and set with setattr.
import time
import xml.etree.ElementTree as ET

data = open("objects.xml", encoding="utf-8").read()


class Rec:
    def __init__(self):
        self.a = 0
        self.b = ""
        self.c = 0.0
        self.d = False
        self.e = 0


CONVERT = {"a": int, "b": str, "c": float, "d": lambda v: v == "true", "e": int}

t0 = time.process_time()
root = ET.fromstring(data)
objs = []
for el in root:
    o = Rec()
    for k, v in el.attrib.items():
        setattr(o, k, CONVERT[k](v))
    objs.append(o)
print("build_us", round((time.process_time() - t0) * 1e6))
print("check_count", len(objs))
print("check_sum", sum(o.a + o.e + (1 if o.d else 0) for o in objs))
print("check_halves", round(sum(o.c for o in objs)))
print("check_last", objs[-1].b)
