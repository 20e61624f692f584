# The native build's installed layout beyond the program and its plugin
# (tools/CMakeLists.txt): the manual page and the package's documents. And the
# Debian package of that layout under /usr.

# The manual page names the version. Both are compressed as Debian wants
# them, with no time stamp inside, so that a build gives the same bytes every
# time.
configure_file(${CMAKE_CURRENT_LIST_DIR}/stampel.1 ${PROJECT_BINARY_DIR}/packaging/stampel.1 @ONLY)
set(compressed)
foreach(text ${PROJECT_BINARY_DIR}/packaging/stampel.1 ${CMAKE_CURRENT_LIST_DIR}/changelog)
  get_filename_component(name ${text} NAME)
  set(out ${PROJECT_BINARY_DIR}/packaging/${name}.gz)
  add_custom_command(OUTPUT ${out} COMMAND gzip -9 -n -c ${text} > ${out} DEPENDS ${text} VERBATIM)
  list(APPEND compressed ${out})
endforeach()
add_custom_target(stampel_documents ALL DEPENDS ${compressed})

install(FILES ${PROJECT_BINARY_DIR}/packaging/stampel.1.gz DESTINATION share/man/man1)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${CMAKE_CURRENT_LIST_DIR}/copyright
  ${PROJECT_BINARY_DIR}/packaging/changelog.gz DESTINATION share/doc/stampel)

set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
  GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The Stampel developers <stampel@example.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The C and C++ runtimes, at the versions the build's symbols need.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "stamps each video frame's number into its picture")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "stampel burns every frame's own number into its bottom 14 rows, as an
opaque block of digits at the right or left edge, in YUV4MPEG2 or raw
RGB24, RGB32, YUY2, YV12 and I420 video, through files or ffmpeg pipelines.
With --check it reads the numbers back, also after lossy encoding, and
reports dropped, repeated, reordered and unreadable frames.
.
The stamping is done by the Stampel plugin, the same filter as the
AviSynth 2.5 plugin of that name, which stampel loads from /usr/lib/stampel.")
