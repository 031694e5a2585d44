shotlyn_test(test_link_forms SOURCES test_link_forms.cpp test_main.cpp LIBS shotlyn_app)
shotlyn_test(test_cli_upload SOURCES test_cli_upload.cpp test_main.cpp LIBS Qt6::Network Qt6::Gui)
add_dependencies(test_cli_upload shotlyn)
shotlyn_test(test_version_check SOURCES test_version_check.cpp test_main.cpp LIBS shotlyn_app)
