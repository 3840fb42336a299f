# The HTTPS client (libcurl) with its built-in root certificates and the test roots, and reply bodies to
# UTF-8 by the charset of their media type (glibc's iconv).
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
  ${PROJECT_SOURCE_DIR}/src/platform/http/charset_iconv.cpp
  "${corvella_http_generated}/root_certificates.cpp"
  "${corvella_http_generated}/root_certificates.hpp"
)
target_include_directories(corvella_http PUBLIC ${PROJECT_SOURCE_DIR}/src PRIVATE "${corvella_http_generated}")
target_link_libraries(corvella_http PUBLIC corvella_foundation PRIVATE corvella_warnings PkgConfig::CORVELLA_CURL
                      PkgConfig::CORVELLA_OPENSSL)
