# Sanitized builds, each in a folder of its own (scripts/test --sanitize):
# "address" checks memory errors, leaks and undefined behaviour, "thread" data
# races. Line tables only: enough for readable reports at a fraction of full
# debug information's compile time.
set(TRAMELO_SANITIZE "" CACHE STRING "Sanitizers to build with: empty, address (with undefined) or thread")
set_property(CACHE TRAMELO_SANITIZE PROPERTY STRINGS "" address thread)
if(TRAMELO_SANITIZE STREQUAL "address")
    set(tramelo_sanitizer_flags -fsanitize=address,undefined -fno-omit-frame-pointer -gline-tables-only)
elseif(TRAMELO_SANITIZE STREQUAL "thread")
    set(tramelo_sanitizer_flags -fsanitize=thread -fno-omit-frame-pointer -gline-tables-only)
elseif(NOT TRAMELO_SANITIZE STREQUAL "")
    message(FATAL_ERROR "TRAMELO_SANITIZE is '${TRAMELO_SANITIZE}': use address or thread")
endif()
# clang defines no __SANITIZE_ADDRESS__: a target that must know (the tests'
# counting allocators, which the sanitizers' own would clash with) takes this
# definition.
set(TRAMELO_SANITIZED_DEFINITION "")
if(tramelo_sanitizer_flags)
    set(TRAMELO_SANITIZED_DEFINITION TRAMELO_SANITIZED=1)
endif()
if(tramelo_sanitizer_flags)
    add_compile_options(${tramelo_sanitizer_flags})
    add_link_options(${tramelo_sanitizer_flags})
endif()
