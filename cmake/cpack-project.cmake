# Read by cpack before it packs: the archives are written with SOURCE_DATE_EPOCH,
# which CMake's archive writer uses for every entry's times, so two builds of
# one commit give the same zip.
if(CPACK_PCBTRANS_SOURCE_DATE AND NOT DEFINED ENV{SOURCE_DATE_EPOCH})
    set(ENV{SOURCE_DATE_EPOCH} "${CPACK_PCBTRANS_SOURCE_DATE}")
endif()
