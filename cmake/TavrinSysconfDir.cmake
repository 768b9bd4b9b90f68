# The settings directory of an install prefix, as GNUInstallDirs has it: /etc for / and /usr
# (a package), /etc/opt/... for /opt/..., PREFIX/etc otherwise (a local install keeps its own).
function(tavrin_sysconfdir prefix out)
  if(prefix STREQUAL "/" OR prefix STREQUAL "/usr")
    set(${out} /etc PARENT_SCOPE)
  elseif(prefix MATCHES "^/opt/")
    set(${out} /etc${prefix} PARENT_SCOPE)
  else()
    set(${out} ${prefix}/etc PARENT_SCOPE)
  endif()
endfunction()
