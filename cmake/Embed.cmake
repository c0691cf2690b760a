# wrenlow_embed(TARGET target ROOT dir PREFIX "/wrenlow/")
# Compiles every file below ROOT into the target as a byte array, looked up by
# its path (PREFIX + path relative to ROOT) through wrenlow::resources::find.
function(wrenlow_embed)
  cmake_parse_arguments(EMBED "" "TARGET;ROOT;PREFIX" "" ${ARGN})
  file(GLOB_RECURSE files CONFIGURE_DEPENDS RELATIVE ${EMBED_ROOT} ${EMBED_ROOT}/*)
  list(SORT files)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/EmbeddedResources.cpp)
  set(inputs "")
  foreach(f ${files})
    list(APPEND inputs ${EMBED_ROOT}/${f})
  endforeach()
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DROOT=${EMBED_ROOT} -DPREFIX=${EMBED_PREFIX} -DOUT=${out}
            "-DFILES=${files}" -P ${PROJECT_SOURCE_DIR}/cmake/EmbedGenerate.cmake
    DEPENDS ${inputs} ${PROJECT_SOURCE_DIR}/cmake/EmbedGenerate.cmake
    COMMENT "Embedding resources of ${EMBED_ROOT}")
  target_sources(${EMBED_TARGET} PRIVATE ${out})
endfunction()
