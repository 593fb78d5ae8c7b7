#!/usr/bin/python3
"""Checks report pages: parses each with html5lib (every parse error is
reported), then checks the doctype, the character set first in head, UTF-8,
no script, no on* attribute, no URL with a scheme, and that every img src is
an existing PNG beside the page. Prints the text of each list item, one per
line. Exit status 1 when any page fails."""
import os
import re
import sys
import urllib.parse

import html5lib

NS = "{http://www.w3.org/1999/xhtml}"
SCHEME = re.compile(r"^\s*[A-Za-z][A-Za-z0-9+.-]*:")
PNG_MAGIC = b"\x89PNG\r\n\x1a\n"


def text_of(element):
    parts = []

    def walk(e):
        if e.tag == NS + "br":
            parts.append("\n")
        if e.text:
            parts.append(e.text)
        for child in e:
            walk(child)
            if child.tail:
                parts.append(child.tail)

    walk(element)
    return "".join(parts)


def check(path):
    problems = []
    with open(path, "rb") as f:
        data = f.read()
    try:
        data.decode("utf-8", errors="strict")
    except UnicodeDecodeError as e:
        problems.append("not UTF-8: %s" % e)
    parser = html5lib.HTMLParser(strict=False, namespaceHTMLElements=True)
    doc = parser.parse(data, transport_encoding="utf-8")
    for (line, col), code, info in parser.errors:
        problems.append("parse error %d:%d %s %s" % (line, col, code, info))
    if not data.startswith(b"<!DOCTYPE html>"):
        problems.append("no doctype")
    head = doc.find(NS + "head")
    first = head[0] if head is not None and len(head) else None
    if first is None or first.tag != NS + "meta" or first.get("charset", "").lower() != "utf-8":
        problems.append('<meta charset="utf-8"> is not first in head')
    folder = os.path.dirname(os.path.abspath(path))
    for e in doc.iter():
        if not isinstance(e.tag, str):
            continue
        tag = e.tag[len(NS):] if e.tag.startswith(NS) else e.tag
        if tag == "script":
            problems.append("script element")
        for name, value in e.attrib.items():
            if name.lower().startswith("on"):
                problems.append("event attribute %s" % name)
            if name.lower() in ("src", "href", "action", "data") and SCHEME.match(value):
                problems.append("URL with a scheme: %s" % value)
        if tag == "img":
            src = e.get("src", "")
            target = os.path.join(os.fsencode(folder), urllib.parse.unquote_to_bytes(src))
            try:
                with open(target, "rb") as f:
                    if f.read(8) != PNG_MAGIC:
                        problems.append("img %s is not a PNG" % src)
            except OSError:
                problems.append("img %s does not resolve" % src)
    for li in doc.iter(NS + "li"):
        print(text_of(li).replace("\n", "\\n"))
    for p in problems:
        print("PROBLEM %s: %s" % (path, p), file=sys.stderr)
    return not problems


def main(argv):
    if len(argv) < 2:
        print("usage: check_html.py PAGE...", file=sys.stderr)
        return 2
    ok = all([check(p) for p in argv[1:]])
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
