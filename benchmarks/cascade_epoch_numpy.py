#!/usr/bin/env python3
"""Vectorised numpy versions of the cascade-correlation output epoch and
candidate epoch that bench_cascade_epoch times, on its data file:

  /usr/bin/python3 benchmarks/cascade_epoch_numpy.py [/tmp/kavex-bench-cascade/cascade_epoch_50000.csv]

The unit values of every row (bias, 20 inputs, 10 hidden sigmoid neurons)
are computed once, as the engine's value cache holds them; the output epoch
is the linear output, its errors and the output-weight slopes; the
candidate epoch is 8 sigmoid candidates' values, derivatives and input
slopes against the output errors. Prints the mean milliseconds of each."""
import sys
import time
import numpy as np

path = sys.argv[1] if len(sys.argv) > 1 else "/tmp/kavex-bench-cascade/cascade_epoch_50000.csv"
data = np.loadtxt(path, delimiter=",", skiprows=1)
X, y = data[:, :20], data[:, 20]
n = len(y)
rng = np.random.default_rng(7)
V = np.empty((n, 31))
V[:, 0] = 1
V[:, 1:21] = X
for h in range(10):
    u = 21 + h
    w = rng.uniform(-0.5, 0.5, u)
    V[:, u] = 1 / (1 + np.exp(-(V[:, :u] @ w))) - 0.5
wo = rng.uniform(-0.5, 0.5, 31)
Wc = rng.uniform(-1, 1, (8, 31))
repeats = 20


def output_epoch():
    out = V @ wo
    err = out - y
    return err, V.T @ err, float(err @ err)


def candidate_epoch(err, mean_err, sumsq, direction):
    x = V @ Wc.T
    v = 1 / (1 + np.exp(-x)) - 0.5
    d = (0.25 - v * v) / sumsq
    change = -(direction[None, :] * (err - mean_err)[:, None]) * d
    return (change.T @ V), (v * err[:, None]).sum(axis=0)


start = time.perf_counter()
for _ in range(repeats):
    err, slopes, sumsq = output_epoch()
output = (time.perf_counter() - start) / repeats
direction = np.ones(8)
start = time.perf_counter()
for _ in range(repeats):
    candidate_epoch(err, err.mean(), sumsq, direction)
candidate = (time.perf_counter() - start) / repeats
print("numpy %s: rows %d, output epoch %.2f ms, candidate epoch %.2f ms (mean of %d)"
      % (np.__version__, n, 1000 * output, 1000 * candidate, repeats))
