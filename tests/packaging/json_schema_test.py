#!/usr/bin/env python3
"""The --json documents of panelcast-cli, success and failure alike, are valid
against their schemas in docs/schemas, and the schemas refuse documents that
break the style (numbers as strings, a failure without its keys).

    json_schema_test.py PANELCAST-CLI PANELCAST-SIM SCHEMA-DIR EXAMPLES-DIR
"""
import json
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time

import jsonschema

CLI, SIM, SCHEMAS, EXAMPLES = sys.argv[1:5]
failures = []


def fail(message):
    failures.append(message)
    print("FAIL: " + message)


def schema(command):
    path = pathlib.Path(SCHEMAS) / (command + ".schema.json")
    document = json.loads(path.read_text())
    jsonschema.Draft202012Validator.check_schema(document)
    return jsonschema.Draft202012Validator(document)


def errors(validator, document):
    return [e.message for e in validator.iter_errors(document)]


def run_json(args, env=None, cwd=None):
    """Runs panelcast-cli ARGS --json; its status and the one document on stdout."""
    result = subprocess.run([CLI] + args + ["--json"], capture_output=True, text=True, env=env, cwd=cwd, timeout=60)
    try:
        document = json.loads(result.stdout)
    except json.JSONDecodeError:
        document = None
    return result.returncode, document, result.stderr


def start_sim(work, name, *options):
    link = work / name
    process = subprocess.Popen([SIM, "--link", str(link), *options], stdout=subprocess.DEVNULL)
    deadline = time.monotonic() + 10
    while not link.exists() and time.monotonic() < deadline:
        time.sleep(0.05)
    if not link.exists():
        process.kill()
        raise RuntimeError("panelcast-sim did not start")
    return process, str(link)


def main():
    work = pathlib.Path(tempfile.mkdtemp())
    sims = []
    try:
        project = work / "project"
        shutil.copytree(EXAMPLES, project)
        built = subprocess.run([CLI, "build", "--list", "project.lst", "--macro", "macros.mac", "--fonts",
                                "fonts/fonts.qfl", "-o", "project.bin", "-q"], cwd=project, capture_output=True)
        if built.returncode != 0:
            fail("the example project does not build: " + built.stderr.decode())
            return
        binary = project / "project.bin"
        # The first directory entry's type byte turned into an unknown type:
        # still an image, with a problem.
        damaged = work / "damaged.bin"
        data = bytearray(binary.read_bytes())
        data[8] ^= 0xFF
        damaged.write_bytes(bytes(data))
        text = work / "notes.txt"
        text.write_text("not an image\n")
        unreadable = work / "unreadable.bin"
        shutil.copy(binary, unreadable)
        unreadable.chmod(0)
        folder = work / "folder"
        folder.mkdir()

        sim, port = start_sim(work, "mplus-tty", "--model", "MPlus")
        sims.append(sim)
        env = dict(os.environ, PANELCAST_PORTS=port)
        env.pop("PANELCAST_PORT", None)
        env.pop("PANELCAST_BAUD", None)
        stored = subprocess.run([CLI, "store", "-p", port, "--controller", "MPlus", "--bin", str(binary), "-q"],
                                capture_output=True, env=env)
        if stored.returncode != 0:
            fail("the example project could not be stored: " + stored.stderr.decode())
        missing_port = str(work / "no-such-tty")
        images = project / "images"

        # command, arguments, the status it exits with, whether the document
        # is the failure form (its "error" key).
        cases = [
            ("bmp-info", [str(images / "banner.bmp")], 0, False),
            ("bmp-info", [str(images / "button.trF800.bmp"), "--row", "3"], 0, False),
            ("bmp-info", [str(images / "spinner.gif")], 0, False),
            ("bmp-info", [str(work / "missing.bmp")], 1, True),
            ("bmp-info", [str(folder)], 1, True),
            ("bmp-info", [str(text)], 1, True),
            ("inspect", [str(binary)], 0, False),
            ("inspect", [str(damaged)], 1, False),
            ("inspect", [str(work / "missing.bin")], 1, True),
            ("inspect", [str(folder)], 1, True),
            ("inspect", [str(text)], 1, True),
            ("ports", [], 0, False),
            ("ports", ["--probe"], 0, False),
            ("detect", ["-p", port], 0, False),
            ("detect", ["-p", missing_port], 1, True),
            ("verify", ["-p", port, "--controller", "MPlus", "--bin", str(binary)], 0, False),
            ("verify", ["-p", port, "--controller", "M", "--list", "project.lst", "--macro", "macros.mac",
                        "--fonts", "fonts/fonts.qfl", "--no-header"], 1, True),
            ("verify", ["-p", missing_port, "--controller", "MPlus", "--bin", str(binary)], 1, True),
            # Refused before any port is opened: a .BIN file of another layout.
            ("verify", ["-p", port, "--controller", "M", "--bin", str(binary)], 1, True),
        ]
        if os.geteuid() != 0:  # root reads any file
            cases.append(("inspect", [str(unreadable)], 1, True))
        validators = {}
        for command, args, status, failure in cases:
            name = " ".join([command] + args)
            if command not in validators:
                validators[command] = schema(command)
            code, document, stderr = run_json([command] + args, env, cwd=project)
            if document is None:
                fail(f"{name}: no JSON document on stdout (status {code}, stderr {stderr!r})")
                continue
            if code != status:
                fail(f"{name}: status {code}, not {status}")
            problems = errors(validators[command], document)
            if problems:
                fail(f"{name}: {json.dumps(document)} is not valid: {problems}")
            has_error = isinstance(document, dict) and "error" in document
            if has_error != failure:
                fail(f"{name}: {'a' if has_error else 'no'} failure document: {json.dumps(document)}")

        # What --probe found on the simulator is in the document.
        _, probed, _ = run_json(["ports", "--probe"], env)
        if probed and [(p["controller"], p["baud"]) for p in probed["ports"]] != [("VistelM Plus", 460800)]:
            fail(f"ports --probe: {json.dumps(probed)} does not show the simulator's VistelM Plus")

        # The schemas refuse documents out of style; the verify schema takes
        # the array a command given several ports prints.
        _, panel, _ = run_json(["bmp-info", str(images / "banner.bmp")], env)
        _, check, _ = run_json(["verify", "-p", port, "--controller", "MPlus", "--bin", str(binary)], env)
        refused = [
            ("bmp-info", dict(panel, colors=str(panel["colors"]))),
            ("bmp-info", dict(panel, size=f"{panel['size']['width']}x{panel['size']['height']}")),
            ("inspect", {"file": "x.bin", "error": "Failed to open"}),
            ("detect", {"port": "ttyUSB0"}),
            ("verify", dict(check, expected="0x1234")),
            ("verify", dict(check, error="matches yet says why not")),
            ("verify", []),
        ]
        for command, document in refused:
            if not errors(validators[command], document):
                fail(f"the {command} schema takes {json.dumps(document)}")
        if errors(validators["verify"], [check, dict(check, port="ttyUSB1")]):
            fail("the verify schema refuses an array of documents")
    finally:
        for sim in sims:
            sim.terminate()
            sim.wait()
        for path in work.rglob("*"):
            if not path.is_symlink():
                path.chmod(0o700)
        shutil.rmtree(work, ignore_errors=True)


main()
if failures:
    sys.exit(1)
print("JSON documents: all valid against their schemas")
