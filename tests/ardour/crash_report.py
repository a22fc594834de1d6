# gdb script: runs a program to its end under gdb, and when a fatal signal
# stops it, writes a crash report before letting the signal take its course.
#
#   CRASH_REPORT=FILE PROGRAM_LOG=FILE gdb -q -batch -nx -x crash_report.py --args PROGRAM ARGS...
#
# The program's own output goes to PROGRAM_LOG, gdb's to gdb's. gdb exits
# with the program's status as a shell reports it: its exit code, or 128 plus
# the number of the signal that ended it. The report (written only after a
# fatal signal) starts with the signal and the crashing thread's frames, one
# line each, tab-separated for crashes.sh:
#
#   frame <level> <pc> <module path, or ? when in none> <function, or ??>
#
# then holds every thread's backtrace and the loaded libraries, for people.

import os
import shlex
import signal

import gdb

# Signals whose default action dumps core: what a crash dies of.
FATAL_SIGNALS = "SIGABRT SIGBUS SIGFPE SIGILL SIGQUIT SIGSEGV SIGSYS SIGXCPU SIGXFSZ"
# A signal handler that returns into the faulting instruction stops gdb again
# and again; past this many stops the program is killed.
MAX_STOPS = 20
MAX_FRAMES = 256

report_path = os.environ["CRASH_REPORT"]
program_log = os.environ["PROGRAM_LOG"]
for name in ("CRASH_REPORT", "PROGRAM_LOG"):
    gdb.execute("unset environment " + name)

for setting in ("pagination off", "confirm off", "print thread-events off",
                "print inferior-events off", "debuginfod enabled off",
                # Symbols are read once there is a crash to report: reading
                # them as each library loads makes Ardour's start much slower.
                "auto-solib-add off",
                # As without gdb: the heap lies elsewhere from run to run.
                "disable-randomization off"):
    gdb.execute("set " + setting)
gdb.execute("handle all nostop noprint pass")
gdb.execute("handle " + FATAL_SIGNALS + " stop print pass")


def value_of(name):
    value = gdb.convenience_variable(name)
    return None if value is None else int(value)


def exit_status():
    code = value_of("_exitcode")
    if code is not None:
        return code
    signal = value_of("_exitsignal")
    return None if signal is None else 128 + signal


def main_program_ranges():
    """The main program's sections: the lines of "info files" that name no library."""
    ranges = []
    for line in gdb.execute("info files", to_string=True).splitlines():
        # "0x... - 0x... is .text" (the program) or "... is .text in /lib/..."
        words = line.split()
        if len(words) == 5 and words[1] == "-" and words[3] == "is":
            ranges.append((int(words[0], 16), int(words[2], 16)))
    return ranges


def module_of(address, program_ranges):
    library = gdb.solib_name(address)
    if library:
        return library
    if any(low <= address < high for low, high in program_ranges):
        return gdb.current_progspace().filename
    return "?"


def crashing_thread_frames():
    """One line per frame of the selected thread: the one the signal stopped."""
    program_ranges = main_program_ranges()
    lines = []
    frame = gdb.newest_frame()
    caller_of_normal_frame = False
    while frame is not None and len(lines) < MAX_FRAMES:
        pc = frame.pc()
        # A caller's pc is its return address, which may already lie past
        # the end of its function (or its module) after a call that never returns.
        address = pc - 1 if caller_of_normal_frame and pc > 0 else pc
        function = frame.name() or "??"
        lines.append("frame\t%d\t%#x\t%s\t%s" % (frame.level(), pc, module_of(address, program_ranges), function))
        caller_of_normal_frame = frame.type() == gdb.NORMAL_FRAME
        try:
            frame = frame.older()
        except gdb.error as error:
            lines.append("unwinding stopped: %s" % error)
            break
    return lines


def write_report(signal_text):
    gdb.execute("sharedlibrary", to_string=True)
    thread = gdb.selected_thread()
    sections = ["signal: %s" % signal_text,
                "thread: %d (LWP %d) %s" % (thread.num, thread.ptid[1], thread.name or "")]
    sections += crashing_thread_frames()
    for title, command in (("crashing thread", "bt"),
                           ("every thread", "thread apply all bt"),
                           ("libraries", "info sharedlibrary")):
        try:
            text = gdb.execute(command, to_string=True)
        except gdb.error as error:
            text = "%s failed: %s\n" % (command, error)
        sections.append("\n== %s\n%s" % (title, text.rstrip("\n")))
    with open(report_path, "w") as report:
        report.write("\n".join(sections) + "\n")


def program_arguments():
    """The arguments --args gave, quoted for the shell that gdb starts the program with."""
    # gdb.parameter ("args") reads empty here; "show args" quotes them:
    # Argument list to give program being debugged when it is started is "...".
    text = gdb.execute("show args", to_string=True).strip()
    return text[text.index('"') + 1:text.rindex('"')]


# "run ARGS" replaces the arguments: given again, with the output redirected.
gdb.execute("run %s >%s 2>&1" % (program_arguments(), shlex.quote(program_log)))
stops = 0
while exit_status() is None:
    stops += 1
    signal_number = int(gdb.parse_and_eval("$_siginfo.si_signo"))
    if stops == 1:
        write_report("%s (%d)" % (signal.Signals(signal_number).name, signal_number))
    if stops >= MAX_STOPS:
        gdb.execute("kill")
        gdb.execute("quit %d" % (128 + signal_number))
    gdb.execute("continue")
gdb.execute("quit %d" % exit_status())
