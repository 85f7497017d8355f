# The screenshot test: the real window under a virtual X server, driven from the keyboard through a
# batch to its summary, its picture kept in the build folder's tests/screenshots/ and its path printed.
# Skipped (77) where Xvfb, ImageMagick or xdotool is missing.
if(TAVLO_WINDOW AND TARGET tavlo)
  add_test(NAME window_screenshot
           COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/window_screenshot.sh $<TARGET_FILE:tavlo>
                   ${PROJECT_BINARY_DIR}/tests/screenshots)
  set_tests_properties(window_screenshot PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 60 LABELS window)
endif()
# The window's layout and message boxes again at 1.5 times the size, as a desktop scaled for a high-DPI
# screen shows them: nothing may be cut or break inside a word there either.
if(TAVLO_WINDOW AND TARGET window_test)
  add_test(NAME window_layout_scaled COMMAND window_test --gtest_filter=FormLayout.*:MessageBoxes.*)
  set_tests_properties(window_layout_scaled PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_SCALE_FACTOR=1.5"
                                                       LABELS window)
endif()
# What `cmake --install` gives the desktop: the programs, the desktop entry with the drawings' MIME
# type registered, the icon and the manual.
if(TAVLO_WINDOW AND TARGET tavlo)
  add_test(NAME window_install COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/window_install.sh ${PROJECT_BINARY_DIR})
  set_tests_properties(window_install PROPERTIES LABELS window)
endif()
