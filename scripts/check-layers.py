#!/usr/bin/env python3
"""Checks that the includes under src/ run down the layers, never up or across.

Each folder of src/ is one layer's target. A file may include headers of its
own folder and of lower layers. A feature may include another feature's
header only when that header is one of the plain value types listed below;
never its panel, engine or store. Prints every include that breaks the
order and exits 1, or exits 0 when there is none. With --graph it also
prints the folder graph, one "from -> to" line per pair.
"""

import argparse
import pathlib
import re
import sys

# Lower numbers are lower layers. Folders of one layer do not include each
# other, except the features' shared value types below.
LAYERS = {
    "core": 0,
    "rules": 1,
    "store": 2,
    "db": 3,
    "mail": 3,
    "sheets": 3,
    "widgets": 3,
    "context": 4,
    "contacts": 5,
    "import": 5,
    "compose": 5,
    "send": 5,
    "bounces": 5,
    "views": 5,
    "app": 6,
    "": 7,  # main.cpp at the top of src/
}
FEATURES = {"contacts", "import", "compose", "send", "bounces", "views"}

# Headers of a feature that other features may include: plain value types, no
# panel, no engine, no statement.
SHARED_VALUE_HEADERS = {
    "compose/MessageFields.h",
}

INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]+"([^"]+)"', re.MULTILINE)
SOURCE_SUFFIXES = {".h", ".hpp", ".cpp", ".c"}


def folder_of(path: pathlib.Path, src: pathlib.Path) -> str:
    parts = path.relative_to(src).parts
    return parts[0] if len(parts) > 1 else ""


def check(src: pathlib.Path):
    """Returns (violations, edges): the broken includes as text, and the folder graph."""
    violations = []
    edges = {}
    for path in sorted(src.rglob("*")):
        if path.suffix not in SOURCE_SUFFIXES or not path.is_file():
            continue
        here = folder_of(path, src)
        name = path.relative_to(src).as_posix()
        if here not in LAYERS:
            violations.append(f"{name}: folder '{here}' has no layer; add it to {pathlib.Path(__file__).name}")
            continue
        text = path.read_text(encoding="utf-8", errors="replace")
        for line_no, included in ((text.count("\n", 0, m.start()) + 1, m.group(1)) for m in INCLUDE.finditer(text)):
            if "/" not in included:
                continue  # a header beside the file, or one generated for it
            there = included.split("/", 1)[0]
            if there == here or there not in LAYERS:
                continue
            edges.setdefault((here, there), []).append(name)
            why = None
            if LAYERS[there] > LAYERS[here]:
                why = f"'{there}' is a higher layer than '{here or 'src'}'"
            elif LAYERS[there] == LAYERS[here]:
                if here in FEATURES and there in FEATURES:
                    if included not in SHARED_VALUE_HEADERS:
                        why = "another feature's header; share plain value types only, or move the code down a layer"
                else:
                    why = f"'{there}' and '{here}' are on the same layer"
            if why:
                violations.append(f"{name}:{line_no}: includes \"{included}\": {why}")
    return violations, edges


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("src", nargs="?", default=str(pathlib.Path(__file__).resolve().parent.parent / "src"),
                        help="the source folder (default: the repository's src/)")
    parser.add_argument("--graph", action="store_true", help="print the folder graph")
    args = parser.parse_args()
    src = pathlib.Path(args.src)
    if not src.is_dir():
        print(f"{src}: no such folder", file=sys.stderr)
        return 2
    violations, edges = check(src)
    if args.graph:
        for (here, there), files in sorted(edges.items(), key=lambda e: (LAYERS[e[0][0]], e[0])):
            print(f"{here or 'main.cpp'} -> {there} ({len(files)})")
    for v in violations:
        print(v)
    if violations:
        print(f"{len(violations)} include(s) against the layer order", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
