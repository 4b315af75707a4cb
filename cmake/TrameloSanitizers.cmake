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
# The thread runtime, linked whole into an executable, defines operator new and
# delete, which the tests' counting allocator also defines. As a shared library
# it is interposed by the counter's instead, so the counts still hold there.
if(TRAMELO_SANITIZE STREQUAL "thread")
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libclang_rt.tsan-x86_64.so
        OUTPUT_VARIABLE tramelo_thread_runtime OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    cmake_path(GET tramelo_thread_runtime PARENT_PATH tramelo_sanitizer_runtime_dir)
    add_link_options(-shared-libsan "LINKER:-rpath,${tramelo_sanitizer_runtime_dir}")
endif()
