enable_language(RC)
# What a Windows executable carries besides its code: the program icon, version information
# from the project's version, and the manifest (program.manifest says what it declares).
function(wavrel_add_windows_resources target description)
  set(WAVREL_ICON ${PROJECT_SOURCE_DIR}/packaging/icon.ico)
  set(WAVREL_MANIFEST ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/program.manifest)
  set(WAVREL_DESCRIPTION ${description})
  set(WAVREL_EXECUTABLE ${target})
  set(resources ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/program.rc.in ${resources} @ONLY)
  target_sources(${target} PRIVATE ${resources})
endfunction()
