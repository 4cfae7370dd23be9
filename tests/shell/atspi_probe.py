#!/usr/bin/python3
# Reads and drives the ticker's accessibility tree through AT-SPI, for the strip's
# accessibility tests:
#   atspi_probe.py tree APP           every object: depth, role, name, description, states
#   atspi_probe.py act APP NAME ACTION  the action of the first object so named
#   atspi_probe.py events APP SECONDS [NAME ACTION]  the object events of APP
#                                       over SECONDS, one type a line with its count,
#                                       after acting as "act" does when NAME is given
#   atspi_probe.py portal NAMESPACE KEY  the settings portal's value of KEY, started
#                                       on the session bus if need be: "true" or "false"
# Waits up to 20 s for the application to appear; exits 2 when it does not, 3 when
# the object or action is missing.
import sys
import time

import pyatspi


def find_app(name, wait=20.0):
    deadline = time.monotonic() + wait
    while time.monotonic() < deadline:
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is not None and app.name == name:
                return app
        time.sleep(0.1)
    return None


def walk(node, depth=0):
    yield depth, node
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            yield from walk(child, depth + 1)


def states(node):
    s = node.getState()
    names = []
    for state, word in ((pyatspi.STATE_SHOWING, "showing"), (pyatspi.STATE_FOCUSED, "focused"),
                        (pyatspi.STATE_CHECKED, "checked"), (pyatspi.STATE_FOCUSABLE, "focusable")):
        if s.contains(state):
            names.append(word)
    return ",".join(names)


def clean(text):
    return (text or "").replace("\t", " ").replace("\n", " ")


def act(app, name, action_name):
    for _, node in walk(app):
        if node.name != name:
            continue
        action = node.queryAction()
        for i in range(action.nActions):
            if action.getName(i) == action_name:
                action.doAction(i)
                return 0
    return 3


def events(app, seconds, then=None):
    from gi.repository import GLib
    counts = {}
    name = app.name

    def on_event(event):
        try:
            host = event.host_application
        except Exception:
            host = None
        if host is not None and host.name == name:
            counts[event.type] = counts.get(event.type, 0) + 1

    pyatspi.Registry.registerEventListener(on_event, "object:")
    if then:
        GLib.timeout_add(100, lambda: act(app, *then) and False)
    GLib.timeout_add(int(seconds * 1000), lambda: pyatspi.Registry.stop() or False)
    pyatspi.Registry.start()
    for kind, n in sorted(counts.items()):
        print(f"{kind}\t{n}")
    return 0


def portal(namespace, key, wait=20.0):
    from gi.repository import Gio, GLib
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    deadline = time.monotonic() + wait
    while True:
        try:
            reply = bus.call_sync("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                                  "org.freedesktop.portal.Settings", "Read",
                                  GLib.Variant("(ss)", (namespace, key)), None, Gio.DBusCallFlags.NONE,
                                  int(wait * 1000), None)
            value = reply.unpack()[0]
            while isinstance(value, GLib.Variant):
                value = value.unpack()
            print("true" if value else "false")
            return 0
        except GLib.Error:
            if time.monotonic() >= deadline:
                return 3
            time.sleep(0.1)


def main(argv):
    if argv[1] == "portal":
        return portal(argv[2], argv[3])
    app = find_app(argv[2])
    if app is None:
        return 2
    if argv[1] == "events":
        return events(app, float(argv[3]), tuple(argv[4:6]) if len(argv) >= 6 else None)
    if argv[1] == "tree":
        for depth, node in walk(app):
            print("\t".join([str(depth), node.getRoleName(), clean(node.name), clean(node.description), states(node)]))
        return 0
    for _, node in walk(app):
        if node.name != argv[3]:
            continue
        if argv[1] == "act":
            action = node.queryAction()
            for i in range(action.nActions):
                if action.getName(i) == argv[4]:
                    action.doAction(i)
                    return 0
            return 3
        if argv[1] == "text":
            node.queryEditableText().setTextContents(argv[4])
            return 0
    return 3


if __name__ == "__main__":
    sys.exit(main(sys.argv))
