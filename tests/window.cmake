# The screenshot test: the real window under a virtual X server, its picture kept in the build
# folder's tests/screenshots/ and its path printed. Skipped (77) where Xvfb or ImageMagick is missing.
if(TAVLO_WINDOW AND TARGET tavlo)
  add_test(NAME window_screenshot
           COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/window_screenshot.sh $<TARGET_FILE:tavlo>
                   ${PROJECT_BINARY_DIR}/tests/screenshots)
  set_tests_properties(window_screenshot PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 60 LABELS window)
endif()
