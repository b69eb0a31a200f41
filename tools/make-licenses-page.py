#!/usr/bin/env python3
"""Writes Sources/QueltoSupporter/resources/licenses.html, the licences viewer's page: one section
per component the program ships with, carrying the Debian package's copyright file (the licence
text the package itself gives) and, at the end, the full texts those files refer to. Run it on the
build machine after the packages changed: python3 tools/make-licenses-page.py"""

import html
import os
import subprocess
import sys

# (anchor, component, what it is used for, Debian package, project page)
COMPONENTS = [
    ("qt", "Qt 5", "the toolkit: Qt Core, Gui, Widgets, Network and Xml", "libqt5core5a", "https://www.qt.io/"),
    ("openssl", "OpenSSL", "secure connections, through Qt Network", "libssl3", "https://www.openssl.org/"),
    ("icu", "ICU", "Unicode text and time zones, through Qt Core", "libicu72", "https://icu.unicode.org/"),
    ("hidapi", "hidapi", "the watch's USB link", "libhidapi-hidraw0", "https://github.com/libusb/hidapi"),
    ("jsoncpp", "jsoncpp", "JSON documents of the watch and the services", "libjsoncpp25",
     "https://github.com/open-source-parsers/jsoncpp"),
    ("tinyxml2", "tinyxml2", "XML documents of the activity files", "libtinyxml2-9",
     "https://github.com/leethomason/tinyxml2"),
    ("zlib", "zlib", "compressed data", "zlib1g", "https://zlib.net/"),
    ("protobuf", "Protocol Buffers", "the watch's settings messages", "libprotobuf32",
     "https://github.com/protocolbuffers/protobuf"),
    ("libudev", "libudev", "watches and volumes as they arrive", "libudev1",
     "https://www.freedesktop.org/wiki/Software/systemd/"),
]
# The full texts that the copyright files refer to.
COMMON = ["LGPL-3", "GPL-2", "GPL-3", "LGPL-2.1", "Apache-2.0"]
DISPLAY_NAME = "Quelto Stridely Desk"


def read(path):
    with open(path, encoding="utf-8") as file:
        return file.read()


def version(package):
    try:
        return subprocess.run(["dpkg-query", "-W", "-f=${Version}", package], check=True, capture_output=True,
                              text=True).stdout.strip()
    except (OSError, subprocess.CalledProcessError):
        return ""


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    target = os.path.join(root, "Sources", "QueltoSupporter", "resources", "licenses.html")
    out = ['<!DOCTYPE html>', '<html lang="en">', '<head>', '<meta charset="utf-8">',
           '<title>Licensing and Open Source Software</title>', '</head>', '<body>',
           '<h1>Licensing and Open Source Software</h1>',
           '<p>%s is built using the following open-source components, each under its own licence, '
           'as given below:</p>' % html.escape(DISPLAY_NAME, quote=False), '<ul>']
    for anchor, name, use, _, _ in COMPONENTS:
        out.append('<li><a href="#%s">%s</a> &ndash; %s</li>'
                   % (anchor, html.escape(name, quote=False), html.escape(use, quote=False)))
    out.append('</ul>')
    out.append('<p>The licence texts that these refer to follow at the end: %s.</p>'
               % ", ".join('<a href="#license-%s">%s</a>' % (name.lower(), name) for name in COMMON))
    for anchor, name, use, package, page in COMPONENTS:
        text = read("/usr/share/doc/%s/copyright" % package)
        installed = version(package)
        out.append('<h2><a name="%s"></a>%s</h2>' % (anchor, html.escape(name, quote=False)))
        out.append('<p>Used for %s. Project: <a href="%s">%s</a>. Debian package %s%s.</p>'
                   % (html.escape(use, quote=False), page, page, package,
                      (" " + html.escape(installed, quote=False)) if installed else ""))
        out.append('<pre>%s</pre>' % html.escape(text, quote=False))
    for name in COMMON:
        out.append('<h2><a name="license-%s"></a>%s</h2>' % (name.lower(), name))
        out.append('<pre>%s</pre>' % html.escape(read("/usr/share/common-licenses/" + name), quote=False))
    out += ['</body>', '</html>', '']
    with open(target, "w", encoding="utf-8") as file:
        file.write("\n".join(out))
    print("wrote", target)
    return 0


if __name__ == "__main__":
    sys.exit(main())
