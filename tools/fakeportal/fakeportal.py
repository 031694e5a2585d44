#!/usr/bin/python3
"""A stand-in for xdg-desktop-portal on a private session bus, for tests.

Usage: fakeportal.py --script SCRIPT.json --log LOG.jsonl

It owns org.freedesktop.portal.Desktop on the session bus (DBUS_SESSION_BUS_ADDRESS, e.g. under
dbus-run-session) and serves the object /org/freedesktop/portal/desktop with the portal interfaces of its
modules (screenshot.py: org.freedesktop.portal.Screenshot, version 2). It prints READY on its own line once
it owns the name, and runs until it is killed.

Each method that answers through a Request object creates it at the path the caller predicts,
/org/freedesktop/portal/desktop/request/SENDER/TOKEN (SENDER: the caller's unique name without ':' and with
'.' turned into '_'; TOKEN: the handle_token option), and answers with its Response(u response, a{sv}
results) signal as the script says. The script is a JSON object, read again on every call (a missing or
empty file is {}):

  "response"   u, the answer: 0 success, 1 cancelled, 2 other (default 0)
  "uri"        s, results["uri"] of the answer (left out when absent)
  "answer"     when the Response goes out: "before_return" (before the method's reply), "after_return"
               (default; 50 ms after the reply) or "never" (the Request stays until Close)
  "handle"     "predicted" (default) or "other": the method returns, and answers on, another Request path
               than the predicted one
  "interactive_response", "interactive_uri", "interactive_answer", "interactive_handle"
               the same, for calls whose options say interactive=true (default: the plain keys)

Every call is appended to the log as one JSON object a line:
  {"interface": "org.freedesktop.portal.Screenshot", "method": "Screenshot", "parent_window": "x11:1a00003",
   "options": {"handle_token": "shotlyn_...", "interactive": false, "modal": true}, "handle": "/org/..."}
  {"interface": "org.freedesktop.portal.Request", "method": "Close", "handle": "/org/..."}

A module for another portal interface is a dbus.service.Object subclass written as a mixin like
screenshot.ScreenshotPortal: it decorates its methods with its interface, lists its properties in
PROPERTIES = {interface: {name: value}} and uses self.portal (a Portal) for the script, the log and Request
objects. MODULES below names the mixins the Desktop object is made of.
"""

import argparse
import json
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

BUS_NAME = "org.freedesktop.portal.Desktop"
OBJECT_PATH = "/org/freedesktop/portal/desktop"
REQUEST_INTERFACE = "org.freedesktop.portal.Request"
PROPERTIES_INTERFACE = "org.freedesktop.DBus.Properties"


def plain(value):
    """A D-Bus value as JSON can hold it."""
    if isinstance(value, dbus.Boolean):
        return bool(value)
    if isinstance(value, (dbus.Byte, dbus.Int16, dbus.UInt16, dbus.Int32, dbus.UInt32, dbus.Int64,
                          dbus.UInt64)):
        return int(value)
    if isinstance(value, dbus.Double):
        return float(value)
    if isinstance(value, (dbus.String, dbus.ObjectPath, dbus.Signature)):
        return str(value)
    if isinstance(value, (dbus.Array, dbus.Struct, list, tuple)):
        return [plain(v) for v in value]
    if isinstance(value, (dbus.Dictionary, dict)):
        return {str(k): plain(v) for k, v in value.items()}
    return value


class Request(dbus.service.Object):
    """One org.freedesktop.portal.Request object: answers once, or is closed."""

    def __init__(self, portal, path):
        super().__init__(portal.bus, path)
        self.portal = portal
        self.path = path
        self.done = False

    @dbus.service.signal(REQUEST_INTERFACE, signature="ua{sv}")
    def Response(self, response, results):
        pass

    def answer(self, response, results):
        if self.done:
            return False
        self.done = True
        self.Response(dbus.UInt32(response), dbus.Dictionary(results, signature="sv"))
        self.remove_from_connection()
        return False

    @dbus.service.method(REQUEST_INTERFACE, in_signature="", out_signature="")
    def Close(self):
        self.portal.log({"interface": REQUEST_INTERFACE, "method": "Close", "handle": self.path})
        if not self.done:
            self.done = True
            self.remove_from_connection()


class Portal:
    """What the interface modules share: the bus, the script, the log and the Request objects."""

    def __init__(self, bus, script_path, log_path):
        self.bus = bus
        self.script_path = script_path
        self.log_path = log_path
        self.serial = 0

    def script(self):
        try:
            with open(self.script_path, encoding="utf-8") as f:
                text = f.read()
        except FileNotFoundError:
            return {}
        return json.loads(text) if text.strip() else {}

    def log(self, entry):
        with open(self.log_path, "a", encoding="utf-8") as f:
            f.write(json.dumps(entry) + "\n")

    @staticmethod
    def predicted_path(sender, token):
        return "%s/request/%s/%s" % (OBJECT_PATH, sender.lstrip(":").replace(".", "_"), token)

    def request(self, interface, method, sender, options, answer, entry):
        """Runs a Request-style call: logs it, makes the Request and schedules its Response.

        answer: the script's values for this call: response, uri (or None), answer, handle. Returns the
        handle for the method's reply."""
        self.serial += 1
        token = str(options.get("handle_token", "")) or "fake%d" % self.serial
        path = self.predicted_path(sender, token)
        if answer.get("handle") == "other":
            path = self.predicted_path(sender, "other%d" % self.serial)
        entry = dict(entry, interface=interface, method=method, options=plain(options), handle=path)
        self.log(entry)
        request = Request(self, path)
        results = {}
        if answer.get("uri") is not None:
            results["uri"] = dbus.String(answer["uri"])
        response = int(answer.get("response", 0))
        when = answer.get("answer", "after_return")
        if when == "before_return":
            request.answer(response, results)
        elif when != "never":
            GLib.timeout_add(50, request.answer, response, results)
        return dbus.ObjectPath(path)

    def answer_for(self, options, keys):
        """The script's values for a call: the interactive_ ones when the call is interactive."""
        script = self.script()
        interactive = bool(options.get("interactive", False))
        values = {}
        for key in keys:
            if interactive and "interactive_" + key in script:
                values[key] = script["interactive_" + key]
            elif key in script:
                values[key] = script[key]
        return values


class PortalObject(dbus.service.Object):
    """The base of the Desktop object: org.freedesktop.DBus.Properties over the modules' PROPERTIES."""

    def __init__(self, portal):
        super().__init__(portal.bus, OBJECT_PATH)
        self.portal = portal

    def properties(self, interface):
        for cls in type(self).__mro__:
            props = cls.__dict__.get("PROPERTIES", {})
            if interface in props:
                return props[interface]
        raise dbus.exceptions.DBusException("no such interface: " + interface,
                                            name="org.freedesktop.DBus.Error.UnknownInterface")

    @dbus.service.method(PROPERTIES_INTERFACE, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        props = self.properties(interface)
        if name not in props:
            raise dbus.exceptions.DBusException("no such property: " + name,
                                                name="org.freedesktop.DBus.Error.UnknownProperty")
        return props[name]

    @dbus.service.method(PROPERTIES_INTERFACE, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return dbus.Dictionary(self.properties(interface), signature="sv")


def desktop_class():
    from screenshot import ScreenshotPortal

    modules = [ScreenshotPortal]
    return type("Desktop", tuple(modules) + (PortalObject,), {})


def main():
    parser = argparse.ArgumentParser(description="A scripted stand-in for xdg-desktop-portal (tests only).")
    parser.add_argument("--script", required=True, help="the JSON script, read on every call")
    parser.add_argument("--log", required=True, help="the JSON-lines log of the calls")
    args = parser.parse_args()

    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    portal = Portal(bus, args.script, args.log)
    desktop = desktop_class()(portal)
    name = dbus.service.BusName(BUS_NAME, bus, do_not_queue=True)
    print("READY", flush=True)
    loop = GLib.MainLoop()
    try:
        loop.run()
    except KeyboardInterrupt:
        pass
    del desktop, name
    return 0


if __name__ == "__main__":
    sys.exit(main())
