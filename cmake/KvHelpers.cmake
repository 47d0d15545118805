# Warnings and sanitizers for the project's own targets only.
add_library(kv_options INTERFACE)
target_compile_options(kv_options INTERFACE
  -Wall -Wextra -Wformat=2 -Wformat-security -Werror=format-security -Wno-format-nonliteral)
if(KV_SANITIZE)
  target_compile_options(kv_options INTERFACE -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(kv_options INTERFACE -fsanitize=address,undefined -fno-sanitize-recover=all)
endif()
if(KV_FUZZ)
  target_compile_options(kv_options INTERFACE -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
    -fno-omit-frame-pointer)
  target_link_options(kv_options INTERFACE -fsanitize=address,undefined -fno-sanitize-recover=all)
endif()

# kv_add_test(NAME SOURCES a.cpp b.cpp LIBS lib... [LABELS l...] [ENVIRONMENT V=x...] [DEFINITIONS D=x...])
# One GoogleTest binary (OWN_MAIN: the sources bring main(); otherwise tests/support/test_main.cpp);
# every TEST becomes its own CTest case.
function(kv_add_test name)
  cmake_parse_arguments(T "OWN_MAIN" "" "SOURCES;LIBS;LABELS;ENVIRONMENT;DEFINITIONS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock Threads::Threads kv_options)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support ${PROJECT_SOURCE_DIR}/src)
  if(NOT T_OWN_MAIN)
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/test_main.cpp)
  endif()
  target_compile_definitions(${name} PRIVATE
    KV_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data"
    KV_BINARY_DIR="${PROJECT_BINARY_DIR}" ${T_DEFINITIONS})
  set(env "TZ=Europe/Berlin" ${T_ENVIRONMENT})
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${T_LABELS}" ENVIRONMENT "${env}" TIMEOUT 300)
endfunction()
