# fitpagel_pairs.R FOLDER [N]: phytools' fitPagel (Debian's r-cran-phytools)
# on pairs of a `talwick-pairs --model dependent` scan in FOLDER, beside the
# scan's own lr.  FOLDER holds dependent_tree.nwk (the tree rooted where the
# scan roots it), corrs.tsv, SiteL.crypt (each site's two classes) and
# control_file (which names the alignment, in PIR form).  N pairs (default 12)
# are compared: the N/2 with the largest lr and N - N/2 spread evenly over the
# others.  Prints one line per pair
#   site_i site_j lr_talwick lr_fitpagel rel_diff fitpagel_s
# (rel_diff = |lr_talwick - lr_fitpagel| / max(lr_fitpagel, 1)), then the
# largest rel_diff and the median time of one fitPagel call.  fitPagel runs
# with its defaults (model "ARD", dependent vs independent, method "fitMk").
# Exits with status 3 when phytools is not installed.
args <- commandArgs(trailingOnly = TRUE)
if (length(args) < 1 || length(args) > 2) stop("usage: Rscript fitpagel_pairs.R FOLDER [N]")
if (!suppressMessages(requireNamespace("phytools", quietly = TRUE))) quit(status = 3)
suppressMessages(library(phytools))
folder <- args[1]
count <- if (length(args) == 2) as.integer(args[2]) else 12L
tree <- read.tree(file.path(folder, "dependent_tree.nwk"))
control <- readLines(file.path(folder, "control_file"))
pirName <- strsplit(trimws(control[2]), "[[:space:]]+")[[1]][1]
pirLines <- readLines(file.path(folder, pirName))
rows <- list()
k <- 1
while (k <= length(pirLines)) {
  if (startsWith(pirLines[k], ">")) {
    name <- sub("^>[^;]*;", "", pirLines[k])
    k <- k + 2
    text <- ""
    while (k <= length(pirLines) && !startsWith(pirLines[k], ">")) {
      text <- paste0(text, gsub("[[:space:]]", "", pirLines[k]))
      k <- k + 1
    }
    rows[[name]] <- sub("\\*.*$", "", text)
  } else {
    k <- k + 1
  }
}
classes <- list()
for (line in readLines(file.path(folder, "SiteL.crypt"))) {
  w <- strsplit(trimws(line), "[[:space:]]+")[[1]]
  if (length(w) >= 6) classes[[w[1]]] <- w[5:6]
}
corrs <- read.delim(file.path(folder, "corrs.tsv"), stringsAsFactors = FALSE)
corrs <- corrs[corrs$fit != "unfitted" & !is.na(corrs$lr), ]
corrs <- corrs[order(-corrs$lr), ]
top <- min(nrow(corrs), count %/% 2)
rest <- seq_len(nrow(corrs))[-seq_len(top)]
spread <- if (length(rest) > 0) rest[unique(round(seq(1, length(rest), length.out = min(length(rest), count - top))))] else integer(0)
chosen <- corrs[c(seq_len(top), spread), ]
classOf <- function(site, tip) {
  residue <- substr(rows[[tip]], site + 1, site + 1)
  split <- classes[[as.character(site)]]
  if (grepl(residue, split[1], fixed = TRUE)) "1" else if (grepl(residue, split[2], fixed = TRUE)) "2" else NA
}
worst <- 0
times <- c()
cat("site_i site_j lr_talwick lr_fitpagel rel_diff fitpagel_s\n")
for (r in seq_len(nrow(chosen))) {
  i <- chosen$site_i[r]
  j <- chosen$site_j[r]
  x <- setNames(sapply(tree$tip.label, function(t) classOf(i, t)), tree$tip.label)
  y <- setNames(sapply(tree$tip.label, function(t) classOf(j, t)), tree$tip.label)
  elapsed <- system.time(fit <- fitPagel(tree, x, y))[["elapsed"]]
  lr <- 2 * (fit$dependent.logL - fit$independent.logL)
  rel <- abs(chosen$lr[r] - lr) / max(lr, 1)
  worst <- max(worst, rel)
  times <- c(times, elapsed)
  cat(sprintf("%d %d %.6f %.6f %.2e %.3f\n", i, j, chosen$lr[r], lr, rel, elapsed))
}
cat(sprintf("max_rel_diff %.3e median_fitpagel_s %.4f pairs %d\n", worst, median(times), nrow(chosen)))
