# The HTTPS client (libcurl) with its built-in root certificates, the test roots and the client's test.
pkg_check_modules(CORVELLA_CURL REQUIRED IMPORTED_TARGET libcurl)
# The TLS contexts libcurl makes are OpenSSL's: the built-in roots are handed to them parsed.
pkg_check_modules(CORVELLA_OPENSSL REQUIRED IMPORTED_TARGET libssl libcrypto)

# The roots every build trusts: Mozilla's set as Debian's ca-certificates package ships it, read when the
# program is built. The system's store is never read at run time.
set(CORVELLA_MOZILLA_ROOTS "/etc/ssl/certs/ca-certificates.crt" CACHE FILEPATH
    "The PEM bundle of public root certificates built into the program")
if(NOT EXISTS "${CORVELLA_MOZILLA_ROOTS}")
  message(FATAL_ERROR "No root certificates at ${CORVELLA_MOZILLA_ROOTS}: install the ca-certificates package")
endif()

# Test builds: a root certificate of their own and a certificate for 127.0.0.1 and localhost signed by it
# (server.pem, server.key beside the root), made once, when the root is missing.
function(corvella_make_test_certificates root)
  get_filename_component(dir "${root}" DIRECTORY)
  find_program(OPENSSL_EXECUTABLE openssl REQUIRED)
  file(MAKE_DIRECTORY "${dir}")
  file(WRITE "${dir}/openssl.cnf" [=[
[req]
distinguished_name = name
prompt = no
[name]
[root]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[server]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = IP:127.0.0.1, DNS:localhost
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
]=])
  string(RANDOM LENGTH 16 ALPHABET "0123456789abcdef" serial)
  set(key_options "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes")
  set(steps
    "req -x509 ${key_options} -keyout root.key -out root.pem -days 3650 -subj /CN=Corvella-Test-Root -config openssl.cnf -extensions root"
    "req -new ${key_options} -keyout server.key -out server.csr -subj /CN=127.0.0.1 -config openssl.cnf"
    "x509 -req -in server.csr -CA root.pem -CAkey root.key -set_serial 0x${serial} -days 3650 -out server.pem -extfile openssl.cnf -extensions server")
  foreach(step IN LISTS steps)
    separate_arguments(arguments UNIX_COMMAND "${step}")
    execute_process(COMMAND ${OPENSSL_EXECUTABLE} ${arguments} WORKING_DIRECTORY "${dir}"
                    RESULT_VARIABLE failed OUTPUT_QUIET ERROR_VARIABLE errors)
    if(failed)
      message(FATAL_ERROR "openssl ${step} failed: ${errors}")
    endif()
  endforeach()
  file(REMOVE "${dir}/server.csr")
  get_filename_component(name "${root}" NAME)
  if(NOT name STREQUAL "root.pem")
    file(RENAME "${dir}/root.pem" "${root}")
  endif()
  message(STATUS "Made a test root certificate and a server certificate in ${dir}")
endfunction()

if(CORVELLA_EXTRA_ROOT_CERT AND NOT EXISTS "${CORVELLA_EXTRA_ROOT_CERT}")
  corvella_make_test_certificates("${CORVELLA_EXTRA_ROOT_CERT}")
endif()

# The generator that builds files into the program as byte arrays (a host tool, run while building).
add_executable(embed_files ${PROJECT_SOURCE_DIR}/tools/embed_files.cpp)
target_link_libraries(embed_files PRIVATE corvella_warnings)

set(corvella_http_generated "${CMAKE_CURRENT_BINARY_DIR}/generated/embedded")
if(CORVELLA_EXTRA_ROOT_CERT)
  set(corvella_extra_root "${CORVELLA_EXTRA_ROOT_CERT}")
else()
  # Nothing extra: an empty file keeps the generated interface the same.
  set(corvella_extra_root "${corvella_http_generated}/no_extra_root.pem")
  file(CONFIGURE OUTPUT "${corvella_extra_root}" CONTENT "")
endif()
add_custom_command(
  OUTPUT "${corvella_http_generated}/root_certificates.cpp" "${corvella_http_generated}/root_certificates.hpp"
  COMMAND embed_files "${corvella_http_generated}/root_certificates.cpp" corvella::http::embedded
          "mozilla_roots=${CORVELLA_MOZILLA_ROOTS}" "extra_root=${corvella_extra_root}"
  DEPENDS embed_files "${CORVELLA_MOZILLA_ROOTS}" "${corvella_extra_root}"
  COMMENT "Building the root certificates into the program"
  VERBATIM)

add_library(corvella_http STATIC
  ${PROJECT_SOURCE_DIR}/src/platform/http/http_curl.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/http/roots.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/http/tls_share.cpp
  "${corvella_http_generated}/root_certificates.cpp"
  "${corvella_http_generated}/root_certificates.hpp"
)
target_include_directories(corvella_http PUBLIC ${PROJECT_SOURCE_DIR}/src PRIVATE "${corvella_http_generated}")
target_link_libraries(corvella_http PUBLIC corvella_base PRIVATE corvella_warnings PkgConfig::CORVELLA_CURL
                      PkgConfig::CORVELLA_OPENSSL)

if(CORVELLA_BUILD_TESTS)
  if(NOT CORVELLA_EXTRA_ROOT_CERT)
    message(WARNING "CORVELLA_EXTRA_ROOT_CERT is not set: unit_http is left out (the test preset sets it)")
    return()
  endif()
  find_package(GTest REQUIRED)
  find_program(NODE_EXECUTABLE node REQUIRED)
  get_filename_component(corvella_test_cert_dir "${CORVELLA_EXTRA_ROOT_CERT}" DIRECTORY)

  # What a test that uses tests/support/stand_in_service.cpp needs: link this and list that source.
  add_library(corvella_stand_in INTERFACE)
  target_compile_definitions(corvella_stand_in INTERFACE
    CORVELLA_NODE="${NODE_EXECUTABLE}"
    CORVELLA_STAND_IN_SCRIPT="${PROJECT_SOURCE_DIR}/tests/fixtures/service.mjs"
    CORVELLA_TEST_CERT_DIR="${corvella_test_cert_dir}")

  # The generator's own test input: random bytes (NULs and all) and an empty file.
  set(corvella_embed_test "${CMAKE_CURRENT_BINARY_DIR}/generated/embed_test")
  if(NOT EXISTS "${corvella_embed_test}/random.bin")
    find_program(OPENSSL_EXECUTABLE openssl REQUIRED)
    file(MAKE_DIRECTORY "${corvella_embed_test}")
    execute_process(COMMAND ${OPENSSL_EXECUTABLE} rand -out "${corvella_embed_test}/random.bin" 4096
                    COMMAND_ERROR_IS_FATAL ANY)
  endif()
  file(CONFIGURE OUTPUT "${corvella_embed_test}/empty.bin" CONTENT "")
  add_custom_command(
    OUTPUT "${corvella_embed_test}/embed_test_files.cpp" "${corvella_embed_test}/embed_test_files.hpp"
    COMMAND embed_files "${corvella_embed_test}/embed_test_files.cpp" corvella::test::embedded
            "random_bytes=${corvella_embed_test}/random.bin" "nothing=${corvella_embed_test}/empty.bin"
    DEPENDS embed_files "${corvella_embed_test}/random.bin" "${corvella_embed_test}/empty.bin"
    VERBATIM)

  # Starts stand-ins of the service on its fixed port: one such test at a time.
  corvella_unit_test(unit_http
    SOURCES ${PROJECT_SOURCE_DIR}/tests/unit/http_test.cpp ${PROJECT_SOURCE_DIR}/tests/support/stand_in_service.cpp
            "${corvella_embed_test}/embed_test_files.cpp" "${corvella_embed_test}/embed_test_files.hpp"
    LIBRARIES corvella_http corvella_stand_in
    PROPERTIES RESOURCE_LOCK stand_in_service)
  target_include_directories(unit_http PRIVATE "${corvella_embed_test}")
  target_compile_definitions(unit_http PRIVATE CORVELLA_EMBED_TEST_FILE="${corvella_embed_test}/random.bin")
  set_target_properties(unit_http PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests)
endif()
