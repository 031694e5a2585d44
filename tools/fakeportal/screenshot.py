"""org.freedesktop.portal.Screenshot (version 2) for the fake portal: see fakeportal.py for the script."""

import dbus
import dbus.service

INTERFACE = "org.freedesktop.portal.Screenshot"


class ScreenshotPortal(dbus.service.Object):
    PROPERTIES = {INTERFACE: {"version": dbus.UInt32(2)}}

    @dbus.service.method(INTERFACE, in_signature="sa{sv}", out_signature="o", sender_keyword="sender")
    def Screenshot(self, parent_window, options, sender=None):
        answer = self.portal.answer_for(options, ("response", "uri", "answer", "handle"))
        return self.portal.request(INTERFACE, "Screenshot", sender, options, answer,
                                   {"parent_window": str(parent_window)})
