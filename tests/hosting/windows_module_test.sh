#!/usr/bin/env bash
# The Windows VST3 module as a host's loader sees it: a PE32+ x86-64 DLL that
# exports the VST3 entry points and imports Windows' own DLLs only (the C and
# C++ run times, winpthread and the third-party libraries are linked in).
#
#   windows_module_test.sh <objdump> <module>
set -euo pipefail

objdump=$1
module=$2

fail() { echo "FAIL: $*" >&2; exit 1; }

headers=$("$objdump" -p "$module")

grep -q "file format pei-x86-64" <<<"$headers" || fail "$module is not an x86-64 Windows image"
grep -Eq '^Magic[[:space:]]+020b[[:space:]]+\(PE32\+\)' <<<"$headers" || fail "$module is not PE32+"
sed -n '/^Characteristics/,/^$/p' <<<"$headers" | grep -qx $'\tDLL' || fail "$module is not a DLL"

exports=$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$headers" | awk '/\[/ && NR > 1 { print $NF }')
for entry in GetPluginFactory InitDll ExitDll; do
    grep -qx "$entry" <<<"$exports" || fail "$module does not export $entry (exports: $(echo $exports))"
done

# The system DLLs that JUCE's modules link on Windows.
system_dlls=" advapi32.dll comctl32.dll comdlg32.dll crypt32.dll d2d1.dll d3d11.dll dcomp.dll dwrite.dll dxgi.dll
              gdi32.dll imm32.dll kernel32.dll msvcrt.dll ole32.dll oleaut32.dll opengl32.dll rpcrt4.dll
              shell32.dll shlwapi.dll user32.dll uuid.dll version.dll wininet.dll winmm.dll ws2_32.dll wsock32.dll "
system_dlls=" $(echo $system_dlls) "

imports=$(awk '/DLL Name:/ { print tolower($3) }' <<<"$headers")
[[ -n $imports ]] || fail "$module imports no DLL at all: not what a JUCE plug-in looks like"
for dll in $imports; do
    [[ $system_dlls == *" $dll "* ]] || fail "$module imports $dll, which is not a Windows system DLL"
done

echo "$module: a PE32+ DLL exporting GetPluginFactory, InitDll and ExitDll, importing:" $imports
