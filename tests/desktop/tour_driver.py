#!/usr/bin/python3
"""Drives the real tavelund binary through the desktop's accessibility bus (AT-SPI).

Runs inside a D-Bus session with an X server on DISPLAY and the tour's servers up (see
run_tour.sh). It makes the stored "tour" profile active in the Clusters view, visits every view
and Operations sub-view, presses each view's refresh and load buttons, sees a few views again
in dark mode, runs a few audited actions, then closes the window the way a window manager does and checks session.json and
audit.log. Buttons are pressed and fields typed through the accessibility interfaces; sidebar
and list rows, which offer no "make current" action, are clicked at the place the bus reports.
Exits 1 with one line per fault found.
"""

import argparse
import json
import os
import re
import signal
import subprocess
import sys
import time
import traceback

import pyatspi
from gi.repository import GLib
from Xlib import X, display as xdisplay, protocol

SIDEBAR = ["Clusters", "Workloads", "Security", "Cluster", "Operations", "Audit", "Helm",
           "GitOps", "Events", "Insights", "RBAC", "Hubble", "Operators", "Plugins"]
SUBVIEWS = ["Kubernetes Resources", "Talos Nodes", "Pod Tools", "Manifest Editor",
            "Multi-Cluster Sync"]
SHOT_NAMES = ["clusters", "workloads", "security", "cluster", "operations", "audit", "helm",
              "gitops", "events", "insights", "rbac", "hubble", "operators", "plugins"]
SUB_SHOT_NAMES = ["ops-kubernetes", "ops-talos", "ops-pod-tools", "ops-manifest",
                  "ops-multicluster"]
# Views seen again after "🌙 Dark" is switched on: lists, red destructive buttons, emoji markers.
DARK_VIEWS = ["Clusters", "Workloads", "Cluster", "Helm", "Insights"]
DARK_SUBVIEW = SUBVIEWS.index("Talos Nodes")
# The size the main window opens at on a first start.
DEFAULT_SIZE = (1200, 800)
# What a user presses first in the views that load on demand.
LOAD_BUTTONS = {"Analyze Cluster", "Analyze Scheduling", "List Applications", "List Releases",
                "Load Bindings", "Load CRDs", "Load Nodes", "Refresh Health", "Refresh Nodes"}
# Views that show nothing on the seeded cluster (and the helm, argocd and hubble stand-ins)
# only when something is broken, and the panel of the view that must hold it ("" = anywhere).
MUST_SHOW = {"Clusters": "", "Workloads": "", "Security": "", "Cluster": "Nodes", "Helm": "",
             "GitOps": "", "Events": "", "Insights": "", "RBAC": "", "Hubble": "",
             "Operators": "", "Plugins": ""}
# Audit actions the tour's presses write.
TOUR_ACTIONS = {"ui.cluster.cost", "ui.cluster.node-metrics", "ui.gitops.refresh",
                "ui.talos.health", "ui.talos.nodes",
                "ui.gitops.sync", "ui.insights.analyze", "ui.operators.load", "ui.rbac.load"}
LIST_ROLES = {pyatspi.ROLE_LIST, pyatspi.ROLE_TABLE, pyatspi.ROLE_TREE,
              pyatspi.ROLE_TREE_TABLE}
FAILURE = re.compile(r"fail|error|unreachable|denied|refused", re.IGNORECASE)
# One audit line: these keys in this order, UTC seconds, JSON string escapes in the texts.
TEXT = r'"(?:[^"\\]|\\.)*"'
AUDIT_LINE = re.compile(
    r'\{"timestamp":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ","action":"ui\.[a-z.-]+",'
    r'"clusterId":"tour","target":' + TEXT + r',"outcome":"(ok|error)"(,"message":' + TEXT +
    r')?\}')
PATIENCE = 15.0  # seconds for anything the application does on one press


class TourFailed(Exception):
    pass


class Tour:
    def __init__(self, args):
        self.args = args
        self.faults = []
        self.proc = None
        self.app = None
        self.frame = None

    # ---- faults and waiting ----

    def fault(self, text):
        print("FAULT: " + text, flush=True)
        self.faults.append(text)

    def log(self, text):
        print(text, flush=True)

    def wait_for(self, what, probe, timeout=PATIENCE):
        """Polls probe until it returns something true; raises TourFailed after timeout."""
        end = time.monotonic() + timeout
        while True:
            if self.proc and self.proc.poll() is not None:
                raise TourFailed("tavelund exited (%d) while waiting for %s" %
                                 (self.proc.returncode, what))
            try:
                got = probe()
            except Exception:  # the tree changes under a walk: try again
                got = None
            if got:
                return got
            if time.monotonic() > end:
                raise TourFailed("timed out waiting for " + what)
            time.sleep(0.1)

    # ---- the accessibility tree ----

    @staticmethod
    def unless_gone(read, default):
        """read(), or default when it asks about an object the application deleted meanwhile:
        a probe's answer replaces a card's labels while the tour walks the window."""
        try:
            return read()
        except GLib.GError as e:
            if "No such object path" not in e.message:
                raise
            return default

    def children(self, node):
        for i in range(self.unless_gone(lambda: node.childCount, 0)):
            c = self.unless_gone(lambda: node.getChildAtIndex(i), None)
            if c is not None:
                yield c

    def walk(self, node, showing_only=True):
        """Yields node and its descendants; rows of lists and tables are left out, and so are
        the nodes deleted during the walk."""
        yield node
        if self.unless_gone(node.getRole, None) in LIST_ROLES:
            return
        for c in self.children(node):
            if showing_only and not self.unless_gone(
                    lambda: c.getState().contains(pyatspi.STATE_SHOWING), False):
                continue
            yield from self.walk(c, showing_only)

    def find_all(self, root, role, name=None, tooltip=None):
        # A group's title may name the cluster it shows after its own: "Nodes — tour".
        def matches(n):
            return (n.getRole() == role and
                    (name is None or n.name == name or
                     (role == pyatspi.ROLE_PANEL and n.name.startswith(name + " \u2014 "))) and
                    (tooltip is None or n.description == tooltip))
        return [n for n in self.walk(root) if self.unless_gone(lambda: matches(n), False)]

    def find(self, root, role, name, what=None, tooltip=None):
        return self.wait_for(what or "%r (%s)" % (name, role),
                             lambda: next(iter(self.find_all(root, role, name, tooltip)), None))

    def status(self):
        bars = [c for c in self.children(self.frame) if c.getRole() == pyatspi.ROLE_STATUS_BAR]
        return bars[0].name if bars else ""

    @staticmethod
    def rows(node):
        try:
            return node.queryTable().nRows
        except NotImplementedError:
            return node.childCount

    @staticmethod
    def text_of(node):
        try:
            t = node.queryText()
            return t.getText(0, t.characterCount)
        except NotImplementedError:
            return ""

    # ---- input ----

    def press(self, button):
        action = button.queryAction()
        for i in range(action.nActions):
            if action.getName(i) in ("Press", "Toggle"):
                action.doAction(i)
                break
        else:
            raise TourFailed("%r has no press action" % button.name)
        # A push button stays down until it clicks on a short timer; up again, its handler has
        # run, as handlers run to their end before the next call is answered.
        self.wait_for("%r to come up after the press" % button.name,
                      lambda: not button.getState().contains(pyatspi.STATE_PRESSED))

    def click(self, node):
        e = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        if e.width <= 0 or e.height <= 0:
            raise TourFailed("%r is not on screen" % node.name)
        subprocess.run(["xdotool", "mousemove", str(e.x + e.width // 2),
                        str(e.y + e.height // 2), "click", "1"], check=True)
        time.sleep(0.15)
        self.status()

    def choose(self, item):
        """Clicks a list row and waits until it is the selected one."""
        self.click(item)
        self.wait_for("the row %r to be selected" % item.name,
                      lambda: item.getState().contains(pyatspi.STATE_SELECTED))

    def key(self, keys):
        subprocess.run(["xdotool", "key", keys], check=True)
        time.sleep(0.15)
        self.status()

    def type_into(self, field, text):
        field.queryEditableText().setTextContents(text)
        self.status()

    def shot(self, name):
        """Saves the main window, as it is on screen, as NAME.png in the shots folder."""
        if not self.args.shots:
            return
        os.makedirs(self.args.shots, exist_ok=True)
        path = os.path.join(self.args.shots, name + ".png")
        windows = self.windows()
        if windows:
            d, targets = windows
            geometry = targets[0].get_geometry()
            d.close()
            if (geometry.width, geometry.height) != DEFAULT_SIZE and name != "failure":
                self.fault("%s: the window is %dx%d, not the default %dx%d" %
                           ((name, geometry.width, geometry.height) + DEFAULT_SIZE))
            source = ["-id", str(targets[0].id)]
        else:
            source = ["-root"]
        xwd = subprocess.run(["xwd", "-silent"] + source, check=True, capture_output=True)
        subprocess.run(["convert", "xwd:-", path], input=xwd.stdout, check=True)

    # ---- the tour ----

    def start(self):
        env = dict(os.environ)
        env.pop("XDG_CONFIG_HOME", None)
        env.update(HOME=self.args.home, QT_QPA_PLATFORM="xcb",
                   QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
                   PATH=self.args.fakes + os.pathsep + env.get("PATH", ""))
        self.log_file = open(os.path.join(self.args.home, "tavelund.log"), "wb")
        self.proc = subprocess.Popen([self.args.app], env=env, stdout=self.log_file,
                                     stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)

        def ours():
            desktop = pyatspi.Registry.getDesktop(0)
            for a in self.children(desktop):
                if a.get_process_id() == self.proc.pid and a.childCount > 0:
                    return a
            return None
        self.app = self.wait_for("tavelund on the accessibility bus", ours, 30)
        self.frame = self.wait_for(
            "the main window",
            lambda: next((c for c in self.children(self.app)
                          if c.getRole() == pyatspi.ROLE_FRAME), None))
        for label in self.find_all(self.frame, pyatspi.ROLE_LABEL):
            if label.name.startswith("Startup error"):
                raise TourFailed("start-up error page: " + label.name)
        self.sidebar = next(n for n in self.walk(self.frame) if n.getRole() == pyatspi.ROLE_LIST)
        self.stack = next(n for n in self.walk(self.frame)
                          if n.getRole() == pyatspi.ROLE_LAYERED_PANE)
        self.toolbar = next(c for c in self.children(self.frame)
                            if c.getRole() == pyatspi.ROLE_TOOL_BAR)

    def page(self):
        """The view on display: the one page of the view stack that is showing."""
        for p in self.children(self.stack):
            if p.getState().contains(pyatspi.STATE_SHOWING):
                return p
        return None

    def visit(self, row):
        """Clicks the view's sidebar row and returns its page once it is on display."""
        item = self.sidebar.getChildAtIndex(row)
        if not item.name.endswith(SIDEBAR[row]):
            raise TourFailed("sidebar row %d is %r, not %s" % (row, item.name, SIDEBAR[row]))
        # The row's change handler shows the page, so a selected row means its page is up
        # (wherever a view that is built on first visit lands in the stack).
        self.choose(item)
        return self.wait_for("the %s view" % SIDEBAR[row], self.page)

    def check_status(self, what):
        text = self.status()
        if FAILURE.search(text):
            self.fault("%s: the status bar says %r" % (what, text))
        return text

    def lists_of(self, page):
        return [n for n in self.walk(page)
                if self.unless_gone(lambda: n.getRole() in LIST_ROLES, False)]

    def shows_data(self, root):
        """Whether a list, table or read-only text box under root holds something."""
        def holds(n):
            if n.getRole() in LIST_ROLES and self.rows(n) > 0:
                return True
            return (n.getRole() == pyatspi.ROLE_TEXT and
                    not n.getState().contains(pyatspi.STATE_EDITABLE) and bool(self.text_of(n)))
        return any(self.unless_gone(lambda: holds(n), False) for n in self.walk(root))

    def dialog(self):
        """The modal dialog the application shows, once it is on screen."""
        return self.wait_for("a dialog", lambda: next(
            (c for c in self.children(self.app)
             if c.getRole() in (pyatspi.ROLE_DIALOG, pyatspi.ROLE_ALERT) and
             c.getState().contains(pyatspi.STATE_SHOWING)), None))

    def set_active(self):
        page = self.visit(0)
        row = self.wait_for("the tour profile's row in the Clusters list", lambda: next(
            (item for lst in self.lists_of(page) for item in self.children(lst)
             if item.name.startswith("tour |")), None))
        self.choose(row)
        id_field = self.find(page, pyatspi.ROLE_TEXT, "Cluster ID")
        self.wait_for("the form to show the tour profile",
                      lambda: self.text_of(id_field) == "tour")
        # The form's button, not the one on the profile's dashboard card.
        self.press(self.find(page, pyatspi.ROLE_PUSH_BUTTON, "Set Active",
                             tooltip="Make this the active cluster for operations"))
        self.wait_for("the status bar to say the active cluster changed",
                      lambda: self.status() == "Active cluster changed")
        self.find(self.toolbar, pyatspi.ROLE_PUSH_BUTTON, "Active: tour",
                  "the toolbar to show the active cluster")
        self.shot(SHOT_NAMES[0])

    def tour_views(self):
        refresh = self.find(self.toolbar, pyatspi.ROLE_PUSH_BUTTON, "🔄 Refresh")
        for row, view in enumerate(SIDEBAR):
            page = self.visit(row)
            self.press(refresh)
            status = self.check_status(view + " refresh")
            for b in self.find_all(page, pyatspi.ROLE_PUSH_BUTTON):
                if self.unless_gone(lambda: b.name in LOAD_BUTTONS and
                                    b.getState().contains(pyatspi.STATE_ENABLED), False):
                    self.press(b)
                    status = self.check_status("%s: %s" % (view, b.name))
            counts = [self.rows(n) for n in self.lists_of(page)]
            self.log("%-10s status %r, list rows %s" % (view, status, counts))
            if view in MUST_SHOW:
                panel = MUST_SHOW[view]
                where = self.find(page, pyatspi.ROLE_PANEL, panel) if panel else page
                if not self.shows_data(where):
                    self.fault("%s: nothing listed%s on the seeded cluster" %
                               (view, " under " + panel if panel else ""))
            if view == "Cluster":
                health = self.find(page, pyatspi.ROLE_PANEL, "Cluster Health")
                nodes = [n.name for n in self.find_all(health, pyatspi.ROLE_LABEL)
                         if n.name.startswith("Nodes:")]
                if nodes != ["Nodes: 2"]:
                    self.fault("Cluster: the health summary shows %s for the 2 seeded nodes" %
                               nodes)
            self.shot(SHOT_NAMES[row])

    def show_subview(self, n):
        sub = SUBVIEWS[n]
        if n < 4:
            self.key("ctrl+shift+%d" % (n + 1))
        else:
            # No shortcut for the last one: the selector's own list, as a user picks it.
            selector = self.find(self.page(), pyatspi.ROLE_COMBO_BOX, None, "the selector")
            self.press(selector)
            popup = self.wait_for("the selector's list", lambda: next(
                (c for c in self.children(selector) if c.getRole() == pyatspi.ROLE_LIST and
                 c.getState().contains(pyatspi.STATE_SHOWING)), None))
            self.click(popup.getChildAtIndex(n))
        self.wait_for("the %s sub-view" % sub, lambda: next(
            iter(self.find_all(self.page(), pyatspi.ROLE_COMBO_BOX, sub)), None))
        self.check_status("Operations: " + sub)

    def tour_operations(self):
        # From its own sidebar row, so the screenshots show where the user is.
        self.visit(SIDEBAR.index("Operations"))
        for n, sub in enumerate(SUBVIEWS):
            self.show_subview(n)
            self.log("%-10s %s" % ("Operations", sub))
            if sub == "Talos Nodes":
                self.talos_calls()
            self.shot(SUB_SHOT_NAMES[n])

    def talos_calls(self):
        """The first Talos calls load the Talos module and reach the test Talos server."""
        for name, expect in (("Nodes", re.compile(r"^Found [1-9]\d* nodes")),
                             ("Health", re.compile(r"^Talos health"))):
            self.press(self.find(self.page(), pyatspi.ROLE_PUSH_BUTTON, name))
            text = self.check_status("Talos Nodes: " + name)
            if expect and not expect.search(text):
                self.fault("Talos Nodes: %s shows %r" % (name, text))
            self.log("%-10s Talos %s: %r" % ("Operations", name, text))

    def tour_dark(self):
        """Switches "🌙 Dark" on and sees a few views again under the dark sheet."""
        dark = self.wait_for("the toolbar's 🌙 Dark", lambda: next(
            (n for n in self.walk(self.toolbar) if n.name == "🌙 Dark" and
             n.getRole() in (pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_TOGGLE_BUTTON,
                             pyatspi.ROLE_CHECK_BOX)), None))
        # A pointer click, as a user switches it.
        self.click(dark)
        self.wait_for("🌙 Dark to be checked",
                      lambda: dark.getState().contains(pyatspi.STATE_CHECKED))
        for view in DARK_VIEWS:
            row = SIDEBAR.index(view)
            self.visit(row)
            self.check_status(view + " (dark)")
            self.shot(SHOT_NAMES[row] + "-dark")
        self.visit(SIDEBAR.index("Operations"))
        self.show_subview(DARK_SUBVIEW)
        self.shot(SUB_SHOT_NAMES[DARK_SUBVIEW] + "-dark")
        # Back to the last sub-view, which the session check expects.
        self.show_subview(len(SUBVIEWS) - 1)
        self.log("Dark       %s and %s seen" % (", ".join(DARK_VIEWS), SUBVIEWS[DARK_SUBVIEW]))

    def audited_actions(self):
        page = self.visit(SIDEBAR.index("Cluster"))
        for name in ("Calculate", "Node Metrics"):
            self.press(self.find(page, pyatspi.ROLE_PUSH_BUTTON, name))
            self.check_status("Cluster: " + name)

        # An Argo CD application through the argocd stand-in: refresh, then a confirmed sync.
        page = self.visit(SIDEBAR.index("GitOps"))
        self.press(self.find(page, pyatspi.ROLE_PUSH_BUTTON, "List Applications"))
        apps = self.wait_for("the Argo CD applications", lambda: next(
            (n for n in self.lists_of(page) if self.rows(n) > 0), None))
        # Both reload the list afterwards, so the status ends on the list's count and the
        # selection is gone; the audit lines show that they ran.
        self.choose(apps.getChildAtIndex(0))
        self.press(self.find(page, pyatspi.ROLE_PUSH_BUTTON, "Refresh",
                             tooltip="Refresh application status"))
        self.check_status("GitOps: Refresh")
        self.choose(apps.getChildAtIndex(0))
        apps_first = apps.getChildAtIndex(0).name.split()[0]
        self.press(self.find(page, pyatspi.ROLE_PUSH_BUTTON, "Sync"))
        question = self.dialog()
        asked = " ".join(n.name for n in self.find_all(question, pyatspi.ROLE_LABEL) if n.name)
        self.log("GitOps     asks %r" % asked)
        if "Sync Argo CD application " + apps_first not in asked:
            self.fault("GitOps: the sync question does not name %s: %r" % (apps_first, asked))
        self.press(self.find(question, pyatspi.ROLE_PUSH_BUTTON, "Yes", "the dialog's Yes"))
        self.wait_for("the dialog to close",
                      lambda: not question.getState().contains(pyatspi.STATE_SHOWING))
        self.check_status("GitOps: Sync")

        # The Audit view, filtered to the sync and refresh just done.
        page = self.visit(SIDEBAR.index("Audit"))
        self.type_into(self.find(page, pyatspi.ROLE_TEXT, "Action Filter"), "ui.gitops")
        self.press(self.find(page, pyatspi.ROLE_PUSH_BUTTON, "Refresh"))
        self.check_status("Audit: Refresh")
        shown = "\n".join(self.text_of(n) for n in self.find_all(page, pyatspi.ROLE_TEXT)
                          if not n.getState().contains(pyatspi.STATE_EDITABLE))
        self.log("Audit      filtered to ui.gitops:\n" + shown)
        if "ui.gitops.sync" not in shown or "ui.gitops.refresh" not in shown:
            self.fault("Audit: the filtered entries lack the Argo CD sync or refresh")
        if "ui.cluster" in shown:
            self.fault("Audit: the ui.gitops filter still shows other actions")
        self.shot("audit-dark")

    def memory(self):
        with open("/proc/%d/status" % self.proc.pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    self.log("tavelund resident memory after the tour: %d MiB" %
                             (int(line.split()[1]) // 1024))

    def windows(self):
        """An X connection and tavelund's mapped top-level windows, or None when it has none."""
        d = xdisplay.Display()
        pid_atom = d.intern_atom("_NET_WM_PID")
        targets = []
        for w in d.screen().root.query_tree().children:
            pid = w.get_full_property(pid_atom, X.AnyPropertyType)
            attrs = w.get_attributes()
            if pid and pid.value[0] == self.proc.pid and attrs.map_state == X.IsViewable:
                targets.append(w)
        if not targets:
            d.close()
            return None
        return d, targets

    def close_window(self):
        """Asks the main window to close with WM_DELETE_WINDOW, as a window manager does."""
        found = self.windows()
        if not found:
            raise TourFailed("no mapped window of tavelund to close")
        d, targets = found
        protocols = d.intern_atom("WM_PROTOCOLS")
        delete = d.intern_atom("WM_DELETE_WINDOW")
        def ask_close():
            for w in targets:
                ev = protocol.event.ClientMessage(window=w, client_type=protocols,
                                                  data=(32, [delete, X.CurrentTime, 0, 0, 0]))
                w.send_event(ev)
            d.flush()

        ask_close()
        try:
            rc = self.proc.wait(timeout=3)
        except subprocess.TimeoutExpired:
            # On a loaded machine the first request has been seen to go unanswered with the
            # window still up; a user would press the close button again.
            self.log("the window stayed open after the first close request; asking again")
            ask_close()
            try:
                rc = self.proc.wait(timeout=PATIENCE)
            except subprocess.TimeoutExpired:
                raise TourFailed("tavelund did not quit after its window was closed")
        finally:
            d.close()
        if rc != 0:
            self.fault("tavelund quit with exit status %d" % rc)

    def check_files(self):
        config = os.path.join(self.args.home, ".config", "tavelund")
        try:
            with open(os.path.join(config, "session.json")) as f:
                session = json.load(f)
            # The tour ended on the Audit view, with Multi-Cluster Sync the last sub-view, dark.
            want = {"activeViewIndex": SIDEBAR.index("Audit"), "operationsSubView": 4,
                    "gitopsNamespace": "argocd", "darkMode": True}
            for key, value in want.items():
                if session.get(key) != value:
                    self.fault("session.json: %s is %r, not %r" % (key, session.get(key), value))
        except (OSError, ValueError) as e:
            self.fault("session.json after quitting: %s" % e)
        try:
            with open(os.path.join(config, "audit.log")) as f:
                lines = f.read().splitlines()
        except OSError as e:
            self.fault("audit.log: %s" % e)
            return
        for line in lines:
            if not AUDIT_LINE.fullmatch(line):
                self.fault("audit line not in the expected form: " + line)
        entries = [json.loads(l) for l in lines if AUDIT_LINE.fullmatch(l)]
        actions = [e["action"] for e in entries]
        self.log("audit.log: %d lines: %s" % (len(lines), ", ".join(sorted(set(actions)))))
        for e in entries:
            if e["action"] in TOUR_ACTIONS and e["outcome"] != "ok":
                self.fault("audit.log: %s on %s failed: %s" %
                           (e["action"], e["target"], e.get("message", "")))
        for action in sorted(TOUR_ACTIONS - set(actions)):
            self.fault("audit.log has no %s line for the tour's press" % action)

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()

    def run(self):
        started = time.monotonic()
        try:
            self.start()
            self.set_active()
            self.tour_views()
            self.tour_operations()
            self.tour_dark()
            self.audited_actions()
            self.memory()
            self.close_window()
            self.check_files()
        except TourFailed as e:
            self.fault(str(e))
            self.shot("failure")
        except Exception as e:  # a bus or X error: the application went away mid-call
            traceback.print_exc()
            self.fault("the tour stopped: %s" % e)
        finally:
            self.stop()
        self.log("tour took %.1f s" % (time.monotonic() - started))
        return 1 if self.faults else 0


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--app", required=True, help="the tavelund binary")
    p.add_argument("--home", required=True, help="HOME for tavelund, with the tour profile")
    p.add_argument("--fakes", required=True, help="folder of the helm/argocd/hubble stand-ins")
    p.add_argument("--shots", help="save a screenshot of each view here")
    # Stopped from outside: still end the application on the way out.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    sys.exit(Tour(p.parse_args()).run())


if __name__ == "__main__":
    main()
