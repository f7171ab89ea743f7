#!/usr/bin/env python3
"""Fails when an include in src/ runs against the folder order.

The rules file holds one line per folder, "folder: dep dep ...", written by
CMake from the folder targets' links; a folder may include itself and every
folder its dependencies reach. A cycle among the rules fails too.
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


def reachable(rules):
    """Every folder each folder may include; exits on a cycle."""
    done, active, closure = set(), set(), {}

    def visit(folder, trail):
        if folder in done:
            return closure[folder]
        if folder in active:
            sys.exit("cycle among the folder rules: " + " -> ".join(trail + [folder]))
        active.add(folder)
        allowed = {folder}
        for dep in rules.get(folder, []):
            if dep not in rules:
                sys.exit(f"{folder} builds on {dep}, which has no rule")
            allowed |= visit(dep, trail + [folder])
        active.discard(folder)
        done.add(folder)
        closure[folder] = allowed
        return allowed

    for folder in rules:
        visit(folder, [])
    return closure


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: check_includes.py include_rules.txt src_dir")
    rules = read_rules(sys.argv[1])
    closure = reachable(rules)
    src = pathlib.Path(sys.argv[2])
    faults = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".hpp", ".cpp", ".h", ".inc"):
            continue
        folder = path.relative_to(src).parts[0]
        if folder not in rules:
            faults.append(f"{path.relative_to(src)}: folder {folder} has no rule in CMakeLists.txt")
            continue
        for match in INCLUDE.finditer(path.read_text(errors="replace")):
            target = match.group(1)
            if target in rules and target not in closure[folder]:
                line = path.read_text(errors="replace").count("\n", 0, match.start()) + 1
                faults.append(f"{path.relative_to(src)}:{line}: {folder} may not include {target}/")
    for fault in faults:
        print(fault)
    if faults:
        sys.exit(1)
    print(f"include directions hold in {src}")


if __name__ == "__main__":
    main()
