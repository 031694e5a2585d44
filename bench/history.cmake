# Loading, saving and adding to the upload history at growing sizes.
if(TARGET shotlyn_history_core)
    add_executable(bench_history bench_history.cpp)
    target_link_libraries(bench_history PRIVATE shotlyn_history_core benchmark::benchmark shotlyn_warnings)
endif()
