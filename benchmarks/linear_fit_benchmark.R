# The R side of LinearFitBenchmark.cpp: the same 500,000 x 41 design
# through lm.fit; prints the median time of three fits in milliseconds and
# the coefficients the benchmark shows (b1, b40, the constant) with the
# residual variance.
#   Rscript benchmarks/linear_fit_benchmark.R
n <- 500000; p <- 40
i <- 0:(n - 1)
X <- matrix(0, n, p + 1)
for (j in 0:(p - 1)) X[, j + 1] <- sin(0.37 * i + 1.3 * j) + 0.1 * j
X[, p + 1] <- 1
y <- 2 + 0.5 * sin(0.011 * i) + X[, 1:p] %*% (0.01 * (1:p))
times <- replicate(3, system.time(fit <<- lm.fit(X, y))["elapsed"])
b <- coef(fit)
cat("b1", b[1], "b40", b[p], "constant", b[p + 1],
    "variance", sum(fit$residuals^2) / (n - p - 1), "\n")
cat("median ms:", 1000 * median(times), "\n")
