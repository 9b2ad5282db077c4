#!/usr/bin/env python3
"""Fails when a source file includes from a folder its layer may not use (CONTRIBUTING.md):
app > views, support > data > archive, platform > common; inside platform grid > ui > lists >
export > db; a folder never uses a sibling. Usage: layers.py SOURCE_DIR"""
import pathlib
import re
import sys

# What each folder may include besides itself.
ALLOWED = {
    "app": {"views", "support", "data", "archive", "platform", "common"},
    "views": {"data", "archive", "platform", "common"},
    "support": {"data", "archive", "platform", "common"},
    "data": {"archive", "platform", "common"},
    "archive": {"common"},
    "platform/grid": {"platform/ui", "platform/lists", "platform/export", "platform/db", "common"},
    "platform/ui": {"platform/lists", "platform/export", "platform/db", "common"},
    "platform/lists": {"platform/export", "platform/db", "common"},
    "platform/export": {"platform/db", "common"},
    "platform/db": {"common"},
    "platform/registry": {"common"},
    "common": set(),
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def folder_of(path):
    """The layer a path inside the tree belongs to, or None outside the layers."""
    parts = pathlib.PurePosixPath(path).parts
    if len(parts) >= 2 and parts[0] == "platform":
        return "platform/" + parts[1]
    return parts[0] if parts and parts[0] in ALLOWED else None


def covers(allowed, target):
    return any(target == a or (a == "platform" and target.startswith("platform/")) for a in allowed)


def main():
    root = pathlib.Path(sys.argv[1])
    problems = []
    sources = [s for top in ("app", "views", "support", "data", "archive", "platform", "common")
               for s in sorted((root / top).rglob("*")) if s.suffix in (".cpp", ".h") and s.is_file()]
    for source in sources:
        relative = source.relative_to(root).as_posix()
        layer = folder_of(relative)
        if layer is None:
            continue
        if layer not in ALLOWED:
            problems.append(f"{relative}: {layer} is no layer of CONTRIBUTING.md's order")
            continue
        for included in INCLUDE.findall(source.read_text(encoding="utf-8", errors="replace")):
            target = folder_of(included)
            if target is None or target == layer or covers(ALLOWED[layer], target):
                continue
            problems.append(f"{relative}: includes {included}, but {layer} may not use {target}")
    for p in problems:
        print(p)
    print(f"{len(problems)} includes against the layers" if problems else "every include keeps to the layers")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
