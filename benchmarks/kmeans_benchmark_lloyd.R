# R's side of bench_kmeans: Lloyd k-means per target category from the
# starts the benchmark wrote.
#   Rscript benchmarks/kmeans_benchmark_lloyd.R DATA.csv STARTS.txt
args <- commandArgs(trailingOnly = TRUE)
# The header's attributes hold commas: read the rows alone.
d <- read.csv(args[1], header = FALSE, skip = 1)
names(d) <- c("y", paste0("x", seq_len(ncol(d) - 1)))
lines <- readLines(args[2])
total <- 0
i <- 1
while (i <= length(lines)) {
  head <- strsplit(lines[i], " ")[[1]]
  category <- head[2]; k <- as.integer(head[3])
  c0 <- do.call(rbind, lapply(lines[(i + 1):(i + k)], function(l) as.numeric(strsplit(l, " ")[[1]])))
  x <- as.matrix(d[d$y == category, names(d) != "y"])
  total <- total + system.time(suppressWarnings(
    kmeans(x, centers = c0, algorithm = "Lloyd", iter.max = 50)))[["elapsed"]]
  i <- i + k + 1
}
cat(sprintf("  R kmeans (Lloyd, same start), per category summed:   %8.3f s\n", total))
