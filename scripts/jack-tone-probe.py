#!/usr/bin/env python3
"""Plays a sine into JACK ports and measures the peak of other ports per JACK cycle.

Usage: jack-tone-probe.py SECONDS AMPLITUDE FREQUENCY --to PORT... --from PORT...

Two clients: "tone" feeds the --to ports, "probe" reads the --from ports (so the graph has no
loop). Once connected, each cycle's peak over the --from ports is recorded for SECONDS; then it
prints the blocks, the blocks above 1.0, the silent blocks after the first non-silent one and the
largest peak, and exits 1 on a block above 1.0, a silent block or no sound at all.
Needs only libjack.so.0 (through ctypes) and a running server (JACK_DEFAULT_SERVER).
"""
import array
import ctypes
import math
import sys
import time

CEILING = 1.0 + 1e-6
SILENT = 1e-6
AUDIO = b"32 bit float mono audio"
PORT_IS_INPUT, PORT_IS_OUTPUT = 0x1, 0x2
NO_START_SERVER = 0x01

jack = None
PROCESS = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_uint32, ctypes.c_void_p)
XRUN = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p)


def load_jack():
    """Loads libjack and declares the calls used here."""
    global jack
    jack = ctypes.CDLL("libjack.so.0")
    jack.jack_client_open.restype = ctypes.c_void_p
    jack.jack_client_open.argtypes = [ctypes.c_char_p, ctypes.c_int, ctypes.POINTER(ctypes.c_int)]
    jack.jack_port_register.restype = ctypes.c_void_p
    jack.jack_port_register.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_char_p,
                                        ctypes.c_ulong, ctypes.c_ulong]
    jack.jack_port_get_buffer.restype = ctypes.c_void_p
    jack.jack_port_get_buffer.argtypes = [ctypes.c_void_p, ctypes.c_uint32]
    jack.jack_port_name.restype = ctypes.c_char_p
    jack.jack_port_name.argtypes = [ctypes.c_void_p]
    jack.jack_get_sample_rate.argtypes = [ctypes.c_void_p]
    jack.jack_get_sample_rate.restype = ctypes.c_uint32
    jack.jack_set_process_callback.argtypes = [ctypes.c_void_p, PROCESS, ctypes.c_void_p]
    jack.jack_set_xrun_callback.argtypes = [ctypes.c_void_p, XRUN, ctypes.c_void_p]
    for name in ("jack_activate", "jack_deactivate", "jack_client_close"):
        getattr(jack, name).argtypes = [ctypes.c_void_p]
    jack.jack_connect.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_char_p]


def open_client(name):
    status = ctypes.c_int(0)
    client = jack.jack_client_open(name.encode(), NO_START_SERVER, ctypes.byref(status))
    if not client:
        sys.exit(f"jack-tone-probe: cannot open a JACK client (status 0x{status.value:x})")
    return client


def register(client, name, flags):
    port = jack.jack_port_register(client, name.encode(), AUDIO, flags, 0)
    if not port:
        sys.exit(f"jack-tone-probe: cannot register port {name}")
    return port


def usage_error(message):
    print(f"jack-tone-probe: {message}", file=sys.stderr)
    print(__doc__, file=sys.stderr)
    sys.exit(2)


def main(argv):
    if len(argv) == 2 and argv[1] in ("-h", "--help"):
        print(__doc__)
        return 0
    if len(argv) < 7 or "--to" not in argv or "--from" not in argv:
        usage_error("needs SECONDS AMPLITUDE FREQUENCY, --to PORT... and --from PORT...")
    try:
        seconds, amplitude, frequency = float(argv[1]), float(argv[2]), float(argv[3])
    except ValueError:
        usage_error("SECONDS, AMPLITUDE and FREQUENCY must be numbers")
    at_to, at_from = argv.index("--to"), argv.index("--from")
    targets = argv[at_to + 1:at_from] if at_to < at_from else argv[at_to + 1:]
    sources = argv[at_from + 1:at_to] if at_from < at_to else argv[at_from + 1:]

    load_jack()
    tone = open_client("tone")
    probe = open_client("probe")
    rate = jack.jack_get_sample_rate(tone)
    # One second of the sine: a whole number of periods for a whole frequency, so it loops cleanly.
    table = array.array("f", (amplitude * math.sin(2 * math.pi * frequency * i / rate)
                              for i in range(rate)))
    table.extend(table)   # lets a block read past the end of the first second
    outs = [register(tone, f"out_{i + 1}", PORT_IS_OUTPUT) for i in range(len(targets))]
    ins = [register(probe, f"in_{i + 1}", PORT_IS_INPUT) for i in range(len(sources))]

    state = {"phase": 0, "recording": False}
    xruns = []   # the block each came before
    peaks = array.array("f")
    peaks.extend([0.0] * int(seconds * rate / 16 + 64))   # room for blocks as short as 16
    count = [0]

    def play(frames, _arg):
        start = state["phase"]
        source = table.buffer_info()[0] + 4 * start
        for port in outs:
            ctypes.memmove(jack.jack_port_get_buffer(port, frames), source, 4 * frames)
        state["phase"] = (start + frames) % rate
        return 0

    def capture(frames, _arg):
        if not state["recording"] or count[0] >= len(peaks):
            return 0
        peak = 0.0
        for port in ins:
            block = (ctypes.c_float * frames).from_address(jack.jack_port_get_buffer(port, frames))
            peak = max(peak, max(block), -min(block))
        peaks[count[0]] = peak
        count[0] += 1
        return 0

    def xrun(_arg):
        xruns.append(count[0])
        return 0

    callbacks = (PROCESS(play), PROCESS(capture), XRUN(xrun))   # kept alive while JACK runs
    jack.jack_set_process_callback(tone, callbacks[0], None)
    jack.jack_set_process_callback(probe, callbacks[1], None)
    jack.jack_set_xrun_callback(probe, callbacks[2], None)
    for client in (tone, probe):
        if jack.jack_activate(client) != 0:
            sys.exit("jack-tone-probe: cannot activate")
    for port, target in zip(outs, targets):
        if jack.jack_connect(tone, jack.jack_port_name(port), target.encode()) != 0:
            sys.exit(f"jack-tone-probe: cannot connect to {target}")
    for port, source in zip(ins, sources):
        if jack.jack_connect(probe, source.encode(), jack.jack_port_name(port)) != 0:
            sys.exit(f"jack-tone-probe: cannot connect from {source}")
    print("jack-tone-probe: connected", flush=True)
    state["recording"] = True
    time.sleep(seconds)
    state["recording"] = False
    for client in (probe, tone):
        jack.jack_deactivate(client)
        jack.jack_client_close(client)

    blocks = list(peaks[:count[0]])
    above = sum(1 for p in blocks if p > CEILING)
    first = next((i for i, p in enumerate(blocks) if p >= SILENT), len(blocks))
    silent = sum(1 for p in blocks[first:] if p < SILENT)
    runs, at = [], first
    while at < len(blocks):
        if blocks[at] < SILENT:
            end = next((i for i in range(at, len(blocks)) if blocks[i] >= SILENT), len(blocks))
            runs.append(f"{at}+{end - at}")
            at = end
        else:
            at += 1
    print(f"blocks {len(blocks)} above-1.0 {above} silent-after-start {silent}"
          f" max-peak {max(blocks, default=0.0):.6f} xruns {len(xruns)}")
    print(f"silent runs (block+length): {' '.join(runs) or 'none'}")
    print(f"xruns before blocks: {' '.join(map(str, xruns)) or 'none'}")
    return 1 if above or silent or first == len(blocks) else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
