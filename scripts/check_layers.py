#!/usr/bin/env python3
"""Checks the include graph between the tree's folders.

A folder is a top folder of the tree (platform, ipx, common, ...), or a
folder below tools/ (each tool is one of its own). Every `#include "x/..."`
of a source file, its tests and test support included, is an arrow from the
file's folder to the folder of x. The check fails when:
  - the arrows between folders close a loop: the floors must run one way;
  - product code (not a test, not a testing/ folder, not fuzz/, bench/ or
    soak/) includes a header of a testing/ folder.
Prints each fault and exits 1; exits 0 when there is none.
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)
SOURCES = ('.cpp', '.h', '.inl')
TEST_ONLY_FOLDERS = ('fuzz', 'bench', 'soak')


def folder_of(path):
    parts = path.split('/')
    if parts[0] == 'tools' and len(parts) > 2:
        return 'tools/' + parts[1]
    return parts[0]


def is_test_code(path):
    return (path.endswith('_test.cpp') or '/testing/' in path or path.split('/')[0] in TEST_ONLY_FOLDERS)


def source_files(top):
    for folder, subfolders, files in os.walk(top):
        rel = os.path.relpath(folder, top)
        if rel != '.' and (rel.startswith('build') or rel.startswith('.')):
            subfolders[:] = []
            continue
        for name in files:
            if name.endswith(SOURCES):
                yield os.path.normpath(os.path.join(rel, name))


def main(top):
    folders = {folder_of(p) for p in source_files(top)}
    arrows = {}
    faults = []
    for path in source_files(top):
        with open(os.path.join(top, path), encoding='utf-8', errors='replace') as f:
            text = f.read()
        for included in INCLUDE.findall(text):
            if '/testing/' in included and not is_test_code(path):
                faults.append(f'{path}: product code includes test support "{included}"')
            target = folder_of(included)
            source = folder_of(path)
            if target in folders and target != source:
                arrows.setdefault(source, {}).setdefault(target, path + ' -> ' + included)

    # A loop exists where a folder reaches itself again; report each once.
    def path_back(start, goal, seen):
        for nxt in sorted(arrows.get(start, {})):
            if nxt == goal:
                return [start]
            if nxt not in seen:
                seen.add(nxt)
                rest = path_back(nxt, goal, seen)
                if rest:
                    return [start] + rest
        return None

    reported = set()
    for folder in sorted(arrows):
        loop = path_back(folder, folder, set())
        if loop and frozenset(loop) not in reported:
            reported.add(frozenset(loop))
            steps = loop + [folder]
            why = '; '.join(arrows[a][b] for a, b in zip(steps, steps[1:]))
            faults.append('folders include each other: ' + ' -> '.join(steps) + ' (' + why + ')')

    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..')))
