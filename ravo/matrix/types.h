// Types named by the statistics interfaces (included at the end of ravo/core/ravo.h).
#pragma once
#include "ravo/core/ravo.h"

// The twelve statistics of an image as a 1x12 column of doubles: minimum, maximum, mean,
// variance, then x, y, z, c of the first minimum and x, y, z, c of the first maximum.
using StatisticsVector = Ravo<double>;
// Variance estimator code: 0 second moment, 1 unbiased, 2 median absolute deviation, 3 (and any
// other value) smallest half of the squares.
using VarianceMethod = int;
