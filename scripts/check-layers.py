#!/usr/bin/env python3
"""Fails when the project's own code includes a header of a layer above its own.

Each layer is one library that links only the layers below it, so an upward
#include either breaks the link or hides a cycle until someone reorders the
libraries. Only quoted includes are checked: dependency and system headers
come in with angle brackets.

  scripts/check-layers.py [--root DIR] [--verbose]   check the tree
  scripts/check-layers.py --self-test                check the rule itself
"""

import argparse
import os
import posixpath
import re
import sys

# Lowest first. Sound and Telemetry are siblings, and so are D3DApplication
# and Units: neither of a pair may include the other.
ENGINE_LAYERS = ["Utils", "Storage", "Graphics", "Sound", "Telemetry",
                 "Effects", "Scene", "D3DApplication", "Units"]
PROGRAMS = ["player", "settings"]
# Test helpers shared by the test programs (tests/support, included as "support/X.h").
SUPPORT = "support"

_BASE = frozenset({"Utils", "Storage", "Graphics"})
_MIDDLE = _BASE | {"Sound", "Telemetry", "Effects", "Scene"}
MAY_INCLUDE = {
    "Utils": frozenset(),
    "Storage": frozenset({"Utils"}),
    "Graphics": frozenset({"Utils", "Storage"}),
    "Sound": _BASE,
    "Telemetry": _BASE,
    "Effects": _BASE | {"Sound", "Telemetry"},
    "Scene": _BASE | {"Sound", "Telemetry", "Effects"},
    "D3DApplication": _MIDDLE,
    "Units": _MIDDLE,
    "player": _MIDDLE | {"D3DApplication", "Units"},
    # The settings program rests on the application framework, not on the scene.
    "settings": _BASE | {"Sound", "Telemetry", "D3DApplication"},
    # Shared test helpers stay low so that a test of any layer may use them.
    SUPPORT: frozenset({"Utils", "Graphics"}),
}
LAYERS = frozenset(ENGINE_LAYERS + PROGRAMS)

# The scene pack writer tool shares the pack format with Storage and nothing more;
# the surface file writer stands on the standard library alone.
TOOL_LAYERS = {"ScenePackWriter": "Storage", "SurfaceFileWriter": "Utils"}

ROOTS = ["src", "include", "tests", "player", "settings", "tools"]
SOURCE_SUFFIXES = (".h", ".hh", ".hpp", ".hxx", ".inl", ".ipp",
                   ".c", ".cc", ".cpp", ".cxx", ".rc")
INCLUDE_RE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*"([^"\n]+)"', re.MULTILINE)


# --- Where a file and an include belong ------------------------------------

def file_layer(path):
    """Layer of a file given by its path relative to the top of the tree, or None."""
    parts = path.split("/")
    if len(parts) < 2:
        return None
    top, first = parts[0], parts[1]
    if top in PROGRAMS:
        return top
    if len(parts) >= 3:
        if top == "src" and first in ENGINE_LAYERS:
            return first
        if top == "include" and first == "Engine" and len(parts) >= 4 and parts[2] in ENGINE_LAYERS:
            return parts[2]
        if top == "tests" and (first in LAYERS or first == SUPPORT):
            return first
        if top == "tools" and first in TOOL_LAYERS:
            return TOOL_LAYERS[first]
    return None


def include_layer(path, include):
    """Layer an include of the file at path refers to, or None when its path names none."""
    parts = include.split("/")
    if len(parts) == 1:
        # A private header beside the including file.
        return file_layer(path)
    if "." in parts or ".." in parts:
        # The compiler looks beside the including file first.
        resolved = posixpath.normpath(posixpath.join(posixpath.dirname(path), include))
        return None if resolved.startswith("../") else file_layer(resolved)
    if parts[0] == "Engine":
        return parts[1] if len(parts) >= 3 and parts[1] in ENGINE_LAYERS else None
    if parts[0] in TOOL_LAYERS:
        # A tool library included by its folder ("ScenePackWriter/...").
        return TOOL_LAYERS[parts[0]]
    if parts[0] in LAYERS or parts[0] == SUPPORT:
        # "Storage/Scene.pb.h" (generated next to its .proto), or a test's own
        # header under tests/<Layer>/.
        return parts[0]
    return None


def check_include(path, include):
    """(ok, reason): ok is None when the file or the include lies outside every layer."""
    own = file_layer(path)
    target = include_layer(path, include)
    if own is None or target is None:
        return None, "outside any layer"
    if target == own:
        return True, ""
    if target == SUPPORT:
        if path.startswith("tests/"):
            return True, ""
        return False, "only tests may include the test helpers"
    if target in MAY_INCLUDE[own]:
        return True, ""
    if own in MAY_INCLUDE[target]:
        return False, "%s is above %s" % (target, own)
    return False, "%s may not include %s" % (own, target)


# --- Reading the tree ---------------------------------------------------------

def _identifier_before(text, i):
    k = i
    while k > 0 and (text[k - 1].isalnum() or text[k - 1] == "_"):
        k -= 1
    return text[k:i]


def _blank_comments(text):
    """The text with comments and raw string literals blanked out and line breaks
    kept, so a commented-out #include is not read and line numbers stay right.
    Other literals are stepped over whole: "src/*.cpp" opens no comment."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            end = text.find("\n", i)
            end = n if end < 0 else end
            out.append(" " * (end - i))
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            out.append(re.sub(r"[^\n]", " ", text[i:end]))
        elif c == '"' and _identifier_before(text, i) in ("R", "u8R", "uR", "UR", "LR"):
            m = re.compile(r'"([^()\\ \n]{0,16})\(').match(text, i)
            close = m and text.find(")" + m.group(1) + '"', m.end())
            end = i + 1 if not m else n if close < 0 else close + len(m.group(1)) + 2
            # A raw literal may span lines and hold text that looks like a directive.
            out.append(re.sub(r"[^\n]", " ", text[i:end]))
        elif c == '"' or (c == "'" and not _identifier_before(text, i)):
            # A quote after a digit or name is a digit separator (1'000), not a literal.
            end = i + 1
            while end < n and text[end] not in (c, "\n"):
                end += 2 if text[end] == "\\" else 1
            end = min(end + 1, n)
            out.append(text[i:end])
        else:
            end = i + 1
            out.append(c)
        i = end
    return "".join(out)


def includes_of(text):
    """(line number, include) for every quoted #include."""
    text = _blank_comments(text)
    for m in INCLUDE_RE.finditer(text):
        yield text.count("\n", 0, m.start()) + 1, m.group(1)


def source_files(root):
    for top in ROOTS:
        base = os.path.join(root, top)
        if not os.path.isdir(base):
            continue
        for folder, dirs, files in os.walk(base):
            dirs.sort()
            for name in sorted(files):
                if name.endswith(SOURCE_SUFFIXES):
                    full = os.path.join(folder, name)
                    yield os.path.relpath(full, root).replace(os.sep, "/"), full


def check_tree(root, verbose):
    checked = 0
    upward = []
    outside_files = []
    outside_includes = []
    for rel, full in source_files(root):
        own = file_layer(rel)
        if own is None:
            # tools/ other than the pack writer are host programs outside the engine.
            if not rel.startswith("tools/"):
                outside_files.append(rel)
            continue
        checked += 1
        with open(full, encoding="utf-8", errors="replace") as f:
            text = f.read()
        for line, include in includes_of(text):
            ok, reason = check_include(rel, include)
            if ok is None:
                outside_includes.append('%s:%d: #include "%s"' % (rel, line, include))
            elif not ok:
                upward.append('%s:%d: #include "%s": %s' % (rel, line, include, reason))

    for entry in upward:
        print(entry)
    if outside_files or outside_includes:
        print("layers: note: %d files and %d includes lie outside every layer folder and were not checked%s"
              % (len(outside_files), len(outside_includes),
                 "" if verbose else " (--verbose lists them)"))
        if verbose:
            for entry in outside_files:
                print("  file %s" % entry)
            for entry in outside_includes:
                print("  include %s" % entry)
    if upward:
        print("layers: %d upward includes in %d files checked" % (len(upward), checked))
        return 1
    print("layers: %d files checked, no upward include" % checked)
    return 0


# --- Self-test ---------------------------------------------------------------

# (including file, include, expected): True allowed, False refused, None not checked.
SELF_TEST = [
    ("src/Scene/Mesh.cpp", "Engine/Graphics/DeviceManager.h", True),
    ("src/Scene/Mesh.cpp", "Engine/Scene/Mesh.h", True),
    ("src/Scene/Mesh.cpp", "MeshPrivate.h", True),
    ("src/Graphics/TexMap.cpp", "Engine/Scene/Scene.h", False),
    ("src/Graphics/TexMap.cpp", "Scene/Scene.pb.h", False),
    ("src/Graphics/TexMap.cpp", "Storage/Scene.pb.h", True),
    ("src/Utils/Log.cpp", "Engine/Storage/Storage.h", False),
    ("src/Storage/DiskStorage.cpp", "NamePattern.h", True),
    ("src/Storage/DiskStorage.cpp", "../Utils/Private.h", True),
    ("src/Storage/DiskStorage.cpp", "../Scene/Private.h", False),
    ("include/Engine/Graphics/Map.h", "Engine/Utils/Platform.h", True),
    ("include/Engine/Graphics/Map.h", "Engine/Sound/Sound.h", False),
    ("src/Sound/Mixer.cpp", "Engine/Telemetry/Report.h", False),
    ("src/Telemetry/Report.cpp", "Engine/Sound/Mixer.h", False),
    ("src/Effects/Fire.cpp", "Engine/Sound/Mixer.h", True),
    ("src/Effects/Fire.cpp", "Engine/Telemetry/Report.h", True),
    ("src/Effects/Fire.cpp", "Engine/Scene/Scene.h", False),
    ("src/D3DApplication/App.cpp", "Engine/Units/Raven.h", False),
    ("src/Units/Raven.cpp", "Engine/D3DApplication/App.h", False),
    ("src/Units/Raven.cpp", "Engine/Scene/Scene.h", True),
    ("player/Main.cpp", "Engine/Units/Raven.h", True),
    ("player/Main.cpp", "Engine/D3DApplication/App.h", True),
    ("player/Main.cpp", "settings/Dialog.h", False),
    ("settings/Dialog.cpp", "Engine/D3DApplication/App.h", True),
    ("settings/Dialog.cpp", "Engine/Telemetry/Report.h", True),
    ("settings/Dialog.cpp", "Engine/Scene/Scene.h", False),
    ("settings/Dialog.cpp", "Engine/Units/Raven.h", False),
    ("settings/Dialog.cpp", "Engine/Effects/Fire.h", False),
    ("src/Scene/Scene.cpp", "player/Main.h", False),
    ("tests/Graphics/MapTest.cpp", "Engine/Scene/Scene.h", False),
    ("tests/Graphics/MapTest.cpp", "support/D3DTestDevice.h", True),
    ("tests/Utils/LogTest.cpp", "support/TestPaths.h", True),
    ("tests/D3DApplication/FontTest.cpp", "D3DApplication/FontTestData.h", True),
    ("tests/Storage/PackTest.cpp", "StorageTestUtil.h", True),
    ("tests/support/D3DTestDevice.cpp", "Engine/Graphics/DeviceManager.h", True),
    ("tests/support/TestPaths.cpp", "Engine/Utils/Platform.h", True),
    ("tests/support/TestTextureCache.h", "Engine/Storage/Storage.h", False),
    ("tests/support/D3DTestDevice.cpp", "support/RecordingDevice.h", True),
    ("src/Graphics/Device.cpp", "support/RecordingDevice.h", False),
    ("tools/ScenePackWriter/Main.cpp", "Engine/Storage/ScenePack.h", True),
    ("tools/ScenePackWriter/Main.cpp", "Engine/Utils/Log.h", True),
    ("tools/ScenePackWriter/Main.cpp", "Engine/Graphics/Map.h", False),
    ("tests/Scene/MeshTest.cpp", "ScenePackWriter/ScenePackWriter.h", True),
    ("src/Utils/Log.cpp", "ScenePackWriter/ScenePackWriter.h", False),
    ("tests/Units/UnitSurfaceTest.cpp", "SurfaceFileWriter/SurfaceFileWriter.h", True),
    ("tools/SurfaceFileWriter/SurfaceFileWriter.cpp", "Engine/Scene/Mesh.h", False),
    ("tools/FontMaker/FontMaker.cpp", "Engine/Scene/Scene.h", None),
    ("tests/Smoke/LibrariesSmokeTest.cpp", "Smoke.pb.h", None),
    ("src/Scene/Scene.cpp", "Engine/Scene.h", None),
    ("include/Engine/Scene.h", "Engine/Graphics/Map.h", None),
    ("src/Scene/Scene.cpp", "../../outside.h", None),
]

SELF_TEST_SOURCE = '''#include "A.h"
// #include "Commented.h"
/* #include "Blocked.h"
   #include "Blocked2.h" */
const char* glob = "src/*.cpp";
  #  include "B.h"
const char* raw = R"x(
#include "NotOne.h")x"; int n = 1'000; char q = '"';
#include <angled.h>
#include "C.h"
'''


def self_test():
    failures = 0
    for path, include, expected in SELF_TEST:
        ok, reason = check_include(path, include)
        if ok is not expected:
            failures += 1
            print('FAIL %s includes "%s": expected %s, got %s %s' % (path, include, expected, ok, reason))
    found = list(includes_of(SELF_TEST_SOURCE))
    wanted = [(1, "A.h"), (6, "B.h"), (10, "C.h")]
    if found != wanted:
        failures += 1
        print("FAIL include reading: expected %s, got %s" % (wanted, found))
    if failures:
        print("layers: self-test: %d of %d cases failed" % (failures, len(SELF_TEST) + 1))
        return 1
    print("layers: self-test: %d cases pass" % (len(SELF_TEST) + 1))
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                        help="top of the tree (default: the clone holding this script)")
    parser.add_argument("--verbose", action="store_true",
                        help="also list the files and includes outside every layer folder")
    parser.add_argument("--self-test", action="store_true", help="check the rule on a table of cases")
    args = parser.parse_args()
    if args.self_test:
        return self_test()
    return check_tree(args.root, args.verbose)


if __name__ == "__main__":
    sys.exit(main())
