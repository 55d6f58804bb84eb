#!/usr/bin/env python3
"""Names private to a source must stay unique within its target.

Sources of a target compile in batches, several to a translation unit, and
which sources share a batch changes as files come and go. Two sources that
define the same file-local name (in an anonymous namespace, or static) then
either stop compiling or, worse, overload each other: a call meant for one
source's helper can pick the other's. This check reads the list of batched
targets and their sources that CMake writes at configure time and reports
every such name, whichever batch the sources fall in today.

The sources follow the project's formatting: a file-local definition starts
at column 0 inside "namespace {" ... "}  // namespace", or with "static" at
column 0 outside one.
"""
import re
import sys
from collections import defaultdict

_KEYWORDS = {"if", "for", "while", "switch", "return", "operator", "sizeof", "decltype", "alignof", "noexcept"}
_TYPE = re.compile(r"^(?:template\s*<.*>\s*)?(?:struct|class|union|enum(?:\s+class)?)\s+(\w+)\s*(?:[:{;]|final\b|$)")
_ALIAS = re.compile(r"^using\s+(\w+)\s*=")
_FUNC = re.compile(r"^(?:template\s*<.*>\s*)?(?:\[\[\w+\]\]\s*)?(?:static\s+|inline\s+|constexpr\s+|consteval\s+)*"
                   r"[\w:<>,*&][\w:<>,*& ]*?[\s*&](\w+)\s*\(")
_VAR = re.compile(r"^(?:static\s+|inline\s+|constexpr\s+|constinit\s+|const\s+|thread_local\s+)*"
                  r"[\w:<>,*&][\w:<>,*& ]*?[\s*&](\w+)\s*(?:\[[^\]]*\]\s*)?(?:=|\{|;)")


def local_names(path):
    names = set()
    in_anon = False
    try:
        lines = open(path, encoding="utf-8").read().split("\n")
    except OSError:
        return names  # a generated source that is not there yet
    for line in lines:
        if re.match(r"^namespace\s*\{", line):
            in_anon = True
            continue
        if in_anon and re.match(r"^\}\s*//\s*namespace\s*$", line):
            in_anon = False
            continue
        if not line or line[0] in " \t}#/" or line.startswith(("namespace", "using namespace", "extern")):
            continue
        if not in_anon and not line.startswith("static "):
            continue
        for pattern in (_TYPE, _ALIAS, _FUNC, _VAR):
            m = pattern.match(line)
            if m and m.group(1) not in _KEYWORDS:
                names.add(m.group(1))
                break
    return names


def main(listing):
    sources = defaultdict(list)
    for row in open(listing, encoding="utf-8"):
        target, _, source = row.rstrip("\n").partition("\t")
        if source:
            sources[target].append(source)
    clashes = []
    for target, files in sorted(sources.items()):
        where = defaultdict(list)
        for f in files:
            for name in local_names(f):
                where[name].append(f)
        for name, fs in sorted(where.items()):
            if len(fs) > 1:
                clashes.append(f"{target}: {name} is file-local in " + ", ".join(sorted(fs)))
    for c in clashes:
        print(c)
    if clashes:
        print("Batched sources share a translation unit: give these names distinct spellings, or share one helper.")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
