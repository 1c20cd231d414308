# numpy's side of bench_gmdh_layer: numpy.linalg.lstsq on the design
# [1, x1, x1^2, x2, x2^2, x1*x2] of every pair of the 30 inputs.
#   /usr/bin/python3 gmdh_layer_numpy.py --write   writes the data file
#   /usr/bin/python3 gmdh_layer_numpy.py           times the fits
import itertools, sys, time
import numpy as np
path = '/tmp/gmdh_layer_100000.csv'
if '--write' in sys.argv:
    r = np.random.RandomState(11)
    X = r.normal(size=(100000, 30))
    y = X[:, 0] * X[:, 1] + 0.5 * X[:, 2] ** 2 - X[:, 3] + r.normal(scale=0.3, size=100000)
    header = ','.join('x%d{P}' % i for i in range(30)) + ',y{T}'
    np.savetxt(path, np.column_stack([X, y]), delimiter=',', fmt='%.6f', header=header, comments='')
    sys.exit(0)
d = np.loadtxt(path, delimiter=',', skiprows=1)
X, y = d[:, :30], d[:, 30]
pairs = list(itertools.combinations(range(30), 2))
start = time.perf_counter()
for i, j in pairs:
    a, b = X[:, i], X[:, j]
    D = np.column_stack([np.ones_like(a), a, a * a, b, b * b, a * b])
    np.linalg.lstsq(D, y, rcond=None)
seconds = time.perf_counter() - start
print('numpy: %d candidates, %.3f s, %.2f ms per candidate' % (len(pairs), seconds, 1000 * seconds / len(pairs)))
