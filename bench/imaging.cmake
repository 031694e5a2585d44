# Benchmarks of the picture codecs, the resampler and image preparation.
if(TARGET shotlyn_codecs)
    add_executable(bench_codecs bench_codecs.cpp)
    target_link_libraries(bench_codecs PRIVATE shotlyn_codecs PNG::PNG Qt6::Gui benchmark::benchmark shotlyn_warnings)
endif()
if(TARGET shotlyn_capture AND TARGET shotlyn_codecs)
    add_executable(bench_resample bench_resample.cpp PhotoLike.h)
    target_link_libraries(bench_resample PRIVATE shotlyn_capture benchmark::benchmark shotlyn_warnings)
    # The whole preparation as one process, for bench/compare-imaging.
    add_executable(prepare_file prepare_file.cpp PhotoLike.h)
    target_link_libraries(prepare_file PRIVATE shotlyn_capture shotlyn_warnings)
endif()
# The reference for the resampler's speed, built when libvips' headers are installed.
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
    pkg_check_modules(VIPS QUIET IMPORTED_TARGET vips)
endif()
if(VIPS_FOUND)
    add_executable(bench_vips_resize vips_resize.cpp PhotoLike.h)
    target_link_libraries(bench_vips_resize PRIVATE shotlyn_platform_core PkgConfig::VIPS benchmark::benchmark
                                                    shotlyn_warnings)
endif()
