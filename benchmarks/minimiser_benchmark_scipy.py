#!/usr/bin/python3
"""scipy's side of bench_minimisers (MinimiserBenchmark.cpp): the same
least-squares problem with minimize(method='CG') and the same sphere with
differential_evolution(polish=False), 50 members, 200 generations; prints the
time per objective evaluation in nanoseconds.

    /usr/bin/python3 benchmarks/minimiser_benchmark_scipy.py
"""
import time

import numpy as np
from scipy.optimize import differential_evolution, minimize

ROWS, COLUMNS = 1200, 1000
i = np.arange(ROWS)[:, None]
j = np.arange(COLUMNS)[None, :]
A = ((7 * i + 13 * j) % 17 - 8) / 8.0
B = (np.arange(ROWS) % 5) - 2.0
calls = [0]


def least_squares(x):
    calls[0] += 1
    r = A @ x - B
    return r @ r


def least_squares_gradient(x):
    calls[0] += 1
    return 2.0 * (A.T @ (A @ x - B))


def sphere(x):
    calls[0] += 1
    return float(x @ x)


def timed(run):
    calls[0] = 0
    start = time.perf_counter()
    run()
    return (time.perf_counter() - start) * 1e9 / calls[0]


print("CG least squares: %.0f ns per evaluation" % timed(lambda: minimize(
    least_squares, np.zeros(COLUMNS), jac=least_squares_gradient, method="CG",
    options={"maxiter": 200, "gtol": 0})))
print("DE sphere: %.0f ns per evaluation" % timed(lambda: differential_evolution(
    sphere, [(-5, 5)] * 50, strategy="rand1exp", popsize=1, maxiter=200,
    mutation=0.7, recombination=0.5, tol=0, polish=False, seed=1)))
