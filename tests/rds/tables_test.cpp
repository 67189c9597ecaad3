#include "rds/country_table.h"
#include "rds/pty_table.h"

#include <gtest/gtest.h>
