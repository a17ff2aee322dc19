#!/usr/bin/env python3
"""Writes the parse tables of a Lemon grammar in the encoding of our parser base
(documents/parsing/lalr_engine.h), from the parser source that Lemon produced with our template
(documents/parsing/lalr_template.lt, which keeps Lemon's raw tables in an #if 0 block) and from
Lemon's report (the .out file: the item sets of every state and the right-hand sides).

Lemon folds a shift into a state whose only action is one reduction into a "shift-reduce"
action and leaves that state out of its tables. Such a state comes back here, one per rule, as
a state whose default action is that reduction and whose one item is the rule with the dot at
its end: it never reports an error, so the parses, the actions and the error reports are those
of the full automaton. Action codes, with S states and R rules: below S shift to that state;
S + r reduce by rule r; S + R the error action; S + R + 1 accept.

Usage: lalr_tables.py PARSER.cpp REPORT.out OUTPUT.h NAMESPACE
"""
import re
import sys


def fail(message):
    sys.exit(f"lalr_tables: {message}")


def strip_comments(text):
    return re.sub(r"/\*.*?\*/", "", text, flags=re.S)


def define(source, name):
    m = re.search(r"^#define " + name + r"\s+\(?(-?\d+)\)?\s*$", source, re.M)
    if not m:
        fail(f"no #define {name}")
    return int(m.group(1))


def int_array(source, name):
    m = re.search(r"static const [\w ]+? " + name + r"\[\]\s*=\s*\{(.*?)\}\s*;", source, re.S)
    if not m:
        fail(f"no table {name}")
    return [int(x) for x in re.findall(r"-?\d+", strip_comments(m.group(1)))]


def string_array(source, name):
    m = re.search(r"const char ?\* ?const " + name + r"\[\]\s*=\s*\{(.*?)\}\s*;", source, re.S)
    if not m:
        fail(f"no table {name}")
    return re.findall(r'"((?:[^"\\]|\\.)*)"', strip_comments(m.group(1)))


def unsigned_type(limit):
    for bits in (8, 16, 32):
        if limit < (1 << bits):
            return f"uint{bits}_t"
    fail("table entries too large")


def signed_type(lo, hi):
    for bits in (8, 16, 32):
        if -(1 << (bits - 1)) <= lo and hi < (1 << (bits - 1)):
            return f"int{bits}_t", -(1 << (bits - 1))
    fail("table entries too large")


def parse_report(report, names):
    index = {n: i for i, n in enumerate(names)}
    rules = {}
    section = report.split("\nRules:\n", 1)
    if len(section) != 2:
        fail("the report has no Rules section: do not run Lemon with -q")
    for m in re.finditer(r"^[ \t]*(\d+): (\S+) ::=([^\n]*?)\.(?:[ \t][^\n]*)?$", section[1], re.M):
        rhs = m.group(3).split()
        rules[int(m.group(1))] = (index[m.group(2)], [index[s] for s in rhs])
    states = {}
    for m in re.finditer(r"^State (\d+):\n(.*?)\n\n", report, re.S | re.M):
        items = []
        for line in m.group(2).splitlines():
            line = re.sub(r"^\s*(\(\d+\))?\s*", "", line)
            if not line:
                continue
            parts = line.split()
            if len(parts) < 3 or parts[1] != "::=" or parts.count("*") != 1:
                fail(f"unexpected item line: {line!r}")
            dot = parts[2:].index("*")
            rhs = [index[s] for s in parts[2:] if s != "*"]
            lhs = index[parts[0]]
            found = [r for r, (l, body) in rules.items() if l == lhs and body == rhs]
            if len(found) != 1:
                fail(f"cannot tell which rule the item {line!r} is")
            items.append((found[0], dot))
        states[int(m.group(1))] = sorted(items)
    return rules, states


def main():
    if len(sys.argv) != 5:
        fail("usage: lalr_tables.py PARSER.cpp REPORT.out OUTPUT.h NAMESPACE")
    source_path, report_path, output_path, namespace = sys.argv[1:]
    source = open(source_path, encoding="utf-8").read()
    report = open(report_path, encoding="utf-8").read()
    for feature in ("YYFALLBACK", "YYWILDCARD"):
        if re.search(r"^#define " + feature + r"\b", source, re.M):
            fail(f"{feature} is not supported by the parser base")

    n_kept = define(source, "YYNSTATE")
    n_rules = define(source, "YYNRULE")
    n_terminals = define(source, "YYNTOKEN")
    max_shift = define(source, "YY_MAX_SHIFT")
    min_sr, max_sr = define(source, "YY_MIN_SHIFTREDUCE"), define(source, "YY_MAX_SHIFTREDUCE")
    error_action = define(source, "YY_ERROR_ACTION")
    accept_action = define(source, "YY_ACCEPT_ACTION")
    no_action = define(source, "YY_NO_ACTION")
    min_reduce, max_reduce = define(source, "YY_MIN_REDUCE"), define(source, "YY_MAX_REDUCE")
    shift_count = define(source, "YY_SHIFT_COUNT") + 1
    reduce_count = define(source, "YY_REDUCE_COUNT") + 1

    action = int_array(source, "yy_action")
    lookahead = int_array(source, "yy_lookahead")
    shift_ofst = int_array(source, "yy_shift_ofst")
    reduce_ofst = int_array(source, "yy_reduce_ofst")
    default = int_array(source, "yy_default")
    rule_lhs = int_array(source, "yyRuleInfoLhs")
    rule_nrhs = [-n for n in int_array(source, "yyRuleInfoNRhs")]
    names = string_array(source, "yyTokenName")
    n_symbols = len(names)
    no_code = n_symbols + 1

    if len(rule_lhs) != n_rules or len(default) != n_kept:
        fail("the tables disagree on the rule or state count")
    rules, states = parse_report(report, names)
    if sorted(states) != list(range(n_kept)):
        fail("the report does not list every state")
    for r in range(n_rules):
        if r not in rules or rules[r][0] != rule_lhs[r] or len(rules[r][1]) != rule_nrhs[r]:
            fail(f"the report and the tables disagree on rule {r}")

    def is_symbol(m):
        return 0 <= m < n_symbols

    # The rules whose single-reduction state Lemon folded away.
    folded = set()
    for i, a in enumerate(action):
        m = lookahead[i] if i < len(lookahead) else -1
        if not is_symbol(m):
            continue
        if m < n_terminals and min_sr <= a <= max_sr:
            folded.add(a - min_sr)
        if m >= n_terminals and min_reduce <= a <= max_reduce:
            folded.add(a - min_reduce)
    folded_state = {r: n_kept + k for k, r in enumerate(sorted(folded))}
    n_states = n_kept + len(folded)
    code_error, code_accept = n_states + n_rules, n_states + n_rules + 1

    def encode(a, goto):
        if a <= max_shift:
            return a
        if min_sr <= a <= max_sr:
            return folded_state[a - min_sr]
        if a in (error_action, no_action):
            return code_error
        if a == accept_action:
            return code_accept
        if min_reduce <= a <= max_reduce:
            return folded_state[a - min_reduce] if goto else n_states + a - min_reduce
        fail(f"unknown action code {a}")

    new_action, new_lookahead = [], []
    for i, a in enumerate(action):
        m = lookahead[i] if i < len(lookahead) else -1
        if is_symbol(m):
            new_action.append(encode(a, m >= n_terminals))
            new_lookahead.append(m)
        else:
            new_action.append(code_error)
            new_lookahead.append(no_code)
    new_default = [encode(d, False) for d in default] + \
                  [n_states + r for r in sorted(folded)]

    # A state with no entry of its own in the arrays uses its default action only.
    def has_entries(s):
        o = shift_ofst[s]
        return any(0 <= o + m < len(action) and lookahead[o + m] == m for m in range(n_terminals))

    offset_type, marker = signed_type(min(shift_ofst + reduce_ofst + [0]) - 1,
                                      max(shift_ofst + reduce_ofst + [0]) + 1)
    if marker in shift_ofst or marker in reduce_ofst:
        fail("no value is left for the default-only marker")
    new_shift = [shift_ofst[s] if has_entries(s) else marker for s in range(shift_count)]

    rhs, first = [], []
    for r in range(n_rules):
        first.append(len(rhs))
        rhs.extend(rules[r][1])
    items, item_start = [], []
    for s in range(n_states):
        item_start.append(len(items))
        if s < n_kept:
            items.extend(states[s])
        else:
            r = sorted(folded)[s - n_kept]
            items.append((r, rule_nrhs[r]))
    item_start.append(len(items))

    state_t = unsigned_type(n_states)
    action_t = unsigned_type(code_accept + 1)
    symbol_t = unsigned_type(no_code + 1)
    rule_t = unsigned_type(n_rules)
    index_t = unsigned_type(max(len(rhs), len(items)) + 1)
    length_t = unsigned_type(max(rule_nrhs + [0]) + 1)

    def rows(values, per=16):
        return ["        " + ", ".join(str(v) for v in values[i:i + per]) + ","
                for i in range(0, len(values), per)]

    out = [f"// Generated by tools/lalr_tables.py from {source_path.split('/')[-1]} and its Lemon "
           "report; do not edit.",
           "#pragma once\n", "#include <cstdint>\n", f"namespace {namespace} {{\n", "struct Tables {"]
    out += [f"    using State = {state_t};", f"    using Action = {action_t};",
            f"    using Symbol = {symbol_t};", f"    using Offset = {offset_type};",
            f"    using RuleIndex = {rule_t};", f"    using Index = {index_t};",
            f"    using Length = {length_t};",
            "    struct Rule {", "        Symbol lhs;", "        Length length;",
            "        Index first; // of its right-hand side in kRhs", "    };",
            "    struct Item {", "        RuleIndex rule;", "        Length dot;", "    };",
            f"    static constexpr uint32_t kStateCount = {n_states};",
            f"    static constexpr uint32_t kRuleCount = {n_rules};",
            f"    static constexpr uint32_t kSymbolCount = {n_symbols};",
            f"    static constexpr uint32_t kTerminalCount = {n_terminals};",
            f"    static constexpr uint32_t kNoCode = {no_code};",
            f"    static constexpr uint32_t kShiftCount = {shift_count};",
            f"    static constexpr uint32_t kReduceCount = {reduce_count};",
            f"    static constexpr uint32_t kActionCount = {len(new_action)};",
            f"    static constexpr Offset kShiftMarker = {marker};",
            f"    static constexpr const char* kSymbolNames[{n_symbols}] = {{"]
    out += ["        " + ", ".join(f'"{n}"' for n in names[i:i + 8]) + ","
            for i in range(0, n_symbols, 8)]
    out += ["    };", f"    static constexpr Offset kShiftOffset[{shift_count}] = {{"]
    out += rows(new_shift) + ["    };", f"    static constexpr Offset kReduceOffset[{reduce_count}] = {{"]
    out += rows(reduce_ofst) + ["    };", f"    static constexpr Symbol kLookahead[{len(new_lookahead)}] = {{"]
    out += rows(new_lookahead) + ["    };", f"    static constexpr Action kAction[{len(new_action)}] = {{"]
    out += rows(new_action) + ["    };", f"    static constexpr Action kDefault[{n_states}] = {{"]
    out += rows(new_default) + ["    };", f"    static constexpr Rule kRules[{n_rules}] = {{"]
    out += [f"        {{{rule_lhs[r]}, {rule_nrhs[r]}, {first[r]}}}, // {r}" for r in range(n_rules)]
    out += ["    };", f"    static constexpr Symbol kRhs[{max(len(rhs), 1)}] = {{"]
    out += rows(rhs or [0]) + ["    };", f"    static constexpr Item kItems[{len(items)}] = {{"]
    out += ["        " + ", ".join(f"{{{r}, {d}}}" for r, d in items[i:i + 8]) + ","
            for i in range(0, len(items), 8)]
    out += ["    };", f"    static constexpr Index kItemStart[{n_states + 1}] = {{"]
    out += rows(item_start) + ["    };", "};\n", f"}} // namespace {namespace}"]
    with open(output_path, "w", encoding="utf-8") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
