#!/usr/bin/python3
"""The release's bill of materials, in CycloneDX 1.6 JSON.

    sbom.py OUT VERSION EPOCH COMMIT ZIP... < LINKS

Each ZIP becomes a component with its SHA-256, and each program and DLL in
it a component of its own, with its SHA-256, that depends on the Debian
packages it links code from. LINKS has one line per file linked in:
"ZIP<tab>PE<tab>PACKAGE<tab>VERSION<tab>ARCHITECTURE<tab>DISTRO", PE by its
name. The output depends on its inputs alone: the same release gives the
same bytes.
"""
import datetime
import hashlib
import json
import re
import sys
import urllib.parse
import zipfile


def sha256(data):
    return [{"alg": "SHA-256", "content": hashlib.sha256(data).hexdigest()}]


def licences(package):
    """The licences that the package's copyright file names, where it is in
    Debian's machine-readable format; none otherwise."""
    names = []
    try:
        with open(f"/usr/share/doc/{package}/copyright", encoding="utf-8", errors="replace") as f:
            text = f.read()
    except OSError:
        return []
    if not text.startswith("Format:"):
        return []
    for name in re.findall(r"^License: *(\S[^\n]*)$", text, re.M):
        if name not in names:
            names.append(name.strip())
    return [{"license": {"name": name}} for name in names]


def main():
    out, version, epoch, commit, *zips = sys.argv[1:]
    links = [line.rstrip("\n").split("\t") for line in sys.stdin if line.strip()]
    packages = {}
    uses = {}
    for zip_name, pe, package, package_version, arch, distro in links:
        purl = (f"pkg:deb/debian/{package}@{urllib.parse.quote(package_version, safe='')}"
                f"?arch={arch}&distro={distro}")
        if purl not in packages:
            packages[purl] = {
                "type": "library",
                "bom-ref": purl,
                "name": package,
                "version": package_version,
                "purl": purl,
            }
            found = licences(package)
            if found:
                packages[purl]["licenses"] = found
        uses.setdefault(f"{zip_name}/{pe}", set()).add(purl)

    root = f"quenzibar@{version}"
    components = []
    dependencies = [{"ref": root, "dependsOn": []}]
    for path in zips:
        zip_name = path.rsplit("/", 1)[-1]
        with open(path, "rb") as f:
            zip_component = {"type": "file", "bom-ref": zip_name, "name": zip_name,
                             "hashes": sha256(f.read()), "components": []}
        dependencies[0]["dependsOn"].append(zip_name)
        with zipfile.ZipFile(path) as archive:
            for entry in sorted(archive.namelist()):
                if not entry.lower().endswith((".exe", ".dll")):
                    continue
                pe = entry.rsplit("/", 1)[-1]
                ref = f"{zip_name}/{entry}"
                zip_component["components"].append(
                    {"type": "file", "bom-ref": ref, "name": entry,
                     "hashes": sha256(archive.read(entry))})
                dependencies.append({"ref": ref,
                                     "dependsOn": sorted(uses.get(f"{zip_name}/{pe}", []))})
        components.append(zip_component)
    components.extend(packages[purl] for purl in sorted(packages))
    dependencies.extend({"ref": purl, "dependsOn": []} for purl in sorted(packages))

    bom = {
        "bomFormat": "CycloneDX",
        "specVersion": "1.6",
        "version": 1,
        "metadata": {
            "timestamp": datetime.datetime.fromtimestamp(int(epoch), datetime.timezone.utc)
            .strftime("%Y-%m-%dT%H:%M:%SZ"),
            "component": {
                "type": "application",
                "bom-ref": root,
                "name": "Quenzibar",
                "version": version,
                "description": "A Direct3D 9 program for Windows, built from commit " + commit,
                "licenses": [{"license": {"id": "MIT"}}],
            },
        },
        "components": components,
        "dependencies": dependencies,
    }
    with open(out, "w", encoding="utf-8", newline="\n") as f:
        json.dump(bom, f, indent=2, sort_keys=False)
        f.write("\n")


main()
