#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The real program, offscreen, asked to stop by SIGTERM, SIGHUP and SIGINT as a logout, a
closed terminal or Ctrl+C would: each must end it through its normal way out (which stops the
jobs and removes its hidden files) with 128 + the signal's number. A program the signal kills
where it stands looks the same to a shell's $?, so the exit is read here from the wait status."""
import os
import signal
import subprocess
import sys
import time

app = sys.argv[1]
env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
failed = False
for sig in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
    program = subprocess.Popen([app], env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    time.sleep(3)  # up and in its event loop
    if program.poll() is not None:
        sys.exit(f"FAIL: the program ended before {sig.name}")
    program.send_signal(sig)
    try:
        code = program.wait(timeout=10)
    except subprocess.TimeoutExpired:
        program.kill()
        print(f"FAIL: {sig.name} did not end the program")
        failed = True
        continue
    # Popen says -N for a process the signal killed, its exit status otherwise.
    print(f"{sig.name}: {'killed by the signal' if code < 0 else f'exit status {code}'}")
    if code != 128 + sig.value:
        print(f"FAIL: expected exit status {128 + sig.value}")
        failed = True
sys.exit(1 if failed else 0)
