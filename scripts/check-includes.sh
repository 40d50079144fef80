#!/usr/bin/env bash
# Checks each `#include "..."` of the program's own code against the `May include:` line of the
# README.md nearest the including file (its folder, else the folder above it, up to the top
# folder). A file may always include from the folder that README describes; otherwise the
# include must lie under a folder, or be a file, the line names in backticks before its
# "Never". Includes without a folder are the build's generated headers. tests/ may include
# anything and is not checked.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
exec python3 - "$root" <<'EOF'
import pathlib, re, sys

root = pathlib.Path(sys.argv[1])
checked = ["dsp", "engine", "core", "toolkit", "ui", "app", "bench"]
include = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)
rules = {}

def rule_of(folder):
    """The folder whose README.md holds the rule for files in `folder`, and its entries."""
    if folder not in rules:
        readme = root / folder / "README.md"
        line = None
        if readme.is_file():
            for text in readme.read_text(encoding="utf-8").splitlines():
                if line is None:
                    if "May include:" in text:
                        line = text
                elif text.startswith("  "):
                    line += " " + text.strip()
                else:
                    break
        if line is not None:
            allowed = re.findall(r"`([^`]+)`", line.split("Never")[0])
            rules[folder] = (folder, allowed)
        elif "/" in folder:
            rules[folder] = rule_of(folder.rsplit("/", 1)[0])
        else:
            rules[folder] = (None, [])
    return rules[folder]

def permits(owner, allowed, target):
    if target.startswith(owner + "/"):
        return True
    for entry in allowed:
        if entry.endswith("/") and target.startswith(entry):
            return True
        if target == entry:
            return True
    return False

failures = []
for top in checked:
    for source in sorted((root / top).rglob("*")):
        if source.suffix not in (".h", ".cpp") or not source.is_file():
            continue
        name = source.relative_to(root).as_posix()
        owner, allowed = rule_of(source.parent.relative_to(root).as_posix())
        for target in include.findall(source.read_text(encoding="utf-8", errors="replace")):
            if "/" not in target:
                continue
            if owner is None:
                failures.append(f'{name}: #include "{target}": no README.md with a "May include:" line above it')
            elif not permits(owner, allowed, target):
                failures.append(f'{name}: #include "{target}" is not in {owner}/README.md\'s "May include:" line')

for failure in failures:
    print(failure)
if failures:
    print(f"{len(failures)} include(s) outside their folder's rules")
    sys.exit(1)
print("Every include follows its folder's README.")
EOF
