#!/usr/bin/env python3
"""Pulls the DFA tables out of a scanner that `flex -Cfe` generated and writes them as a C++
header for the lexer base (documents/parsing/scanner_driver.h). flex serves as a table
generator only: its runtime is never compiled into the library.

What changes on the way:
- column 0 (the NUL class) of every state becomes -EOB: the base stops at the NUL that ends the
  buffer instead of consuming it and reading one byte more, as flex's own runtime does;
- a NUL inside the data takes column 1 in the base, so flex's NUL class must be 1;
- entries take the narrowest signed width that holds them.

Each rule's action in the .l file names the rule with GY_RULE(Name, ...); the header gets an
enum of the rule numbers by name, one of the start conditions, and the end-of-input rule of
each condition.

Usage: flex_tables.py SCANNER.c OUTPUT.h NAMESPACE
"""
import re
import sys


def fail(message):
    sys.exit(f"flex_tables: {message}")


def numbers(body):
    body = re.sub(r"/\*.*?\*/", "", body, flags=re.S)
    return [int(x) for x in re.findall(r"-?\d+", body)]


def array(source, name):
    m = re.search(r"static const \w+ " + name + r"\[[^\]]*\](?:\[(\d+)\])?\s*=\s*\{(.*?)\}\s*;",
                  source, re.S)
    if not m:
        fail(f"no table {name}")
    return (int(m.group(1)) if m.group(1) else None), numbers(m.group(2))


def define(source, name):
    m = re.search(r"^#define " + name + r"\s+\(?(-?\d+)\)?\s*$", source, re.M)
    if not m:
        fail(f"no #define {name}")
    return int(m.group(1))


def width(values):
    lo, hi = min(values), max(values)
    for bits in (8, 16, 32):
        if -(1 << (bits - 1)) <= lo and hi < (1 << (bits - 1)):
            return f"int{bits}_t"
    fail("entries too large")


def camel(name):
    return "".join(part[:1].upper() + part[1:].lower() for part in name.split("_"))


def main():
    if len(sys.argv) != 4:
        fail("usage: flex_tables.py SCANNER.c OUTPUT.h NAMESPACE")
    source_path, output_path, namespace = sys.argv[1:]
    source = open(source_path, encoding="utf-8", errors="replace").read()

    for feature in ("yy_acclist", "YY_TRAILING_MASK", "yy_full_match", "yy_more_flag = 1"):
        if feature in source:
            fail(f"the scanner uses {feature}: REJECT, yymore and trailing context are not "
                 "supported by the lexer base")

    columns, flat = array(source, "yy_nxt")
    if not columns:
        fail("yy_nxt is not a full table: run flex with -Cfe")
    if len(flat) % columns:
        fail("yy_nxt has a partial row")
    rows = [flat[i:i + columns] for i in range(0, len(flat), columns)]
    _, accept = array(source, "yy_accept")
    _, classes = array(source, "yy_ec")
    if len(classes) != 256:
        fail("yy_ec must have 256 entries")
    if len(accept) != len(rows):
        fail("yy_accept and yy_nxt disagree on the state count")

    rule_count = define(source, "YY_NUM_RULES")
    end_of_buffer = define(source, "YY_END_OF_BUFFER")
    if end_of_buffer != rule_count + 1:
        fail("unexpected end-of-buffer rule number")

    nul_class = re.search(r"\(\*yy_cp \? yy_ec\[YY_SC_TO_UI\(\*yy_cp\)\] : (\d+)\)", source)
    if not nul_class:
        fail("cannot find the NUL class")
    if int(nul_class.group(1)) != 1:
        fail(f"NUL has class {nul_class.group(1)}, the lexer base needs 1: no rule may tell NUL "
             "apart from byte 0x01")
    if classes[0] != 0 or min(classes[1:]) < 1 or max(classes) >= columns:
        fail("unexpected class table")

    eob_states = [s for s, a in enumerate(accept) if a == end_of_buffer]
    if len(eob_states) != 1:
        fail("expected exactly one end-of-buffer state")
    eob = eob_states[0]
    if any(v != -eob for v in rows[eob]):
        fail("the end-of-buffer state must stop on every class")
    for s in range(1, len(rows)):
        rows[s][0] = -eob

    conditions = []
    m = re.search(r"^#define INITIAL 0\n((?:#define \w+ \d+\n)*)", source, re.M)
    if not m:
        fail("no start conditions")
    conditions.append(("INITIAL", 0))
    for name, value in re.findall(r"#define (\w+) (\d+)", m.group(1)):
        conditions.append((name, int(value)))
    for name, value in conditions:
        if value != len([c for c in conditions if c[1] < value]):
            fail("start conditions are not numbered 0, 1, ...")
        start = 2 * value + 1
        if rows[start] != rows[start + 1]:
            fail(f"condition {name} has beginning-of-line patterns, which the base does not run")

    rules = {}
    for block in re.finditer(r"((?:case \d+:\s*\n(?:/\*[^\n]*\*/\n)*)+)YY_RULE_SETUP\n(.*?)\n\tYY_BREAK", source, re.S):
        numbers_here = [int(x) for x in re.findall(r"case (\d+):", block.group(1))]
        marker = re.search(r"GY_RULE\((\w+)", block.group(2))
        if not marker:
            continue
        if len(numbers_here) != 1:
            fail(f"rule {marker.group(1)} shares its action: give each rule its own")
        if marker.group(1) in rules:
            fail(f"rule name {marker.group(1)} is used twice")
        rules[marker.group(1)] = numbers_here[0]

    next_type = width([v for r in rows for v in r])
    accept_type = width(accept)
    out = []
    out.append(f"// Generated by tools/flex_tables.py from {source_path.split('/')[-1]}; do not edit.")
    out.append("#pragma once\n\n#include <cstdint>\n")
    out.append(f"namespace {namespace} {{\n")
    out.append("struct Tables {")
    out.append(f"    using Next = {next_type};")
    out.append(f"    using Accept = {accept_type};")
    out.append(f"    static constexpr uint32_t kColumns = {columns};")
    out.append(f"    static constexpr uint32_t kStateCount = {len(rows)};")
    out.append(f"    static constexpr uint32_t kRuleCount = {rule_count};")
    out.append(f"    static constexpr uint32_t kEndOfBufferRule = {end_of_buffer};")
    out.append(f"    static constexpr uint32_t kConditionCount = {len(conditions)};")
    out.append("    static constexpr uint8_t kClasses[256] = {")
    for i in range(0, 256, 16):
        out.append("        " + ", ".join(str(c) for c in classes[i:i + 16]) + ",")
    out.append("    };")
    out.append(f"    static constexpr Next kNext[{len(rows)}][{columns}] = {{")
    for s, row in enumerate(rows):
        out.append(f"        {{{', '.join(str(v) for v in row)}}}, // {s}")
    out.append("    };")
    out.append(f"    static constexpr Accept kAccept[{len(rows)}] = {{")
    for i in range(0, len(accept), 16):
        out.append("        " + ", ".join(str(a) for a in accept[i:i + 16]) + ",")
    out.append("    };")
    out.append("};\n")
    out.append("enum Condition : uint32_t {")
    for name, value in conditions:
        out.append(f"    kCondition{camel(name)} = {value},")
    out.append("};\n")
    out.append("enum Rule : int32_t {")
    for name, number in sorted(rules.items(), key=lambda r: r[1]):
        out.append(f"    kRule{name} = {number},")
    out.append(f"    kRuleDefault = {rule_count},")
    out.append(f"    kRuleEndOfBuffer = {end_of_buffer},")
    for name, value in conditions:
        out.append(f"    kRuleEndIn{camel(name)} = {end_of_buffer + 1 + value},")
    out.append("};\n")
    out.append(f"}} // namespace {namespace}")
    with open(output_path, "w", encoding="utf-8") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
