# fitpagel_pairs.R FOLDER [N [TOOL]]: phytools' fitPagel (Debian's
# r-cran-phytools) on pairs of a `talwick-pairs --model dependent` scan in
# FOLDER, beside talwick's own fit of the same pair.  FOLDER holds
# dependent_tree.nwk (the tree rooted where the scan roots it), corrs.tsv,
# SiteL.crypt (each site's two classes) and control_file (which names the
# alignment, in PIR form).  N pairs (default 12) are compared: the N/2 with
# the largest lr and N - N/2 spread evenly over the others.
#
# Without TOOL, prints one line per pair
#   site_i site_j lr_talwick lr_fitpagel rel_diff fitpagel_s
# (rel_diff = |lr_talwick - lr_fitpagel| / max(lr_fitpagel, 1)), then the
# largest rel_diff and the median CPU time of one fitPagel call.  fitPagel runs
# with its defaults (model "ARD", dependent vs independent, method "fitMk").
#
# With TOOL (build/bench/dependent_pair), each pair is also fitted by TOOL
# (talwick's fit of one pair, timed over repeated fits), and both sides'
# maxima are checked against each other: each likelihood is evaluated at the
# other side's rates (fitMk with fixedQ; TOOL --at), and fitMk is started
# again from talwick's rates and from two random points on the log scale, so
# that "best" is the highest log-likelihood phytools' code reaches for each
# model.  Prints per pair
#   i j | lnL_ind talwick fitpagel best | lnL_dep talwick fitpagel best |
#   lr talwick fitpagel best | rel_diff(talwick, best) | ours_at_theirs
#   theirs_at_ours | fitpagel_s talwick_s (CPU seconds of one fit)
# and at the end the pairs within 1e-2 and the ratio of median times.  With
# the environment variable FITPAGEL_KEEP naming a folder, each pair's states
# (states_I_J.txt) and phytools' four log-likelihoods (phytools.txt: i j
# fitPagel independent, dependent, best independent, dependent, seconds) are
# kept there.
# Exits with status 3 when phytools is not installed.
args <- commandArgs(trailingOnly = TRUE)
if (length(args) < 1 || length(args) > 3) stop("usage: Rscript fitpagel_pairs.R FOLDER [N [TOOL]]")
if (!suppressMessages(requireNamespace("phytools", quietly = TRUE))) quit(status = 3)
suppressMessages(library(phytools))
folder <- args[1]
count <- if (length(args) >= 2) as.integer(args[2]) else 12L
tool <- if (length(args) == 3) args[3] else NA
treeFile <- file.path(folder, "dependent_tree.nwk")
tree <- read.tree(treeFile)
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
# fitPagel's two index matrices (rows and columns 1|1, 1|2, 2|1, 2|2).
iQ <- matrix(c(0, 1, 2, 0, 3, 0, 0, 2, 4, 0, 0, 1, 0, 4, 3, 0), 4, 4, byrow = TRUE)
dQ <- matrix(c(0, 1, 2, 0, 3, 0, 0, 4, 5, 0, 0, 6, 0, 7, 8, 0), 4, 4, byrow = TRUE)
rateMatrix <- function(index, rates) {
  q <- matrix(0, 4, 4)
  q[index > 0] <- rates[index[index > 0]]
  diag(q) <- -rowSums(q)
  dimnames(q) <- list(c("1|1", "1|2", "2|1", "2|2"), c("1|1", "1|2", "2|1", "2|2"))
  q
}
worst <- 0
times <- c()
ourTimes <- c()
agree <- 0
if (is.na(tool)) {
  cat("site_i site_j lr_talwick lr_fitpagel rel_diff fitpagel_s\n")
} else {
  cat("i j | ind: talwick fitpagel best | dep: talwick fitpagel best | lr: talwick fitpagel best | rel_diff | ours_at_fitpagel fitpagel_at_ours | fitpagel_s talwick_s\n")
}
set.seed(17)
# Seconds of CPU (user and system) of one call: wall time on a shared machine
# measures the other work as much as this.
cpu <- function(t) t[["user.self"]] + t[["sys.self"]]
# FITPAGEL_EARLIER names a phytools.txt kept by an earlier run: its best
# log-likelihoods stand for the further fitMk starts, which are skipped.
earlier <- if (nzchar(Sys.getenv("FITPAGEL_EARLIER"))) {
  read.table(Sys.getenv("FITPAGEL_EARLIER"), col.names = c("i", "j", "fpInd", "fpDep", "bestInd", "bestDep", "s"))
} else NULL
statesFile <- tempfile()
for (r in seq_len(nrow(chosen))) {
  i <- chosen$site_i[r]
  j <- chosen$site_j[r]
  x <- setNames(sapply(tree$tip.label, function(t) classOf(i, t)), tree$tip.label)
  y <- setNames(sapply(tree$tip.label, function(t) classOf(j, t)), tree$tip.label)
  # A tip missing either site is missing both (talwick's rule); fitPagel
  # then takes class probabilities, 1/2 each, which lowers both models' lnL
  # by log(4) per such tip, added back here.
  missing <- is.na(x) | is.na(y)
  if (any(missing)) {
    asMatrix <- function(v) {
      m <- cbind("1" = as.numeric(v == "1"), "2" = as.numeric(v == "2"))
      m[missing, ] <- 1
      rownames(m) <- names(v)
      m
    }
    elapsed <- cpu(system.time(fit <- fitPagel(tree, asMatrix(x), asMatrix(y))))
    fit$independent.logL <- fit$independent.logL + sum(missing) * log(4)
    fit$dependent.logL <- fit$dependent.logL + sum(missing) * log(4)
  } else {
    elapsed <- cpu(system.time(fit <- fitPagel(tree, x, y)))
  }
  lr <- 2 * (fit$dependent.logL - fit$independent.logL)
  times <- c(times, elapsed)
  if (is.na(tool)) {
    rel <- abs(chosen$lr[r] - lr) / max(lr, 1)
    worst <- max(worst, rel)
    cat(sprintf("%d %d %.6f %.6f %.2e %.3f\n", i, j, chosen$lr[r], lr, rel, elapsed))
    next
  }
  writeLines(paste(names(x), ifelse(is.na(x), "?", x), ifelse(is.na(y), "?", y)), statesFile)
  # fitPagel's dependent rates in fitMk's index order, which is talwick's.
  fpRates <- fit$dependent.Q[dQ > 0][order(dQ[dQ > 0])]
  ours <- system(paste(shQuote(tool), shQuote(treeFile), shQuote(statesFile), "--repeat 5 --at",
                       paste(sprintf("%.17g", fpRates), collapse = " ")), intern = TRUE)
  word <- function(key) as.numeric(strsplit(grep(paste0("^", key, " "), ours, value = TRUE), " ")[[1]][-1])
  ind <- word("independent")
  dep <- word("dependent")
  secs <- word("seconds")[1]
  oursAtTheirs <- word("at")[1]
  ourTimes <- c(ourTimes, secs)
  xy <- setNames(factor(paste(x, y, sep = "|"), levels = c("1|1", "1|2", "2|1", "2|2")), names(x))
  X <- to.matrix(xy, levels(xy))
  X[missing, ] <- 1  # missing data: every state possible
  theirsAtOurs <- fitMk(tree, X, model = dQ, fixedQ = rateMatrix(dQ, dep[-1]))$logLik
  # Further starts of phytools' own search.
  bestDep <- max(fit$dependent.logL, theirsAtOurs)
  bestInd <- max(fit$independent.logL,
                 fitMk(tree, X, model = iQ, fixedQ = rateMatrix(iQ, ind[-1][c(3, 1, 4, 2)]))$logLik)
  known <- if (!is.null(earlier)) earlier[earlier$i == i & earlier$j == j, ] else NULL
  if (!is.null(known) && nrow(known) == 1) {
    bestInd <- max(bestInd, known$bestInd)
    bestDep <- max(bestDep, known$bestDep)
  } else {
    starts <- list(pmax(dep[-1], 1e-8), exp(rnorm(8, log(fpRates[1] + 1e-3), 2)),
                   exp(rnorm(8, 0, 2)))
    for (s in starts) {
      f <- fitMk(tree, X, model = dQ, q.init = s)
      bestDep <- max(bestDep, f$logLik)
    }
    f <- fitMk(tree, X, model = iQ, q.init = pmax(ind[-1][c(3, 1, 4, 2)], 1e-8))
    bestInd <- max(bestInd, f$logLik)
  }
  bestLr <- 2 * (bestDep - bestInd)
  ourLr <- 2 * (dep[1] - ind[1])
  rel <- abs(ourLr - bestLr) / max(bestLr, 1)
  worst <- max(worst, rel)
  agree <- agree + (rel <= 1e-2)
  if (nzchar(Sys.getenv("FITPAGEL_KEEP"))) {
    keep <- Sys.getenv("FITPAGEL_KEEP")
    file.copy(statesFile, file.path(keep, sprintf("states_%d_%d.txt", i, j)), overwrite = TRUE)
    cat(sprintf("%d %d %.10f %.10f %.10f %.10f %.3f\n", i, j, fit$independent.logL,
                fit$dependent.logL, bestInd, bestDep, elapsed),
        file = file.path(keep, "phytools.txt"), append = TRUE)
  }
  cat(sprintf("%d %d | %.5f %.5f %.5f | %.5f %.5f %.5f | %.5f %.5f %.5f | %.2e | %.5f %.5f | %.3f %.5f\n",
              i, j, ind[1], fit$independent.logL, bestInd, dep[1], fit$dependent.logL, bestDep,
              ourLr, lr, bestLr, rel, oursAtTheirs, theirsAtOurs, elapsed, secs))
}
if (is.na(tool)) {
  cat(sprintf("max_rel_diff %.3e median_fitpagel_s %.4f pairs %d\n", worst, median(times), nrow(chosen)))
} else {
  cat(sprintf("max_rel_diff %.3e within_1e-2 %d of %d median_fitpagel_s %.4f median_talwick_s %.6f ratio %.0f\n",
              worst, agree, nrow(chosen), median(times), median(ourTimes),
              median(times) / median(ourTimes)))
}
