# Tests of the picture codecs, the resampler and image preparation.
if(TARGET shotlyn_codecs)
    shotlyn_test(test_codecs SOURCES test_codecs.cpp test_main.cpp LIBS shotlyn_codecs PNG::PNG JPEG::JPEG)
endif()
