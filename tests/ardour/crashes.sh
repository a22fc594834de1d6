# shellcheck shell=bash
# Sourced by ardour_test.sh (and crashes_test.sh): which crashes of an Ardour
# process are Ardour's own and may be retried. Every Ardour process runs
# under gdb (crash_report.py), so that a crash leaves a report with the
# crashing thread's frames and every thread's backtrace.
#
# Ardour 7.3 itself sometimes aborts on a corrupted heap, glibc saying so:
# mostly "munmap_chunk(): invalid pointer" (once "free(): invalid size")
# while the session closes after an export, as its export profile manager is
# destroyed. A session with one bare track, no plug-in and no Lua DSP aborts
# too, with these messages and the others below (among them, as the session
# closes after its save or its export, glibc's "double free or corruption"
# checks). On a loaded machine up to one Ardour process in three aborts so.
#
# Ardour also now and then dies of SIGSEGV inside glibc's malloc while
# Session::save_state runs, after the export and before the save completes:
# mostly with the LV2 loaded (about 3 runs in 100), once with the VST3 too.
# Valgrind's memcheck finds no invalid access in any of these sessions (LV2,
# VST3, no plug-in); helgrind shows an unlocked race in Ardour on that path:
# saving an LV2's state (lilv_state_save -> sratom_new) inserts into Ardour's
# URIMap while its butler thread reads the same std::map
# (AutomationList::state -> URIMap::id_to_uri) after the export stops. A
# like crash came once with Ardour's own LV2 compressor, as a reopened session
# closed after its export.
#
# Neither the message nor the signal tells who corrupted the heap, so the
# crashing thread's stack decides too: a crash with a frame of the plug-in's
# module on it, or with a frame gdb places in no module at all, is never
# retried.
recognised_aborts='munmap_chunk\(\): invalid pointer|free\(\): invalid (pointer|size|next size \((normal|fast)\))|malloc assertion failure in _int_malloc|corrupted size vs\. prev_size|corrupted double-linked list|double free or corruption \((out|!prev|fasttop|top)\)'

# frames_in REPORT MODULE...: prints the crashing thread's frames that lie in
# one of the MODULEs (the same file, or a file of the same name); "?" stands
# for code in no module gdb knows. Status 1 when there are none.
frames_in() {
    local report=$1 tag level pc library function module found=1
    shift
    while IFS=$'\t' read -r tag level pc library function; do
        [[ $tag == frame ]] || continue
        for module in "$@"; do
            if [[ ${library##*/} == "${module##*/}" || $library -ef $module ]]; then
                echo "#$level $pc in $function from $library"
                found=0
                break
            fi
        done
    done <"$report"
    return $found
}

# crashing_stack REPORT: the crashing thread's backtrace as gdb prints it.
crashing_stack() {
    sed -n '/^== crashing thread$/,/^== /{/^== /d;/^$/d;p}' "$1"
}

# classify_crash STATUS LOG REPORT MODULE...: sorts out how an Ardour process
# ended, from its exit status, its output (LOG) and gdb's crash report
# (REPORT, there after a fatal signal), given the plug-in's modules. Prints
# what happened; status 0: one of Ardour's own crashes, to be retried;
# 2: a crash with the plug-in's code on the crashing thread's stack;
# 1: anything else. Only for a process that did not end with status 0.
classify_crash() {
    local status=$1 log=$2 report=$3 signal what frames
    shift 3
    [[ -f $report ]] || return 1
    signal=$(sed -n 's/^signal: \([A-Z0-9]*\).*/\1/p' "$report")
    if frames=$(frames_in "$report" "$@"); then
        echo "$signal with the plug-in's code on the crashing thread's stack"
        echo "$frames"
        return 2
    fi
    if (( status == 134 )) && [[ $signal == SIGABRT ]] && what=$(grep -m 1 -oE "$recognised_aborts" "$log"); then
        what="$signal, glibc: ${what%%$'\n'*}"
    elif (( status == 139 )) && [[ $signal == SIGSEGV ]] && grep -q '^exported: ' "$log"; then
        what="$signal after the export"
    else
        echo "$signal, not one of Ardour's known crashes"
        return 1
    fi
    if frames=$(frames_in "$report" "?"); then
        echo "$what, with code in no known module on the crashing thread's stack"
        echo "$frames"
        return 1
    fi
    echo "$what"
}
