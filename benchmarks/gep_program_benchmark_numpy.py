#!/usr/bin/python3
"""numpy's side of bench_gep_program (GepProgramBenchmark.cpp): the same
expression over 1,000,000 rows of five uniform inputs in [-2, 2], evaluated
column-wise; prints the best time per row of five runs in nanoseconds.

    /usr/bin/python3 benchmarks/gep_program_benchmark_numpy.py
"""
import time

import numpy as np

rows = 1000000
x = np.random.default_rng(43).uniform(-2, 2, size=(5, rows))
x0, x1, x2, x3, x4 = x


def expression():
    return (((x0 * x1 + x2) * (x3 - x4) + np.sin(x0) * np.cos(x1)) / (np.abs(x2) + 1.5)
            + (np.exp(x3 * 0.1) - np.sqrt(np.abs(x4) + 1) * 2) + np.tanh(x1 - x0 * x2))


best = float("inf")
for _ in range(5):
    start = time.perf_counter()
    value = expression().sum()
    best = min(best, time.perf_counter() - start)
print("numpy vectorised: %.2f ns per row (sum %.6g)" % (best / rows * 1e9, value))
