# The twin of markup_handlers.qas: xml.parsers.expat over markup.xml with
# three handlers in Python (start with its attributes, end, text), counting
# what they see.
import time
import xml.parsers.expat

data = open("markup.xml", encoding="utf-8").read()
n = {"elements": 0, "attributes": 0, "values": 0, "ends": 0, "text": 0}


def start(name, attrs):
    n["elements"] += 1
    for k, v in attrs.items():
        n["attributes"] += 1
        n["values"] += len(v)


def end(name):
    n["ends"] += 1


def text(t):
    n["text"] += len(t)


t0 = time.process_time()
p = xml.parsers.expat.ParserCreate()
p.StartElementHandler = start
p.EndElementHandler = end
p.CharacterDataHandler = text
p.Parse(data, True)
print("parse_us", round((time.process_time() - t0) * 1e6))
for k, v in n.items():
    print(("check_" if k != "text" else "") + k, v)
