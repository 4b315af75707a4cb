# LLVM's linker (scripts/setup installs it with clang): as fast as mold here,
# and mold 1.10 (Debian 12's) can start the read-only-after-relocation range
# a few bytes before its segment, so a program it links may refuse to start
# ("cannot apply additional memory protection after relocation").
include(CheckLinkerFlag)
check_linker_flag(CXX "-fuse-ld=lld" TRAMELO_LINKER_lld)
if(TRAMELO_LINKER_lld)
    add_link_options("-fuse-ld=lld")
endif()
