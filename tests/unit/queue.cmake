shotlyn_test(test_link_forms SOURCES test_link_forms.cpp test_main.cpp LIBS shotlyn_app)
