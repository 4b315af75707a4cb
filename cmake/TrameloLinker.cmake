# A faster linker when one is installed (scripts/setup installs mold; lld is
# the fallback): the test executables are relinked after every edit.
include(CheckLinkerFlag)
foreach(linker IN ITEMS mold lld)
    check_linker_flag(CXX "-fuse-ld=${linker}" TRAMELO_LINKER_${linker})
    if(TRAMELO_LINKER_${linker})
        add_link_options("-fuse-ld=${linker}")
        break()
    endif()
endforeach()
