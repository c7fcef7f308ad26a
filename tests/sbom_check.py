#!/usr/bin/python3
"""Release test: the bill of materials beside the zips is valid CycloneDX,
by the format's own JSON schema as the CycloneDX project's library ships it
in Debian (python3-cyclonedx-lib), and says the truth about the zips: each
zip and each program and DLL in it, with its SHA-256.

    sbom_check.py SBOM SCHEMA_DIR

SCHEMA_DIR holds bom-1.6.SNAPSHOT.schema.json and the schemas it refers to.
"""
import hashlib
import json
import os
import sys
import warnings
import zipfile

import jsonschema


def additional_items(validator, allowed, instance, schema):
    """Draft 7's additionalItems, as jsonschema has it, but for its message:
    Debian 12's jsonschema (4.10) sorts the extra items to name them, and
    fails on items that are objects."""
    items = schema.get("items", {})
    if not validator.is_type(instance, "array") or validator.is_type(items, "object"):
        return
    if validator.is_type(allowed, "object"):
        for index in range(len(items), len(instance)):
            yield from validator.descend(instance[index], allowed, path=index)
    elif not allowed and len(instance) > len(items):
        yield jsonschema.ValidationError(
            f"{len(instance) - len(items)} more items than the schema's {len(items)}")


Validator = jsonschema.validators.extend(jsonschema.Draft7Validator,
                                         {"additionalItems": additional_items})


def main():
    sbom_path, schema_dir = sys.argv[1:]
    if not os.path.isdir(schema_dir):
        print(f"FAIL: expected CycloneDX's schemas in '{schema_dir}'; "
              "scripts/install-deps.sh installs them")
        return 1
    if not os.path.isfile(sbom_path):
        print(f"FAIL: expected the bill of materials {sbom_path}; make package writes it")
        return 1
    with open(sbom_path, encoding="utf-8") as f:
        bom = json.load(f)
    schema_path = os.path.join(schema_dir, "bom-1.6.SNAPSHOT.schema.json")
    with open(schema_path, encoding="utf-8") as f:
        schema = json.load(f)
    # The schema refers to its neighbours by name, relative to its $id.
    base = schema["$id"].rsplit("/", 1)[0]
    store = {}
    for name in os.listdir(schema_dir):
        if name.endswith(".schema.json"):
            with open(os.path.join(schema_dir, name), encoding="utf-8") as f:
                store[f"{base}/{name}"] = json.load(f)
    with warnings.catch_warnings():
        # Newer jsonschema prefers its referencing library; Debian 12's has
        # only the resolver.
        warnings.simplefilter("ignore", DeprecationWarning)
        resolver = jsonschema.RefResolver.from_schema(schema, store=store)
        validator = Validator(schema, resolver=resolver,
                              format_checker=jsonschema.FormatChecker())
        errors = sorted(validator.iter_errors(bom), key=lambda e: list(e.path))
    for error in errors[:10]:
        where = "/".join(str(p) for p in error.path) or "(the document)"
        print(f"FAIL: expected {sbom_path} to be valid CycloneDX 1.6; at {where}: {error.message}")
    if errors:
        return 1
    print(f"ok   {os.path.basename(sbom_path)} is valid CycloneDX {bom['specVersion']} "
          f"(schema {schema_path})")

    failures = 0
    folder = os.path.dirname(sbom_path)
    zips = [c for c in bom.get("components", []) if c["type"] == "file"]
    if not zips:
        print(f"FAIL: expected the bill of materials to list the zips; {sbom_path} lists none")
        return 1
    for component in zips:
        zip_path = os.path.join(folder, component["name"])
        with open(zip_path, "rb") as f:
            found = {zip_path: hashlib.sha256(f.read()).hexdigest()}
        with zipfile.ZipFile(zip_path) as archive:
            pes = sorted(n for n in archive.namelist() if n.lower().endswith((".exe", ".dll")))
            for name in pes:
                found[f"{zip_path}:{name}"] = hashlib.sha256(archive.read(name)).hexdigest()
        said = {zip_path: component["hashes"][0]["content"]}
        for inner in component.get("components", []):
            said[f"{zip_path}:{inner['name']}"] = inner["hashes"][0]["content"]
        if not pes:
            print(f"FAIL: expected programs or DLLs in {zip_path}; it holds none")
            failures += 1
        for key in sorted(set(found) | set(said)):
            if found.get(key) != said.get(key):
                print(f"FAIL: expected the bill of materials to give {key} SHA-256 "
                      f"{found.get(key, '(not in the zip)')}; it gives {said.get(key, 'none')}")
                failures += 1
        if not failures:
            print(f"ok   {component['name']}, and the programs and DLLs in it ({len(pes)}), by SHA-256")
    return 1 if failures else 0


sys.exit(main())
