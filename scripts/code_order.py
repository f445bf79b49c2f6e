#!/usr/bin/env python3
"""Writes cmake/code_order.ld: the functions that runs of the program execute,
placed together at the start of its code, so that a run touches fewer pages of
code (each page a run touches costs it a page fault or, on virtual machines,
an exit to the hypervisor, however little of the page it uses).

usage: scripts/code_order.py [BUILD_DIR]   (default build/release)

BUILD_DIR is an optimised build with link-time optimisation, whose link wrote
quendalor.map beside the program (see CMakeLists.txt), with its guest
benchmark programs built. The script runs the program that runs no round and
the integer and floating-point workloads, in both byte orders, in SIMPLE, FAST
and TURBO mode, under valgrind's exp-bbv tool, which lists every block of code
a run executes. Each function (input section of the link) that any run
executes is listed; those executed by the same runs stay together, those that
more runs execute come first, and within a group they keep their present
order. Functions added later, or renamed, land among the rest of the code
until the list is written again: the list changes where code goes, never what
it does.
"""
import bisect
import collections
import concurrent.futures
import os
import re
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PROGRAMS = ["int_workload", "fp_workload"]
MODES = ["simple", "fast", "turbo"]


def code_sections(map_path):
    """(address, size, name) of each input section of the output section .text
    or .text.run, from the linker's map."""
    sections = []
    inside = False
    pending = None
    with open(map_path) as f:
        for line in f:
            if re.match(r"^\.\S", line):
                inside = line.split()[0] in (".text", ".text.run")
                pending = None
                continue
            if not inside:
                continue
            m = re.match(r"^ (\.\S+)\s*$", line)
            if m:
                pending = m.group(1)
                continue
            m = re.match(r"^ (\.\S+)?\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+\S", line)
            if m:
                name = m.group(1) or pending
                pending = None
                size = int(m.group(3), 16)
                if size and name:
                    sections.append((int(m.group(2), 16), size, name))
    sections.sort()
    return sections


def run_blocks(build, program, mode, out_dir):
    """Runs one program under exp-bbv; returns the file listing its blocks."""
    pc = os.path.join(out_dir, "%s-%s.pc" % (os.path.basename(program), mode))
    # Translated code keeps its instruction budget in a register that valgrind
    # by default leaves stale at a faulting memory access; without exact
    # registers there, a TURBO run stops early and its profile is cut short.
    done = subprocess.run(
        ["valgrind", "--tool=exp-bbv", "--vex-guest-chase=no",
         "--vex-iropt-register-updates=allregs-at-mem-access", "--bb-out-file=/dev/null",
         "--pc-out-file=" + pc, "--interval-size=1000000000",
         os.path.join(build, "quendalor"), "-Q", "-n",
         os.path.join(ROOT, "bench", "guest", "bench_run.tcl"), program, mode],
        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, check=True)
    if "stop={exit syscall" not in done.stdout:
        sys.exit("code_order: %s in %s mode did not run to its end under valgrind" % (program, mode))
    return pc


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "release"))
    map_path = os.path.join(build, "quendalor.map")
    if not os.path.exists(map_path):
        sys.exit("code_order: %s is missing (a build with link-time optimisation writes it)" % map_path)
    sections = code_sections(map_path)
    starts = [s[0] for s in sections]
    runs = []
    for name in PROGRAMS:
        for order in ["le", "be"]:
            for suffix in ["-empty", ""]:
                program = os.path.join(build, "bench", "guest", "%s-%s%s" % (name, order, suffix))
                if not os.path.exists(program):
                    sys.exit("code_order: %s is missing (build the target bench_guest)" % program)
                runs += [(program, mode) for mode in MODES]
    used = collections.defaultdict(set)
    with tempfile.TemporaryDirectory() as tmp, concurrent.futures.ThreadPoolExecutor(3) as pool:
        files = list(pool.map(lambda r: run_blocks(build, r[0], r[1], tmp), runs))
        for index, pc in enumerate(files):
            with open(pc) as f:
                for line in f:
                    # F:<block>:<address>:<function>
                    address = int(line.split(":")[2], 16)
                    i = bisect.bisect_right(starts, address) - 1
                    if i >= 0 and address < sections[i][0] + sections[i][1]:
                        used[i].add(index)
    # A section named .text holds a whole object's code (Tcl's archive): it
    # cannot be placed by name.
    chosen = [i for i in used if sections[i][2] != ".text"]
    chosen.sort(key=lambda i: (-len(used[i]), sorted(used[i]), sections[i][0]))
    patterns = []
    seen = set()
    for i in chosen:
        # Clones and local names made at the link carry a number that may
        # change from one link to the next.
        p = re.sub(r"\.(lto_priv|constprop|isra|part)\.[0-9]+$", r".\1.*", sections[i][2])
        if p not in seen:
            seen.add(p)
            patterns.append(p)
    size = sum(sections[i][1] for i in chosen)
    out = os.path.join(ROOT, "cmake", "code_order.ld")
    with open(out, "w") as f:
        f.write("/* Written by scripts/code_order.py: the functions that runs of the program\n"
                "   execute (%d, %d KB), placed together before the rest of its code. */\n"
                % (len(patterns), size // 1024))
        f.write("SECTIONS\n{\n  .text.run :\n  {\n")
        for p in patterns:
            f.write("    *(%s)\n" % p)
        f.write("  }\n}\nINSERT BEFORE .text;\n")
    print("code_order: %d functions, %d KB, from %d runs: %s" % (len(patterns), size // 1024, len(runs), out))


if __name__ == "__main__":
    main()
