#!/usr/bin/env python3
"""The handle report of quorvel -c DIR, written in Python as a yardstick for the scan benchmark.

It reads the layout bench/generate-scheduler.sh writes (a node name on its own line, its braces on
lines of their own, "key=value" attribute lines), not every file the tool reads, and splits
arguments and attributes by the tool's rules: shell-like words whose enclosing quotes go, then
";"-separated, trimmed key=value pairs where separators inside quotes do not count.
"""
import glob
import os
import sys

WHITESPACE = " \r\n\t\v\b\f"


def nodes(path):
    """Yields (path of names, attributes) for every node of a file, as each one closes."""
    stack, attributes, previous = [], [], None
    with open(path, encoding="latin-1") as lines:
        for line in lines:
            line = line.strip("\t\r\n")
            if line == "{":
                stack.append(previous)
                attributes.append({})
            elif line == "}":
                yield stack, attributes.pop()
                stack.pop()
            elif "=" in line and attributes:
                key, value = line.split("=", 1)
                attributes[-1].setdefault(key, value)
            else:
                previous = line


def words(line):
    word, quote, escaped = None, None, False
    for ch in line.split("\n", 1)[0]:
        if quote is None and ch == " ":
            if word is not None:
                yield unquoted(word)
                word = None
            continue
        word = (word or "") + ch
        if escaped:
            escaped = False
        elif quote is None and ch in "\"'":
            quote = ch
        elif ch == quote:
            quote = None
        elif quote is not None and ch == "\\":
            escaped = True
    if word is not None:
        yield unquoted(word)


def unquoted(word):
    if len(word) >= 2 and word[0] == word[-1] and word[0] in "\"'":
        return word[1:-1]
    return "" if word == "'" else word


def source(attributes):
    item, quote, escaped = "", None, False
    for ch in attributes + ";":
        if quote is None and ch == ";":
            key, _, value = item.partition("=")
            if key.strip(WHITESPACE) == "source":
                return value.strip(WHITESPACE)
            item = ""
            continue
        item += ch
        if ch in "\"'":
            if escaped:
                escaped = False
            else:
                quote = None if quote == ch else ch
        else:
            escaped = ch == "\\" and not escaped
    return None


def handle_defs(directory):
    for path in sorted(glob.glob(os.path.join(glob.escape(directory), "*.oconf"))):
        jobs = {}
        for names, attributes in nodes(path):
            if names[1:3] == ["scheduler", "jobs"] and names[4:] == ["operations", "arguments"]:
                arguments = attributes.get("value", "")
                if "PollCollector*.data" in arguments:
                    jobs[names[3]] = arguments
        for name in sorted(jobs):
            found = list(words(jobs[name]))
            if "--attributes" not in found[:-1]:
                continue
            handle = source(found[found.index("--attributes") + 1])
            if handle is not None:
                yield name.partition(":")[2], handle


def main():
    out = sys.stdout
    rule = "-" * 60 + "\n"
    out.write("For use in Brantide handle configuration, copy the handle part and paste as\n")
    out.write("value for \"centralized-license\" element under the \"licenses\" section\n\nProduct\n    Handle\n")
    out.write(rule)
    seen = set()
    for product, handle in handle_defs(sys.argv[1]):
        out.write(product + "\n    " + handle + "\n")
        if handle in seen:
            out.write("    WARNING: Duplicate handle. Consider modifying configuration!\n")
        seen.add(handle)
    out.write(rule)


if __name__ == "__main__":
    main()
