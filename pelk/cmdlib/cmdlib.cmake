# The command library: the *.pelk texts are packed at build time, by a small tool built from
# ravo, into a generated source holding the compressed serialized buffer.
add_executable(pelk_pack_library ${CMAKE_SOURCE_DIR}/pelk/cmdlib/pack_library.cpp)
target_link_libraries(pelk_pack_library PRIVATE ravo)

file(GLOB PELK_CMDLIB_TEXTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/pelk/cmdlib/*.pelk)
list(SORT PELK_CMDLIB_TEXTS)
set(PELK_CMDLIB_OUTPUT ${CMAKE_BINARY_DIR}/generated/pelk_library.cpp)
add_custom_command(
  OUTPUT ${PELK_CMDLIB_OUTPUT}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND pelk_pack_library ${PELK_CMDLIB_OUTPUT} ${PELK_CMDLIB_TEXTS}
  DEPENDS pelk_pack_library ${PELK_CMDLIB_TEXTS}
  COMMENT "Packing the command library"
  VERBATIM)
set(PELK_GENERATED_SOURCES ${PELK_CMDLIB_OUTPUT})
