# cmake -DMAKER=<simcam_make_card> -DCARD=<folder> -P make_test_card.cmake
# Makes the card camhost_test uses in a build without a card maker of its own, with the build
# machine's maker; a fresh one each run, since the tests may not change it but nothing stops them.
if(NOT EXISTS ${MAKER})
  message(FATAL_ERROR "no sample card maker at ${MAKER}: build the native configuration first "
                      "(cmake --preset default && cmake --build --preset default "
                      "--target simcam_make_card), or set CAMHOST_TEST_CARD_MAKER")
endif()
file(REMOVE_RECURSE ${CARD})
file(MAKE_DIRECTORY ${CARD})
execute_process(COMMAND ${MAKER} ${CARD} RESULT_VARIABLE made OUTPUT_QUIET)
if(NOT made EQUAL 0)
  message(FATAL_ERROR "${MAKER} ${CARD} failed (${made})")
endif()
