# Programming and verifying whole chips through the simulated board, with the
# waits of the sequences recorded instead of slept.
if(TARGET volmar_devices AND TARGET boardsim_lib)
  bench_benchmark(bench_devices SOURCES ${CMAKE_CURRENT_LIST_DIR}/devices_bench.cpp
    DEPS volmar_devices boardsim_lib)
endif()
