#!/usr/bin/env python3
"""Ten related random sequences for the window's large-result benchmark
(run_window_bench.sh); made by genomes.py, whose help says more.

    bench/window_data.py FOLDER [LENGTH [COUNT [RATE [SEED]]]]
"""
import os
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import genomes  # noqa: E402

if __name__ == "__main__":
    sys.exit(genomes.main([sys.argv[0], "window"] + sys.argv[1:]))
