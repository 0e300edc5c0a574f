// tumbler-sim --compare: two recordings replayed side by side, headless,
// and where their runs part (sandbox/divergence.h).
#pragma once

struct Options;

// Replays o.compareA and o.compareB in lockstep and prints one line: how
// long they agree, or the first tick after which their states differ and the
// bodies that do. Returns the exit code: 0 identical, 1 they differ (in a
// state or in length), 2 a recording that cannot be read.
int compareRecordings(const Options& o);
