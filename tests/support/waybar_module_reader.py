#!/usr/bin/python3
"""What a waybar's one module shows, as a screen reader finds it.

Run by WaybarOnSway (waybar_on_sway.cpp) as the bar's own user, in the bar's
session bus: GTK's accessibility bridge puts the bar on the AT-SPI bus, where
a module is a label whose name is its text and whose description is its
tooltip (GTK 3 describes a widget by its tooltip when nothing else describes
it), already parsed from Pango markup. A hidden module stays in the tree but
is no longer showing.

Prints one JSON object: {} while no waybar is on the bus, else "labels", the
number of labels in the bar, and, for the first of them, "text", "tooltip"
and "showing". One look, no waiting: the caller asks again until it sees what
it waits for.
"""

import json
import sys

import pyatspi


def walk(accessible):
    yield accessible
    for i in range(accessible.childCount):
        child = accessible.getChildAtIndex(i)
        if child is not None:
            yield from walk(child)


def main():
    desktop = pyatspi.Registry.getDesktop(0)
    seen = {}
    for i in range(desktop.childCount):
        application = desktop.getChildAtIndex(i)
        if application is None or application.name != "waybar":
            continue
        labels = [a for a in walk(application) if a.getRole() == pyatspi.ROLE_LABEL]
        seen["labels"] = len(labels)
        if labels:
            seen["text"] = labels[0].name
            seen["tooltip"] = labels[0].description
            seen["showing"] = labels[0].getState().contains(pyatspi.STATE_SHOWING)
        break
    json.dump(seen, sys.stdout, ensure_ascii=False)
    sys.stdout.write("\n")


if __name__ == "__main__":
    main()
