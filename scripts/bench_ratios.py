#!/usr/bin/env python3
"""Prints each pairing of bench/pairings as its ratio over the repetitions
(min/median/max) beside its goal, from the JSON results of one run.

A pairing line: <program> <measured> <floor or counter:NAME> <goal> [words]
  - against a floor, the ratio is the floor's time over the measured one's
    (1.0: as fast as the floor), repetition by repetition; per item where
    both report their items (SetItemsProcessed), as an iteration of one may
    carry many items and an iteration of the other one;
  - a counter is read from the measured benchmark's own repetitions;
    "counter:NAME:FLOOR" divides the measured one's counter by the floor's
    (a latency percentile against the floor's, where lower is better).
The goal is ">=X", "<=X" or "-" (reported only).
"""
import json
import os
import statistics
import sys


def load(folder, program):
    path = os.path.join(folder, program + ".json")
    if not os.path.exists(path):
        return None
    try:
        with open(path) as f:
            data = json.load(f)
    except ValueError:
        return None
    runs = {}
    for b in data.get("benchmarks", []):
        if b.get("run_type") != "iteration" or b.get("error_occurred"):
            continue
        runs.setdefault(b["run_name"], []).append(b)
    return runs


def seconds(run):
    scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[run.get("time_unit", "ns")]
    return run["real_time"] * scale


def ratios(runs, measured, floor):
    ours = runs.get(measured, [])
    if floor.startswith("counter:"):
        name, _, against = floor[len("counter:"):].partition(":")
        if not against:
            return [r[name] for r in ours if name in r]
        theirs = runs.get(against, [])
        return [o[name] / t[name] for o, t in zip(ours, theirs)
                if o.get(name) is not None and t.get(name)]
    theirs = runs.get(floor, [])
    values = []
    for o, t in zip(ours, theirs):
        if o.get("items_per_second") and t.get("items_per_second"):
            values.append(o["items_per_second"] / t["items_per_second"])
        elif seconds(o) > 0:
            values.append(seconds(t) / seconds(o))
    return values


def figure(value):
    # Three significant digits however small: a far floor is not 0.000.
    return "%7.3f" % value if value >= 0.01 else "%7.1e" % value


def verdict(goal, values):
    if goal == "-" or not values:
        return ""
    median = statistics.median(values)
    if goal.startswith(">="):
        return "met" if median >= float(goal[2:]) else "NOT MET"
    if goal.startswith("<="):
        return "met" if median <= float(goal[2:]) else "NOT MET"
    return "?"


def main():
    pairings, folder = sys.argv[1], sys.argv[2]
    wanted = set(sys.argv[3:])
    cache = {}
    print("%-22s %-44s %-24s %7s %7s %7s  %-6s %s" %
          ("program", "measured", "floor", "min", "median", "max", "goal", ""))
    with open(pairings) as f:
        for line in f:
            line = line.split("#", 1)[0].split()
            if len(line) < 4:
                continue
            program, measured, floor, goal = line[:4]
            if wanted and program not in wanted:
                continue
            if program not in cache:
                cache[program] = load(folder, program)
            runs = cache[program]
            values = ratios(runs, measured, floor) if runs is not None else []
            if values:
                figures = " ".join(figure(v) for v in
                                   (min(values), statistics.median(values), max(values)))
            else:
                figures = "%23s" % "no result"
            print("%-22s %-44s %-24s %s  %-6s %s" %
                  (program, measured, floor, figures, goal, verdict(goal, values)))


if __name__ == "__main__":
    main()
