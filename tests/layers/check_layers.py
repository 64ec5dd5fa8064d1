#!/usr/bin/env python3
"""Checks that the product's libraries depend one way, floor by floor.

    check_layers.py <source root>

Every #include of the product code (TorvuLibs/, Common/, App/) is mapped to the
library that holds the header. An include of a library on a higher floor fails,
and so does a header path that two libraries hold. The DEPENDS of each
ostrana_add_library() must name exactly the libraries its includes use, none of
them above it, and the top CMakeLists.txt must list OSTRANA_LIBRARIES floor by
floor.

Inside the application layer (Common/libostra) the folders, and a class whose
files stand apart from their folder, are on floors of their own (APP_FLOORS):
an include of a floor above fails, and so does a file in a folder on no floor.
The request handlers (a header declaring the dispatcher's entry, and the
sources named after it) stand on the top floor with the request router: no
file includes a handler's header but its own sources and the router, the one
file that maps the page's objects to their handlers.

The tests' fakes stand in folders of their own under tests/fakes/, one per
fakes library (FAKES). A fake includes no product header above its library's
floors, and a test of a floor (tests/<library>/) or a fake includes no fake of
a library above its own. Every fault is printed with its file and line; the
exit status is 1 when there is one.
"""

import os
import re
import sys

# Bottom first. Libraries on one floor may include each other.
FLOORS = [
    ("base", ["TorvuBaseLib"]),
    ("data-common", ["TorvuDataCommonLib"]),
    ("HW-resource", ["TorvuHWResourceLib"]),
    ("device-comm", ["TorvuDeviceCommLib"]),
    ("firmware", ["TorvuFirmwareLib"]),
    ("interface", ["TorvuInterfaceLib"]),
    ("repository", ["TorvuDataRepositoryLib"]),
    ("calculator", ["TorvuCalculatorLib"]),
    ("experiment-control", ["TorvuExperimentControlLib"]),
    ("experiment-file", ["TorvuExperimentFileLib"]),
    ("platform", ["OstranaPlatform"]),
    ("application", ["ostra"]),
    ("shell", ["Ostrana"]),
]

# The application layer's floors, bottom first; folders on one floor may
# include each other. A floor names folders, or a class by the path of its
# files without suffix (its header and the sources whose names start with
# it), which then stands apart from its folder's floor. The view models'
# registry owns the view models and stands above them; the data-engine
# controller's start, stop and reset name the shim and the registry and stand
# above both, while the engine thread the lower floors post work to stays in
# engine/. Lower code reaches the floors above only through hooks those
# install: page events under the experiment-control view model's id
# (request/EventManager) and the abort of a recording (viewmodels/ViewModelBase).
# A handler stands in its feature's folder and on the top floor, with the
# router's folder.
APP_LIBRARY = "ostra"
APP_FLOORS = [
    ("request", ["request"]),
    ("support", ["support"]),
    ("catalogue", ["catalogue"]),
    ("services", ["accounts", "camera"]),
    ("engine", ["engine"]),
    ("hardware", ["hardware"]),
    ("viewmodels", ["viewmodels"]),
    ("blockcoding", ["blockcoding"]),
    ("registry", ["viewmodels/ViewModelHandler"]),
    ("lifecycle", ["lifecycle"]),
    ("workbook", ["workbook"]),
    ("import", ["import"]),
    ("handlers", ["router"]),
]
# The file that maps the page's objects to their handlers, in a folder of its
# own on the handlers' floor.
APP_ROUTER = "router/RequestRouter.cpp"
# The page object that is also the view models' registry, which owns them: it
# stands on the registry's floor, not on the handlers'.
APP_NOT_HANDLERS = ("viewmodels/ViewModelHandler",)
HANDLER_ENTRY = re.compile(r"\bstatic\s+void\s+handle\s*\(\s*PageRequestPtr\b")

# The fakes libraries, bottom first: the folder under tests/fakes/ and the top
# floor it serves.
FAKES = [
    ("device", "interface"),
    ("repository", "experiment-file"),
    ("application", "shell"),
]

# Test folders named after no library, and the floor of their tests. The shared
# test main ("common") is below every floor: it links no fakes.
TEST_FOLDER_FLOORS = {
    "OstranaPanels": "shell",
    "probes": "shell",
    "replay": "shell",
}
BELOW_EVERY_FLOOR = ("common",)

SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".c", ".mm", ".yy", ".ll")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')


def floor_of(library, floors):
    for index, (_, libraries) in enumerate(floors):
        if library in libraries:
            return index
    return None


def find_libraries(root):
    """(name, folder, include roots) of every product library present."""
    found = []
    torvu = os.path.join(root, "TorvuLibs")
    if os.path.isdir(torvu):
        for entry in sorted(os.listdir(torvu)):
            folder = os.path.join(torvu, entry)
            if entry.startswith("_") and os.path.isdir(folder):
                found.append((entry[1:], folder))
    common = os.path.join(root, "Common", "libostra")
    if os.path.isdir(common):
        found.append(("ostra", common))
    app = os.path.join(root, "App")
    if os.path.isdir(app):
        for entry in sorted(os.listdir(app)):
            folder = os.path.join(app, entry)
            if os.path.isdir(folder):
                found.append((entry, folder))
    libraries = []
    for name, folder in found:
        roots = [os.path.join(folder, sub) for sub in ("CrossPlatform", "Linux")
                 if os.path.isdir(os.path.join(folder, sub))]
        libraries.append((name, folder, roots or [folder]))
    return libraries


def source_files(folder):
    for directory, subdirs, files in os.walk(folder):
        subdirs.sort()
        for name in sorted(files):
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.join(directory, name)


def read_lines(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read().splitlines()


def header_owners(libraries):
    """Header path as included (below an include root) -> the libraries holding it."""
    owners = {}
    for name, _, roots in libraries:
        for include_root in roots:
            for path in source_files(include_root):
                relative = os.path.relpath(path, include_root).replace(os.sep, "/")
                owners.setdefault(relative, set()).add(name)
    return owners


def resolve(path, target, quoted, owners, library_of_file):
    """The library holding the included header, or None for an outside header."""
    if quoted:
        beside = os.path.normpath(os.path.join(os.path.dirname(path), target))
        if os.path.isfile(beside) and beside in library_of_file:
            return {library_of_file[beside]}
    return owners.get(os.path.normpath(target).replace(os.sep, "/"))


def parse_depends(cmake_path, known):
    """(name, [our libraries named in DEPENDS], line) per ostrana_add_library()."""
    text = "\n".join(line.split("#", 1)[0] for line in read_lines(cmake_path))
    calls = []
    for match in re.finditer(r"ostrana_add_library\s*\(([^)]*)\)", text):
        words = match.group(1).split()
        if not words:
            continue
        line = text.count("\n", 0, match.start()) + 1
        depends = []
        if "DEPENDS" in words:
            depends = [w for w in words[words.index("DEPENDS") + 1:] if w in known]
        calls.append((words[0], depends, line))
    return calls


def parse_library_order(cmake_path):
    text = "\n".join(line.split("#", 1)[0] for line in read_lines(cmake_path))
    match = re.search(r"set\s*\(\s*OSTRANA_LIBRARIES\s+([^)]*)\)", text)
    return match.group(1).split() if match else []


def floor_named(name, floors):
    for index, (floor, _) in enumerate(floors):
        if floor == name:
            return index
    return None


def fakes_level(floor, floors, fakes):
    """The index of the lowest fakes library serving that floor."""
    for index, (_, top) in enumerate(fakes):
        if floor <= floor_named(top, floors):
            return index
    return len(fakes) - 1


def check_tests(root, owners, library_of_file, floors=FLOORS, fakes=FAKES):
    """The faults of the tests and fakes against the fakes libraries' floors."""
    tests = os.path.join(root, "tests")
    fakes_root = os.path.join(tests, "fakes")
    if not os.path.isdir(fakes_root):
        return []
    faults = []
    folders = [os.path.join(fakes_root, folder) for folder, _ in fakes]

    def fakes_of(path):
        for index, folder in enumerate(folders):
            if path.startswith(folder + os.sep):
                return index
        return None

    # (file, the fakes library it may reach (-1: none), for a fake the top floor of its product includes,
    # the folder on its include path)
    files = []
    for path in source_files(fakes_root):
        level = fakes_of(path)
        shown = os.path.relpath(path, root)
        if level is None:
            faults.append("%s: a fake outside the fakes libraries' folders (%s)" % (
                shown, ", ".join("tests/fakes/%s/" % folder for folder, _ in fakes)))
            continue
        files.append((path, level, floor_named(fakes[level][1], floors), folders[level]))
    for entry in sorted(os.listdir(tests)):
        folder = os.path.join(tests, entry)
        if entry == "fakes" or not os.path.isdir(folder):
            continue
        if entry in BELOW_EVERY_FLOOR:
            level = -1
        else:
            floor = floor_of(entry, floors)
            if floor is None and entry in TEST_FOLDER_FLOORS:
                floor = floor_named(TEST_FOLDER_FLOORS[entry], floors)
            if floor is None:
                continue
            level = fakes_level(floor, floors, fakes)
        for path in source_files(folder):
            files.append((path, level, None, folder))

    for path, level, top_floor, own_folder in files:
        shown = os.path.relpath(path, root)
        for number, text in enumerate(read_lines(path), 1):
            match = INCLUDE.match(text)
            if not match:
                continue
            target = match.group(2)
            quoted = match.group(1) == '"'
            beside = os.path.normpath(os.path.join(os.path.dirname(path), target))
            if quoted and os.path.isfile(beside):
                holders = [fakes_of(beside)]
                if holders[0] is None:
                    continue
            elif os.path.isfile(os.path.join(own_folder, target)):
                holders = [fakes_of(os.path.normpath(os.path.join(own_folder, target)))]
                if holders[0] is None:
                    continue
            else:
                found = {os.path.normpath(os.path.join(folder, target)) for folder in folders}
                holders = sorted({fakes_of(candidate) for candidate in found if os.path.isfile(candidate)} - {None})
            if len(holders) > 1:
                faults.append("%s:%d: %s  <- held by the fakes of %s" % (
                    shown, number, text.strip(), " and ".join(fakes[index][0] for index in holders)))
                continue
            if holders:
                if holders[0] > level:
                    allowed = ("the %s fakes" % fakes[level][0]) if level >= 0 else "no fakes"
                    faults.append("%s:%d: %s  <- a fake of the %s fakes (up to %s); this file may use %s" % (
                        shown, number, text.strip(), fakes[holders[0]][0], fakes[holders[0]][1], allowed))
                continue
            if top_floor is None:
                continue
            libraries = resolve(os.path.normpath(path), target, quoted, owners, library_of_file)
            for library in sorted(libraries or ()):
                library_floor = floor_of(library, floors)
                if library_floor is not None and library_floor > top_floor:
                    faults.append("%s:%d: %s  <- %s (%s) is above the %s fakes (up to %s)" % (
                        shown, number, text.strip(), library, floors[library_floor][0], fakes[level][0],
                        fakes[level][1]))
    return faults


def app_handlers(include_root):
    """Handler stems (path below the include root, no suffix) of the application."""
    stems = set()
    for path in source_files(include_root):
        relative = os.path.relpath(path, include_root).replace(os.sep, "/")
        if not relative.endswith(".h") or relative[:-2] in APP_NOT_HANDLERS:
            continue
        with open(path, encoding="utf-8", errors="replace") as f:
            if HANDLER_ENTRY.search(f.read()):
                stems.add(relative[:-2])
    return stems


def check_application(root, libraries, library_of_file, app_floors=APP_FLOORS):
    """The faults of the application layer's includes against its folders' floors."""
    roots = [include_roots for name, _, include_roots in libraries if name == APP_LIBRARY]
    if not roots:
        return []
    include_root = roots[0][0]
    handlers = app_handlers(include_root)
    top = len(app_floors) - 1

    def handler_of(relative):
        """The handler stem a file belongs to, or None."""
        stem, suffix = os.path.splitext(relative)
        if stem in handlers:
            return stem
        if suffix != ".h":
            for handler in handlers:
                if stem.startswith(handler):
                    return handler
        return None

    def floor_of_file(relative):
        if relative == APP_ROUTER or handler_of(relative):
            return top
        stem, suffix = os.path.splitext(relative)
        for index, (_, places) in enumerate(app_floors):
            for place in places:
                if "/" in place and (stem == place or (suffix != ".h" and stem.startswith(place))):
                    return index
        folder = relative.split("/", 1)[0] if "/" in relative else ""
        for index, (_, places) in enumerate(app_floors):
            if folder in places:
                return index
        return None

    faults = []
    for path in source_files(include_root):
        relative = os.path.relpath(path, include_root).replace(os.sep, "/")
        shown = os.path.relpath(path, root)
        own_floor = floor_of_file(relative)
        if own_floor is None:
            faults.append("%s: a file of the application in a folder on no floor (%s)" % (
                shown, ", ".join(f for _, places in app_floors for f in places if "/" not in f)))
            continue
        own_handler = handler_of(relative)
        for number, text in enumerate(read_lines(path), 1):
            match = INCLUDE.match(text)
            if not match:
                continue
            target = match.group(2)
            beside = os.path.normpath(os.path.join(os.path.dirname(path), target))
            if match.group(1) == '"' and os.path.isfile(beside):
                full = beside
            else:
                full = os.path.normpath(os.path.join(include_root, target))
            if library_of_file.get(full) != APP_LIBRARY or not os.path.isfile(full):
                continue
            included = os.path.relpath(full, include_root).replace(os.sep, "/")
            handler = handler_of(included)
            if handler and handler != own_handler and relative != APP_ROUTER:
                faults.append("%s:%d: %s  <- the handler %s; only %s includes handlers" % (
                    shown, number, text.strip(), handler, APP_ROUTER))
                continue
            target_floor = floor_of_file(included)
            if target_floor is not None and target_floor > own_floor:
                faults.append("%s:%d: %s  <- %s (%s) is above %s (%s) in the application" % (
                    shown, number, text.strip(), included, app_floors[target_floor][0], relative,
                    app_floors[own_floor][0]))
    return faults


def check(root, floors=FLOORS):
    """The faults found under root, one printable line each."""
    faults = []
    libraries = find_libraries(root)
    known = {name for name, _, _ in libraries}
    for name, folder, _ in libraries:
        if floor_of(name, floors) is None:
            faults.append("%s: library %s is on no floor" % (os.path.relpath(folder, root), name))
    owners = header_owners(libraries)
    library_of_file = {}
    for name, folder, _ in libraries:
        for path in source_files(folder):
            library_of_file[os.path.normpath(path)] = name

    used = {name: set() for name in known}
    for name, folder, _ in libraries:
        own_floor = floor_of(name, floors)
        for path in source_files(folder):
            shown = os.path.relpath(path, root)
            for number, text in enumerate(read_lines(path), 1):
                match = INCLUDE.match(text)
                if not match:
                    continue
                holders = resolve(os.path.normpath(path), match.group(2), match.group(1) == '"', owners,
                                  library_of_file)
                if not holders:
                    continue
                if len(holders) > 1:
                    faults.append("%s:%d: %s  <- held by %s" % (shown, number, text.strip(),
                                                                 " and ".join(sorted(holders))))
                    continue
                target = next(iter(holders))
                if target == name:
                    continue
                used[name].add(target)
                target_floor = floor_of(target, floors)
                if own_floor is not None and target_floor is not None and target_floor > own_floor:
                    faults.append("%s:%d: %s  <- %s (%s) includes upward from %s (%s)" % (
                        shown, number, text.strip(), target, floors[target_floor][0], name,
                        floors[own_floor][0]))

    for name, folder, _ in libraries:
        cmake = os.path.join(folder, "CMakeLists.txt")
        if not os.path.isfile(cmake):
            continue
        shown = os.path.relpath(cmake, root)
        for declared, depends, line in parse_depends(cmake, known):
            own_floor = floor_of(declared, floors)
            for dependency in depends:
                dependency_floor = floor_of(dependency, floors)
                if own_floor is not None and dependency_floor is not None and dependency_floor > own_floor:
                    faults.append("%s:%d: %s DEPENDS on %s, which is above it" % (shown, line, declared, dependency))
            if declared not in used:
                continue
            missing = used[declared] - set(depends)
            extra = set(depends) - used[declared]
            if missing:
                faults.append("%s:%d: %s includes from %s, missing in its DEPENDS" % (
                    shown, line, declared, ", ".join(sorted(missing))))
            if extra:
                faults.append("%s:%d: %s names %s in DEPENDS but includes nothing from it" % (
                    shown, line, declared, ", ".join(sorted(extra))))

    top = os.path.join(root, "CMakeLists.txt")
    if os.path.isfile(top):
        order = [floor_of(name, floors) for name in parse_library_order(top)]
        order = [index for index in order if index is not None]
        if order != sorted(order):
            faults.append("CMakeLists.txt: OSTRANA_LIBRARIES is not listed floor by floor, bottom first")
    faults.extend(check_application(root, libraries, library_of_file))
    faults.extend(check_tests(root, owners, library_of_file, floors))
    return faults


def main(argv):
    if len(argv) != 2:
        print("usage: check_layers.py <source root>", file=sys.stderr)
        return 2
    faults = check(os.path.abspath(argv[1]))
    for fault in faults:
        print(fault)
    if faults:
        print("%d fault(s): includes or dependencies against the floors" % len(faults))
        return 1
    print("Libraries depend one way: " + " -> ".join(name for name, _ in FLOORS))
    print("The application's folders depend one way: " + " -> ".join(name for name, _ in APP_FLOORS))
    print("Tests use the fakes of their floors: " + " -> ".join(folder for folder, _ in FAKES))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
