#!/usr/bin/python3
"""`cmake --install` into a scratch DESTDIR puts every file where the desktop and the program look.

Beyond presence: each PNG icon has the size its folder claims (a wrong one is scaled blurry or skipped
by the icon theme), the systemd unit starts the harrowdale-cli that was installed with it, every link
of the manual resolves inside the installed manual, and the build tree holds a current copy of the
manual, which Help File opens when the program runs from the build folder."""

import argparse
import filecmp
import html.parser
import os
import re
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

from installed_files import MANUAL, expected_files
from report import fail, finish

def png_size(path):
    with open(path, "rb") as png:
        header = png.read(24)
    if header[:8] != b"\x89PNG\r\n\x1a\n" or header[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", header[16:24])


class ManualLinks(html.parser.HTMLParser):
    VOID = {"meta", "link", "img", "br", "hr", "input", "col", "area", "base", "source", "wbr"}
    def __init__(self):
        super().__init__()
        self.links = []
        self.ids = set()
        self.open = []
        self.errors = []

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if "id" in attrs:
            self.ids.add(attrs["id"])
        for name in ("href", "src"):
            if attrs.get(name):
                self.links.append(attrs[name])
        if tag not in self.VOID:
            self.open.append((tag, self.getpos()[0]))

    def handle_endtag(self, tag):
        if not self.open or self.open[-1][0] != tag:
            where = f"<{self.open[-1][0]}> of line {self.open[-1][1]}" if self.open else "nothing"
            self.errors.append(f"line {self.getpos()[0]}: </{tag}> closes {where}")
            return
        self.open.pop()


def check_manual(manual_dir):
    index = os.path.join(manual_dir, "index.html")
    if not os.path.exists(index):
        return
    parser = ManualLinks()
    parser.feed(open(index, encoding="utf-8").read())
    parser.close()
    for error in parser.errors[:5]:
        fail(f"manual markup: {error}")
    for tag, line in parser.open:
        fail(f"manual markup: <{tag}> of line {line} is never closed")
    for link in parser.links:
        if re.match(r"^[a-z]+:", link):  # http:, https:, mailto: leave the manual
            continue
        path, _, fragment = link.partition("#")
        if path and not os.path.exists(os.path.join(manual_dir, path)):
            fail(f"manual links to {path}, which is not installed")
        if not path and fragment and fragment not in parser.ids:
            fail(f"manual links to #{fragment}, which no element of the page carries")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cmake", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--prefix", required=True)
    parser.add_argument("--gui", type=int, required=True)
    args = parser.parse_args()

    with tempfile.TemporaryDirectory() as destdir:
        env = dict(os.environ, DESTDIR=destdir)
        result = subprocess.run([args.cmake, "--install", args.build], env=env, capture_output=True, text=True)
        if result.returncode != 0:
            print(result.stdout, result.stderr)
            fail("cmake --install failed")
            return 1
        root = destdir + args.prefix

        for relative in expected_files(args.gui):
            if not os.path.isfile(os.path.join(root, relative)):
                fail(f"{relative} is not installed")
        for program in ("bin/harrowdale-cli", "bin/harrowdale" if args.gui else None):
            path = os.path.join(root, program) if program else None
            if path and os.path.isfile(path) and not os.access(path, os.X_OK):
                fail(f"{program} is not executable")

        icons = os.path.join(root, "share/icons/hicolor")
        for folder, _, names in os.walk(icons):
            size = re.match(r"(\d+)x(\d+)", os.path.relpath(folder, icons))
            for name in names:
                path = os.path.join(folder, name)
                if name.endswith(".png"):
                    actual = png_size(path)
                    if not size or actual != (int(size[1]), int(size[2])):
                        fail(f"{os.path.relpath(path, root)} is {actual}, not the size of its folder")
                elif name.endswith(".svg"):
                    try:
                        if not ET.parse(path).getroot().tag.endswith("svg"):
                            fail(f"{name} is not an SVG picture")
                    except ET.ParseError as error:
                        fail(f"{name}: {error}")

        service = os.path.join(root, "lib/systemd/user/harrowdale.service")
        if os.path.exists(service):
            exec_start = re.search(r"^ExecStart=(\S+)", open(service).read(), re.M)
            wanted = os.path.join(args.prefix, "bin/harrowdale-cli")
            if not exec_start or exec_start[1] != wanted:
                fail(f"the systemd unit starts {exec_start and exec_start[1]}, not the installed {wanted}")

        check_manual(os.path.join(root, MANUAL))

    # Help File of a program started from the build folder opens bin/../share/doc/...: that copy
    # must be there and must not lag behind the sources.
    source_manual = os.path.join(args.source, "docs/manual")
    build_manual = os.path.join(args.build, MANUAL)
    for folder, _, names in os.walk(source_manual):
        for name in names:
            relative = os.path.relpath(os.path.join(folder, name), source_manual)
            copy = os.path.join(build_manual, relative)
            if not os.path.exists(copy):
                fail(f"the build tree has no copy of manual/{relative}")
            elif not filecmp.cmp(os.path.join(folder, name), copy, shallow=False):
                fail(f"the build tree's manual/{relative} differs from the source")
    if not os.path.exists(os.path.join(build_manual, "images/harrowdale.svg")):
        fail("the build tree's manual has no images/harrowdale.svg")

    return finish("install")


if __name__ == "__main__":
    sys.exit(main())
