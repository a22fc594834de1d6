# Sourced by the tests that open windows: the test runs again on an X display
# of its own (Xvfb), since windows of tests running alongside on a shared
# display could cover its own; without any display it is skipped.
if [[ -z ${VARISTANE_OWN_DISPLAY:-} ]] && command -v xvfb-run >/dev/null; then
    VARISTANE_OWN_DISPLAY=1 exec xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" "$@"
fi

if [[ -z ${DISPLAY:-} ]]; then
    echo "no display and no xvfb-run: skipped"
    exit 77
fi
