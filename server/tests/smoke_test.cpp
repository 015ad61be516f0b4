/*
 * Checks only that the server test target compiles, links and runs.
 */
#include <gtest/gtest.h>

TEST(Server, Builds) { SUCCEED(); }
