#!/usr/bin/env python3
"""Seeds of the fuzz target inflate_memory: the decoder's seed streams behind a block size."""
import os
import subprocess
import sys

subprocess.run([sys.executable, os.path.join(os.path.dirname(__file__), "inflate_seeds.py"), sys.argv[1], "--memory"],
               check=True)
