#!/usr/bin/python3
"""`cpack -G DEB` builds a package that installs what `cmake --install` installs and names its
dependencies: the shared libraries the binaries link (found by dpkg-shlibdeps), and what is loaded at
run time where no linker sees it: libcurl for the upgrade check, Qt's SVG plugins for the window's icons."""

import argparse
import glob
import os
import subprocess
import sys
import tempfile

from installed_files import expected_files
from report import fail, finish

def output_of(command):
    return subprocess.run(command, capture_output=True, text=True, check=True).stdout


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cpack", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--prefix", required=True)
    parser.add_argument("--version", required=True, help="the version the package must carry")
    parser.add_argument("--gui", type=int, required=True)
    args = parser.parse_args()

    with tempfile.TemporaryDirectory() as out:
        result = subprocess.run(
            [args.cpack, "-G", "DEB", "-B", out, "--config", os.path.join(args.build, "CPackConfig.cmake")],
            capture_output=True, text=True)
        print(result.stdout, result.stderr)
        packages = glob.glob(os.path.join(out, "*.deb"))
        if result.returncode != 0 or len(packages) != 1:
            fail(f"cpack -G DEB failed or made {len(packages)} packages")
            return 1
        deb = packages[0]
        print(output_of(["dpkg-deb", "--info", deb]))

        if output_of(["dpkg-deb", "--field", deb, "Package"]).strip() != "harrowdale":
            fail("the package is not called harrowdale")
        if output_of(["dpkg-deb", "--field", deb, "Version"]).strip() != args.version:
            fail(f"the package version is not {args.version}")
        depends = [d.strip().split(" ")[0] for d in output_of(["dpkg-deb", "--field", deb, "Depends"]).split(",")]
        wanted = ["libc6", "libssl3", "libcurl4", "libpng16-16", "libjpeg62-turbo"]
        if args.gui:
            wanted += ["libqt6core6", "libqt6gui6", "libqt6widgets6", "libqt6network6", "libqt6svg6"]
        for name in wanted:
            if name not in depends:
                fail(f"Depends lacks {name}: {depends}")

        listing = output_of(["dpkg-deb", "--contents", deb])
        paths = {line.split()[-1].removeprefix(".") for line in listing.splitlines() if line.strip()}
        for relative in expected_files(args.gui):
            if os.path.join(args.prefix, relative) not in paths:
                fail(f"the package lacks {os.path.join(args.prefix, relative)}")
        outside = [p for p in paths if p.rstrip("/") and not (p.startswith(args.prefix + "/")
                                                               or args.prefix.startswith(p.rstrip("/")))]
        if outside:
            fail(f"the package installs outside {args.prefix}: {sorted(outside)[:5]}")

    return finish("package")


if __name__ == "__main__":
    sys.exit(main())
