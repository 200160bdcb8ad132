# The station's main form: a scan with the window shown, and sorting and
# filtering a grid of 10,000 rows.
if(TARGET fwdesk_ui)
  bench_benchmark(bench_fwdesk_ui SOURCES fwdesk_ui_bench.cpp
    DEPS fwdesk_ui fwdesk_catalogue fwdesk_images common)
endif()
