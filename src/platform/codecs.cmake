# Picture codecs: BMP of our own, PNG read with libpng and written on libdeflate, JPEG with libjpeg-turbo.
find_package(PNG REQUIRED GLOBAL)
find_package(JPEG REQUIRED GLOBAL)
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBDEFLATE REQUIRED IMPORTED_TARGET libdeflate)

add_library(shotlyn_codecs STATIC
    ${CMAKE_CURRENT_LIST_DIR}/BmpCodec.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PngCodec.cpp
    ${CMAKE_CURRENT_LIST_DIR}/JpegCodec.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CodecSupport.h
    ${CMAKE_CURRENT_LIST_DIR}/ImageCodecs.h
)
target_include_directories(shotlyn_codecs PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(shotlyn_codecs
    PUBLIC shotlyn_platform_core
    PRIVATE PNG::PNG JPEG::JPEG PkgConfig::LIBDEFLATE shotlyn_warnings)
