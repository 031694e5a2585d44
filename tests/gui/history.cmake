find_package(Qt6 REQUIRED COMPONENTS Test)
shotlyn_test(test_uploads_form SOURCES test_uploads_form.cpp test_main_gui.cpp LIBS shotlyn_app Qt6::Test)
