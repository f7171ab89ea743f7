#!/usr/bin/env python3
"""Fails when the includes in src/ and the folders' declared needs part.

The rules file holds one line per folder, "folder: dep dep ...", written by
CMake from each folder's DEPENDS: its direct needs. A folder may include itself
and the folders it names, and names only folders it includes; a cycle among
the rules fails too.
"""
import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"/]+)/', re.MULTILINE)


def read_rules(path):
    rules = {}
    for line in pathlib.Path(path).read_text().splitlines():
        if not line.strip():
            continue
        folder, _, deps = line.partition(":")
        rules[folder.strip()] = deps.split()
    return rules


def check_acyclic(rules):
    """Exits on a cycle or on a need that has no rule."""
    done, active = set(), set()

    def visit(folder, trail):
        if folder in done:
            return
        if folder in active:
            sys.exit("cycle among the folder rules: " + " -> ".join(trail + [folder]))
        active.add(folder)
        for dep in rules.get(folder, []):
            if dep not in rules:
                sys.exit(f"{folder} builds on {dep}, which has no rule")
            visit(dep, trail + [folder])
        active.discard(folder)
        done.add(folder)

    for folder in rules:
        visit(folder, [])


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: check_includes.py include_rules.txt src_dir")
    rules = read_rules(sys.argv[1])
    check_acyclic(rules)
    src = pathlib.Path(sys.argv[2])
    faults = []
    used = {folder: set() for folder in rules}
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".hpp", ".cpp", ".h", ".inc"):
            continue
        folder = path.relative_to(src).parts[0]
        if folder not in rules:
            faults.append(f"{path.relative_to(src)}: folder {folder} has no rule in CMakeLists.txt")
            continue
        text = path.read_text(errors="replace")
        for match in INCLUDE.finditer(text):
            target = match.group(1)
            if target not in rules or target == folder:
                continue
            used[folder].add(target)
            if target not in rules[folder]:
                line = text.count("\n", 0, match.start()) + 1
                faults.append(f"{path.relative_to(src)}:{line}: {folder} includes {target}/ "
                              f"but does not name it in DEPENDS")
    for folder, deps in rules.items():
        for dep in deps:
            if dep not in used[folder]:
                faults.append(f"{folder} names {dep} in DEPENDS but includes nothing of it")
    for fault in faults:
        print(fault)
    if faults:
        sys.exit(1)
    print(f"every folder of {src} includes exactly the folders it names")


if __name__ == "__main__":
    main()
