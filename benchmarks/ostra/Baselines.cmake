# The camera replies are built on the tests' fake camera driver.
set(ostra_BENCH_INCLUDES ${CMAKE_SOURCE_DIR}/tests/fakes)
