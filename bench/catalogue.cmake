# Folder scans of the station's catalogue into the local and the server database.
if(TARGET fwdesk_catalogue)
  bench_benchmark(bench_catalogue SOURCES catalogue_bench.cpp
    DEPS fwdesk_catalogue fwdesk_images common)
endif()
