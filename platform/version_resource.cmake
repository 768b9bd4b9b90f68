# Gives an executable the searcher's version resource (section ".tavrin_version").
#   tavrin_add_version_resource(TARGET FILEVERSION LANGUAGE-HEX CODEPAGE-HEX)
if(NOT TARGET tavrin-version-resource)
  add_executable(tavrin-version-resource
    ${CMAKE_CURRENT_LIST_DIR}/version_resource_gen.cpp
    ${CMAKE_CURRENT_LIST_DIR}/version_resource.cpp)
  set_target_properties(tavrin-version-resource PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)
  target_include_directories(tavrin-version-resource PRIVATE ${PROJECT_SOURCE_DIR})
endif()

function(tavrin_add_version_resource target version language codepage)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_version_resource.cpp)
  add_custom_command(OUTPUT ${out}
    COMMAND tavrin-version-resource ${out} ${version} ${language} ${codepage}
    DEPENDS tavrin-version-resource
    COMMENT "Version resource ${version} for ${target}")
  target_sources(${target} PRIVATE ${out})
endfunction()
