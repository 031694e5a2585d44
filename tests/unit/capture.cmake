# Tests of capture naming and storage.
if(TARGET shotlyn_capture)
    shotlyn_test(test_capture_naming SOURCES test_capture_naming.cpp test_main.cpp LIBS shotlyn_capture)
endif()
