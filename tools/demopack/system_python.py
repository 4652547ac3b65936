"""Runs the calling script under the system's python3 when this one lacks numpy and scipy:
Debian's python3-numpy and python3-scipy belong to /usr/bin/python3, and another python3
earlier on PATH (a virtual environment, pyenv) may not see them."""

import os
import sys

SYSTEM = "/usr/bin/python3"


def ensure_numpy(who):
    try:
        import numpy  # noqa: F401
        import scipy  # noqa: F401
        return
    except ImportError:
        pass
    if os.path.realpath(sys.executable) != os.path.realpath(SYSTEM) and os.path.exists(SYSTEM) \
            and not os.environ.get("SB_SYSTEM_PYTHON_TRIED"):
        os.environ["SB_SYSTEM_PYTHON_TRIED"] = "1"
        os.execv(SYSTEM, [SYSTEM] + sys.argv)
    sys.exit("%s: numpy and scipy are missing "
             "(tools/install-deps.sh linux installs python3-numpy and python3-scipy)" % who)
