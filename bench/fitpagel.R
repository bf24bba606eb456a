# fitpagel.R TREE STATES: Pagel's test of correlated evolution of two binary
# characters by phytools' fitPagel (Debian's r-cran-phytools) on the Newick
# tree TREE, with STATES a table of lines "tip x y".  Prints one line:
#   fitpagel_s S logL_independent A logL_dependent B
# where S is the wall time of the fitPagel call alone (not R's start nor the
# loading of phytools).  Run by pairs_bench; exits with status 3 when phytools
# is not installed.
args <- commandArgs(trailingOnly = TRUE)
if (length(args) != 2) stop("usage: Rscript fitpagel.R TREE STATES")
if (!suppressMessages(requireNamespace("phytools", quietly = TRUE))) quit(status = 3)
suppressMessages(library(phytools))
tree <- read.tree(args[1])
states <- read.table(args[2], header = FALSE, colClasses = "character",
                     col.names = c("tip", "x", "y"))
x <- setNames(states$x, states$tip)
y <- setNames(states$y, states$tip)
elapsed <- system.time(fit <- fitPagel(tree, x, y))[["elapsed"]]
cat(sprintf("fitpagel_s %.6f logL_independent %.6f logL_dependent %.6f\n", elapsed,
            fit$independent.logL, fit$dependent.logL))
