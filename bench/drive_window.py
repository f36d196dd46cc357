#!/usr/bin/python3
"""Drives the running tavelund window for unanswered_server_bench through the accessibility bus.

Usage: drive_window.py PID VIEW_ROW [watch]

Waits for the window of process PID, makes the first profile active with its dashboard card's
"Set Active", shows the view of sidebar row VIEW_ROW (a click where the bus reports the row)
and, with "watch", presses that view's "⏵ Watch". Before each step it prints the step's name and
time.monotonic() on a line, which the benchmark, sharing the clock, reads. A frozen window holds
the calls here, not the benchmark's own measurement. The tree walks and presses are the desktop
tour's.
"""

import argparse
import os
import sys
import time

import pyatspi

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                                "desktop"))
from tour_driver import Tour  # noqa: E402

PATIENCE = 400.0  # seconds: a first show on a silent server may wait several limits
# A checkable button (Watch) shows on the bus as a toggle button or a check box.
BUTTON_ROLES = (pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_TOGGLE_BUTTON, pyatspi.ROLE_CHECK_BOX)


def mark(step):
    print("%s %.6f" % (step, time.monotonic()), flush=True)


def main():
    pid, row = int(sys.argv[1]), int(sys.argv[2])
    watch = len(sys.argv) > 3 and sys.argv[3] == "watch"
    t = Tour(argparse.Namespace())

    def buttons(name):
        return [b for role in BUTTON_ROLES for b in t.find_all(t.frame, role, name)]

    def ours():
        for a in t.children(pyatspi.Registry.getDesktop(0)):
            if a.get_process_id() == pid and a.childCount > 0:
                return a
        return None

    t.app = t.wait_for("tavelund on the accessibility bus", ours, PATIENCE)
    t.frame = t.wait_for("the main window", lambda: next(
        (c for c in t.children(t.app) if c.getRole() == pyatspi.ROLE_FRAME), None), PATIENCE)
    # The card's button has no tooltip; the form's says what it does.
    card = t.wait_for("a card's Set Active", lambda: next(
        (b for b in buttons("Set Active") if not b.description), None), PATIENCE)
    mark("activate")
    t.press(card)
    toolbar = next(c for c in t.children(t.frame) if c.getRole() == pyatspi.ROLE_TOOL_BAR)
    t.wait_for("the active cluster in the toolbar",
               lambda: any(b.name.startswith("Active: ") and b.name != "Active: <none>"
                           for b in t.walk(toolbar)), PATIENCE)
    time.sleep(3)
    sidebar = next(n for n in t.walk(t.frame) if n.getRole() == pyatspi.ROLE_LIST)
    item = sidebar.getChildAtIndex(row)
    mark("show")
    t.click(item)
    t.wait_for("the view's row to be selected",
               lambda: item.getState().contains(pyatspi.STATE_SELECTED), PATIENCE)
    if watch:
        button = t.wait_for("the view's Watch", lambda: next(iter(buttons("⏵ Watch")), None),
                            PATIENCE)
        time.sleep(3)
        mark("watch")
        t.press(button)
    mark("done")


if __name__ == "__main__":
    main()
