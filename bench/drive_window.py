#!/usr/bin/python3
"""Drives the running tavelund window for unanswered_server_bench through the accessibility bus.

Usage: drive_window.py PID VIEW_ROW [watch]

Waits for the window of process PID, makes the first profile active with its dashboard card's
"Set Active", shows the view of sidebar row VIEW_ROW (a click where the bus reports the row)
and, with "watch", presses that view's "⏵ Watch". Before each step it prints the step's name and
time.monotonic() on a line, which the benchmark, sharing the clock, reads. A frozen window holds
the calls here, not the benchmark's own measurement.
"""

import subprocess
import sys
import time

import pyatspi

PATIENCE = 400.0  # seconds: a first show on a silent server may wait several limits


def mark(step):
    print("%s %.6f" % (step, time.monotonic()), flush=True)


def wait_for(what, probe, timeout=PATIENCE):
    end = time.monotonic() + timeout
    while True:
        try:
            got = probe()
        except Exception:  # the tree changes under a walk: try again
            got = None
        if got:
            return got
        if time.monotonic() > end:
            sys.exit("timed out waiting for " + what)
        time.sleep(0.1)


def children(node):
    for i in range(node.childCount):
        c = node.getChildAtIndex(i)
        if c is not None:
            yield c


def walk(node):
    yield node
    if node.getRole() in (pyatspi.ROLE_LIST, pyatspi.ROLE_TABLE):
        return
    for c in children(node):
        if c.getState().contains(pyatspi.STATE_SHOWING):
            yield from walk(c)


def buttons(root, name):
    # A checkable button (Watch) shows on the bus as a toggle button or a check box.
    roles = (pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_TOGGLE_BUTTON, pyatspi.ROLE_CHECK_BOX)
    return [n for n in walk(root) if n.getRole() in roles and n.name == name]


def press(button):
    action = button.queryAction()
    for i in range(action.nActions):
        if action.getName(i) in ("Press", "Toggle"):
            action.doAction(i)
            return
    sys.exit("%r has no press action" % button.name)


def main():
    pid, row = int(sys.argv[1]), int(sys.argv[2])
    watch = len(sys.argv) > 3 and sys.argv[3] == "watch"

    def ours():
        for a in children(pyatspi.Registry.getDesktop(0)):
            if a.get_process_id() == pid and a.childCount > 0:
                return a
        return None

    app = wait_for("tavelund on the accessibility bus", ours)
    frame = wait_for("the main window", lambda: next(
        (c for c in children(app) if c.getRole() == pyatspi.ROLE_FRAME), None))
    # The card's button has no tooltip; the form's says what it does.
    card = wait_for("a card's Set Active", lambda: next(
        (b for b in buttons(frame, "Set Active") if not b.description), None))
    mark("activate")
    press(card)
    toolbar = next(c for c in children(frame) if c.getRole() == pyatspi.ROLE_TOOL_BAR)
    wait_for("the active cluster in the toolbar",
             lambda: any(b.name.startswith("Active: ") and b.name != "Active: <none>"
                         for b in walk(toolbar)))
    time.sleep(3)
    sidebar = next(n for n in walk(frame) if n.getRole() == pyatspi.ROLE_LIST)
    item = sidebar.getChildAtIndex(row)
    e = item.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    mark("show")
    subprocess.run(["xdotool", "mousemove", str(e.x + e.width // 2), str(e.y + e.height // 2),
                    "click", "1"], check=True)
    wait_for("the view's row to be selected",
             lambda: item.getState().contains(pyatspi.STATE_SELECTED))
    if not watch:
        mark("done")
        return
    button = wait_for("the view's Watch", lambda: next(iter(buttons(frame, "⏵ Watch")), None))
    time.sleep(3)
    mark("watch")
    press(button)
    mark("done")


if __name__ == "__main__":
    main()
