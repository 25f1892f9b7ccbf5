#!/usr/bin/python3
"""The real program as a blind user meets it: Debian's Orca, heard.

Run by the Orca process test inside a private D-Bus session
(run_in_session.sh), as a Korean user runs Orca: in the Korean locale, which
it makes for the run from the locales package's sources (localedef), so that
Orca says its own words in Korean and speaks with a Korean voice. It starts an
X server (Xvfb) and a window manager
(openbox: without one Qt never marks the window active and Orca presents
nothing of it), the accessibility bus, speech-dispatcher with an output module
that writes every utterance and its language to a file in place of a voice,
and Orca with a settings folder and a debug file of its own. Then it starts the
program and presses keys with xdotool, as a user would, and notes what was
spoken after each key. It writes one JSON object: the steps, each with its
keys and the utterances heard after them, and the program's exit status.

Driven by its environment:
  VARNICLE_BINARY          the program
  VARNICLE_A11Y_OUT        where to write what was heard
  VARNICLE_A11Y_SCENARIO   "report" (the check at start-up; flat review from
                           the report area; the status bar; the report line
                           by line; Shift+F10 and Escape; F5; Space, Space on
                           다시 확인; 닫기), "long" (flat review of a report
                           longer than its view, at the top and after Page
                           Down; Escape), "failure" (the failed check at
                           start-up, then 닫기) or "listen" (for the viewer
                           benchmark: Orca attached while the program runs, until
                           it ends; the program's output passes through)
  VARNICLE_ORCA_KEEP       a folder to copy Orca's debug file and the speech
                           into (a subfolder per scenario), for a person to
                           read (optional)
Every other variable passes on to the program. Every wait has a deadline.
"""

import fcntl
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

from gi.repository import Gio, GLib

# The X server and the accessibility bus's switch, as the AT-SPI client has
# them; imported without leaving compiled bytecode in the source tree.
sys.dont_write_bytecode = True
from atspi_client import children, enable_screen_reader, find, start_x_server  # noqa: E402
import pyatspi  # noqa: E402

# Orca's own start, the program's first check and each key's speech.
ORCA_READY_SECONDS = 30
# Orca runs once per user (it refuses to start beside another Orca of its
# user, and --replace would kill that one): a run waits this long for another
# run, or another Orca, to end.
ORCA_TURN_SECONDS = 600
ORCA_LOCK = "/tmp/varnicle-orca-%d.lock" % os.getuid()
STEP_SECONDS = 8
# Speech is through when nothing new has been said for this long.
QUIET_SECONDS = 1.2
SUCCEEDED = "확인 완료"
FAILED = "확인 실패"
# The end of a check, as the window announces it: with the count.
COUNT_HEARD = "확인 완료. 사용 가능한 크레딧 "
# Orca as a Korean user runs it: its own words and its voice in Korean.
LOCALE = "ko_KR.UTF-8"

SPEECHD_CONF = """\
DefaultModule capture
AddModule "capture" "sd_generic" "capture.conf"
AudioOutputMethod "alsa"
AudioALSADevice "null"
DefaultLanguage "ko"
LogLevel 2
"""

# The output module: each text with its voice's language, in place of a voice.
# No delimiters, so that an utterance is never cut into chunks.
CAPTURE_CONF = """\
GenericExecuteSynth "{script} \\'$LANGUAGE\\' \\'$DATA\\'"
GenericDelimiters ""
GenericMaxChunkLength 100000
GenericLanguage "en" "en" "utf-8"
GenericLanguage "ko" "ko" "utf-8"
AddVoice "en" "MALE1" "en"
AddVoice "ko" "MALE1" "ko"
"""

# One line per utterance: the language, a tab, the text (line breaks as spaces).
CAPTURE_SCRIPT = """\
#!/bin/sh
printf '%s\\t%s\\n' "$1" "$(printf '%s' "$2" | tr '\\n' ' ')" >> {speech}
"""


class Timeout(Exception):
    pass


class Speech:
    """What speech-dispatcher was given to say, line by line."""

    def __init__(self, path):
        self.path = path
        open(path, "w").close()

    def lines(self):
        with open(self.path, encoding="utf-8", errors="replace") as f:
            return [line.rstrip("\n") for line in f if line.strip()]

    def utterances(self, mark=0):
        out = []
        for line in self.lines()[mark:]:
            language, _, text = line.partition("\t")
            out.append({"language": language, "text": text})
        return out

    def settle(self, mark, until=None, seconds=STEP_SECONDS):
        """Waits until something was said after `mark` (and `until` was, if
        given) and then nothing more for QUIET_SECONDS, or the deadline."""
        deadline = time.monotonic() + seconds
        count = len(self.lines())
        changed = time.monotonic()
        while time.monotonic() < deadline:
            time.sleep(0.1)
            now = len(self.lines())
            if now != count:
                count, changed = now, time.monotonic()
                continue
            said = self.utterances(mark)
            wanted = until is None or any(until in u["text"] for u in said)
            if said and wanted and time.monotonic() - changed >= QUIET_SECONDS:
                break
        return self.utterances(mark)


def wait_until(condition, what, seconds):
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            raise Timeout(what)
        time.sleep(0.1)


class Session:
    """Xvfb, openbox, the accessibility bus, speech-dispatcher and Orca."""

    def __init__(self, directory):
        self.directory = directory
        self.processes = []
        self.display = None
        self.locales = None
        self.speech = Speech(os.path.join(directory, "speech.txt"))
        self.debug_file = os.path.join(directory, "orca-debug.txt")

    def spawn(self, argv, env=None, **kwargs):
        process = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL,
                                   stdout=kwargs.pop("stdout", subprocess.DEVNULL),
                                   stderr=kwargs.pop("stderr", subprocess.DEVNULL), **kwargs)
        self.processes.append(process)
        return process

    def environment(self, **extra):
        env = {k: v for k, v in os.environ.items()
               if not k.startswith("VARNICLE_A11Y_") and not k.startswith("VARNICLE_ORCA_")
               and k != "VARNICLE_BINARY" and not k.startswith("LC_") and k != "LANGUAGE"}
        env.update(DISPLAY=self.display, LANG=LOCALE, LOCPATH=self.locales, **extra)
        return env

    def make_locale(self):
        """The Korean locale, made here from the locales package's sources:
        the machine need not have generated it."""
        self.locales = os.path.join(self.directory, "locales")
        os.makedirs(self.locales)
        subprocess.run(["localedef", "-i", "ko_KR", "-f", "UTF-8",
                        os.path.join(self.locales, LOCALE)],
                       check=True, timeout=60, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def start(self):
        self.make_locale()
        server, self.display = start_x_server(self.directory)
        self.processes.append(server)
        env = self.environment()
        self.spawn(["openbox", "--sm-disable"], env=env)
        self.spawn(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"], env=env)
        wait_until(self.a11y_bus_up, "the accessibility bus", ORCA_READY_SECONDS)
        enable_screen_reader()

        conf = os.path.join(self.directory, "speechd")
        os.makedirs(os.path.join(conf, "modules"))
        with open(os.path.join(conf, "speechd.conf"), "w") as f:
            f.write(SPEECHD_CONF)
        script = os.path.join(conf, "capture.sh")
        with open(script, "w") as f:
            f.write(CAPTURE_SCRIPT.format(speech=self.speech.path))
        os.chmod(script, 0o755)
        with open(os.path.join(conf, "modules", "capture.conf"), "w") as f:
            f.write(CAPTURE_CONF.format(script=script))
        logs = os.path.join(self.directory, "speechd-logs")
        os.makedirs(logs)
        runtime = os.path.join(self.directory, "runtime")
        os.makedirs(runtime, mode=0o700)
        speech_env = self.environment(XDG_RUNTIME_DIR=runtime)
        self.spawn(["speech-dispatcher", "-s", "-t", "0", "-C", conf, "-L", logs],
                   env=speech_env)

        orca_home = os.path.join(self.directory, "orca-home")
        os.makedirs(orca_home)
        orca_env = self.environment(HOME=orca_home, XDG_RUNTIME_DIR=runtime,
                                    XDG_CONFIG_HOME=os.path.join(orca_home, ".config"),
                                    XDG_DATA_HOME=os.path.join(orca_home, ".local", "share"))
        self.spawn(["orca", "--debug-file=" + self.debug_file], env=orca_env)
        # Orca says "Screen reader on." once it listens to the desktop.
        wait_until(lambda: self.speech.lines(), "Orca's first words", ORCA_READY_SECONDS)
        wait_until(self.orca_listens, "Orca listening for events", ORCA_READY_SECONDS)
        return runtime

    def a11y_bus_up(self):
        try:
            bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
            bus.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None,
                          None, Gio.DBusCallFlags.NONE, 2000, None)
            return True
        except GLib.Error:
            return False

    def orca_listens(self):
        try:
            with open(self.debug_file, encoding="utf-8", errors="replace") as f:
                return "SPEECH OUTPUT:" in f.read()
        except FileNotFoundError:
            return False

    def keys(self, *keys):
        subprocess.run(["xdotool", "key", "--delay", "60", *keys],
                       env=self.environment(), check=True, timeout=10,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def stop(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
        for process in reversed(self.processes):
            try:
                process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()


def step(session, out, name, keys, until=None, seconds=STEP_SECONDS):
    mark = len(session.speech.lines())
    if keys:
        session.keys(*keys)
    heard = session.speech.settle(mark, until, seconds)
    out["steps"].append({"name": name, "keys": list(keys), "heard": heard})
    return heard


def flat_review(session, out, lines, prefix=""):
    """Flat review from where the focus is: the top line, `lines` more, off."""
    step(session, out, prefix + "flat review top", ["Insert+KP_Home"])
    for n in range(1, lines + 1):
        step(session, out, prefix + "flat review next %d" % n, ["KP_Page_Up"])
    step(session, out, prefix + "flat review off", ["KP_Subtract"])


def scenario_report(session, program, out):
    # The first check ends while the focus rests where the window put it.
    step(session, out, "start-up", [], COUNT_HEARD, 20)
    # The heading, the description, the status line, the bar, the report's
    # lines on screen, its scroll bar, the buttons.
    flat_review(session, out, 7)
    # Orca's "read status bar": Insert+KP_Enter twice.
    step(session, out, "read status bar", ["Insert+KP_Enter", "Insert+KP_Enter"])
    # The report, line by line, with the caret.
    for n in range(1, 6):
        step(session, out, "down %d" % n, ["Down"])
    # The report's menu from the keyboard, heard as it opens; Escape closes
    # the menu and leaves the window open.
    step(session, out, "shift+f10", ["shift+F10"])
    step(session, out, "escape from the menu", ["Escape"])
    out["running_after_menu"] = program.poll() is None
    # F5 checks again from the report area.
    step(session, out, "f5", ["F5"], COUNT_HEARD, 15)
    step(session, out, "tab to 다시 확인", ["Tab"])
    # Space twice, as fast as a user presses it: a check, and the window stays.
    step(session, out, "space space", ["space", "space"], COUNT_HEARD, 15)
    step(session, out, "where am i", ["KP_Enter"])
    out["running_after_space_space"] = program.poll() is None
    if program.poll() is None:
        step(session, out, "tab tab to 닫기", ["Tab", "Tab"])
        step(session, out, "space on 닫기", ["space"])


def report_caret():
    """The report area's caret, read through AT-SPI as any client can."""
    desktop = pyatspi.Registry.getDesktop(0)
    for app in children(desktop):
        if app is not None and app.name == "varnicle":
            report = find(app, pyatspi.ROLE_TEXT, name="확인 결과")
            if report is not None:
                return report.queryText().caretOffset
    return None


def scenario_long(session, program, out):
    """A report longer than its view: flat review reads the lines on screen,
    at the top and after Page Down; Escape closes the window."""
    step(session, out, "start-up", [], COUNT_HEARD, 20)
    flat_review(session, out, 15, "first page: ")
    # Orca consumes its flat review keys, but on a loaded machine Qt's
    # AT-SPI bridge may give up waiting for Orca's answer and take a key
    # itself: KP_Page_Up is then Page Up in the report, back to the first
    # page, and Orca reviews that. Such a pass is no review of the second
    # page; it is done again from Page Down (at most three times).
    out["second_page_passes"] = 0
    for _ in range(3):
        out["steps"] = [s for s in out["steps"] if not s["name"].startswith("second page: ")]
        out["second_page_passes"] += 1
        step(session, out, "second page: page down", ["Page_Down"])
        caret = report_caret()
        flat_review(session, out, 15, "second page: ")
        if report_caret() == caret:
            break
    step(session, out, "escape", ["Escape"])


def scenario_failure(session, program, out):
    step(session, out, "start-up", [], FAILED, 20)
    flat_review(session, out, 4)
    step(session, out, "close", ["Tab", "Tab", "space"])


def scenario_listen(session, program, out):
    deadline = time.monotonic() + 120
    while program.poll() is None and time.monotonic() < deadline:
        time.sleep(0.1)
    out["steps"].append({"name": "listen", "keys": [], "heard": session.speech.utterances()})


SCENARIOS = {"report": scenario_report, "long": scenario_long, "failure": scenario_failure,
             "listen": scenario_listen}


def other_orcas():
    found = subprocess.run(["pgrep", "-u", str(os.getuid()), "-x", "orca"],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    return found.stdout.split()


def wait_for_turn():
    """Holds the lock of this user's Orca runs; None, or why Orca cannot run."""
    deadline = time.monotonic() + ORCA_TURN_SECONDS
    lock = open(ORCA_LOCK, "w")
    while True:
        try:
            fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
            break
        except BlockingIOError:
            if time.monotonic() > deadline:
                return lock, "another Orca run held %s for %d s" % (ORCA_LOCK, ORCA_TURN_SECONDS)
            time.sleep(0.2)
    while other_orcas():
        if time.monotonic() > deadline:
            return lock, ("another Orca of this user runs (pid %s), and Orca runs once per user"
                          % " ".join(other_orcas()))
        time.sleep(0.2)
    return lock, None


def main():
    name = os.environ["VARNICLE_A11Y_SCENARIO"]
    out = {"steps": []}
    keep = os.environ.get("VARNICLE_ORCA_KEEP")
    lock, unavailable = wait_for_turn()
    if unavailable:
        out["orca_unavailable"] = unavailable
        with open(os.environ["VARNICLE_A11Y_OUT"], "w", encoding="utf-8") as result:
            json.dump(out, result, ensure_ascii=False)
        return
    with lock, tempfile.TemporaryDirectory(prefix="varnicle-orca-") as directory:
        session = Session(directory)
        program = None
        try:
            began = time.monotonic()
            runtime = session.start()
            out["orca_ready_s"] = round(time.monotonic() - began, 1)
            out["orca_said"] = session.speech.utterances()
            quiet = subprocess.DEVNULL if name != "listen" else None
            program = session.spawn([os.environ["VARNICLE_BINARY"]],
                                    env=session.environment(QT_QPA_PLATFORM="xcb",
                                                            XDG_RUNTIME_DIR=runtime),
                                    stdout=quiet, stderr=quiet)
            SCENARIOS[name](session, program, out)
            out["exit_status"] = program.wait(timeout=15)
        except (Timeout, RuntimeError, GLib.Error, subprocess.SubprocessError, OSError):
            import traceback
            out["error"] = traceback.format_exc()
        finally:
            if program is not None and program.poll() is None:
                program.kill()
                program.wait()
            session.stop()
            if keep:
                kept = os.path.join(keep, name)
                os.makedirs(kept, exist_ok=True)
                for f in (session.debug_file, session.speech.path):
                    if os.path.exists(f):
                        shutil.copy(f, kept)
    with open(os.environ["VARNICLE_A11Y_OUT"], "w", encoding="utf-8") as result:
        json.dump(out, result, ensure_ascii=False, indent=1)


if __name__ == "__main__":
    main()
