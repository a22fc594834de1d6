#!/usr/bin/env python3
"""Checks Ardour's exports of the two-capsule test signal (two_capsule_signal.lua).

  check_export.py levels FILE FRONT_LEFT FRONT_RIGHT REAR_LEFT REAR_RIGHT [--mono]
      Each stretch's output channel must be its capsule's tone times the given
      gain (linear, signed), sample by sample; silence before, between and after.
      --mono: both output channels carry the same samples throughout.
  check_export.py same FILE_A FILE_B
      The two exports hold the same samples (headers may differ: libsndfile
      stamps the time into the PEAK chunk).

Prints a table of what it measured; exit status 0 when everything holds.
"""

import math
import struct
import sys

# The test signal, as two_capsule_signal.lua makes it.
LEAD_IN = 0.5
STRETCH = 1.0
AMPLITUDE = 0.25
TONES = {"front": (LEAD_IN, 1000.0), "rear": (LEAD_IN + STRETCH, 400.0)}
EXPORT_SECONDS = 3.0

# Measured away from the fades at the stretch edges.
TRIM = 0.1

# Float rounding in the plug-in and Ardour's mixing stays far below these; a
# pattern one 1/128 step off or a volume 0.1 dB off does not.
GAIN_TOLERANCE = 1e-4      # relative, plus an absolute 1e-6
SAMPLE_TOLERANCE = 1e-5    # absolute, -100 dBFS
SAME_TOLERANCE = 1e-6      # absolute, between two exports


def read_wav(path):
    """Sample rate and one list of floats per channel, for float or PCM WAV."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise ValueError(f"{path}: not a WAV file")
    fmt, samples, pos = None, None, 12
    while pos + 8 <= len(data):
        chunk, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
        body = data[pos + 8:pos + 8 + size]
        if chunk == b"fmt ":
            fmt = struct.unpack("<HHIIHH", body[:16])
            if fmt[0] == 0xFFFE:  # WAVE_FORMAT_EXTENSIBLE: the sub-format's tag
                fmt = (struct.unpack("<H", body[24:26])[0],) + fmt[1:]
        elif chunk == b"data":
            samples = body
        pos += 8 + size + (size & 1)
    if fmt is None or samples is None:
        raise ValueError(f"{path}: no fmt or data chunk")
    tag, channels, rate, _, _, bits = fmt
    if tag == 3 and bits == 32:
        values = struct.unpack(f"<{len(samples) // 4}f", samples)
    elif tag == 1 and bits == 16:
        values = [v / 32768.0 for v in struct.unpack(f"<{len(samples) // 2}h", samples)]
    else:
        raise ValueError(f"{path}: unsupported format {tag}, {bits} bits")
    return rate, [list(values[c::channels]) for c in range(channels)]


def db(value):
    return "-inf" if value <= 0 else f"{20 * math.log10(value):.2f}"


def levels(path, expected, mono):
    rate, channels = read_wav(path)
    ok = True
    if len(channels) != 2:
        print(f"FAIL: {path} has {len(channels)} channels, expected 2")
        return False
    if len(channels[0]) != round(EXPORT_SECONDS * rate):
        print(f"FAIL: {path} has {len(channels[0])} frames, expected {round(EXPORT_SECONDS * rate)}")
        return False

    print(f"{'stretch':8} {'channel':8} {'peak dBFS':>10} {'expected':>9} {'RMS dBFS':>9} "
          f"{'gain':>10} {'expected':>10} {'max error':>10}")
    names = ("left", "right")
    for stretch, (start, frequency) in TONES.items():
        first, last = round((start + TRIM) * rate), round((start + STRETCH - TRIM) * rate)
        origin = round(start * rate)
        reference = [AMPLITUDE * math.sin(2 * math.pi * frequency * (n - origin) / rate) for n in range(first, last)]
        energy = sum(r * r for r in reference)
        for c, name in enumerate(names):
            out = channels[c][first:last]
            want = expected[stretch][c]
            gain = sum(o * r for o, r in zip(out, reference)) / energy
            peak = max(abs(o) for o in out)
            rms = math.sqrt(sum(o * o for o in out) / len(out))
            error = max(abs(o - want * r) for o, r in zip(out, reference))
            good = abs(gain - want) <= GAIN_TOLERANCE * abs(want) + 1e-6 and error <= SAMPLE_TOLERANCE
            ok = ok and good
            print(f"{stretch:8} {name:8} {db(peak):>10} {db(AMPLITUDE * abs(want)):>9} {db(rms):>9} "
                  f"{gain:10.6f} {want:10.6f} {error:10.2e}{'' if good else '  <-- FAIL'}")

    # Before the first tone and after the last.
    quiet = [(0.0, LEAD_IN), (LEAD_IN + 2 * STRETCH, EXPORT_SECONDS)]
    for begin, end in quiet:
        span = [abs(s) for channel in channels for s in channel[round(begin * rate):round(end * rate)]]
        peak = max(span)
        good = peak <= SAMPLE_TOLERANCE
        ok = ok and good
        print(f"silence {begin:.1f}-{end:.1f} s: peak {db(peak)} dBFS{'' if good else '  <-- FAIL'}")

    if mono:
        differing = sum(1 for a, b in zip(channels[0], channels[1]) if a != b)
        print(f"output channels: {'identical' if differing == 0 else f'{differing} frames differ  <-- FAIL'}")
        ok = ok and differing == 0
    return ok


def same(path_a, path_b):
    rate_a, a = read_wav(path_a)
    rate_b, b = read_wav(path_b)
    if rate_a != rate_b or len(a) != len(b) or any(len(x) != len(y) for x, y in zip(a, b)):
        print(f"FAIL: {path_a} and {path_b} differ in rate, channels or length")
        return False
    difference = max(abs(x - y) for ca, cb in zip(a, b) for x, y in zip(ca, cb))
    if difference == 0:
        print("reopened export: bit-identical")
        return True
    good = difference <= SAME_TOLERANCE
    print(f"reopened export: largest difference {difference:.3g} ({db(difference)} dBFS)"
          f"{'' if good else '  <-- FAIL'}")
    return good


def main(argv):
    try:
        if len(argv) in (7, 8) and argv[1] == "levels" and argv[7:] in ([], ["--mono"]):
            gains = [float(v) for v in argv[3:7]]
            expected = {"front": gains[0:2], "rear": gains[2:4]}
            return 0 if levels(argv[2], expected, argv[7:] == ["--mono"]) else 1
        if len(argv) == 4 and argv[1] == "same":
            return 0 if same(argv[2], argv[3]) else 1
    except (OSError, ValueError) as error:
        print(f"FAIL: {error}")
        return 1
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
