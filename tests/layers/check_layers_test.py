#!/usr/bin/env python3
"""The layer check against small source trees: each case writes one file with
one include and says whether the check lets it pass."""

import pathlib
import subprocess
import sys
import tempfile
import unittest

CHECK = pathlib.Path(__file__).resolve().parents[2] / "scripts" / "check-layers.py"

# (file, the line it holds, passes)
CASES = [
    ("store/Contacts.cpp", '#include "core/Result.h"', True),
    ("store/Contacts.cpp", '#include "rules/AddressList.h"', True),
    ("store/Contacts.cpp", '#include "store/Db.h"', True),
    ("send/RunBar.cpp", '#include "ui_RunBar.h"', True),
    ("send/BulkRun.cpp", '#include <QString>', True),
    ("app/MainWindow.cpp", '#include "views/MailboxPanel.h"', True),
    ("main.cpp", '#include "app/Application.h"', True),
    ("send/ComposeInput.h", '#include "compose/MessageFields.h"', True),
    ("core/Clock.h", '#include "store/Db.h"', False),
    ("rules/AddressRules.cpp", '#include "store/Db.h"', False),
    ("store/Schema.cpp", '#include "db/SqlCipherDb.h"', False),
    ("mail/SmtpClient.cpp", '#include "widgets/Dialogs.h"', False),
    ("context/Settings.cpp", '#include "send/BulkRun.h"', False),
    ("bounces/BounceRead.cpp", '#include "contacts/ContactPanel.h"', False),
    ("send/Outcome.cpp", '  #  include "views/MailboxQueries.h"', False),
    ("views/GridLoader.cpp", '#include "app/CommandLine.h"', False),
    ("app/CommandLine.cpp", '#include "tools/Helper.h"', True),  # not a folder of src/
    ("tools/Helper.cpp", '#include "core/Result.h"', False),  # a folder with no layer
]


def run_check(src):
    return subprocess.run([sys.executable, str(CHECK), str(src)], capture_output=True, text=True)


class LayerCheck(unittest.TestCase):
    def test_cases(self):
        for file, line, passes in CASES:
            with self.subTest(file=file, line=line), tempfile.TemporaryDirectory() as tmp:
                path = pathlib.Path(tmp) / file
                path.parent.mkdir(parents=True, exist_ok=True)
                path.write_text(f"#pragma once\n{line}\n")
                result = run_check(tmp)
                self.assertEqual(result.returncode == 0, passes, result.stdout + result.stderr)
                if not passes:
                    self.assertIn(f"{file}", result.stdout)

    def test_every_violation_is_listed_with_its_line(self):
        with tempfile.TemporaryDirectory() as tmp:
            src = pathlib.Path(tmp)
            (src / "core").mkdir()
            (src / "core" / "A.cpp").write_text('#include "core/A.h"\n\n#include "mail/B.h"\n#include "app/C.h"\n')
            result = run_check(src)
            self.assertEqual(result.returncode, 1)
            self.assertIn('core/A.cpp:3: includes "mail/B.h"', result.stdout)
            self.assertIn('core/A.cpp:4: includes "app/C.h"', result.stdout)
            self.assertNotIn("core/A.h", result.stdout)


if __name__ == "__main__":
    unittest.main()
