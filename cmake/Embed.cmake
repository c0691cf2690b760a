# wrenlow_embed(TARGET target ROOT dir PREFIX "/wrenlow/" [EXTRA name file ...])
# Compiles every file below ROOT into the target as a byte array, looked up by
# its path (PREFIX + path relative to ROOT) through wrenlow::resources::find.
# EXTRA adds files from elsewhere (a library from node_modules) under
# PREFIX + name.
function(wrenlow_embed)
  cmake_parse_arguments(EMBED "" "TARGET;ROOT;PREFIX" "EXTRA" ${ARGN})
  file(GLOB_RECURSE files CONFIGURE_DEPENDS RELATIVE ${EMBED_ROOT} ${EMBED_ROOT}/*)
  list(SORT files)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/EmbeddedResources.cpp)
  # Each entry is "name=path", so the generator needs no second list.
  set(entries "")
  set(inputs "")
  foreach(f ${files})
    list(APPEND entries "${f}=${EMBED_ROOT}/${f}")
    list(APPEND inputs ${EMBED_ROOT}/${f})
  endforeach()
  set(extra ${EMBED_EXTRA})
  while(extra)
    list(POP_FRONT extra name path)
    list(APPEND entries "${name}=${path}")
    list(APPEND inputs ${path})
  endwhile()
  # A shell would split a ";" list apart, so the entries travel joined by "|".
  list(JOIN entries "|" joined)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DPREFIX=${EMBED_PREFIX} -DOUT=${out}
            "-DENTRIES=${joined}" -P ${PROJECT_SOURCE_DIR}/cmake/EmbedGenerate.cmake
    DEPENDS ${inputs} ${PROJECT_SOURCE_DIR}/cmake/EmbedGenerate.cmake
    COMMENT "Embedding resources of ${EMBED_ROOT}"
    VERBATIM)
  target_sources(${EMBED_TARGET} PRIVATE ${out})
endfunction()
