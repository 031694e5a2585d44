# Benchmarks of the picture codecs, the resampler and image preparation.
if(TARGET shotlyn_codecs)
    add_executable(bench_codecs bench_codecs.cpp)
    target_link_libraries(bench_codecs PRIVATE shotlyn_codecs PNG::PNG Qt6::Gui benchmark::benchmark shotlyn_warnings)
endif()
