# The hardening Debian builds its packages with, from dpkg-buildflags with every hardening feature on:
# fortified libc calls, the strong stack protector, read-only relocations bound at start-up, and PIE.
# Optimisation, debug information and path maps stay with the build type.
include(CheckPIESupported)
check_pie_supported()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

find_program(SHOTLYN_DPKG_BUILDFLAGS dpkg-buildflags)
if(SHOTLYN_DPKG_BUILDFLAGS)
    foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
        execute_process(
            COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                    ${SHOTLYN_DPKG_BUILDFLAGS} --get ${kind}
            OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
        separate_arguments(flags UNIX_COMMAND "${flags}")
        list(FILTER flags EXCLUDE REGEX "^-(g|O|ffile-prefix-map=|fdebug-prefix-map=)")
        set(SHOTLYN_HARDENING_${kind} ${flags})
    endforeach()
else()
    # The same flags where dpkg is missing.
    set(SHOTLYN_HARDENING_CPPFLAGS -D_FORTIFY_SOURCE=2)
    set(SHOTLYN_HARDENING_CXXFLAGS -fstack-protector-strong -Wformat -Werror=format-security)
    set(SHOTLYN_HARDENING_LDFLAGS -Wl,-z,relro -Wl,-z,now)
endif()
add_compile_options(${SHOTLYN_HARDENING_CPPFLAGS} ${SHOTLYN_HARDENING_CXXFLAGS})
add_link_options(${SHOTLYN_HARDENING_LDFLAGS})
list(JOIN SHOTLYN_HARDENING_CPPFLAGS " " cpp)
list(JOIN SHOTLYN_HARDENING_CXXFLAGS " " cxx)
list(JOIN SHOTLYN_HARDENING_LDFLAGS " " ld)
message(STATUS "Hardening: ${cpp} ${cxx} ${ld}")
