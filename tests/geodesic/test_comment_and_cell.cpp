// The comment output and the sampled geometry cell.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "Orv_Config.h"
#include "Orv_GeometryCell.h"
