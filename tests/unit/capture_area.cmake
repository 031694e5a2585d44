# The capture overlay's area for layouts of several monitors, and darkening.
if(TARGET shotlyn_capture)
    shotlyn_test(test_capture_area SOURCES test_capture_area.cpp test_main.cpp LIBS shotlyn_capture)
endif()
