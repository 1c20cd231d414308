# gbm's side of bench_treeboost: fits the same series and prints its
# fitting time in seconds on the last line.
#   Rscript benchmarks/treeboost_gbm.R DATA TREES
suppressMessages(library(gbm))
args <- commandArgs(trailingOnly = TRUE)
d <- read.csv(args[1])
trees <- as.integer(args[2])
t <- system.time(gbm(y ~ ., data = d, distribution = "bernoulli", n.trees = trees,
                     interaction.depth = 4, shrinkage = 0.1, bag.fraction = 0.5,
                     n.minobsinnode = 5, train.fraction = 1, verbose = FALSE))
cat(sprintf("%.3f\n", t[["elapsed"]]))
