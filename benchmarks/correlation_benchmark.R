# R's side of bench_correlation: cor of a ROWS x COLUMNS matrix of the same
# kind of data (a common factor plus noise).
#   Rscript benchmarks/correlation_benchmark.R ROWS COLUMNS
args <- as.integer(commandArgs(trailingOnly = TRUE))
set.seed(43)
common <- rnorm(args[1])
x <- 0.3 * common + matrix(rnorm(args[1] * args[2]), args[1])
cat(sprintf("  R cor:              %8.3f s\n", system.time(cor(x))[["elapsed"]]))
