"""tools/plot as a package: read (the run folder through its run.json), figures (one run's
and several runs' over each other) and summary (summary.md)."""
