#!/usr/bin/env python3
"""The reference in parts against the whole run: memory and time.

    bench/run_parts.py [--mbp 24] [--kavo build/release/cli/kavo-cli] [--parts 2,4,8] [--cache DIR]

Generates once (genomes.parts_pair, seed 1913) a reference of 8 records of
different lengths summing to --mbp megabases and a copy with 1% substitutions,
moved and inverted pieces and its records shuffled; runs `kavo-cli -r -b -l
20` on the whole reference, then on each part of K = 2, 4, 8 one after
another; checks that the parts' results, joined in order, are the whole
result; and prints a table of peak memory, CPU and wall (the largest part's
and all parts'), with the largest reference the machine's memory fits, from
the bytes per base of the whole run and of the largest part.
"""
import argparse
import os
import sys
import tempfile

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import genomes  # noqa: E402
import kit  # noqa: E402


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
    ref, query = (os.path.join(options.cache, f'{name}-{options.mbp:g}.fa') for name in ('reference', 'copy'))
    if not (os.path.exists(ref) and os.path.exists(query)):
        genomes.parts_pair(ref, query, options.mbp)
    rows = []
    with tempfile.TemporaryDirectory(prefix='kavo-parts-') as work:
        for count in [1] + [int(k) for k in options.parts.split(',')]:
            samples, joined = [], b''
            for part in range(1, count + 1):
                out = os.path.join(work, f'part-{part}-of-{count}')
                samples.append(kit.measure([options.kavo, '-q', '-r', '-b', '-l', '20', '-o', out]
                                           + ['--part', f'{part}/{count}'] * (count > 1) + [ref, query]))
                with open(out, 'rb') as result:
                    joined += result.read()
            if count == 1:
                whole = joined
            elif joined != whole:
                sys.exit(f'{count} parts: the joined result differs from the whole run')
            figures = [max(s.rss for s in samples) / 2**20, max(s.cpu for s in samples), max(s.wall for s in samples)]
            rows.append((f'{count} parts' if count > 1 else 'whole', count, *figures, figures[0],
                         sum(s.cpu for s in samples), sum(s.wall for s in samples)))
    print(f'Reference: {options.mbp:g} Mbp in 8 records (shares {genomes.PART_SHARES} of 24), query: its copy with '
          f'1% substitutions, moves and inversions, records shuffled; `kavo-cli -r -b -l 20`; the parts\' results '
          f'joined equal the whole result.\n')
    print('| run | parts | largest part: peak MiB | CPU s | wall s | all parts: peak MiB | CPU s | wall s |')
    print('|---|---|---|---|---|---|---|---|')
    for name, count, *figures in rows:
        print(f'| {name} | {count} | ' + ' | '.join(f'{x:.0f}' if i % 3 == 0 else f'{x:.1f}'
                                                    for i, x in enumerate(figures)) + ' |')
    machine = os.sysconf('SC_PAGE_SIZE') * os.sysconf('SC_PHYS_PAGES')
    whole_per_base, largest = rows[0][2] * 2**20 / (options.mbp * 1e6), rows[-1]
    print(f'\nWhole run: {whole_per_base:.1f} bytes per reference base; a machine of {machine / 2**30:.1f} GiB fits '
          f'a reference of about {machine / whole_per_base / 1e6:.0f} Mbp in one tree.')
    if largest[1] >= len(genomes.PART_SHARES):
        share = max(genomes.PART_SHARES) / 24
        per_base = largest[2] * 2**20 / (options.mbp * 1e6 * share)
        print(f'In parts of one record: the largest part (the longest record, {share * 100:.0f}% of the reference) '
              f'peaks at {largest[2]:.0f} MiB, {per_base:.1f} bytes per base of the part; the same machine fits '
              f'records of about {machine / per_base / 1e6:.0f} Mbp each, whatever their number (the other records '
              f'cost about 2 bytes per base while they are streamed).')


if __name__ == '__main__':
    main()
