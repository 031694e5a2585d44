# Image acquisition and processing: the resampler and the preparation of pictures for upload.
add_library(shotlyn_capture STATIC
    ${CMAKE_CURRENT_LIST_DIR}/resample.cpp
    ${CMAKE_CURRENT_LIST_DIR}/resample.h
    ${CMAKE_CURRENT_LIST_DIR}/resample_paths.h
)
# Fused multiply-adds would round differently from the separate multiply and add both resampler paths use.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/resample.cpp PROPERTIES COMPILE_OPTIONS -ffp-contract=off)
target_include_directories(shotlyn_capture PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(shotlyn_capture
    PUBLIC shotlyn_platform_core shotlyn_settings
    PRIVATE shotlyn_warnings)
if(TARGET shotlyn_codecs)
    target_sources(shotlyn_capture PRIVATE
        ${CMAKE_CURRENT_LIST_DIR}/ImagePreparation.cpp
        ${CMAKE_CURRENT_LIST_DIR}/ImagePreparation.h)
    target_link_libraries(shotlyn_capture PUBLIC shotlyn_codecs)
endif()

# Capture names and storage (Qt Core); the clipboard as a picture source (Qt Gui, the codecs for its BMP bytes).
target_sources(shotlyn_capture PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/CaptureNaming.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CaptureNaming.h)
if(TARGET shotlyn_codecs)
    target_sources(shotlyn_capture PRIVATE
        ${CMAKE_CURRENT_LIST_DIR}/ClipboardInput.cpp
        ${CMAKE_CURRENT_LIST_DIR}/ClipboardInput.h)
    target_link_libraries(shotlyn_capture PUBLIC Qt6::Gui)
endif()

# The area capture: the monitor layout and darkening are Qt Core; the screen reading and the overlay need
# Qt Widgets and live in shotlyn_capture_ui.
target_sources(shotlyn_capture PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/ScreenLayout.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ScreenLayout.h)
if(TARGET shotlyn_codecs)
    add_library(shotlyn_capture_ui STATIC
        ${CMAKE_CURRENT_LIST_DIR}/ScreenGrab.cpp
        ${CMAKE_CURRENT_LIST_DIR}/ScreenGrab.h
        ${CMAKE_CURRENT_LIST_DIR}/cropwizFS.cpp
        ${CMAKE_CURRENT_LIST_DIR}/cropwizFS.h)
    target_include_directories(shotlyn_capture_ui PUBLIC ${CMAKE_CURRENT_LIST_DIR})
    target_link_libraries(shotlyn_capture_ui
        PUBLIC shotlyn_capture shotlyn_codecs Qt6::Widgets
        PRIVATE shotlyn_warnings)
endif()

# Window capture: the window list and the picker's grid need Qt Core only; reading the X server and the picker
# itself live in shotlyn_capture_x11.
add_library(shotlyn_window_list STATIC
    ${CMAKE_CURRENT_LIST_DIR}/AppInfo.cpp ${CMAKE_CURRENT_LIST_DIR}/AppInfo.h
    ${CMAKE_CURRENT_LIST_DIR}/DwmGrid.cpp ${CMAKE_CURRENT_LIST_DIR}/DwmGrid.h
)
target_include_directories(shotlyn_window_list PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(shotlyn_window_list PUBLIC Qt6::Core PRIVATE shotlyn_warnings)

if(TARGET shotlyn_codecs)
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(SHOTLYN_CAPTURE_XCB REQUIRED IMPORTED_TARGET xcb)
    add_library(shotlyn_capture_x11 STATIC
        ${CMAKE_CURRENT_LIST_DIR}/X11Windows.cpp ${CMAKE_CURRENT_LIST_DIR}/X11Windows.h
        ${CMAKE_CURRENT_LIST_DIR}/WindowCapture.cpp ${CMAKE_CURRENT_LIST_DIR}/WindowCapture.h
        ${CMAKE_CURRENT_LIST_DIR}/TopWnd.cpp ${CMAKE_CURRENT_LIST_DIR}/TopWnd.h
        ${CMAKE_CURRENT_LIST_DIR}/DwmTest.cpp ${CMAKE_CURRENT_LIST_DIR}/DwmTest.h
    )
    target_include_directories(shotlyn_capture_x11 PUBLIC ${CMAKE_CURRENT_LIST_DIR})
    target_link_libraries(shotlyn_capture_x11
        PUBLIC shotlyn_window_list shotlyn_platform_core shotlyn_codecs Qt6::Widgets
        PRIVATE shotlyn_warnings PkgConfig::SHOTLYN_CAPTURE_XCB)
endif()
