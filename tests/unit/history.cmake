shotlyn_test(test_history SOURCES test_history.cpp test_main.cpp LIBS shotlyn_history_core)
shotlyn_test(test_history_cli SOURCES test_history_cli.cpp test_main.cpp LIBS shotlyn_platform Qt6::Network Qt6::Gui)
add_dependencies(test_history_cli shotlyn)
