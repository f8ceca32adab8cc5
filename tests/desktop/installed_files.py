"""What an installation of Harrowdale must hold, relative to the install prefix.

Shared by the install test and the package test, so both check the same promise."""

ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)
APP_ID = "com.kestly.harrowdale"
MANUAL = "share/doc/harrowdale/manual"


def expected_files(with_gui):
    files = [
        "bin/harrowdale-cli",
        "lib/systemd/user/harrowdale.service",
        "share/applications/harrowdale.desktop",
        "share/mime/packages/harrowdale.xml",
        f"share/metainfo/{APP_ID}.metainfo.xml",
        f"{MANUAL}/index.html",
        f"{MANUAL}/style.css",
        f"{MANUAL}/images/main-window.png",
        f"{MANUAL}/images/harrowdale.svg",
    ]
    if with_gui:
        files.append("bin/harrowdale")
    for name, context in (("harrowdale", "apps"), ("application-x-harrowdale-project", "mimetypes")):
        files.append(f"share/icons/hicolor/scalable/{context}/{name}.svg")
        files += [f"share/icons/hicolor/{n}x{n}/{context}/{name}.png" for n in ICON_SIZES]
    return files
