#!/usr/bin/env python3
"""Runs again, under an account without privileges, the tests that could not
show what they test when run as root.

Root reads and writes every file whatever its rights, so the tests of a file
or folder without rights skip as root (or leave those cases out). After a run
of CTest as root with GTEST_OUTPUT=xml:RESULTS/, this picks from RESULTS every
test that was skipped, or that recorded the property "unprivileged", and runs
it as the system account ACCOUNT (made when missing), with a home and a
temporary folder of its own. A test that fails there fails this script.

    test-unprivileged.py BUILD_DIR RESULTS [ACCOUNT]
"""

import json
import os
import pwd
import shutil
import subprocess
import sys
import xml.etree.ElementTree as ElementTree


def fail(text):
    print(f"test-unprivileged: {text}", file=sys.stderr)
    sys.exit(1)


def account(name):
    try:
        return pwd.getpwnam(name)
    except KeyError:
        subprocess.run(["useradd", "--system", "--no-create-home", "--shell", "/usr/sbin/nologin", name],
                       check=True)
        return pwd.getpwnam(name)


def picked(results, marked_too=True):
    """The tests skipped (and, with marked_too, those marked), by binary: {binary name: [Suite.Name, ...]}."""
    tests = {}
    for file in sorted(os.listdir(results)):
        if not file.endswith(".xml"):
            continue
        root = ElementTree.parse(os.path.join(results, file)).getroot()
        for case in root.iter("testcase"):
            skipped = case.get("result") == "skipped" or case.find("skipped") is not None
            marked = marked_too and any(p.get("name") == "unprivileged" for p in case.iter("property"))
            if skipped or marked:
                tests.setdefault(file[: -len(".xml")], []).append(f"{case.get('classname')}.{case.get('name')}")
    return tests


def registered(build_dir):
    """What CTest runs, by binary name: the command, its environment, folder and time limit."""
    shown = subprocess.run(["ctest", "--test-dir", build_dir, "--show-only=json-v1"], check=True,
                           capture_output=True, text=True).stdout
    found = {}
    for test in json.loads(shown)["tests"]:
        properties = {p["name"]: p["value"] for p in test.get("properties", [])}
        command = test["command"]
        found[os.path.basename(command[0])] = {
            "command": command,
            "environment": properties.get("ENVIRONMENT", []),
            "folder": properties.get("WORKING_DIRECTORY", os.path.dirname(command[0])),
            "timeout": properties.get("TIMEOUT", 1500),
        }
    return found


def main():
    if len(sys.argv) not in (3, 4):
        fail("usage: test-unprivileged.py BUILD_DIR RESULTS [ACCOUNT]")
    build_dir, results = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    name = sys.argv[3] if len(sys.argv) == 4 else "sollerin-ci"
    if os.geteuid() != 0:
        fail("runs as root only: it switches to another account")
    tests = picked(results)
    if not tests:
        print("test-unprivileged: no test asks for a run without root")
        return
    user = account(name)

    # A home, a temporary folder and a runtime folder only this account owns.
    scratch = os.path.join(build_dir, "unprivileged")
    shutil.rmtree(scratch, ignore_errors=True)
    folders = {key: os.path.join(scratch, key.lower()) for key in ("HOME", "TMPDIR", "XDG_RUNTIME_DIR")}
    for folder in (scratch, *folders.values()):
        os.makedirs(folder, mode=0o700, exist_ok=True)
        os.chown(folder, user.pw_uid, user.pw_gid)
    own_results = os.path.join(scratch, "results")

    switch = ["setpriv", f"--reuid={user.pw_uid}", f"--regid={user.pw_gid}", "--init-groups", "--"]
    commands = registered(build_dir)
    failed = []
    for binary, names in sorted(tests.items()):
        test = commands.get(binary)
        if test is None:
            fail(f"{binary} wrote results but is no test of {build_dir}")
        if subprocess.run(switch + ["test", "-x", test["command"][0]]).returncode != 0:
            fail(f"{name} cannot run {test['command'][0]}: every folder above it must be open to others (o+x)")
        env = {k: v for k, v in os.environ.items() if not k.startswith(("GTEST_", "XDG_", "SUDO_"))}
        env.update(folders)
        env.update(USER=name, LOGNAME=name)
        env.update(item.split("=", 1) for item in test["environment"])
        env["GTEST_OUTPUT"] = f"xml:{own_results}/"
        print(f"== {binary} as {name}: " + " ".join(names), flush=True)
        run = subprocess.run(switch + test["command"] + ["--gtest_filter=" + ":".join(names)], cwd=test["folder"],
                             env=env, timeout=test["timeout"])
        if run.returncode != 0:
            failed.append(binary)

    still = picked(own_results, marked_too=False) if os.path.isdir(own_results) else {}
    for binary, names in sorted(still.items()):
        for test in names:
            print(f"test-unprivileged: still skipped without root: {binary} {test}")
    if failed:
        fail("failed without root: " + ", ".join(failed))


if __name__ == "__main__":
    main()
