# The HTML report from outside: every page parsed by html5lib and compared with its CSV report, then
# pages used in a real browser (headless Chromium, driven by Selenium, with the page's scripts off and
# on) and printed to PDF (read back by poppler's pdftotext and pdftoppm). The checks fail, never skip,
# when html5lib, Selenium, Chromium or poppler is missing; the corpus drawing's checks skip when the
# shared corpus beside the repository is absent.
add_test(NAME html_report_check
  COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/html_report_check.py $<TARGET_FILE:tavlo-batch>
          ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/../shared)
add_test(NAME html_report_browser_sample
  COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/html_report_browser.py $<TARGET_FILE:tavlo-batch>
          ${PROJECT_SOURCE_DIR}/examples/sample.sfc --mixed-colours)
add_test(NAME html_report_browser_corpus
  COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/html_report_browser.py $<TARGET_FILE:tavlo-batch>
          ${PROJECT_SOURCE_DIR}/../shared/corpus/sfc/D0LS004Z.SFC)
set_tests_properties(html_report_browser_corpus PROPERTIES SKIP_RETURN_CODE 77)
