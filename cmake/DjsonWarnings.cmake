# SPDX-License-Identifier: MIT
# Warning set for every target of the project; -Werror where DJSON_WERROR.
function(djson_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wshadow -Wundef -Wcast-align -Wformat=2 -Waddress-of-packed-member
    $<$<COMPILE_LANGUAGE:CXX>:-Wold-style-cast -Wnon-virtual-dtor>
    $<$<COMPILE_LANGUAGE:C>:-Wstrict-prototypes -Wmissing-prototypes>)
  if(DJSON_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
