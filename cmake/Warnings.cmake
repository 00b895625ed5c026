# Project-wide warning set; third-party headers are included as SYSTEM so they stay quiet.
function(velquist_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow=local
                         -Wnon-virtual-dtor -Woverloaded-virtual -Wno-unused-parameter)
endfunction()
