# The hex view's paint for a small and a full-size image, and the programmer's
# start to its first painted window with a full-size image loaded.
if(TARGET volmar_window)
  bench_benchmark(bench_hex_view SOURCES ${CMAKE_CURRENT_LIST_DIR}/hex_view_bench.cpp DEPS volmar_window)
endif()
