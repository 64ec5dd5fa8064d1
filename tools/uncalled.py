#!/usr/bin/env python3
"""Lists the product functions that nothing in the product calls.

    tools/uncalled.py [--build build/sanitize] [--under TorvuLibs/_TorvuBaseLib]
                      [--jobs 4] [--cache DIR] [--out FILE]

Parses every translation unit of compile_commands.json once (libclang, in
parallel), collects the function and method definitions in TorvuLibs/, Common/
and App/, and every reference to a function: calls, plain and member
references (so a function whose address is taken, a slot that moc's tables
call, a Lua binding pushed by pointer all count). A virtual counts as called
when any function of its override family is referenced, or when the family
overrides a class from outside the tree (Qt). Constructors, destructors,
operators, conversions and main are left out. Members of templates and names
that a template leaves unresolved are matched by name, so the list errs on the
side of leaving a function out.

Each line of the output (TSV): library, file:line, qualified name, and
"tests-only" (only tests, fuzzers or benchmarks refer to it) or "nothing".
The totals go to stderr. --under keeps the functions defined below a folder;
the references are still gathered from the whole tree. The per-file results are
cached (--cache, default BUILD/uncalled-cache) and kept while no file of the
tree that a translation unit included has changed.
"""

import argparse
import hashlib
import json
import multiprocessing
import os
import re
import shlex
import sys

sys.path.append('/usr/lib/python3/dist-packages')

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PRODUCT_DIRS = ('TorvuLibs', 'Common', 'App')
TEST_DIRS = ('tests', 'benchmarks')
# main, and what Q_OBJECT declares in every class
MACRO_MADE = {'main', 'tr', 'trUtf8', 'metaObject'}

_ci = None
_build = None


def libclang():
    global _ci
    if _ci is None:
        import clang.cindex as ci
        for lib in ('/usr/lib/llvm-14/lib/libclang.so.1', '/usr/lib/llvm-14/lib/libclang-14.so.1'):
            if os.path.exists(lib):
                ci.Config.set_library_file(lib)
                break
        _ci = ci
    return _ci


def side(path):
    """'product', 'tests' or None for a file path."""
    if not path:
        return None
    path = os.path.abspath(path)
    for base in (_build, ROOT):
        if base and path.startswith(base + os.sep):
            rel = path[len(base) + 1:]
            top = rel.split(os.sep, 1)[0]
            if top in PRODUCT_DIRS:
                return 'product'
            if top in TEST_DIRS:
                return 'tests'
            if base == _build:
                return None
    return None


def in_source_tree(path):
    """A product file of the source tree (not generated)."""
    path = os.path.abspath(path)
    if _build and path.startswith(_build + os.sep):
        return False
    if not path.startswith(ROOT + os.sep):
        return False
    return path[len(ROOT) + 1:].split(os.sep, 1)[0] in PRODUCT_DIRS


def compile_args(entry):
    args = shlex.split(entry['command']) if 'command' in entry else list(entry['arguments'])
    args = args[1:]
    out = []
    i = 0
    while i < len(args):
        a = args[i]
        if a == '-o':
            i += 2
            continue
        if a == '-c' or os.path.abspath(os.path.join(entry['directory'], a)) == os.path.abspath(entry['file']):
            i += 1
            continue
        out.append(a)
        i += 1
    return out


def clean_args(entry, tmpdir):
    """The compile line without the precompiled header, for when it is not built."""
    args = compile_args(entry)
    out = []
    i = 0
    while i < len(args):
        a = args[i]
        if a == '-Xclang' and i + 1 < len(args):
            nxt = args[i + 1]
            if nxt == '-include-pch':
                i += 4
                continue
            if nxt == '-include' and i + 3 < len(args):
                # the same text under another name, so that clang does not pick up the .pch beside it
                hdr = args[i + 3]
                copy = os.path.join(tmpdir, hashlib.sha1(hdr.encode()).hexdigest() + '.h')
                if not os.path.exists(copy):
                    with open(hdr) as src, open(copy + '.tmp', 'w') as dst:
                        dst.write(src.read())
                    os.replace(copy + '.tmp', copy)
                out += ['-include', copy]
                i += 4
                continue
            if nxt.startswith('-fno-pch'):
                i += 2
                continue
        if a.startswith('-fsanitize') or a.startswith('-fno-sanitize') or a == '-Winvalid-pch':
            i += 1
            continue
        out.append(a)
        i += 1
    return out + ['-Wno-everything']


def qualified(c, ci):
    parts = []
    p = c
    while p is not None and p.kind != ci.CursorKind.TRANSLATION_UNIT:
        if p.spelling:
            parts.append(p.spelling)
        elif p.kind == ci.CursorKind.NAMESPACE:
            parts.append('(anonymous)')
        p = p.semantic_parent
    return '::'.join(reversed(parts))


def in_template(c, ci):
    kinds = (ci.CursorKind.CLASS_TEMPLATE, ci.CursorKind.CLASS_TEMPLATE_PARTIAL_SPECIALIZATION,
             ci.CursorKind.FUNCTION_TEMPLATE)
    p = c
    while p is not None and p.kind != ci.CursorKind.TRANSLATION_UNIT:
        if p.kind in kinds:
            return True
        p = p.semantic_parent
    return False


_overridden = None


def overridden_usrs(c, ci):
    global _overridden
    import ctypes
    if _overridden is None:
        lib = ci.conf.lib
        f = lib.clang_getOverriddenCursors
        f.argtypes = [ci.Cursor, ctypes.POINTER(ctypes.POINTER(ci.Cursor)), ctypes.POINTER(ctypes.c_uint)]
        f.restype = None
        d = lib.clang_disposeOverriddenCursors
        d.argtypes = [ctypes.POINTER(ci.Cursor)]
        d.restype = None
        _overridden = (f, d)
    f, d = _overridden
    arr = ctypes.POINTER(ci.Cursor)()
    n = ctypes.c_uint(0)
    f(c, ctypes.byref(arr), ctypes.byref(n))
    out = []
    for i in range(n.value):
        o = arr[i]
        fn = o.location.file.name if o.location.file else ''
        out.append((o.get_usr(), in_source_tree(fn) if fn else False))
    if n.value:
        d(arr)
    return out


def analyse(job):
    """Parses one translation unit; returns what it defines and refers to."""
    entry, build, tmpdir = job
    global _build
    _build = build
    ci = libclang()
    K = ci.CursorKind
    func_kinds = {K.FUNCTION_DECL, K.CXX_METHOD, K.FUNCTION_TEMPLATE}
    skip_kinds = {K.CONSTRUCTOR, K.DESTRUCTOR, K.CONVERSION_FUNCTION}
    ref_kinds = {K.DECL_REF_EXPR, K.MEMBER_REF_EXPR, K.OVERLOADED_DECL_REF, K.CALL_EXPR}
    data_kinds = {K.VAR_DECL, K.FIELD_DECL, K.PARM_DECL, K.ENUM_CONSTANT_DECL, K.TEMPLATE_NON_TYPE_PARAMETER}
    idx = ci.Index.create()
    try:
        tu = idx.parse(entry['file'], args=compile_args(entry) + ['-Wno-everything'], options=0)
    except ci.TranslationUnitLoadError:
        tu = None
    if tu is None:
        try:
            tu = idx.parse(entry['file'], args=clean_args(entry, tmpdir), options=0)
        except ci.TranslationUnitLoadError as e:
            return {'file': entry['file'], 'error': str(e)}
    defs = {}        # usr -> [file, line, qualified, template?]
    refs = {'product': set(), 'tests': set()}
    names = {'product': set(), 'tests': set()}    # qualified names (templates)
    bare = {'product': set(), 'tests': set()}     # unresolved spellings
    edges = []       # (usr, overridden usr)
    external = set()  # usrs overriding something outside the tree
    files = {}
    file_side = {}

    def where(c):
        f = c.location.file
        if f is None:
            return None, None
        n = f.name
        if n not in file_side:
            file_side[n] = side(n)
        return n, file_side[n]

    def visit(c, fside, owner):
        k = c.kind
        if k in func_kinds or k in skip_kinds:
            if k in func_kinds and fside == 'product':
                if c.kind == K.CXX_METHOD and c.is_virtual_method():
                    for usr, inside in overridden_usrs(c, ci):
                        edges.append((c.get_usr(), usr))
                        if not inside:
                            external.add(c.get_usr())
                fn = c.location.file.name
                if c.is_definition() and in_source_tree(fn):
                    usr = c.get_usr()
                    if usr not in defs:
                        defs[usr] = [os.path.relpath(fn, ROOT), c.location.line, qualified(c, ci),
                                     in_template(c, ci), c.spelling]
            owner = c.get_usr() if k in func_kinds else owner
        elif k in ref_kinds and fside in ('product', 'tests'):
            r = c.referenced
            if r is not None and r.kind in func_kinds | skip_kinds:
                usr = r.get_usr()
                if usr != owner:
                    refs[fside].add(usr)
                    names[fside].add(qualified(r, ci))
                    if r.kind == K.CXX_METHOD and r.semantic_parent is not None:
                        names[fside].add(r.semantic_parent.spelling + '::' + r.spelling)
            elif r is None or r.kind not in data_kinds:
                # a call that a template leaves unresolved, or an overload set
                name = c.spelling
                if not name and k == K.MEMBER_REF_EXPR:
                    words = [t.spelling for t in c.get_tokens()]
                    name = next((w for w in reversed(words) if re.match(r'[A-Za-z_][A-Za-z_0-9]*$', w)), '')
                if name:
                    bare[fside].add(name)
        for ch in c.get_children():
            n, s = where(ch)
            if n is None:
                s = fside
            if s is None:
                continue
            visit(ch, s, owner)

    for top in tu.cursor.get_children():
        n, s = where(top)
        if s is None:
            continue
        visit(top, s, None)
    for inc in tu.get_includes():
        n = inc.include.name
        if side(n):
            files[os.path.abspath(n)] = stamp(n)
    main = os.path.abspath(entry['file'])
    files[main] = stamp(main)
    return {'file': entry['file'], 'defs': defs, 'edges': edges, 'external': sorted(external),
            'refs': {k: sorted(v) for k, v in refs.items()},
            'names': {k: sorted(v) for k, v in names.items()},
            'bare': {k: sorted(v) for k, v in bare.items()},
            'files': files}


def digest(path):
    with open(path, 'rb') as fh:
        return hashlib.sha1(fh.read()).hexdigest()


def stamp(path):
    # the time answers quickly; the contents keep the entry when only the time moved
    return [os.path.getmtime(path), digest(path)]


CACHE_VERSION = '3'


def cache_key(entry):
    return hashlib.sha1((CACHE_VERSION + entry['file'] + '\0' + entry.get('command', ' '.join(entry.get('arguments', []))))
                        .encode()).hexdigest()


def cached(entry, cache):
    p = os.path.join(cache, cache_key(entry) + '.json')
    try:
        with open(p) as fh:
            data = json.load(fh)
        for f, m in data['files'].items():
            if not os.path.exists(f):
                return None
            if isinstance(m, list) and os.path.getmtime(f) != m[0] and digest(f) != m[1]:
                return None
            if not isinstance(m, list) and os.path.getmtime(f) != m:
                return None
        return data
    except (OSError, ValueError, KeyError):
        return None


def library(path):
    parts = path.split(os.sep)
    if parts[0] == 'TorvuLibs' and len(parts) > 1:
        return parts[1]
    if parts[0] == 'Common' and len(parts) > 1:
        return parts[1]
    if parts[0] == 'App' and len(parts) > 1:
        return parts[1]
    return parts[0]


def grep_benchmarks(names):
    found = set()
    bench = os.path.join(ROOT, 'benchmarks')
    text = []
    for dp, _, fs in os.walk(bench):
        for f in fs:
            if f.endswith(('.cpp', '.h', '.hpp', '.cc')):
                with open(os.path.join(dp, f), errors='replace') as fh:
                    text.append(fh.read())
    words = set(re.findall(r'[A-Za-z_][A-Za-z_0-9]*', '\n'.join(text)))
    return {n for n in names if n in words}


def main():
    ap = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    ap.add_argument('--build', default=os.path.join(ROOT, 'build', 'sanitize'))
    ap.add_argument('--under', action='append', default=[], help='keep functions defined below this folder')
    ap.add_argument('--jobs', type=int, default=4)
    ap.add_argument('--cache', default=None)
    ap.add_argument('--out', default=None)
    ap.add_argument('--only', default=None, help='parse only the files matching this regex (for trying the tool)')
    a = ap.parse_args()
    global _build
    _build = os.path.abspath(a.build)
    cache = a.cache or os.path.join(_build, 'uncalled-cache')
    os.makedirs(cache, exist_ok=True)
    with open(os.path.join(_build, 'compile_commands.json')) as fh:
        entries = json.load(fh)
    if a.only:
        entries = [e for e in entries if re.search(a.only, e['file'])]
    seen = set()
    unique = []
    for e in entries:
        # a file built into several targets is read once
        if e['file'] not in seen:
            seen.add(e['file'])
            unique.append(e)
    entries = unique
    results, todo, failed = [], [], []
    for e in entries:
        c = cached(e, cache)
        (results.append(c) if c else todo.append(e))
    print(f'{len(entries)} files, {len(todo)} to parse', file=sys.stderr)
    with multiprocessing.Pool(a.jobs) as pool:
        for i, r in enumerate(pool.imap_unordered(analyse, [(e, _build, cache) for e in todo])):
            if 'error' in r:
                print('cannot parse', r['file'], r['error'], file=sys.stderr)
                failed.append(r['file'])
                continue
            e = next(x for x in todo if x['file'] == r['file'])
            with open(os.path.join(cache, cache_key(e) + '.json'), 'w') as fh:
                json.dump(r, fh)
            results.append(r)
            if (i + 1) % 50 == 0:
                print(f'  {i + 1}/{len(todo)}', file=sys.stderr)

    defs, edges, external = {}, [], set()
    refs = {'product': set(), 'tests': set()}
    names = {'product': set(), 'tests': set()}
    bare = {'product': set(), 'tests': set()}
    for r in results:
        for usr, d in r['defs'].items():
            defs.setdefault(usr, d)
        edges += r['edges']
        external.update(r['external'])
        for s in ('product', 'tests'):
            refs[s].update(r['refs'][s])
            names[s].update(r['names'][s])
            bare[s].update(r['bare'][s])

    # override families
    parent = {}

    def find(x):
        while parent.get(x, x) != x:
            parent[x] = parent.get(parent[x], parent[x])
            x = parent[x]
        return x
    for u, v in edges:
        ru, rv = find(u), find(v)
        if ru != rv:
            parent[ru] = rv
    family_used = {'product': set(), 'tests': set()}
    for s in ('product', 'tests'):
        for u in refs[s]:
            family_used[s].add(find(u))
    external_roots = {find(u) for u in external}

    # a template's override of a dependent base is not known before it is
    # instantiated: members of templates match any referenced function by name
    spelled = {s: {n.rsplit('::', 1)[-1] for n in names[s]} for s in names}

    def used(usr, d, s):
        f, line, qual, tmpl, spelling = d
        if usr in refs[s] or find(usr) in family_used[s]:
            return True
        if qual in names[s] or (tmpl and spelling in spelled[s]):
            return True
        if spelling in bare[s]:
            return True
        return False

    rows = []
    for usr, d in defs.items():
        f, line, qual, tmpl, spelling = d
        if spelling in MACRO_MADE or spelling.startswith('operator') or spelling.startswith('qt_'):
            continue
        if a.under and not any(f.startswith(u.rstrip('/') + '/') for u in a.under):
            continue
        if find(usr) in external_roots:
            continue
        if used(usr, d, 'product'):
            continue
        rows.append([library(f), f, line, qual, spelling, used(usr, d, 'tests')])
    bench = grep_benchmarks({r[4] for r in rows if not r[5]})
    out = open(a.out, 'w') if a.out else sys.stdout
    totals = {}
    for lib, f, line, qual, spelling, t in sorted(rows, key=lambda r: (r[0], r[1], r[2])):
        cls = 'tests-only' if t or spelling in bench else 'nothing'
        totals.setdefault(lib, {'tests-only': 0, 'nothing': 0})[cls] += 1
        print(f'{lib}\t{f}:{line}\t{qual}\t{cls}', file=out)
    if a.out:
        out.close()
    all_t = sum(v['tests-only'] for v in totals.values())
    all_n = sum(v['nothing'] for v in totals.values())
    for lib in sorted(totals):
        v = totals[lib]
        print(f'{lib}: {v["tests-only"] + v["nothing"]} ({v["tests-only"]} tests-only, {v["nothing"]} nothing)',
              file=sys.stderr)
    print(f'total: {all_t + all_n} ({all_t} tests-only, {all_n} nothing)', file=sys.stderr)
    if failed:
        # moc's output is written by the build; without it the slots look uncalled
        print(f'{len(failed)} files could not be read (build first); the list may hold functions they call',
              file=sys.stderr)
        sys.exit(1)


if __name__ == '__main__':
    main()
