# Test builds sign their own updates: a minisign key pair made once, when the build is configured and the
# secret key is missing (as the test certificates are), with no password on the secret key. The build then
# trusts its public key in place of the maker's.
set(CORVELLA_UPDATER_TEST_KEY "" CACHE FILEPATH
    "A minisign secret key made for this build (test builds); its public key replaces CORVELLA_UPDATER_PUBKEY")

if(CORVELLA_UPDATER_TEST_KEY)
  get_filename_component(corvella_updater_key_dir "${CORVELLA_UPDATER_TEST_KEY}" DIRECTORY)
  set(corvella_updater_test_pub "${corvella_updater_key_dir}/updater.pub")
  if(NOT EXISTS "${CORVELLA_UPDATER_TEST_KEY}" OR NOT EXISTS "${corvella_updater_test_pub}")
    find_program(MINISIGN_EXECUTABLE minisign REQUIRED)
    file(MAKE_DIRECTORY "${corvella_updater_key_dir}")
    execute_process(
      COMMAND ${MINISIGN_EXECUTABLE} -G -f -W -p "${corvella_updater_test_pub}" -s "${CORVELLA_UPDATER_TEST_KEY}"
      RESULT_VARIABLE failed OUTPUT_QUIET ERROR_VARIABLE errors)
    if(failed)
      message(FATAL_ERROR "minisign could not make the test updater key pair: ${errors}")
    endif()
    message(STATUS "Made a test updater key pair in ${corvella_updater_key_dir}")
  endif()
  # The build carries the public-key file as base64 of its text.
  find_program(BASE64_EXECUTABLE base64 REQUIRED)
  execute_process(COMMAND ${BASE64_EXECUTABLE} -w0 "${corvella_updater_test_pub}"
                  OUTPUT_VARIABLE CORVELLA_UPDATER_PUBKEY OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
endif()
