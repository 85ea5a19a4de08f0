#!/usr/bin/env python3
"""The reference in parts against the whole run: memory and time.

    bench/run_parts.py [--mbp 24] [--kavo build/release/cli/kavo-cli] [--parts 2,4,8] [--cache DIR]

Generates (once, seed 1913, genomes.parts_pair) a reference of 8 records of different lengths
summing to --mbp megabases and a copy with 1% substitutions, moved and
inverted pieces and its records in another order; runs kavo-cli -r -b -l 20
on the whole reference, then each part of K = 2, 4, 8 one after another; checks
that the parts' results, joined in order, are the whole result; and prints a
markdown table of peak memory (RSS), CPU and wall per part and in total, with
the largest reference that would fit the machine's memory before and after,
extrapolated from the bytes per base of the whole run and of the largest part.
"""
import argparse
import os
import sys
import tempfile

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import genomes  # noqa: E402
import kit  # noqa: E402

SHARES = genomes.PART_SHARES


def timed(args, output):
    """Runs kavo-cli (kit.measure): (peak RSS in MiB, CPU s, wall s)."""
    sample = kit.measure([*args, '-o', output])
    return sample.rss / 2**20, sample.cpu, sample.wall


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    parser.add_argument('--mbp', type=float, default=24)
    parser.add_argument('--kavo', default='build/release/cli/kavo-cli')
    parser.add_argument('--parts', default='2,4,8')
    parser.add_argument('--cache', default=os.path.join(kit.default_cache(), 'parts'))
    options = parser.parse_args()
    missing = kit.missing_tools('run_parts', options.kavo)
    if missing:
        sys.exit(missing)
    os.makedirs(options.cache, exist_ok=True)
    ref = os.path.join(options.cache, f'reference-{options.mbp:g}.fa')
    query = os.path.join(options.cache, f'copy-{options.mbp:g}.fa')
    if not (os.path.exists(ref) and os.path.exists(query)):
        genomes.parts_pair(ref, query, options.mbp)
    run = [options.kavo, '-q', '-r', '-b', '-l', '20']
    work = tempfile.mkdtemp()
    whole = os.path.join(work, 'whole')
    rss, cpu, wall = timed([*run, ref, query], whole)
    bases = int(options.mbp * 1_000_000)
    rows = [('whole', 1, rss, cpu, wall, rss, cpu, wall)]
    for count in map(int, options.parts.split(',')):
        joined = b''
        peaks, cpus, walls = [], [], []
        for part in range(1, count + 1):
            out = os.path.join(work, f'part-{part}-of-{count}')
            part_rss, part_cpu, part_wall = timed([*run, '--part', f'{part}/{count}', ref, query], out)
            peaks.append(part_rss)
            cpus.append(part_cpu)
            walls.append(part_wall)
            with open(out, 'rb') as result:
                joined += result.read()
        with open(whole, 'rb') as result:
            if joined != result.read():
                sys.exit(f'{count} parts: the joined result differs from the whole run')
        rows.append((f'{count} parts', count, max(peaks), max(cpus), max(walls), max(peaks), sum(cpus), sum(walls)))
    print(f'Reference: {options.mbp:g} Mbp in 8 records (shares {SHARES} of 24), query: its copy with 1% '
          f'substitutions, moves and inversions, records shuffled; `kavo-cli -r -b -l 20`; the parts\' '
          f'results joined equal the whole result.\n')
    print('| run | parts | largest part: peak MiB | CPU s | wall s | all parts: peak MiB | CPU s | wall s |')
    print('|---|---|---|---|---|---|---|---|')
    for name, count, *figures in rows:
        print(f'| {name} | {count} | ' + ' | '.join(f'{x:.0f}' if i % 3 == 0 else f'{x:.1f}'
                                                    for i, x in enumerate(figures)) + ' |')
    machine = os.sysconf('SC_PAGE_SIZE') * os.sysconf('SC_PHYS_PAGES') / 2**20
    per_base_whole = rows[0][2] * 2**20 / bases
    largest = rows[-1]
    share_largest = max(SHARES) / 24 if largest[1] >= len(SHARES) else None
    print(f'\nWhole run: {per_base_whole:.1f} bytes per reference base; a machine of {machine / 1024:.1f} GiB fits '
          f'a reference of about {machine * 2**20 / per_base_whole / 1e6:.0f} Mbp in one tree.')
    if share_largest:
        per_base_part = largest[2] * 2**20 / (bases * share_largest)
        print(f'In parts of one record: the largest part (the longest record, {share_largest * 100:.0f}% of the '
              f'reference) peaks at {largest[2]:.0f} MiB, {per_base_part:.1f} bytes per base of the part; the same '
              f'machine fits records of about {machine * 2**20 / per_base_part / 1e6:.0f} Mbp each, whatever their '
              f'number (the other records cost about 2 bytes per base while they are streamed).')


if __name__ == '__main__':
    main()
