# The R side of ExponentialFitBenchmark.cpp: the same 100,000 points and
# start values through nls(algorithm = "port"); prints the median time of
# five fits in milliseconds.
#   Rscript benchmarks/exponential_fit_benchmark.R
i <- 0:99999
d <- data.frame(x = i / 1000)
d$y <- 5 + 3 * exp(-0.05 * d$x) + 0.01 * sin(0.7 * i)
times <- replicate(5, system.time(
  fit <<- nls(y ~ a + b * exp(-c * x), d, start = c(a = 4, b = 2, c = 0.1), algorithm = "port"))["elapsed"])
print(coef(fit))
cat("median ms:", 1000 * median(times), "\n")
