#!/usr/bin/env python3
"""Fails when a library's or the program's code includes a layer above it.

Every `#include "..."` of the headers and sources under libs/*/{include,src}
and apps/*/*/{include,src} is resolved to a header of the tree (beside the
including file, in its library's src/, or by its include path) and both ends
are given their layer by LAYERS. An include may reach its own layer or a
layer its layer sits on, directly or through others; anything else is
printed as file:line and the run fails. A file no row claims fails too, so a
new folder gets its place in the table before it gets code, and so does an
include that names no header of the tree (a path left behind by a move).

Usage: scripts/check_layers.py [root]   (root defaults to the checkout)
Tests are not checked: they link their library's test helpers as they need.
"""

import pathlib
import re
import sys

# The layers, each above the ones it names: (layer, include paths it owns
# (a prefix of the path as written in an #include), layers it sits on).
# Rows sharing a layer may include each other; nothing may include upward.
LAYERS = [
    ("platform", ["yolt/platform/"], []),
    ("foundation", ["yolt/foundation/"], ["platform"]),
    ("words", ["qev/words/"], ["foundation"]),
    ("sound", ["qev/audio/", "chimes/"], ["platform"]),
    ("model store", ["depotrix/"], ["foundation"]),
    ("webview", ["yolt/webview/"], ["foundation"]),
    ("page files", ["yolt/page/"], ["webview"]),
    ("library files", ["yolt/core/library/", "yolt/core/constants.hpp"], ["foundation"]),
    ("record", ["yolt/core/record/", "yolt/core/turns/", "yolt/core/testing/"], ["library files", "words"]),
    ("subsystems", ["yolt/core/memory/", "yolt/core/share/", "yolt/core/agents/", "yolt/core/sync/",
                    "yolt/core/notes/", "yolt/core/personal/", "yolt/core/prefs/", "yolt/core/telemetry/"],
     ["record", "sound"]),
    ("views", ["yolt/core/views/", "yolt/core/calendar/"], ["subsystems"]),
    ("window", ["yolt/window/"], ["views", "model store", "page files", "sound"]),
]

# Includes that reach up today and are known: (file, include) -> why it stays.
KNOWN = {
}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
SUFFIXES = {".hpp", ".cpp", ".h", ".c"}


def below(layer):
    """The layers `layer` may include: itself and all it sits on."""
    rows = {name: on for name, _, on in LAYERS}
    seen, todo = set(), [layer]
    while todo:
        name = todo.pop()
        if name not in seen:
            seen.add(name)
            todo.extend(rows[name])
    return seen


def layer_of(module):
    best = None
    for name, prefixes, _ in LAYERS:
        for prefix in prefixes:
            if module.startswith(prefix) and (best is None or len(prefix) > len(best[1])):
                best = (name, prefix)
    return best[0] if best else None


def include_prefix(lib):
    """The include path of a library's headers: the deepest folder under
    include/ holding all of them, e.g. "yolt/core/" or "qev/words/"."""
    headers = [p.relative_to(lib / "include") for p in (lib / "include").rglob("*") if p.is_file()]
    if not headers:
        return None
    parts = headers[0].parent.parts
    for h in headers[1:]:
        common = 0
        while common < min(len(parts), len(h.parent.parts)) and parts[common] == h.parent.parts[common]:
            common += 1
        parts = parts[:common]
    return "/".join(parts) + "/"


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)
    libs = [d for d in sorted((root / "libs").iterdir()) + sorted(root.glob("apps/*/*")) if (d / "include").is_dir()]
    prefixes = {lib: include_prefix(lib) for lib in libs}

    def module_of(path):
        """The path a file is included by, or None for a file outside the layers."""
        for lib in libs:
            if path.is_relative_to(lib / "include"):
                return path.relative_to(lib / "include").as_posix()
            if path.is_relative_to(lib / "src") and prefixes[lib]:
                return prefixes[lib] + path.relative_to(lib / "src").as_posix()
        return None

    def resolve(lib, path, text):
        for base in [path.parent, lib / "src"] + [l / "include" for l in libs]:
            candidate = base / text
            if candidate.is_file():
                return module_of(candidate.resolve()) or text
        return None

    faults = []
    checked = 0
    for lib in libs:
        for folder in ("include", "src"):
            for path in sorted((lib / folder).rglob("*")):
                if path.suffix not in SUFFIXES or not path.is_file():
                    continue
                module = module_of(path)
                layer = layer_of(module)
                where = path.relative_to(root).as_posix()
                if layer is None:
                    faults.append(f"{where}:1: no layer in scripts/check_layers.py holds {module}")
                    continue
                allowed = below(layer)
                for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
                    match = INCLUDE.match(line)
                    if not match:
                        continue
                    target = resolve(lib, path, match.group(1))
                    if target is None:
                        faults.append(f"{where}:{number}: includes {match.group(1)}, which is no header of the tree")
                        continue
                    checked += 1
                    target_layer = layer_of(target)
                    if target_layer in allowed or (module, target) in KNOWN:
                        continue
                    faults.append(f"{where}:{number}: {layer} includes {match.group(1)} "
                                  f"of {target_layer or 'no layer'}, which is not below it")
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} include(s) out of place")
        return 1
    print(f"{checked} includes checked, none reaches above its layer")
    return 0


if __name__ == "__main__":
    sys.exit(main())
