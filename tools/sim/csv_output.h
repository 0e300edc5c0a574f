// Body states as CSV (--csv): a header, then per written frame one row per
// dynamic body.
#pragma once

#include <cstdio>

struct BodyStore;

void writeCsvHeader(FILE* f);
void writeCsvRows(FILE* f, long frame, const BodyStore& bodies);
