#!/usr/bin/env python3
"""Names private to a source must stay unique within its target.

Sources of a target compile in batches, several to a translation unit, and
which sources share a batch changes as files come and go. A name a source
keeps to itself (static, in an anonymous namespace, a constant, an alias) is
then seen by every later source of its batch: two such names either stop the
batch compiling or, worse, overload each other, so that a call meant for one
source's helper picks the other's. A "using namespace" at namespace scope
reaches the code of the later sources the same way.

This check reads the batches CMake generates (the unity sources named in
compile_commands.json) and has clang parse each target's batched sources as
one translation unit, with the target's own include paths and definitions,
skipping function bodies. It then walks the declarations each source makes
at namespace scope and reports, whichever batch the sources fall in today:
- a name that more than one source keeps to itself (declarations without
  external linkage; aliases and using-declarations of one and the same
  entity may repeat);
- a using-directive at namespace scope that reaches code of another source:
  one in a namespace (or an anonymous namespace within it) that another
  source opens too, or at global scope; those of the standard library's
  literal namespaces may stay (they declare only literal suffixes, which no
  source can declare itself);
- any error the compiler finds in the target's sources put together.

Exit status: 0 clean, 1 findings, 77 (a skip for CTest) when libclang cannot
be loaded or the build lists no compile commands.
"""
import argparse
import ctypes
import json
import os
import re
import shlex
import sys
from collections import defaultdict
from concurrent.futures import ProcessPoolExecutor

SKIP = 77

# libclang's cursor kinds (Index.h).
_UNEXPOSED_DECL, _STRUCT, _UNION, _CLASS, _ENUM = 1, 2, 3, 4, 5
_ENUM_CONSTANT, _FUNCTION, _VAR, _TYPEDEF = 7, 8, 9, 20
_NAMESPACE, _LINKAGE_SPEC = 22, 23
_FUNCTION_TEMPLATE, _CLASS_TEMPLATE, _PARTIAL_SPECIALIZATION = 30, 31, 32
_NAMESPACE_ALIAS, _USING_DIRECTIVE, _USING_DECLARATION, _TYPE_ALIAS = 33, 34, 35, 36
_NAMESPACE_REF = 46
_TRANSLATION_UNIT = 300
_TYPE_ALIAS_TEMPLATE = 601
_EXTERNAL_LINKAGE = 4
_VISIT_CONTINUE = 1
_SKIP_FUNCTION_BODIES = 0x40
_SEVERITY_ERROR = 3

_ENTITIES = {_UNEXPOSED_DECL, _STRUCT, _UNION, _CLASS, _ENUM, _FUNCTION, _VAR, _FUNCTION_TEMPLATE, _CLASS_TEMPLATE,
             _TYPE_ALIAS_TEMPLATE}
_ALIASES = {_TYPEDEF, _TYPE_ALIAS, _USING_DECLARATION, _NAMESPACE_ALIAS}
# Older libclang shows an extern "C" block as an unexposed declaration
# without a name.
_SCOPES = {_NAMESPACE, _LINKAGE_SPEC, _UNEXPOSED_DECL, _TRANSLATION_UNIT}


class _Cursor(ctypes.Structure):
    _fields_ = [("kind", ctypes.c_int), ("xdata", ctypes.c_int), ("data", ctypes.c_void_p * 3)]


class _String(ctypes.Structure):
    _fields_ = [("data", ctypes.c_void_p), ("flags", ctypes.c_uint)]


class _Location(ctypes.Structure):
    _fields_ = [("ptr", ctypes.c_void_p * 2), ("data", ctypes.c_uint)]


class _Type(ctypes.Structure):
    _fields_ = [("kind", ctypes.c_int), ("data", ctypes.c_void_p * 2)]


class _Unsaved(ctypes.Structure):
    _fields_ = [("name", ctypes.c_char_p), ("contents", ctypes.c_char_p), ("length", ctypes.c_ulong)]


_VISITOR = ctypes.CFUNCTYPE(ctypes.c_int, _Cursor, _Cursor, ctypes.c_void_p)

_PROTOTYPES = {
    "clang_createIndex": (ctypes.c_void_p, [ctypes.c_int, ctypes.c_int]),
    "clang_disposeIndex": (None, [ctypes.c_void_p]),
    "clang_parseTranslationUnit2": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_char_p, ctypes.POINTER(ctypes.c_char_p),
                                                   ctypes.c_int, ctypes.POINTER(_Unsaved), ctypes.c_uint,
                                                   ctypes.c_uint, ctypes.POINTER(ctypes.c_void_p)]),
    "clang_disposeTranslationUnit": (None, [ctypes.c_void_p]),
    "clang_getNumDiagnostics": (ctypes.c_uint, [ctypes.c_void_p]),
    "clang_getDiagnostic": (ctypes.c_void_p, [ctypes.c_void_p, ctypes.c_uint]),
    "clang_getDiagnosticSeverity": (ctypes.c_int, [ctypes.c_void_p]),
    "clang_formatDiagnostic": (_String, [ctypes.c_void_p, ctypes.c_uint]),
    "clang_defaultDiagnosticDisplayOptions": (ctypes.c_uint, []),
    "clang_disposeDiagnostic": (None, [ctypes.c_void_p]),
    "clang_getFile": (ctypes.c_void_p, [ctypes.c_void_p, ctypes.c_char_p]),
    "clang_getTranslationUnitCursor": (_Cursor, [ctypes.c_void_p]),
    "clang_visitChildren": (ctypes.c_uint, [_Cursor, _VISITOR, ctypes.c_void_p]),
    "clang_getCursorLocation": (_Location, [_Cursor]),
    "clang_getExpansionLocation": (None, [_Location, ctypes.POINTER(ctypes.c_void_p), ctypes.POINTER(ctypes.c_uint),
                                          ctypes.POINTER(ctypes.c_uint), ctypes.POINTER(ctypes.c_uint)]),
    "clang_getCursorSpelling": (_String, [_Cursor]),
    "clang_getCursorUSR": (_String, [_Cursor]),
    "clang_getCursorLinkage": (ctypes.c_int, [_Cursor]),
    "clang_getCursorSemanticParent": (_Cursor, [_Cursor]),
    "clang_getCursorReferenced": (_Cursor, [_Cursor]),
    "clang_getSpecializedCursorTemplate": (_Cursor, [_Cursor]),
    "clang_getNumOverloadedDecls": (ctypes.c_uint, [_Cursor]),
    "clang_getOverloadedDecl": (_Cursor, [_Cursor, ctypes.c_uint]),
    "clang_Cursor_isNull": (ctypes.c_int, [_Cursor]),
    "clang_EnumDecl_isScoped": (ctypes.c_uint, [_Cursor]),
    "clang_getTypedefDeclUnderlyingType": (_Type, [_Cursor]),
    "clang_getCanonicalType": (_Type, [_Type]),
    "clang_getTypeSpelling": (_String, [_Type]),
    "clang_getCString": (ctypes.c_char_p, [_String]),
    "clang_disposeString": (None, [_String]),
}


class Clang:
    """The few libclang calls the check makes."""

    def __init__(self, library):
        self.lib = ctypes.CDLL(library)
        for name, (restype, argtypes) in _PROTOTYPES.items():
            fn = getattr(self.lib, name)
            fn.restype, fn.argtypes = restype, argtypes

    def text(self, s):
        value = self.lib.clang_getCString(s)
        self.lib.clang_disposeString(s)
        return value.decode("utf-8", "replace") if value else ""

    def children(self, cursor):
        out = []

        def visit(child, _parent, _data):
            out.append(child)
            return _VISIT_CONTINUE

        self.lib.clang_visitChildren(cursor, _VISITOR(visit), None)
        return out

    def file_of(self, cursor):
        f = ctypes.c_void_p()
        line = ctypes.c_uint()
        self.lib.clang_getExpansionLocation(self.lib.clang_getCursorLocation(cursor), ctypes.byref(f),
                                            ctypes.byref(line), None, None)
        return f.value, line.value

    def qualified(self, cursor):
        parts = []
        while not self.lib.clang_Cursor_isNull(cursor) and cursor.kind != _TRANSLATION_UNIT:
            if cursor.kind == _NAMESPACE:
                parts.append(self.text(self.lib.clang_getCursorSpelling(cursor)) or "(anonymous)")
            cursor = self.lib.clang_getCursorSemanticParent(cursor)
        return "::".join(reversed(parts))


def _is_literals(namespace):
    """Whether a namespace only declares the standard library's literal suffixes."""
    parts = namespace.split("::")
    return parts[0] == "std" and parts[-1].endswith("literals")


class _Reader:
    """The namespace-scope declarations each source of one parsed target makes."""

    def __init__(self, clang, tu, sources):
        self.c = clang
        self.lib = clang.lib
        self.files = {}
        for s in sources:
            handle = self.lib.clang_getFile(tu, s.encode())
            if handle:
                self.files[handle] = s
        self.names = []  # (source, name, identity): identity is None for an entity of the source's own
        self.directives = []  # (source, line, nominated namespace, namespace the directive reaches)
        self.opened = defaultdict(set)  # source -> namespaces it declares something in

    def scope(self, cursor):
        for child in self.c.children(cursor):
            handle, line = self.c.file_of(child)
            source = self.files.get(handle)
            if source is not None:
                self.declaration(child, source, line)

    def declaration(self, cursor, source, line):
        kind = cursor.kind
        if kind in _SCOPES and (kind != _UNEXPOSED_DECL or not self.c.text(self.lib.clang_getCursorSpelling(cursor))):
            if kind == _NAMESPACE:
                self.opened[source].add(self.c.qualified(cursor))
            self.scope(cursor)
        elif kind == _USING_DIRECTIVE:
            self.directive(cursor, source, line)
        elif kind in _ENTITIES or kind in _ALIASES:
            if not self.at_namespace_scope(cursor) or self.is_specialization(cursor):
                return
            if self.lib.clang_getCursorLinkage(cursor) == _EXTERNAL_LINKAGE:
                return
            name = self.c.text(self.lib.clang_getCursorSpelling(cursor))
            # Unnamed types and operators (found through their operands' types) are left out.
            if name.isidentifier():
                self.names.append((source, name, self.identity(cursor) if kind in _ALIASES else None))
            if kind == _ENUM and not self.lib.clang_EnumDecl_isScoped(cursor):
                for e in self.c.children(cursor):
                    if e.kind == _ENUM_CONSTANT:
                        self.names.append((source, self.c.text(self.lib.clang_getCursorSpelling(e)), None))

    def at_namespace_scope(self, cursor):
        # Out-of-line definitions of members sit at namespace scope too.
        return self.lib.clang_getCursorSemanticParent(cursor).kind in _SCOPES

    def is_specialization(self, cursor):
        # A specialisation (of std::hash, say) is named after its template.
        return cursor.kind == _PARTIAL_SPECIALIZATION or not self.lib.clang_Cursor_isNull(
            self.lib.clang_getSpecializedCursorTemplate(cursor))

    def identity(self, cursor):
        """What an alias or using-declaration stands for: equal in two sources, they may share its name."""
        kind = cursor.kind
        if kind in (_TYPEDEF, _TYPE_ALIAS):
            t = self.lib.clang_getCanonicalType(self.lib.clang_getTypedefDeclUnderlyingType(cursor))
            return "type " + self.c.text(self.lib.clang_getTypeSpelling(t))
        if kind == _USING_DECLARATION:
            ref = self.lib.clang_getCursorReferenced(cursor)
            usrs = sorted(self.c.text(self.lib.clang_getCursorUSR(self.lib.clang_getOverloadedDecl(ref, i)))
                          for i in range(self.lib.clang_getNumOverloadedDecls(ref)))
            return "using " + " ".join(usrs)
        if kind == _NAMESPACE_ALIAS:
            refs = [r for r in self.c.children(cursor) if r.kind == _NAMESPACE_REF]
            if refs:
                return "namespace " + self.c.text(
                    self.lib.clang_getCursorUSR(self.lib.clang_getCursorReferenced(refs[-1])))
        return None

    def directive(self, cursor, source, line):
        refs = [r for r in self.c.children(cursor) if r.kind == _NAMESPACE_REF]
        nominated = self.c.qualified(self.lib.clang_getCursorReferenced(refs[-1])) if refs else "?"
        if not _is_literals(nominated):
            # An anonymous namespace is open to the namespace around it, and
            # so is a directive in it.
            reach = self.c.qualified(self.lib.clang_getCursorSemanticParent(cursor)).split("::")
            while reach and reach[-1] == "(anonymous)":
                reach.pop()
            self.directives.append((source, line, nominated, "::".join(reach)))


_PATH_AND_DEFINITION_FLAGS = ("-include", "-isystem", "-iquote", "-idirafter", "-I", "-D", "-U")


def _clang_arguments(command):
    """The include paths, definitions and standard of one compile command, and the headers it forces in."""
    words = shlex.split(command)[1:]
    args, forced = [], []
    i = 0
    while i < len(words):
        w = words[i]
        i += 1
        flag = next((f for f in _PATH_AND_DEFINITION_FLAGS if w.startswith(f)), None)
        if flag is None:
            if w.startswith("-std="):
                args.append(re.sub(r"\+\+23$", "++2b", w))  # older clang's spelling
            elif w == "-pthread":
                args.append(w)
            continue
        value = w[len(flag):]
        if not value and i < len(words):
            value = words[i]
            i += 1
        if flag == "-include":
            # Included from the source instead: clang would take a GCC
            # precompiled header beside it for its own.
            forced.append(value)
        else:
            args += [flag, value]
    return args, forced


def batched_targets(compile_commands):
    """Each target compiled in batches: its compile arguments, forced headers and batched sources in batch order."""
    targets = {}
    with open(compile_commands, encoding="utf-8") as f:
        entries = json.load(f)
    for entry in entries:
        m = re.search(r"/([^/]+)\.dir/Unity/unity_(\d+)_cxx\.cxx$", entry["file"])
        if not m:
            continue
        target, batch = m.group(1), int(m.group(2))
        args, forced = _clang_arguments(entry["command"])
        with open(entry["file"], encoding="utf-8") as f:
            sources = re.findall(r'^#include "([^"]+)"', f.read(), re.M)
        t = targets.setdefault(target, {"args": args, "forced": forced, "batches": {}})
        t["batches"][batch] = sources
    out = {}
    for target, t in targets.items():
        sources = [s for _, batch in sorted(t["batches"].items()) for s in batch]
        out[target] = (t["args"], t["forced"], sources)
    return out


def read_target(job):
    """Parses one target's batched sources as one translation unit: (target, names, directives, opened, errors)."""
    library, target, args, forced, sources = job
    c = Clang(library)
    lib = c.lib
    name = os.path.join(os.path.dirname(sources[0]), f"{target}.local_names.cpp")
    text = "".join(f'#include "{h}"\n' for h in forced + sources).encode()
    argv = [a.encode() for a in ["-x", "c++", "-w", "-ferror-limit=0"] + args]
    index = lib.clang_createIndex(0, 0)
    tu = ctypes.c_void_p()
    unsaved = _Unsaved(name.encode(), text, len(text))
    rc = lib.clang_parseTranslationUnit2(index, name.encode(), (ctypes.c_char_p * len(argv))(*argv), len(argv),
                                         ctypes.byref(unsaved), 1, _SKIP_FUNCTION_BODIES, ctypes.byref(tu))
    if rc != 0:
        lib.clang_disposeIndex(index)
        return target, [], [], {}, [f"libclang could not parse the target (error {rc})"]
    errors = []
    for i in range(lib.clang_getNumDiagnostics(tu)):
        d = lib.clang_getDiagnostic(tu, i)
        if lib.clang_getDiagnosticSeverity(d) >= _SEVERITY_ERROR:
            errors.append(c.text(lib.clang_formatDiagnostic(d, lib.clang_defaultDiagnosticDisplayOptions())))
        lib.clang_disposeDiagnostic(d)
    reader = _Reader(c, tu, sources)
    reader.scope(lib.clang_getTranslationUnitCursor(tu))
    lib.clang_disposeTranslationUnit(tu)
    lib.clang_disposeIndex(index)
    return target, reader.names, reader.directives, dict(reader.opened), errors


def findings(target, names, directives, opened, errors, show):
    out = [f"{target}: {e}" for e in errors]
    where = defaultdict(lambda: defaultdict(set))  # name -> source -> identities
    for source, name, identity in names:
        where[name][source].add(identity)
    for name, by_source in sorted(where.items()):
        if len(by_source) < 2:
            continue
        identities = set().union(*by_source.values())
        if len(identities) == 1 and None not in identities:
            continue  # the same alias or using-declaration, repeated
        out.append(f"{target}: {name} is file-local in " + ", ".join(sorted(show(s) for s in by_source)))
    for source, line, nominated, reach in sorted(set(directives)):
        reached = not reach or any(n == reach or n.startswith(reach + "::")
                                   for s, spaces in opened.items() if s != source for n in spaces)
        if reached:
            out.append(f"{target}: {show(source)}:{line}: using namespace {nominated} reaches the code other "
                       f"sources have in {reach or 'the global namespace'} when they share its batch")
    return out


def main(argv):
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("compile_commands")
    p.add_argument("--libclang", required=True)
    p.add_argument("--include", action="append", default=[],
                   help="a header to force into every target (a stand-in the parsing compiler needs)")
    p.add_argument("--root", help="paths are shown relative to this folder")
    p.add_argument("--jobs", type=int, default=len(os.sched_getaffinity(0)))
    a = p.parse_args(argv)
    try:
        Clang(a.libclang)
    except (OSError, AttributeError) as e:
        print(f"cannot load libclang ({a.libclang}): {e}; the check needs clang's library")
        return SKIP

    if not os.path.exists(a.compile_commands):
        print(f"no {a.compile_commands}: the check reads the batches from it (Ninja and Makefile builds write it)")
        return SKIP

    def show(path):
        return os.path.relpath(path, a.root) if a.root else path

    jobs = []
    for target, (args, forced, sources) in batched_targets(a.compile_commands).items():
        if len(sources) > 1:
            forced_args = [w for h in a.include for w in ("-include", h)]
            jobs.append((a.libclang, target, forced_args + args, forced, sources))
    jobs.sort(key=lambda j: -len(j[4]))  # the largest first, for an even spread over the workers
    out = []
    with ProcessPoolExecutor(max_workers=max(1, a.jobs)) as pool:
        for target, names, directives, opened, errors in pool.map(read_target, jobs):
            out.extend(findings(target, names, directives, opened, errors, show))
    for line in out:
        print(line)
    if out:
        print("Batched sources share a translation unit: give these names distinct spellings or share one helper; "
              "name what a using-directive was for in using-declarations, or keep it in a function or a namespace "
              "of the source's own.")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
