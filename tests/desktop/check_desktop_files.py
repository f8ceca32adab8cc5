#!/usr/bin/python3
"""The desktop files pass the freedesktop validators and agree with each other.

desktop-file-validate and appstreamcli check each file on its own; what they cannot see is that the
menu entry, the MIME type file, the AppStream data and the icons name the same things. A rename in one
of them would leave file managers opening .hwdprj files with nothing, so that is checked here too."""

import argparse
import configparser
import os
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

from report import fail, finish

MIME_NS = "{http://www.freedesktop.org/standards/shared-mime-info}"
def run(command):
    result = subprocess.run(command, capture_output=True, text=True)
    output = (result.stdout + result.stderr).strip()
    print("$", " ".join(command), f"-> {result.returncode}")
    if output:
        print(output)
    return result.returncode, output


def check_desktop_entry(path):
    code, output = run(["desktop-file-validate", path])
    # The validator leaves the exit status 0 for warnings; a warning is still a fault in our file.
    complaints = [line for line in output.splitlines() if "error:" in line or "warning:" in line]
    if code != 0 or complaints:
        fail(f"desktop-file-validate rejects {path}")

    entry = configparser.ConfigParser(interpolation=None, strict=True)
    entry.optionxform = str  # keys are case-sensitive
    entry.read(path, encoding="utf-8")
    main = entry["Desktop Entry"]
    if main.get("Exec") != "harrowdale %f":
        fail(f"Exec is {main.get('Exec')!r}: a double-clicked project must reach the program as its argument")
    return main


def check_mime_file(path):
    try:
        root = ET.parse(path).getroot()
    except ET.ParseError as error:
        fail(f"{path} is not well-formed XML: {error}")
        return None
    if root.tag != MIME_NS + "mime-info":
        fail(f"{path}: root element is {root.tag}, not mime-info in the shared-mime-info namespace")
        return None
    types = root.findall(MIME_NS + "mime-type")
    if len(types) != 1:
        fail(f"{path}: expected one mime-type, found {len(types)}")
        return None
    mime_type = types[0].get("type")
    globs = [glob.get("pattern") for glob in types[0].findall(MIME_NS + "glob")]
    if "*.hwdprj" not in globs:
        fail(f"{path}: no glob for *.hwdprj (globs: {globs})")

    # What the system does with the file on installation: build a MIME database from it alone.
    with tempfile.TemporaryDirectory() as mime_dir:
        os.makedirs(os.path.join(mime_dir, "packages"))
        shutil.copy(path, os.path.join(mime_dir, "packages"))
        code, output = run(["update-mime-database", mime_dir])
        if code != 0:
            fail("update-mime-database refuses the MIME type file")
        globs2 = os.path.join(mime_dir, "globs2")
        text = open(globs2, encoding="utf-8").read() if os.path.exists(globs2) else ""
        if f"{mime_type}:*.hwdprj" not in text:
            fail(f"the built MIME database does not map *.hwdprj to {mime_type}")
    return mime_type


def check_metainfo(path, desktop_name, icon, mime_type):
    code, _ = run(["appstreamcli", "validate", "--no-net", path])
    if code != 0:
        fail(f"appstreamcli validate rejects {path}")
    root = ET.parse(path).getroot()
    launchable = root.findtext("launchable[@type='desktop-id']")
    if launchable != desktop_name:
        fail(f"AppStream launchable is {launchable!r}, the menu entry is installed as {desktop_name!r}")
    if root.findtext("icon[@type='stock']") != icon:
        fail(f"AppStream icon differs from the menu entry's Icon={icon}")
    if mime_type not in [m.text for m in root.findall("provides/mediatype")]:
        fail(f"AppStream data does not list {mime_type} among what the program provides")
    expected_name = root.findtext("id") + ".metainfo.xml"
    if os.path.basename(path) != expected_name:
        fail(f"the AppStream file must be named after its id: {expected_name}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True, help="the source tree")
    parser.add_argument("--metainfo", required=True, help="the AppStream file as configured in the build tree")
    args = parser.parse_args()

    desktop_path = os.path.join(args.source, "contrib/desktop/harrowdale.desktop")
    entry = check_desktop_entry(desktop_path)
    mime_type = check_mime_file(os.path.join(args.source, "contrib/desktop/harrowdale.xml"))
    if mime_type is not None:
        if entry.get("MimeType", "").rstrip(";").split(";") != [mime_type]:
            fail(f"MimeType={entry.get('MimeType')} does not name the type of the MIME file, {mime_type}")
        for name in (entry.get("Icon"), mime_type.replace("/", "-")):
            if not os.path.exists(os.path.join(args.source, "contrib/icons", name + ".svg")):
                fail(f"no icon {name}.svg in contrib/icons")
    check_metainfo(args.metainfo, os.path.basename(desktop_path), entry.get("Icon"), mime_type)

    return finish("desktop files")


if __name__ == "__main__":
    sys.exit(main())
