#!/usr/bin/env python3
"""Fails when the project's own code reaches into a library it does not link.

Each layer is one library that links only the layers below it, so an upward
#include either breaks the link or hides a cycle until someone reorders the
libraries. The directions come from the build itself: the CMakeLists.txt files
are read for the libraries and programs, the folders their sources lie in and
their target_link_libraries, and a folder may use the folders of everything
its targets link, directly or through other targets. Checked in every file of
a folder that has a target:
  - quoted and angle-bracket #includes of the tree's own headers;
  - forward declarations (class X; struct X; friend class X;) and elaborated
    type names (void f(class X* x);) of a class that only folders it may not
    use define;
  - and an engine layer's folder is one library: a library built from part of
    a folder would let everything that links it use the whole folder.
An include whose name comes from a macro (#include HEADER) is not read.

  scripts/check-layers.py [--root DIR] [--verbose]   check the tree
  scripts/check-layers.py --self-test                check the rule itself
"""

import argparse
import glob
import os
import posixpath
import re
import shutil
import sys
import tempfile

ROOTS = ["src", "include", "tests", "player", "settings", "tools"]
SOURCE_SUFFIXES = (".h", ".hh", ".hpp", ".hxx", ".inl", ".ipp",
                   ".c", ".cc", ".cpp", ".cxx", ".rc")
HEADER_SUFFIXES = (".h", ".hh", ".hpp", ".hxx", ".inl", ".ipp")
INCLUDE_RE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*(?:"([^"\n]+)"|<([^>\n]+)>)', re.MULTILINE)
# The project's shared test helpers, tests/support, included as "support/X.h".
SUPPORT = "support"
# thornwick_add_test (tests/CMakeLists.txt) links every test program with it.
TEST_SUPPORT_TARGET = "test_support"


# --- Where a file belongs ------------------------------------------------------
#
# A folder of the tree is a "unit": an engine layer ("Graphics": src/Graphics
# and include/Engine/Graphics), a program ("player", "settings"), a test folder
# ("tests/Scene", "tests/Smoke"), the test helpers ("support") or a tool
# library built with the engine ("tools/ScenePackWriter").

def file_unit(path, layers):
    """Unit of a file given by its path relative to the top of the tree, or None."""
    parts = path.split("/")
    if len(parts) < 2:
        return None
    top, first = parts[0], parts[1]
    if top in ("player", "settings"):
        return top
    if len(parts) < 3:
        return None
    if top == "src" and first in layers:
        return first
    if top == "include" and first == "Engine" and len(parts) >= 4 and parts[2] in layers:
        return parts[2]
    if top == "tests":
        return SUPPORT if first == SUPPORT else "tests/" + first
    if top == "tools":
        return "tools/" + first
    return None


class Rules:
    """The units the build defines and the units each of them may use."""

    def __init__(self, layers, allowed, root=None):
        self.layers = frozenset(layers)   # engine layer folders (src/X, include/Engine/X)
        self.allowed = allowed            # unit -> frozenset of other units it may use
        self.root = root

    def unit(self, path):
        unit = file_unit(path, self.layers)
        return unit if unit in self.allowed else None

    def exists(self, path):
        return self.root is not None and os.path.isfile(os.path.join(self.root, path))

    def include_unit(self, path, include, angled):
        """Unit an include of the file at path refers to, or None when it names none
        (system and dependency headers, generated files of no unit)."""
        parts = include.split("/")
        if "." in parts or ".." in parts:
            if angled:
                return None
            # The compiler looks beside the including file first.
            resolved = posixpath.normpath(posixpath.join(posixpath.dirname(path), include))
            return None if resolved.startswith("../") else self.unit(resolved)
        if len(parts) == 1:
            # A private header beside the including file; <windows.h> and the like.
            return None if angled else self.unit(path)
        if parts[0] == "Engine":
            return parts[1] if len(parts) >= 3 and parts[1] in self.layers else None
        # Test programs find tests/ and tools/ on their include path: "support/X.h",
        # "D3DApplication/FontTestData.h", "ScenePackWriter/ScenePackWriter.h".
        for top in ("tests", "tools"):
            if self.exists(top + "/" + include):
                return self.unit(top + "/" + include)
        if parts[0] == SUPPORT:
            return SUPPORT
        if "tools/" + parts[0] in self.allowed:
            return "tools/" + parts[0]
        if parts[0] in self.layers or parts[0] in ("player", "settings"):
            # "Storage/Scene.pb.h" (generated next to its .proto), a layer's private
            # header through src/ on a test's include path, "settings/X.h".
            return parts[0]
        return None

    def may_use(self, own, target):
        if target == own or target in self.allowed.get(own, frozenset()):
            return True
        # A test folder's helpers (headers, resource scripts) build into no
        # library: another test folder may use them where it may use the layer
        # they test (the framework's tests use the Sound tests' helpers).
        return (own.startswith("tests/") and target.startswith("tests/")
                and target[len("tests/"):] in self.allowed.get(own, frozenset()))

    def why_not(self, own, target):
        if own in self.allowed.get(target, frozenset()):
            return "%s is above %s" % (target, own)
        return "%s does not link %s" % (own, target)

    def check_include(self, path, include, angled=False):
        """(ok, reason): ok is None when the file or the include lies outside every unit."""
        own = self.unit(path)
        target = self.include_unit(path, include, angled)
        if own is None or target is None:
            return None, "outside any unit"
        if self.may_use(own, target):
            return True, ""
        return False, self.why_not(own, target)


# --- Reading CMake ---------------------------------------------------------------

def _cmake_commands(text):
    """(name, [(argument, quoted)]) for every command of a CMake file."""
    i, n = 0, len(text)
    name_re = re.compile(r"[A-Za-z_][A-Za-z0-9_]*")
    while i < n:
        c = text[i]
        if c == "#":
            end = text.find("\n", i)
            i = n if end < 0 else end
            continue
        m = name_re.match(text, i)
        if not m:
            i += 1
            continue
        j = m.end()
        while j < n and text[j] in " \t":
            j += 1
        if j >= n or text[j] != "(":
            i = m.end()
            continue
        args, current, quoted, depth, k = [], [], False, 0, j + 1
        while k < n:
            ch = text[k]
            if ch == '"':
                end = k + 1
                while end < n and text[end] != '"':
                    end += 2 if text[end] == "\\" else 1
                current.append(text[k + 1:end])
                quoted = True
                k = end + 1
                continue
            if ch == "#" and not current:
                end = text.find("\n", k)
                k = n if end < 0 else end
                continue
            if ch == "(":
                depth += 1
            elif ch == ")":
                if depth == 0:
                    break
                depth -= 1
            if ch.isspace() and depth == 0:
                if current:
                    args.append(("".join(current), quoted))
                current, quoted = [], False
            else:
                current.append(ch)
            k += 1
        if current:
            args.append(("".join(current), quoted))
        yield m.group(0).lower(), args
        i = k + 1


class _BuildModel:
    """Targets, their links and the units their sources lie in."""

    LINK_KEYWORDS = {"PUBLIC", "PRIVATE", "INTERFACE", "LINK_PUBLIC", "LINK_PRIVATE",
                     "LINK_INTERFACE_LIBRARIES", "debug", "optimized", "general"}
    LIBRARY_KEYWORDS = {"STATIC", "SHARED", "MODULE", "OBJECT", "INTERFACE", "WIN32",
                        "MACOSX_BUNDLE", "EXCLUDE_FROM_ALL"}

    def __init__(self, root):
        self.root = os.path.abspath(root)
        self.links = {}          # target -> set of linked names
        self.unit_targets = {}   # unit -> set of targets with sources there
        self.layers = set()

    # Variables and arguments.
    def _expand(self, value, variables):
        pattern = re.compile(r"\$\{([^${}]*)\}")
        for _ in range(10):
            new = pattern.sub(lambda m: variables.get(m.group(1), ""), value)
            if new == value:
                break
            value = new
        return value

    def _arguments(self, args, variables):
        out = []
        for value, quoted in args:
            value = self._expand(value, variables)
            if quoted:
                out.append(value)
            else:
                out.extend(item for item in value.split(";") if item)
        return out

    def _add_sources(self, target, sources, folder):
        for source in sources:
            if "$<" in source:
                continue
            full = os.path.normpath(os.path.join(folder, source))
            rel = os.path.relpath(full, self.root).replace(os.sep, "/")
            if rel.startswith("../"):
                continue
            unit = file_unit(rel, self.layers)
            if unit is not None:
                self.unit_targets.setdefault(unit, set()).add(target)

    def _link(self, target, names):
        self.links.setdefault(target, set()).update(
            name for name in names if name not in self.LINK_KEYWORDS)

    # Commands.
    def read(self, path):
        folder = os.path.dirname(os.path.abspath(path))
        with open(path, encoding="utf-8", errors="replace") as f:
            commands = list(_cmake_commands(f.read()))
        if any(name == "project" for name, _ in commands):
            # A project of its own (the build machine's tools), not this build.
            return
        variables = {"CMAKE_SOURCE_DIR": self.root, "PROJECT_SOURCE_DIR": self.root,
                     "CMAKE_CURRENT_SOURCE_DIR": folder, "CMAKE_CURRENT_LIST_DIR": folder}
        self._run(commands, variables, folder)

    def _run(self, commands, variables, folder):
        i = 0
        while i < len(commands):
            name, raw = commands[i]
            i += 1
            if name in ("function", "macro"):
                # Bodies run where they are called; the two the project calls
                # are read as calls below.
                closing = "end" + name
                depth = 1
                while i < len(commands) and depth:
                    depth += {name: 1, closing: -1}.get(commands[i][0], 0)
                    i += 1
                continue
            if name == "foreach":
                depth, start = 1, i
                while i < len(commands) and depth:
                    depth += {"foreach": 1, "endforeach": -1}.get(commands[i][0], 0)
                    i += 1
                body = commands[start:i - 1]
                args = self._arguments(raw, variables)
                if len(args) >= 2 and args[1] in ("IN", "RANGE"):
                    continue
                for item in args[1:]:
                    inner = dict(variables)
                    inner[args[0]] = item
                    self._run(body, inner, folder)
                continue
            args = self._arguments(raw, variables)
            self._command(name, args, variables, folder)

    def _command(self, name, args, variables, folder):
        if not args:
            return
        if name == "set":
            values = []
            for value in args[1:]:
                if value in ("CACHE", "PARENT_SCOPE"):
                    break
                values.append(value)
            variables[args[0]] = ";".join(values)
        elif name == "list" and args[0] == "APPEND" and len(args) > 1:
            variables[args[1]] = ";".join(v for v in [variables.get(args[1], "")] + args[2:] if v)
        elif name == "get_filename_component" and len(args) >= 3:
            path = args[1].replace("\\", "/")
            base = posixpath.basename(path)
            parts = {"NAME": base, "NAME_WE": base.split(".")[0],
                     "DIRECTORY": posixpath.dirname(path), "PATH": posixpath.dirname(path),
                     "EXT": base[len(base.split(".")[0]):]}
            variables[args[0]] = parts.get(args[2], path)
        elif name == "file" and args[0] in ("GLOB", "GLOB_RECURSE") and len(args) > 2:
            found = []
            rest = args[2:]
            k = 0
            while k < len(rest):
                if rest[k] in ("CONFIGURE_DEPENDS",):
                    k += 1
                    continue
                if rest[k] in ("LIST_DIRECTORIES", "RELATIVE"):
                    k += 2
                    continue
                found.extend(sorted(glob.glob(os.path.join(folder, rest[k]))))
                k += 1
            variables[args[1]] = ";".join(found)
        elif name == "thornwick_layer" and len(args) >= 2:
            # thornwick_layer(<target> <Folder> [PUBLIC ...] [PRIVATE ...] [SOURCES ...])
            # (src/CMakeLists.txt): src/<Folder> and include/Engine/<Folder>.
            target, layer = args[0], args[1]
            self.layers.add(layer)
            self.unit_targets.setdefault(layer, set()).add(target)
            self.links.setdefault(target, set())
            section = None
            for value in args[2:]:
                if value in ("PUBLIC", "PRIVATE", "SOURCES"):
                    section = value
                elif section in ("PUBLIC", "PRIVATE"):
                    self._link(target, [value])
        elif name == "thornwick_add_test":
            # thornwick_add_test(<name> SOURCES ... [LIBS ...] [DEPENDS ...])
            # (tests/CMakeLists.txt) links the test helpers and LIBS.
            target = args[0]
            self._link(target, [TEST_SUPPORT_TARGET])
            section = None
            for value in args[1:]:
                if value in ("SOURCES", "LIBS", "DEPENDS"):
                    section = value
                elif section == "SOURCES":
                    self._add_sources(target, [value], folder)
                elif section == "LIBS":
                    self._link(target, [value])
        elif name in ("add_library", "add_executable"):
            if "IMPORTED" in args or "ALIAS" in args:
                return
            self.links.setdefault(args[0], set())
            self._add_sources(args[0], [a for a in args[1:] if a not in self.LIBRARY_KEYWORDS], folder)
        elif name == "target_sources":
            self._add_sources(args[0], [a for a in args[1:] if a not in self.LINK_KEYWORDS], folder)
        elif name == "target_link_libraries":
            self._link(args[0], args[1:])

    def allowed(self):
        units_of = {}
        for unit, targets in self.unit_targets.items():
            for target in targets:
                units_of.setdefault(target, set()).add(unit)
        allowed = {}
        for unit, targets in self.unit_targets.items():
            seen, stack = set(), list(targets)
            while stack:
                target = stack.pop()
                if target in seen:
                    continue
                seen.add(target)
                stack.extend(self.links.get(target, ()))
            reached = set()
            for target in seen:
                reached |= units_of.get(target, set())
            allowed[unit] = frozenset(reached - {unit})
        return allowed


def cmake_files(root):
    for top in ["."] + ROOTS:
        base = os.path.join(root, top)
        if not os.path.isdir(base):
            continue
        if top == ".":
            path = os.path.join(root, "CMakeLists.txt")
            if os.path.isfile(path):
                yield path
            continue
        for folder, dirs, files in os.walk(base):
            dirs.sort()
            if "CMakeLists.txt" in files:
                yield os.path.join(folder, "CMakeLists.txt")


def rules_from_cmake(root):
    model = build_model(root)
    return Rules(model.layers, model.allowed(), os.path.abspath(root))


def build_model(root):
    model = _BuildModel(root)
    files = list(cmake_files(root))
    # The layers are known before any add_library names a source in them.
    for path in files:
        with open(path, encoding="utf-8", errors="replace") as f:
            for name, args in _cmake_commands(f.read()):
                if name == "thornwick_layer" and len(args) >= 2:
                    model.layers.add(args[1][0])
    for path in files:
        model.read(path)
    return model


# --- Reading sources -------------------------------------------------------------

def _identifier_before(text, i):
    k = i
    while k > 0 and (text[k - 1].isalnum() or text[k - 1] == "_"):
        k -= 1
    return text[k:i]


def _blank_comments(text, literals=False):
    """The text with comments and raw string literals blanked out and line breaks
    kept, so a commented-out #include is not read and line numbers stay right.
    Other literals are stepped over whole: "src/*.cpp" opens no comment; with
    literals, their contents are blanked too."""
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
            if literals and end - i >= 2:
                out.append(c + " " * (end - i - 2) + text[end - 1])
            else:
                out.append(text[i:end])
        else:
            end = i + 1
            out.append(c)
        i = end
    return "".join(out)


def includes_of(text):
    """(line number, include, angled) for every #include."""
    text = _blank_comments(text)
    for m in INCLUDE_RE.finditer(text):
        angled = m.group(1) is None
        yield text.count("\n", 0, m.start()) + 1, m.group(2) if angled else m.group(1), angled


# A class named after "class" or "struct": defined ("{", "final", a base list),
# declared ahead (";"), or named in passing in a declaration, an elaborated
# type name ("void Draw(class Scene* scene)"), which declares it as well. A
# template's parameters ("template <class T>") are followed by none of these.
_CLASS_RE = re.compile(
    r"(?P<ns>\bnamespace\b\s*(?P<nsname>[A-Za-z_][\w:]*)?\s*\{)|(?P<open>\{)|(?P<close>\})"
    r"|(?P<decl>\b(?:class|struct)\s+(?P<name>[A-Za-z_]\w*)(?=\s*(?P<after>;|final\b|:(?!:)|\{|[*&])))")


def classes_of(text):
    """(line number, qualified name, is definition) for every class or struct that
    the text defines or declares ahead (enum classes aside)."""
    text = _blank_comments(text, literals=True)
    text = re.sub(r"^[ \t]*#.*$", "", text, flags=re.MULTILINE)
    stack = []  # one entry per open brace: the namespace it opens, or None
    for m in _CLASS_RE.finditer(text):
        if m.group("ns"):
            stack.append(m.group("nsname") or "")
        elif m.group("open"):
            stack.append(None)
        elif m.group("close"):
            if stack:
                stack.pop()
        elif re.search(r"\benum\s*$", text[max(0, m.start() - 32):m.start()]):
            continue
        else:
            scope = [ns for ns in stack if ns]
            name = "::".join(scope + [m.group("name")])
            yield text.count("\n", 0, m.start()) + 1, name, m.group("after") not in (";", "*", "&")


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


def find_breaches(root, rules=None):
    """(breaches, files checked, files outside every unit, includes outside every unit)."""
    rules = rules or rules_from_cmake(root)
    texts = {}
    outside_files = []
    for rel, full in source_files(root):
        if rules.unit(rel) is None:
            # tools/ other than the libraries built with the engine are host programs.
            if not rel.startswith("tools/"):
                outside_files.append(rel)
            continue
        with open(full, encoding="utf-8", errors="replace") as f:
            texts[rel] = f.read()

    # Which units define each class: a header's definitions.
    defined_in = {}
    for rel, text in texts.items():
        if rel.endswith(HEADER_SUFFIXES):
            for _, name, definition in classes_of(text):
                if definition:
                    defined_in.setdefault(name, set()).add(rules.unit(rel))

    breaches = []
    outside_includes = []
    for rel, text in texts.items():
        own = rules.unit(rel)
        for line, include, angled in includes_of(text):
            ok, reason = rules.check_include(rel, include, angled)
            shown = "<%s>" % include if angled else '"%s"' % include
            if ok is None:
                if not angled:
                    outside_includes.append("%s:%d: #include %s" % (rel, line, shown))
            elif not ok:
                breaches.append("%s:%d: #include %s: %s" % (rel, line, shown, reason))
        for line, name, definition in classes_of(text):
            owners = defined_in.get(name)
            if definition or not owners or any(rules.may_use(own, unit) for unit in owners):
                continue
            target = sorted(owners)[0]
            breaches.append("%s:%d: declares class %s of %s: %s"
                            % (rel, line, name, target, rules.why_not(own, target)))
    return breaches, len(texts), outside_files, outside_includes


def split_layers(root, model=None):
    """An entry for every engine layer whose sources lie in more than one library."""
    if model is None:
        model = build_model(root)
    found = []
    for layer in sorted(model.layers):
        libraries = sorted(model.unit_targets.get(layer, ()))
        if len(libraries) > 1:
            found.append("src/%s: one folder, several libraries (%s): give each library a folder of its own"
                         % (layer, ", ".join(libraries)))
    return found


def check_tree(root, verbose):
    breaches, checked, outside_files, outside_includes = find_breaches(root)
    breaches = split_layers(root) + breaches
    for entry in breaches:
        print(entry)
    if outside_files or outside_includes:
        print("layers: note: %d files and %d includes lie outside every unit and were not checked%s"
              % (len(outside_files), len(outside_includes),
                 "" if verbose else " (--verbose lists them)"))
        if verbose:
            for entry in outside_files:
                print("  file %s" % entry)
            for entry in outside_includes:
                print("  include %s" % entry)
    if breaches:
        print("layers: %d includes or declarations past the links in %d files checked" % (len(breaches), checked))
        return 1
    print("layers: %d files checked, every include and declaration within the links" % checked)
    return 0


# --- Self-test ---------------------------------------------------------------
#
# A small tree with the shape of the real one: its CMake files give the links,
# and the table and the planted files are judged by what the check reads there.

FIXTURE = {
    "src/CMakeLists.txt": """
# engine layers
thornwick_layer(engine_utils Utils PRIVATE winmm)
thornwick_layer(engine_storage Storage PUBLIC engine_utils deps::protobuf)
thornwick_layer(engine_graphics Graphics
  PUBLIC engine_storage
  PRIVATE d3dx9 d3d9)
thornwick_layer(engine_telemetry Telemetry PUBLIC engine_storage)
thornwick_layer(engine_sound Sound PUBLIC engine_storage)
thornwick_layer(engine_effects Effects PUBLIC engine_graphics)
thornwick_layer(engine_scene Scene PUBLIC engine_effects PRIVATE d3d9)
thornwick_layer(engine_videomemory VideoMemory PUBLIC engine_utils PRIVATE ole32)
thornwick_layer(engine_d3dapp D3DApplication
  PUBLIC engine_scene engine_sound engine_telemetry engine_videomemory)
thornwick_layer(engine_units Units PUBLIC engine_scene deps::luajit)
""",
    "player/CMakeLists.txt": """
add_library(thornwick_player STATIC Main.cpp)
target_link_libraries(thornwick_player PUBLIC engine_d3dapp engine_units)
""",
    "settings/CMakeLists.txt": """
add_library(settings_program STATIC Dialog.cpp Dialog.h)
target_link_libraries(settings_program PUBLIC engine_utils engine_sound engine_telemetry engine_videomemory
  d3d9 PRIVATE user32)
""",
    "tools/ScenePackWriter/CMakeLists.txt": """
add_library(scene_pack_writer STATIC ScenePackWriter.cpp ScenePackWriter.h)
target_link_libraries(scene_pack_writer PUBLIC engine_storage)
""",
    "tools/SurfaceFileWriter/CMakeLists.txt": """
add_library(surface_file_writer STATIC SurfaceFileWriter.cpp SurfaceFileWriter.h)
""",
    # The build machine's own project: read by nobody here.
    "tools/CMakeLists.txt": """
project(HostTools CXX)
add_library(host_scene_pack STATIC ScenePackWriter/ScenePackWriter.cpp)
target_link_libraries(host_scene_pack PUBLIC engine_units)
""",
    "tests/CMakeLists.txt": """
file(GLOB SUPPORT_SOURCES CONFIGURE_DEPENDS support/*.cpp support/*.h)
add_library(test_support STATIC ${SUPPORT_SOURCES})
target_link_libraries(test_support PUBLIC engine_utils deps::gtest d3d9)
function(thornwick_add_test name)
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE test_support engine_units)
endfunction()
set(THORNWICK_LAYER_LIB_Utils engine_utils)
set(THORNWICK_LAYER_LIB_Storage engine_storage)
set(THORNWICK_LAYER_LIB_Graphics engine_graphics)
set(THORNWICK_LAYER_LIB_Sound engine_sound)
set(THORNWICK_LAYER_LIB_Scene engine_scene)
set(THORNWICK_LAYER_LIB_D3DApplication engine_d3dapp)
file(GLOB TEST_DIRS LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*)
foreach(dir ${TEST_DIRS})
  get_filename_component(layer ${dir} NAME)
  if(DEFINED THORNWICK_LAYER_LIB_${layer})
    file(GLOB tests CONFIGURE_DEPENDS ${dir}/*Test.cpp)
    foreach(src ${tests})
      get_filename_component(base ${src} NAME_WE)
      set(srcs ${src})
      thornwick_add_test(${layer}_${base} SOURCES ${srcs} LIBS ${THORNWICK_LAYER_LIB_${layer}})
    endforeach()
  endif()
endforeach()
""",
    "tests/Scene/CMakeLists.txt": "target_link_libraries(Scene_MeshTest PRIVATE scene_pack_writer)\n",
    "tests/Smoke/CMakeLists.txt": "thornwick_add_test(Smoke_DeviceSmokeTest SOURCES DeviceSmokeTest.cpp LIBS d3dx9 d3d9)\n",
    "tests/settings/CMakeLists.txt": """
foreach(name DialogTest)
  thornwick_add_test(settings_${name} SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/${name}.cpp
    LIBS settings_program)
endforeach()
""",
    "src/Utils/Log.cpp": "",
    "src/Storage/DiskStorage.cpp": "",
    # A namespace's class of the same name as a Scene class is not the Scene class.
    "include/Engine/Storage/ScenePack.h": "namespace ScenePack\n{\nclass Light;\n}\n",
    "src/Graphics/TexMap.cpp": '#include "Engine/Graphics/DeviceManager.h"\n#include <windows.h>\n',
    "include/Engine/Graphics/DeviceManager.h": "class CDeviceObject;\nclass CDeviceManager\n{\n};\n",
    "src/Sound/Mixer.cpp": "",
    "src/Telemetry/Report.cpp": "",
    "src/Effects/Fire.cpp": "",
    "include/Engine/Scene/Light.h": ('#include "Engine/Graphics/DeviceManager.h"\n'
                                     "class CDeviceManager;\n"
                                     "struct LightRecord;\n"
                                     "class Light : public Object\n{\n};\n"
                                     "class CLightManager final : public ShaderLightList\n{\n"
                                     "    friend class CDeviceManager;\n};\n"
                                     "struct LightRecord\n{\n};\n"),
    "src/D3DApplication/App.cpp": "",
    "src/VideoMemory/VideoMemoryQuery.cpp": "",
    "include/Engine/VideoMemory/VideoMemoryQuery.h": "",
    "src/Units/Raven.cpp": "",
    "player/Main.cpp": "",
    "settings/Dialog.cpp": "",
    "tools/ScenePackWriter/ScenePackWriter.cpp": "",
    "tools/ScenePackWriter/ScenePackWriter.h": "",
    "tools/SurfaceFileWriter/SurfaceFileWriter.cpp": "",
    "tools/SurfaceFileWriter/SurfaceFileWriter.h": "",
    "tools/FontMaker/FontMaker.cpp": '#include "Engine/Scene/Light.h"\n',
    "tests/support/D3DTestDevice.cpp": "",
    "tests/support/RecordingDevice.h": "",
    "tests/Utils/LogTest.cpp": "",
    "tests/Storage/PackTest.cpp": "",
    "tests/Graphics/MapTest.cpp": "",
    "tests/Scene/MeshTest.cpp": "",
    "tests/Scene/LightTest.cpp": "",
    "tests/D3DApplication/FontTest.cpp": "",
    "tests/D3DApplication/FontTestData.h": "",
    "tests/Sound/SoundTestFiles.h": "",
    "tests/Sound/MixerTest.cpp": "",
    "tests/Smoke/DeviceSmokeTest.cpp": '#include "Smoke.pb.h"\n#include "support/RecordingDevice.h"\n',
    "tests/settings/DialogTest.cpp": "",
}

# One file for each kind of breach the check must find, with what it reports.
PLANTED = {
    "src/Graphics/Planted.cpp": ("#include <Engine/Scene/Light.h>\n",
                                 ["src/Graphics/Planted.cpp:1: #include <Engine/Scene/Light.h>: "
                                  "Scene is above Graphics"]),
    "include/Engine/Effects/Planted.h": ("#pragma once\n\nclass CLightManager;\n",
                                         ["include/Engine/Effects/Planted.h:3: declares class "
                                          "CLightManager of Scene: Scene is above Effects"]),
    "include/Engine/Effects/Elaborated.h": ("#pragma once\n\nvoid Light(class CLightManager* lights);\n",
                                            ["include/Engine/Effects/Elaborated.h:3: declares class "
                                             "CLightManager of Scene: Scene is above Effects"]),
    "src/Sound/Planted.cpp": ('#include "Engine/Graphics/DeviceManager.h"\n',
                              ['src/Sound/Planted.cpp:1: #include "Engine/Graphics/DeviceManager.h": '
                               "Sound does not link Graphics"]),
    "src/Scene/Planted.cpp": ('#include "Engine/Sound/Mixer.h"\n',
                              ['src/Scene/Planted.cpp:1: #include "Engine/Sound/Mixer.h": '
                               "Scene does not link Sound"]),
    "tests/Smoke/Planted.cpp": ('#include "Engine/Scene/Light.h"\n',
                                ['tests/Smoke/Planted.cpp:1: #include "Engine/Scene/Light.h": '
                                 "tests/Smoke does not link Scene"]),
}
PLANTED_KINDS = [
    ("an angle-bracket include", "src/Graphics/Planted.cpp"),
    ("a forward declaration", "include/Engine/Effects/Planted.h"),
    ("an elaborated type name", "include/Engine/Effects/Elaborated.h"),
    ("an include between libraries that do not link each other", "src/Sound/Planted.cpp"),
    ("an include between libraries that do not link each other", "src/Scene/Planted.cpp"),
    ("an include in a smoke test", "tests/Smoke/Planted.cpp"),
]

# (including file, include, angled, expected): True allowed, False refused, None not checked.
SELF_TEST = [
    ("src/Scene/Mesh.cpp", "Engine/Graphics/DeviceManager.h", False, True),
    ("src/Scene/Mesh.cpp", "Engine/Scene/Mesh.h", False, True),
    ("src/Scene/Mesh.cpp", "MeshPrivate.h", False, True),
    ("src/Scene/Mesh.cpp", "Engine/Graphics/DeviceManager.h", True, True),
    ("src/Graphics/TexMap.cpp", "Engine/Scene/Scene.h", False, False),
    ("src/Graphics/TexMap.cpp", "Engine/Scene/Scene.h", True, False),
    ("src/Graphics/TexMap.cpp", "Scene/Scene.pb.h", False, False),
    ("src/Graphics/TexMap.cpp", "Storage/Scene.pb.h", False, True),
    ("src/Graphics/TexMap.cpp", "windows.h", True, None),
    ("src/Graphics/TexMap.cpp", "boost/optional.hpp", True, None),
    ("src/Utils/Log.cpp", "Engine/Storage/Storage.h", False, False),
    ("src/Storage/DiskStorage.cpp", "NamePattern.h", False, True),
    ("src/Storage/DiskStorage.cpp", "../Utils/Private.h", False, True),
    ("src/Storage/DiskStorage.cpp", "../Scene/Private.h", False, False),
    ("include/Engine/Graphics/Map.h", "Engine/Utils/Platform.h", False, True),
    ("include/Engine/Graphics/Map.h", "Engine/Sound/Sound.h", False, False),
    ("src/Sound/Mixer.cpp", "Engine/Telemetry/Report.h", False, False),
    ("src/Sound/Mixer.cpp", "Engine/Graphics/Map.h", False, False),
    ("src/Telemetry/Report.cpp", "Engine/Sound/Mixer.h", False, False),
    ("src/Effects/Fire.cpp", "Engine/Graphics/Map.h", False, True),
    ("src/Effects/Fire.cpp", "Engine/Sound/Mixer.h", False, False),
    ("src/Effects/Fire.cpp", "Engine/Scene/Scene.h", False, False),
    ("src/Scene/Scene.cpp", "Engine/Sound/Mixer.h", False, False),
    ("src/Scene/Scene.cpp", "Engine/Telemetry/Report.h", False, False),
    ("src/D3DApplication/App.cpp", "Engine/Sound/Mixer.h", False, True),
    ("src/D3DApplication/App.cpp", "Engine/Units/Raven.h", False, False),
    ("src/Units/Raven.cpp", "Engine/D3DApplication/App.h", False, False),
    ("src/Units/Raven.cpp", "Engine/Scene/Scene.h", False, True),
    ("src/Units/Raven.cpp", "Engine/Sound/Mixer.h", False, False),
    ("player/Main.cpp", "Engine/Units/Raven.h", False, True),
    ("player/Main.cpp", "Engine/D3DApplication/App.h", False, True),
    ("player/Main.cpp", "settings/Dialog.h", False, False),
    ("settings/Dialog.cpp", "Engine/VideoMemory/VideoMemoryQuery.h", False, True),
    ("settings/Dialog.cpp", "Engine/D3DApplication/App.h", False, False),
    ("src/VideoMemory/VideoMemoryQuery.cpp", "Engine/D3DApplication/App.h", False, False),
    ("src/D3DApplication/App.cpp", "Engine/VideoMemory/VideoMemoryQuery.h", False, True),
    ("settings/Dialog.cpp", "Engine/Telemetry/Report.h", False, True),
    ("settings/Dialog.cpp", "Engine/Scene/Scene.h", False, False),
    ("settings/Dialog.cpp", "Engine/Units/Raven.h", False, False),
    ("settings/Dialog.cpp", "Engine/Graphics/Map.h", False, False),
    ("src/Scene/Scene.cpp", "player/Main.h", False, False),
    ("tests/Graphics/MapTest.cpp", "Engine/Graphics/Map.h", False, True),
    ("tests/Graphics/MapTest.cpp", "Engine/Scene/Scene.h", False, False),
    ("tests/Graphics/MapTest.cpp", "support/D3DTestDevice.h", False, True),
    ("tests/Utils/LogTest.cpp", "support/TestPaths.h", False, True),
    ("tests/D3DApplication/FontTest.cpp", "D3DApplication/FontTestData.h", False, True),
    ("tests/Graphics/MapTest.cpp", "D3DApplication/FontTestData.h", False, False),
    ("tests/D3DApplication/FontTest.cpp", "Sound/SoundTestFiles.h", False, True),
    ("tests/Smoke/DeviceSmokeTest.cpp", "Sound/SoundTestFiles.h", False, False),
    ("tests/Storage/PackTest.cpp", "StorageTestUtil.h", False, True),
    ("tests/support/D3DTestDevice.cpp", "Engine/Utils/Platform.h", False, True),
    ("tests/support/D3DTestDevice.cpp", "Engine/Graphics/DeviceManager.h", False, False),
    ("tests/support/D3DTestDevice.cpp", "support/RecordingDevice.h", False, True),
    ("src/Graphics/Device.cpp", "support/RecordingDevice.h", False, False),
    ("tools/ScenePackWriter/Main.cpp", "Engine/Storage/ScenePack.h", False, True),
    ("tools/ScenePackWriter/Main.cpp", "Engine/Utils/Log.h", False, True),
    ("tools/ScenePackWriter/Main.cpp", "Engine/Graphics/Map.h", False, False),
    ("tests/Scene/MeshTest.cpp", "ScenePackWriter/ScenePackWriter.h", False, True),
    ("tests/Graphics/MapTest.cpp", "ScenePackWriter/ScenePackWriter.h", False, False),
    ("src/Utils/Log.cpp", "ScenePackWriter/ScenePackWriter.h", False, False),
    ("tools/SurfaceFileWriter/SurfaceFileWriter.cpp", "Engine/Utils/Log.h", False, False),
    ("tests/settings/DialogTest.cpp", "settings/Dialog.h", False, True),
    ("tests/settings/DialogTest.cpp", "Engine/Scene/Scene.h", False, False),
    ("tests/Smoke/DeviceSmokeTest.cpp", "Smoke.pb.h", False, True),
    ("tests/Smoke/DeviceSmokeTest.cpp", "support/RecordingDevice.h", False, True),
    ("tests/Smoke/DeviceSmokeTest.cpp", "Engine/Utils/Platform.h", False, True),
    ("tests/Smoke/DeviceSmokeTest.cpp", "Engine/Graphics/Map.h", False, False),
    ("tools/FontMaker/FontMaker.cpp", "Engine/Scene/Scene.h", False, None),
    ("src/Scene/Scene.cpp", "Engine/Scene.h", False, None),
    ("include/Engine/Scene.h", "Engine/Graphics/Map.h", False, None),
    ("src/Scene/Scene.cpp", "../../outside.h", False, None),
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
const char* text = "class NotDeclared;";
enum class Colour;
template <class T> class Holder;
namespace Outer { namespace Inner { struct Ahead; } }
class Shown final : public Base { friend class Friend; struct Nested { }; };
void Draw(class Passing* passing, const struct Ref& ref);
template <class T, class U = int> class Pair;
'''


def _write_tree(root, files):
    for rel, text in files.items():
        full = os.path.join(root, rel)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as f:
            f.write(text)


def self_test():
    failures = 0
    cases = 0
    scratch = tempfile.mkdtemp(prefix="check-layers-")
    try:
        _write_tree(scratch, FIXTURE)
        rules = rules_from_cmake(scratch)
        for path, include, angled, expected in SELF_TEST:
            cases += 1
            ok, reason = rules.check_include(path, include, angled)
            if ok is not expected:
                failures += 1
                print('FAIL %s includes %s: expected %s, got %s %s'
                      % (path, "<%s>" % include if angled else '"%s"' % include, expected, ok, reason))

        cases += 1
        clean, _, outside, _ = find_breaches(scratch, rules)
        if clean or outside:
            failures += 1
            print("FAIL the fixture tree without planted files: expected nothing, got %s %s"
                  % (clean, outside))

        _write_tree(scratch, {path: text for path, (text, _) in PLANTED.items()})
        found, _, _, _ = find_breaches(scratch, rules_from_cmake(scratch))
        for kind, path in PLANTED_KINDS:
            cases += 1
            wanted = PLANTED[path][1]
            if [entry for entry in found if entry.startswith(path + ":")] != wanted:
                failures += 1
                print("FAIL the check misses %s: expected %s" % (kind, wanted))
        cases += 1
        expected_all = [entry for _, wanted in PLANTED.values() for entry in wanted]
        extra = sorted(set(found) - set(expected_all))
        if extra:
            failures += 1
            print("FAIL the planted tree: unexpected %s" % extra)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)

    # A library made of part of a layer's folder would hand the whole folder
    # to whatever links it.
    scratch = tempfile.mkdtemp(prefix="check-layers-")
    try:
        _write_tree(scratch, FIXTURE)
        cases += 2
        if split_layers(scratch):
            failures += 1
            print("FAIL the fixture tree: no folder is split, got %s" % split_layers(scratch))
        split = FIXTURE["src/CMakeLists.txt"] + (
            "add_library(engine_wallpapershell STATIC D3DApplication/WallpaperShell.cpp)\n"
            "target_link_libraries(engine_wallpapershell PUBLIC engine_utils)\n")
        _write_tree(scratch, {"src/CMakeLists.txt": split, "src/D3DApplication/WallpaperShell.cpp": ""})
        wanted = ["src/D3DApplication: one folder, several libraries (engine_d3dapp, engine_wallpapershell): "
                  "give each library a folder of its own"]
        if split_layers(scratch) != wanted:
            failures += 1
            print("FAIL a folder split between libraries: expected %s, got %s" % (wanted, split_layers(scratch)))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)

    cases += 2
    found = list(includes_of(SELF_TEST_SOURCE))
    wanted = [(1, "A.h", False), (6, "B.h", False), (9, "angled.h", True), (10, "C.h", False)]
    if found != wanted:
        failures += 1
        print("FAIL include reading: expected %s, got %s" % (wanted, found))
    found = list(classes_of(SELF_TEST_SOURCE))
    wanted = [(13, "Holder", False), (14, "Outer::Inner::Ahead", False), (15, "Shown", True),
              (15, "Friend", False), (15, "Nested", True), (16, "Passing", False), (16, "Ref", False),
              (17, "Pair", False)]
    if found != wanted:
        failures += 1
        print("FAIL class reading: expected %s, got %s" % (wanted, found))

    if failures:
        print("layers: self-test: %d of %d cases failed" % (failures, cases))
        return 1
    print("layers: self-test: %d cases pass" % cases)
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                        help="top of the tree (default: the clone holding this script)")
    parser.add_argument("--verbose", action="store_true",
                        help="also list the files and includes outside every unit")
    parser.add_argument("--self-test", action="store_true", help="check the rule on a small tree of cases")
    args = parser.parse_args()
    if args.self_test:
        return self_test()
    return check_tree(args.root, args.verbose)


if __name__ == "__main__":
    sys.exit(main())
