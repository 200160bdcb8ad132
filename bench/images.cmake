# Loading and saving a full-size image as Intel HEX, beside objcopy and srec_cat.
if(TARGET volmar_images)
  bench_benchmark(bench_images SOURCES ${CMAKE_CURRENT_LIST_DIR}/images_bench.cpp DEPS volmar_images)
endif()
