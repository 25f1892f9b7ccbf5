#!/usr/bin/python3
"""A screen reader's view of the real program, through AT-SPI.

Run by the accessibility process test inside a private D-Bus session
(run_in_session.sh). It starts its own X server (Xvfb), tells the
accessibility bus that a screen reader is running (as Orca does), starts the
program, finds its window by name and reads and drives it only through AT-SPI:
names, the text interface, the action interface and the events. It prints one
JSON object of what it saw into a file; the test compares that with what the
window must show.

Driven by its environment:
  VARNICLE_BINARY          the program
  VARNICLE_A11Y_OUT        where to write what it saw
  VARNICLE_A11Y_SCENARIO   "report" (a check that succeeds; then move the
                           caret, select, press 다시 확인 and close), "failure"
                           (read the failure), "largest" (read the last line
                           of the largest report) or "listen" (for the viewer
                           benchmark: stay attached like a screen reader, read
                           the caret's line whenever a text changes, until the
                           program ends; the program's output passes through)
Every other variable passes on to the program. Every wait has a deadline; the
whole run is bounded by the test's own time-out as well.
"""

import json
import mmap
import os
import struct
import subprocess
import tempfile
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Gio, GLib  # noqa: E402
import pyatspi  # noqa: E402

WAIT_SECONDS = 30
SUCCEEDED = "확인 완료 · "
FAILED = "확인 실패 · "
# Every text the status line shows starts with one of these.
STATUS_STARTS = ("확인을 준비하고 있습니다.", "Codex 계정 정보를 확인하고 있습니다...", SUCCEEDED, FAILED)
WAITING_REPORT = "잠시만 기다려 주세요."


class Timeout(Exception):
    pass


CONTEXT = GLib.MainContext.default()


def handle_events():
    while CONTEXT.pending():
        CONTEXT.iteration(False)


def wait_for(condition, what, seconds=WAIT_SECONDS):
    """Handles events until condition() is true, for at most `seconds`."""
    deadline = time.monotonic() + seconds
    while True:
        handle_events()
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Timeout(what)
        # Blocks until an event arrives or the ticker below wakes the loop.
        CONTEXT.iteration(True)


# Wakes the main loop every 20 ms, so that conditions that no event announces
# (a repainted screen) are looked at again.
GLib.timeout_add(20, lambda: True)


def fresh(accessible):
    accessible.clear_cache()
    return accessible


def children(accessible):
    return [accessible.getChildAtIndex(i) for i in range(accessible.childCount)]


def walk(accessible):
    yield accessible
    for child in children(accessible):
        if child is not None:
            yield from walk(child)


def find(root, role, name=None, description=None):
    for accessible in walk(root):
        if accessible.getRole() != role:
            continue
        if name is not None and accessible.name != name:
            continue
        if description is not None and accessible.description != description:
            continue
        return accessible
    return None


def describe(accessible):
    entry = {
        "role": accessible.getRoleName(),
        "name": accessible.name,
        "description": accessible.description,
    }
    if "Text" in pyatspi.listInterfaces(accessible):
        text = accessible.queryText()
        entry["text"] = text.getText(0, -1)
    return entry


class Events:
    """Every event of interest, with its text where it carries one. What its
    source is gets asked later, when it is looked at: libatspi ties an object
    that a call meets first inside an event to no application, and every
    later call on it fails."""

    def __init__(self):
        self.seen = []

    def __call__(self, event):
        data = event.any_data if isinstance(event.any_data, str) else None
        self.seen.append({"type": event.type, "detail1": event.detail1,
                          "detail2": event.detail2, "data": data, "source": event.source})

    @staticmethod
    def about(entry):
        if "role" not in entry:
            try:
                source = entry["source"]
                entry.update(role=source.getRoleName(), name=source.name,
                             description=source.description)
            except GLib.Error:
                entry.update(role=None, name=None, description=None)
        return entry

    def since(self, mark, kind=None, role=None):
        return [self.about(e) for e in self.seen[mark:]
                if (kind is None or e["type"].startswith(kind))
                and (role is None or self.about(e)["role"] == role)]


class Screen:
    """The X server's screen, read from the file Xvfb keeps it in (XWD)."""

    def __init__(self, path):
        self.path = path

    def pixels(self):
        with open(self.path, "rb") as f:
            data = mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ)
        fields = struct.unpack(">25I", data[:100])
        header_size, width, height = fields[0], fields[4], fields[5]
        byte_order, bits_per_pixel, bytes_per_line = fields[7], fields[11], fields[12]
        colours = fields[19]
        if bits_per_pixel != 32:
            raise RuntimeError("unexpected screen depth %d" % bits_per_pixel)
        offset = header_size + 12 * colours
        unpack = "<I" if byte_order == 0 else ">I"
        return data, offset, width, height, bytes_per_line, unpack

    def highlighted(self, rect):
        """Share of the pixels in rect=(x, y, w, h) that are no blend of the
        background (white) and the text's ink: the selection's colour."""
        data, offset, width, height, stride, unpack = self.pixels()
        x0, y0, w, h = rect
        total = other = 0
        for y in range(max(0, y0), min(height, y0 + h)):
            row = offset + y * stride
            for x in range(max(0, x0), min(width, x0 + w)):
                (pixel,) = struct.unpack_from(unpack, data, row + 4 * x)
                total += 1
                if off_ink_line(((pixel >> 16) & 255, (pixel >> 8) & 255, pixel & 255)):
                    other += 1
        data.close()
        return other / total if total else 0.0


WHITE = (255, 255, 255)
INK = (0x1f, 0x29, 0x37)


def off_ink_line(pixel):
    """True for a colour far from every blend of white and the ink: what
    antialiased text on white never is, and the selection's colour is."""
    direction = [k - w for k, w in zip(INK, WHITE)]
    relative = [p - w for p, w in zip(pixel, WHITE)]
    t = sum(a * b for a, b in zip(relative, direction)) / sum(d * d for d in direction)
    t = min(1.0, max(0.0, t))
    distance = sum((r - t * d) ** 2 for r, d in zip(relative, direction)) ** 0.5
    return distance > 40


def enable_screen_reader():
    """What Orca does at start: tells toolkits, through the accessibility
    bus launcher, that a screen reader runs; Qt serves AT-SPI from then on."""
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    bus.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
                  GLib.Variant("(ssv)", ("org.a11y.Status", "ScreenReaderEnabled",
                                         GLib.Variant("b", True))),
                  None, Gio.DBusCallFlags.NONE, 10000, None)


def start_x_server(directory):
    read_end, write_end = os.pipe()
    server = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
         "-fbdir", directory],
        pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as displays:
        display = displays.readline().strip()
    if not display:
        server.kill()
        raise RuntimeError("Xvfb did not start")
    return server, ":" + display


def find_program_window(out):
    desktop = pyatspi.Registry.getDesktop(0)

    def application():
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is not None and app.name == "varnicle":
                frame = find(app, pyatspi.ROLE_FRAME, name="Varnicle 확인")
                if frame is not None:
                    return app, frame
        return None

    app, frame = wait_for(application, "the program's window on the accessibility bus")
    out["window"] = {"role": frame.getRoleName(), "name": frame.name}
    return frame


def is_status_line(accessible):
    return (accessible.getRole() == pyatspi.ROLE_STATUS_BAR
            and accessible.name.startswith(STATUS_STARTS))


def status_line(frame):
    return next((a for a in walk(frame) if is_status_line(a)), None)


def wait_for_status(frame, prefix, what):
    label = wait_for(lambda: status_line(frame), "the status line")
    return wait_for(lambda: fresh(label).name.startswith(prefix) and fresh(label).name, what)


def press(button):
    action = button.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    return names, action.doAction(names.index("Press"))


def read_report(frame, out):
    report = find(frame, pyatspi.ROLE_TEXT, name="확인 결과")
    text = report.queryText()
    out["count"] = text.characterCount
    out["report"] = text.getText(0, -1)
    return report, text


def offset_of_line(whole, line):
    lines = whole.split("\n")
    return sum(len(lines[i]) + 1 for i in range(line))


def scenario_report(frame, events, screen, out):
    out["status"] = wait_for_status(frame, SUCCEEDED, "the status line after the check")
    out["tree"] = [describe(a) for a in walk(frame)]
    report, text = read_report(frame, out)
    whole = out["report"]
    # The language, where AT-SPI carries one: the report's text attributes
    # and the objects' locale.
    attributes, attributes_start, attributes_end = text.getAttributeRun(0)
    out["language"] = {"attributes": list(attributes), "start": attributes_start,
                       "end": attributes_end, "report_locale": report.get_object_locale(),
                       "window_locale": frame.get_object_locale()}

    # Line 3 (the third line of the report), found by its offset.
    start = offset_of_line(whole, 2)
    line, line_start, line_end = text.getTextAtOffset(start + 1, pyatspi.TEXT_BOUNDARY_LINE_START)
    out["line3"] = {"text": line, "start": line_start, "end": line_end, "asked": start + 1}

    # The caret, moved through the interface.
    mark = len(events.seen)
    caret = offset_of_line(whole, 3) + 2
    text.setCaretOffset(caret)
    moved = wait_for(lambda: events.since(mark, "object:text-caret-moved"), "the caret event")
    out["caret"] = {"set": caret, "read": text.caretOffset, "event": moved[-1]["detail1"]}

    # A selection: the value of line 4 ("상태: available"), not its label.
    line4 = offset_of_line(whole, 3)
    label_end = line4 + whole.split("\n")[3].index(" ") + 1
    value_end = line4 + len(whole.split("\n")[3])

    def fill(first, last):
        shares = []
        for offset in range(first, last):
            x, y, w, h = text.getCharacterExtents(offset, pyatspi.DESKTOP_COORDS)
            shares.append(screen.highlighted((x, y, w, h)))
        return shares

    before = fill(label_end, value_end)
    mark = len(events.seen)
    text.setSelection(0, label_end, value_end)
    wait_for(lambda: events.since(mark, "object:text-selection-changed"), "the selection event")
    # The window repaints on its own time: wait until the screen shows it.
    try:
        wait_for(lambda: min(fill(label_end, value_end)) > 0.5, "the selection on screen", 10)
    except Timeout:
        pass
    out["selection"] = {
        "set": [label_end, value_end],
        "read": list(text.getSelection(0)),
        "count": text.getNSelections(),
        "selected_text": text.getText(label_end, value_end),
        "fill_before": min(before),
        "fill_selected": min(fill(label_end, value_end)),
        "fill_outside": max(fill(line4, label_end - 1)),
    }

    # 다시 확인, pressed through the action interface: a second check.
    mark = len(events.seen)
    button = find(frame, pyatspi.ROLE_PUSH_BUTTON, name="다시 확인")
    names, pressed = press(button)
    out["press"] = {"actions": names, "done": bool(pressed)}

    def second_report_inserted():
        inserted = [e["data"] for e in events.since(mark, "object:text-changed:insert")]
        return WAITING_REPORT in inserted and inserted[-1] == whole

    wait_for(second_report_inserted, "the second check's report")
    out["second_status"] = wait_for_status(frame, SUCCEEDED, "the status after the second check")

    def notified():
        return [e for e in events.since(mark, "object:state-changed:showing", "notification")
                if e["detail1"] == 1]

    # The window is never active here (no window manager): the announcement
    # comes once it has waited for the activation.
    try:
        wait_for(notified, "the notification of the check's end", 5)
    except Timeout:
        pass
    out["second"] = {
        "inserted": [e["data"] for e in events.since(mark, "object:text-changed:insert")],
        "removed": [e["data"] for e in events.since(mark, "object:text-changed:delete")],
        "status_name_events": len([e for e in events.since(mark, "object:property-change:accessible-name")
                                   if e["role"] == "status bar"
                                   and e["name"].startswith(STATUS_STARTS)]),
        "notifications": [[e["name"], e["description"]]
                          for e in events.since(mark, "object:state-changed:showing", "notification")
                          if e["detail1"] == 1],
        "button_states": [[e["type"], e["detail1"]]
                          for e in events.since(mark, "object:state-changed:enabled")
                          if e["name"] == "다시 확인"],
        "busy_bar_events": len([e for e in events.since(mark, None, "progress bar")
                                if "value" in e["type"]]),
    }

    out["scroll_bar_menu"] = scroll_bar_menu(frame, events)

    # 닫기, the same way: the program ends.
    close_names, _ = press(find(frame, pyatspi.ROLE_PUSH_BUTTON, name="닫기"))
    out["close_actions"] = close_names


def xdotool(*arguments):
    subprocess.run(["xdotool", *arguments], env=dict(os.environ, DISPLAY=DISPLAY), check=True,
                   timeout=10, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def scroll_bar_menu(frame, events):
    """The scroll bar's context menu, which Qt draws with its own words:
    opened with the right button, its items read, closed with Escape. Qt
    lists no popup among the application's children; a screen reader meets
    it as the object that starts showing."""
    bar = find(frame, pyatspi.ROLE_SCROLL_BAR)
    x, y, width, height = bar.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)

    def shown():
        return next((e for e in events.since(mark, "object:state-changed:showing", "popup menu")
                     if e["detail1"] == 1), None)

    def closed():
        # Qt deletes the menu once closed: then nothing answers for it.
        try:
            return not fresh(menu).getState().contains(pyatspi.STATE_SHOWING)
        except GLib.Error:
            return True

    mark = len(events.seen)
    xdotool("mousemove", str(x + width // 2), str(y + height // 2), "click", "3")
    menu = wait_for(shown, "the scroll bar's menu")["source"]
    items = [child.name for child in children(menu)
             if child is not None and child.getRole() == pyatspi.ROLE_MENU_ITEM]
    xdotool("key", "Escape")
    wait_for(closed, "the scroll bar's menu closed")
    return items


def scenario_failure(frame, events, screen, out):
    out["status"] = wait_for_status(frame, FAILED, "the status line after the failed check")
    out["tree"] = [describe(a) for a in walk(frame)]
    read_report(frame, out)
    press(find(frame, pyatspi.ROLE_PUSH_BUTTON, name="닫기"))


def scenario_largest(frame, events, screen, out):
    out["status"] = wait_for_status(frame, SUCCEEDED, "the status line after the check")
    report = find(frame, pyatspi.ROLE_TEXT, name="확인 결과")
    text = report.queryText()
    timings = {}
    began = time.monotonic()
    count = text.characterCount
    timings["character_count_ms"] = (time.monotonic() - began) * 1000
    began = time.monotonic()
    last = text.getTextAtOffset(count - 1, pyatspi.TEXT_BOUNDARY_LINE_START)
    timings["last_line_ms"] = (time.monotonic() - began) * 1000
    out["count"] = count
    out["last_line"] = {"text": last[0], "start": last[1], "end": last[2]}
    # Still answering: the window's own name, and the status line again.
    began = time.monotonic()
    out["answers_after"] = fresh(status_line(frame)).name
    timings["status_after_ms"] = (time.monotonic() - began) * 1000
    out["timings"] = timings
    press(find(frame, pyatspi.ROLE_PUSH_BUTTON, name="닫기"))


def listen(program, events, out):
    """What a screen reader does when a text changes: asks where the caret
    is, what line it is on and how long the text is."""
    desktop = pyatspi.Registry.getDesktop(0)

    def report_area():
        # Known from the desktop down before its events are looked at, as a
        # screen reader knows it: libatspi ties an object first met in an
        # event to no application.
        for app in children(desktop):
            if app is not None and app.childCount > 0:
                found = find(app, pyatspi.ROLE_TEXT, name="확인 결과")
                if found is not None:
                    return found
        return None

    report = wait_for(report_area, "the report area on the accessibility bus")
    handled = 0
    calls = []
    deadline = time.monotonic() + 120
    while program.poll() is None and time.monotonic() < deadline:
        CONTEXT.iteration(True)
        handle_events()
        for event in events.seen[handled:]:
            if not event["type"].startswith("object:text-changed:insert"):
                continue
            began = time.monotonic()
            text = report.queryText()
            caret = text.caretOffset
            text.getTextAtOffset(caret, pyatspi.TEXT_BOUNDARY_LINE_START)
            count = text.characterCount
            calls.append({"count": count, "ms": (time.monotonic() - began) * 1000})
        handled = len(events.seen)
    out["listened"] = {"events": len(events.seen), "reads": calls}


SCENARIOS = {"report": scenario_report, "failure": scenario_failure,
             "largest": scenario_largest}


# The X server of this run, for the keys and clicks that only a user can give.
DISPLAY = None


def main():
    global DISPLAY
    name = os.environ["VARNICLE_A11Y_SCENARIO"]
    out = {}
    with tempfile.TemporaryDirectory(prefix="varnicle-a11y-") as directory:
        server, display = start_x_server(directory)
        DISPLAY = display
        program = None
        try:
            enable_screen_reader()
            events = Events()
            pyatspi.Registry.registerEventListener(
                events, "object:text-changed", "object:property-change", "object:state-changed",
                "object:text-caret-moved", "object:text-selection-changed")
            environment = {k: v for k, v in os.environ.items()
                           if not k.startswith("VARNICLE_A11Y_") and k != "VARNICLE_BINARY"}
            environment.update({"DISPLAY": display, "QT_QPA_PLATFORM": "xcb"})
            quiet = subprocess.DEVNULL if name != "listen" else None
            program = subprocess.Popen([os.environ["VARNICLE_BINARY"]], env=environment,
                                       stdin=subprocess.DEVNULL, stdout=quiet, stderr=quiet)
            if name == "listen":
                listen(program, events, out)
            else:
                frame = find_program_window(out)
                SCENARIOS[name](frame, events, Screen(os.path.join(directory, "Xvfb_screen0")),
                                out)
            out["exit_status"] = program.wait(timeout=WAIT_SECONDS)
        except (Timeout, RuntimeError, GLib.Error, subprocess.SubprocessError) as error:
            import traceback
            out["error"] = traceback.format_exc()
        finally:
            if program is not None and program.poll() is None:
                program.kill()
                program.wait()
            server.terminate()
            server.wait()
    with open(os.environ["VARNICLE_A11Y_OUT"], "w", encoding="utf-8") as result:
        json.dump(out, result, ensure_ascii=False)


if __name__ == "__main__":
    main()
