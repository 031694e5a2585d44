# Tests of the image service client and its stand-in host.
shotlyn_test(test_imagehost_fixture SOURCES test_imagehost_fixture.cpp test_main.cpp LIBS Qt6::Network)
shotlyn_test(test_text_helpers SOURCES test_text_helpers.cpp test_main.cpp LIBS shotlyn_service)
shotlyn_test(test_http_client SOURCES test_http_client.cpp test_main.cpp LIBS shotlyn_service Qt6::Network)
shotlyn_test(test_upload_anonymous SOURCES test_upload_anonymous.cpp test_main.cpp LIBS shotlyn_service Qt6::Network)
