# R's side of bench_stat_fits: glm.fit on the logistic rows and MASS::lda
# on the discriminant rows that `bench_stat_fits folder` wrote.
#   Rscript benchmarks/stat_fit_benchmark.R folder
suppressMessages(library(MASS))
folder <- commandArgs(trailingOnly = TRUE)[1]
d <- read.csv(file.path(folder, "logistic.csv"))
x <- cbind(as.matrix(d[, -ncol(d)]), 1)
t <- system.time(fit <- glm.fit(x, d$y, family = binomial()))[["elapsed"]]
cat(sprintf("glm.fit %d x %d: %.3f s (log-likelihood %.6f, %d iterations)\n", nrow(x),
            ncol(x) - 1, t, -fit$deviance / 2, fit$iter))
l <- read.csv(file.path(folder, "lda.csv"))
t <- system.time(fit <- lda(l[, -ncol(l)], grouping = l$y))[["elapsed"]]
cat(sprintf("MASS::lda %d x %d, %d groups: %.3f s\n", nrow(l), ncol(l) - 1,
            length(fit$lev), t))
