"""python3 -m veltranix: the command line (veltranix._cli)."""

import sys

from ._cli import main

sys.exit(main())
