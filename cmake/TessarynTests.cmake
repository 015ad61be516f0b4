# Test registration shared by the unit test folders.
include(GoogleTest)

# Registers a GoogleTest binary with CTest, one entry per case, named
# <prefix>.<Suite>.<Case> and labelled `unit`. The cases are listed when ctest
# starts rather than after linking, so a build never runs a test binary (a
# sanitizer report at listing time then shows up as a failing test, not a
# failed build).
function(tessaryn_unit_tests target prefix)
  gtest_discover_tests(${target}
    TEST_PREFIX ${prefix}.
    EXTRA_ARGS --gtest_brief=1
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS unit)
endfunction()
