# Upload throughput and memory against the stand-in host, side by side with the curl tool.
if(TARGET shotlyn_service)
    add_executable(bench_upload bench_upload.cpp)
    target_include_directories(bench_upload PRIVATE ${CMAKE_SOURCE_DIR}/tests/common)
    target_compile_definitions(bench_upload PRIVATE
        SHOTLYN_IMAGEHOST="${CMAKE_SOURCE_DIR}/tools/imagehost/imagehost.py")
    target_link_libraries(bench_upload PRIVATE shotlyn_service Qt6::Network benchmark::benchmark shotlyn_warnings)
endif()
