#!/usr/bin/python3
"""The SVM parameter search's grid run through svm-train -v FOLDS, one point
after another, as the peer of bench_svm_search.

    svm_search_libsvm.py DATA.csv TARGET TYPE [FOLDS] [POINTS]

DATA.csv is comma-separated text with a header line (the benchmark's data
file: tags in braces after a name are dropped); TARGET names the target
column and every other column is a predictor. TYPE is svm-train's -s (0 for
C-SVC, 3 for epsilon-SVR). The predictors are scaled to [0, 1] over the file's
rows as the analysis scales them, and written in svm-train's sparse form
(zeros left out) beside the data file; a C-SVC target's categories are
numbered in order of first appearance.

The grid is the analysis's default one: POINTS (10) geometric values a
parameter of C 0.1 to 5000, gamma 0.001 to 50 and, for epsilon-SVR, P 0.0001
to 100, the same values by the same formula, C outermost; each point is one
`svm-train -v FOLDS` (4) with the analysis's defaults: RBF kernel, cache
256 MB, tolerance 0.001, shrinking on. Prints the points, the fits (points x
folds) and the seconds of the whole grid.
"""
import os
import re
import subprocess
import sys
import time


def grid(low, high, points):
    """The values of one parameter, as the analysis's grid makes them."""
    low = max(low, 1e-5)
    lo = low if low > 0 else 0.01
    step = (high / lo) ** (1.0 / (points - 1)) if lo < high else 1.0
    values = []
    v = low
    while v <= high + 1e-10:
        values.append(v)
        if step == 1.0:
            break
        v = step * (v if v > 0 else 0.01)
    return values


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    data, target, svm_type = sys.argv[1], sys.argv[2], int(sys.argv[3])
    folds = int(sys.argv[4]) if len(sys.argv) > 4 else 4
    points = int(sys.argv[5]) if len(sys.argv) > 5 else 10
    with open(data) as f:
        lines = [line.strip() for line in f if line.strip()]
    # A mark such as {T,CAT} holds a comma: split the header outside the braces.
    names = [n.split('{')[0] for n in re.split(r',(?![^{]*\})', lines[0])]
    rows = [line.split(',') for line in lines[1:]]
    t = names.index(target)
    predictors = [k for k in range(len(names)) if k != t]
    columns = {k: [float(r[k]) for r in rows] for k in predictors}
    ranges = {k: (min(v), max(v)) for k, v in columns.items()}
    labels = {}
    sparse = os.path.splitext(data)[0] + '.libsvm'
    with open(sparse, 'w') as out:
        for i, r in enumerate(rows):
            if svm_type in (0, 1):
                y = labels.setdefault(r[t], len(labels))
                text = '%d' % y
            else:
                text = '%.17g' % float(r[t])
            for term, k in enumerate(predictors):
                lo, hi = ranges[k]
                if hi == lo:
                    continue
                v = (columns[k][i] - lo) / (hi - lo)
                if v != 0:
                    text += ' %d:%.17g' % (term + 1, v)
            out.write(text + '\n')
    cs = grid(0.1, 5000, points)
    gammas = grid(0.001, 50, points)
    ps = grid(0.0001, 100, points) if svm_type == 3 else [None]
    fits = 0
    start = time.monotonic()
    for c in cs:
        for g in gammas:
            for p in ps:
                command = ['svm-train', '-q', '-v', str(folds), '-s', str(svm_type), '-t', '2',
                           '-c', '%.17g' % c, '-g', '%.17g' % g, '-m', '256', '-e', '0.001',
                           '-h', '1']
                if p is not None:
                    command += ['-p', '%.17g' % p]
                subprocess.run(command + [sparse], check=True, stdout=subprocess.DEVNULL)
                fits += folds
    seconds = time.monotonic() - start
    print('svm-train -v %d: %d points, %d fits, %.2f s' % (folds, fits // folds, fits, seconds))


if __name__ == '__main__':
    main()
